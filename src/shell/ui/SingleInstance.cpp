/*
 * Keeps one windowed instance per data folder. Claim tries the instance lock. The process that
 * wins clears any stale socket and listens on the local server named by the lock; a later process
 * sends "show" to that server and gets false. Each message that arrives on an accepted connection
 * is answered "ok" and the connection is closed; the show handler runs only for a message starting
 * with "show".
 */
#include "shell/ui/SingleInstance.h"

#include <QLocalServer>
#include <QLocalSocket>

#include <cstdio>

namespace orva::shell::ui {

namespace {
constexpr const char* kShowRequest = "show\n";
}

SingleInstance::SingleInstance(const std::string& dataFolder) : lock_(dataFolder)
{
}
SingleInstance::~SingleInstance() = default;

bool SingleInstance::Claim()
{
    switch (lock_.TryAcquire()) {
    // Whether the running instance answered is not checked: this start ends either way.
    case InstanceLock::Result::HeldByOther: AskRunningInstanceToShow(); return false;
    case InstanceLock::Result::Unavailable:
        std::fprintf(stderr, "ORVA: cannot create the instance lock in %s; running without it\n",
                     InstanceLock::RuntimeFolder().c_str());
        // Runs without listening, so show requests from later starts cannot reach this instance.
        return true;
    case InstanceLock::Result::Acquired: listen(); return true;
    }
    return true;
}

void SingleInstance::listen()
{
    const QString name = QString::fromStdString(lock_.ServerName());
    // We hold the lock, so a socket file left there belongs to a run that has ended.
    QLocalServer::removeServer(name);
    server_ = new QLocalServer(this);
    // UserAccessOption restricts the socket to the user running the program.
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(name)) {
        std::fprintf(stderr, "ORVA: cannot listen on %s: %s\n", qPrintable(name), qPrintable(server_->errorString()));
        return;
    }
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = server_->nextPendingConnection()) {
            // Every read is answered "ok" and disconnected, whatever it held; only a "show" prefix
            // with a handler set runs the handler.
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                if (socket->readAll().startsWith("show") && onShow_)
                    onShow_();
                socket->write("ok\n");
                socket->flush();
                socket->disconnectFromServer();
            });
            // The socket is freed only once it has disconnected, after the reply is flushed.
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
}

bool SingleInstance::AskRunningInstanceToShow() const
{
    QLocalSocket socket;
    socket.connectToServer(QString::fromStdString(lock_.ServerName()));
    // Both waits are bounded at 2000 ms, so an instance that does not answer delays this start by
    // about four seconds at most.
    if (!socket.waitForConnected(2000))
        return false;
    socket.write(kShowRequest);
    socket.flush();
    return socket.waitForReadyRead(2000);
}

} // namespace orva::shell::ui
