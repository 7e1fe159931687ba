#pragma once
#include "shell/InstanceLock.h"

#include <QObject>

#include <functional>
#include <string>

class QLocalServer;

namespace orva::shell::ui {

// The single-instance guard of the windowed program: the first start on a data folder holds
// its instance lock and listens on a local socket; a later start on the same folder finds the
// lock taken, asks the first one over the socket to show its window, and ends.
class SingleInstance final : public QObject {
    Q_OBJECT
public:
    explicit SingleInstance(const std::string& dataFolder);
    ~SingleInstance() override;

    // True when this process is the one to run. False when another instance runs (it has been
    // asked to show its window) .
    bool Claim();

    // Called on the main thread when a later start asks for the window.
    void OnShowRequest(std::function<void()> handler) { onShow_ = std::move(handler); }

    // Sends the show request to the running instance; true when it answered.
    bool AskRunningInstanceToShow() const;

private:
    void listen();

    InstanceLock lock_;
    QLocalServer* server_ = nullptr;
    std::function<void()> onShow_;
};

} // namespace orva::shell::ui
