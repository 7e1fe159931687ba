#include "platform/AutoResetEvent.h"

namespace orva::platform {

// Notified under the lock: a waiter that sees the flag may destroy the event at once (a
// stack event a worker sets for its owner), and a notify after the unlock would then touch a
// condition variable that is gone.
void AutoResetEvent::Set()
{
    std::lock_guard lock(mutex_);
    set_ = true;
    cv_.notify_one();
}

void AutoResetEvent::Reset()
{
    std::lock_guard lock(mutex_);
    set_ = false;
}

void AutoResetEvent::Wait()
{
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [this] { return set_; });
    set_ = false;
}

bool AutoResetEvent::WaitFor(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(mutex_);
    if (!cv_.wait_for(lock, timeout, [this] { return set_; }))
        return false;
    set_ = false;
    return true;
}

} // namespace orva::platform
