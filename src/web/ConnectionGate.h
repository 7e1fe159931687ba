#pragma once
#include "platform/FileDescriptor.h"
#include "platform/WorkerThread.h"
#include "web/ClientConnection.h"

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace orva::web {

// Where the console's connections wait until they have something to say. It accepts them on
// its own thread ("orva-web") and keeps them, idle or half-sent, in one epoll set: only a
// connection whose request has arrived whole (its head, and a short body) is handed to a
// request thread, and one kept alive comes back here between requests. So idle, slow or
// half-open connections cost a descriptor each, never a request thread an authenticated
// request needs. A connection that says nothing in time is closed; so is the oldest idle one
// of a client address (or of all) that holds too many.
class ConnectionGate {
public:
    using Dispatch = std::function<void(std::shared_ptr<ClientConnection>)>;
    using Clock = ClientConnection::Clock;

    // How long a new connection may take to send its first request, and a kept one to start
    // its next; how many connections one client address, and all together, may hold (fewer
    // when the process may open fewer files).
    static constexpr auto kFirstRequestTime = std::chrono::seconds(10);
    static constexpr auto kKeepAliveTime = std::chrono::seconds(30);
    static constexpr std::size_t kPerAddress = 256;
    static constexpr std::size_t kTotal = 1024;

    // tls: the console's context, or null for plain HTTP (not owned; outlives the gate).
    ConnectionGate(SSL_CTX* tls, Dispatch dispatch);
    ~ConnectionGate();
    ConnectionGate(const ConnectionGate&) = delete;
    ConnectionGate& operator=(const ConnectionGate&) = delete;

    // Binds and listens; false when the address is not this machine's or the port is taken.
    bool Bind(const std::string& address, int port);
    int ListeningSocket() const { return listener_.Get(); }
    void Start();
    // Stops accepting and ends every connection, waiting or at work (their request threads
    // see their sockets shut); joins the gate's thread.
    void Stop();

    // A request thread is done with a connection: keep it for its next request or close it.
    // Any thread, also after Stop.
    void Return(std::shared_ptr<ClientConnection> connection, bool keep);

private:
    struct Waiting {
        std::shared_ptr<ClientConnection> connection;
        Clock::time_point deadline;
        Clock::time_point since; // when it last came here: the oldest idle goes first
        bool busy = false;       // at a request thread
        bool sending = false;    // part of a request has arrived
    };

    void run(const std::atomic<bool>& stopping);
    void accept();
    void admit(std::shared_ptr<ClientConnection> connection);
    void readable(int fd);
    void takeReturned();
    void closeExpired();
    void makeRoom(const std::string& address);
    bool evictOldestIdle(const std::string* address);
    // Out of descriptors with nothing idle to close: no accepting until a connection goes.
    void pauseAccepting(bool paused);
    void watch(int fd);
    void forget(int fd);
    void wake();

    SSL_CTX* const tls_;
    const Dispatch dispatch_;
    platform::FileDescriptor listener_;
    platform::FileDescriptor epoll_;
    platform::FileDescriptor wake_;
    platform::WorkerThread thread_;
    // Only the gate's thread touches these.
    std::unordered_map<int, Waiting> connections_;
    std::unordered_map<std::string, std::size_t> perAddress_;
    std::vector<char> scratch_;
    Clock::time_point lastSweep_{};
    std::size_t total_ = kTotal;
    bool acceptPaused_ = false;

    std::mutex returnedMutex_;
    std::vector<std::pair<std::shared_ptr<ClientConnection>, bool>> returned_;
    bool stopped_ = false; // under returnedMutex_
};

} // namespace orva::web
