#pragma once
#include "platform/WorkerThread.h"

#include <atomic>
#include <functional>

namespace orva::shell {

// SIGTERM and SIGINT are how a Linux session (or systemd, or Ctrl+C) asks ORVA to end, so
// they run the same orderly close as the window's close box. The signals are blocked in every
// thread (BlockInThisThread must run before any thread starts, so the threads inherit the
// mask) and one watcher thread takes them with sigtimedwait and calls the handler there; the
// handler only posts the close to the main thread.
//
// SIGHUP is taken the same way: a service reloads its settings on it (the hangup handler);
// where there is no hangup handler (the windowed program, whose terminal went away) it
// closes in order like the other two rather than end the process on the spot.
class TerminationSignals {
public:
    static void BlockInThisThread();

    explicit TerminationSignals(std::function<void(int signal)> handler, std::function<void()> hangup = {});
    ~TerminationSignals();
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

private:
    void watch(const std::atomic<bool>& stopping);

    std::function<void(int)> handler_;
    std::function<void()> hangup_;
    platform::WorkerThread thread_; // last: ends before the handlers go
};

} // namespace orva::shell
