#pragma once
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace orva::platform {

// An event that wakes exactly one waiter per Set and then resets itself, like the kernel
// events the capture thread, the compression worker and the cleanup thread sleep on.
class AutoResetEvent {
public:
    explicit AutoResetEvent(bool initiallySet = false) : set_(initiallySet) {}
    AutoResetEvent(const AutoResetEvent&) = delete;
    AutoResetEvent& operator=(const AutoResetEvent&) = delete;

    void Set();
    void Reset();
    void Wait();
    // Returns true when the event was set within the time, false on time-out.
    bool WaitFor(std::chrono::milliseconds timeout);

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool set_;
};

} // namespace orva::platform
