/*
 * Holds a queue of posted calls behind one mutex. Post appends a call and wakes one waiter. Run
 * takes and runs calls until Quit. Drain runs what is queued without ever blocking. Quit sets the
 * flag and the exit code under the same lock, so Run stops at its next take even when calls are
 * still queued.
 */
#include "shell/MainLoop.h"

namespace orva::shell {

MainLoop::MainLoop() = default;

void MainLoop::Post(std::function<void()> fn)
{
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(fn));
    }
    cv_.notify_one();
}

bool MainLoop::takeOne(std::function<void()>& fn, bool wait)
{
    std::unique_lock lock(mutex_);
    if (wait)
        cv_.wait(lock, [this] { return quit_ || !queue_.empty(); });
    // When waiting, a pending quit ends the loop even if calls remain; Drain passes false, so
    // after Quit it still empties the queue.
    if (queue_.empty() || (wait && quit_))
        return false;
    fn = std::move(queue_.front());
    queue_.pop_front();
    return true;
}

int MainLoop::Run()
{
    std::function<void()> fn;
    while (takeOne(fn, true))
        fn();
    // code_ is written by Quit, possibly on another thread, so it is read under the lock.
    std::lock_guard lock(mutex_);
    return code_;
}

void MainLoop::Quit(int code)
{
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
        code_ = code;
    }
    cv_.notify_all();
}

void MainLoop::Drain()
{
    std::function<void()> fn;
    while (takeOne(fn, false))
        fn();
}

} // namespace orva::shell
