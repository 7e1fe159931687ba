#pragma once
#include "platform/AutoResetEvent.h"

#include <atomic>
#include <thread>

namespace orva::engine {
class TSCapture;
}

namespace orva::engine::capture {

// The capture thread of one device: sleeps on the device's block event and runs a capture
// pass each time it wakes, until it is told to end. Any exception ends the loop: it is logged
// and shown to the user without waiting for the user (the thread must never hang on the user
// interface), and the thread ends with return value -1. The device then stays started but
// receives no more audio until it is stopped and started again.
class CThread {
public:
    // Starts running at once.
    CThread(TSCapture& device, platform::AutoResetEvent& event);
    // Asks the thread to end and waits for it.
    ~CThread();
    CThread(const CThread&) = delete;
    CThread& operator=(const CThread&) = delete;

    // Asks the thread to end and wakes it, so it ends after the pass it is in (if any)
    // instead of sleeping until the next block.
    void Terminate();
    void WaitFor();
    // 0 while running or after an orderly end, -1 after an exception ended it.
    int ReturnValue() const { return returnValue_.load(); }

private:
    void Execute();
    void report(const char* what);

    TSCapture& device_;
    platform::AutoResetEvent& event_;
    std::atomic<bool> terminated_{false};
    std::atomic<int> returnValue_{0};
    std::thread thread_; // last: starts once everything above is in place
};

} // namespace orva::engine::capture
