#pragma once
#include <atomic>
#include <functional>
#include <thread>

namespace orva::shell {

// SIGTERM and SIGINT are how a Linux session (or systemd, or Ctrl+C) asks ORVA to end, so
// they run the same orderly close as the window's close box. The signals are blocked in every
// thread (BlockInThisThread must run before any thread starts, so the threads inherit the
// mask) and one watcher thread takes them with sigtimedwait and calls the handler there; the
// handler only posts the close to the main thread.
class TerminationSignals {
public:
    static void BlockInThisThread();

    explicit TerminationSignals(std::function<void(int signal)> handler);
    ~TerminationSignals();
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

private:
    void watch();

    std::function<void(int)> handler_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

} // namespace orva::shell
