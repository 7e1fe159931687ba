/*
 * Runs the HTTP library's connection jobs on a fixed set of named worker threads that share one
 * deque under a mutex and a condition variable. enqueue adds a job and wakes one thread. shutdown
 * stops new jobs, wakes every thread and stops each in turn.
 */
#include "web/WebTaskQueue.h"

#include "common/EventLog.h"

#include <exception>

namespace orva::web {

WebTaskQueue::WebTaskQueue(int threads)
{
    for (int i = 1; i <= threads; ++i)
        threads_.push_back(std::make_unique<platform::WorkerThread>(
            "orva-web" + std::to_string(i), [this](const std::atomic<bool>& stopping) { run(stopping); }));
}

WebTaskQueue::~WebTaskQueue()
{
    shutdown();
}

void WebTaskQueue::enqueue(std::function<void()> fn)
{
    {
        std::lock_guard lock(mutex_);
        // A job that arrives after shutdown is dropped, not run.
        if (shutdown_)
            return;
        jobs_.push_back(std::move(fn));
    }
    wake_.notify_one();
}

void WebTaskQueue::shutdown()
{
    {
        std::lock_guard lock(mutex_);
        shutdown_ = true;
    }
    wake_.notify_all();
    for (auto& t : threads_)
        t->Stop([this] { wake_.notify_all(); });
}

void WebTaskQueue::run(const std::atomic<bool>& /*stopping*/)
{
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return shutdown_ || !jobs_.empty(); });
            // Waking with nothing queued can only follow shutdown. A thread ends only once the
            // queue is empty, so jobs queued before shutdown still run.
            if (jobs_.empty())
                return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        // A connection's fault ends that connection, never the recorder.
        try {
            job();
        } catch (const std::exception& e) {
            common::WriteLogQuietly(std::string("Web console: a request failed: ") + e.what());
        } catch (...) {
            common::WriteLogQuietly("Web console: a request failed");
        }
    }
}

} // namespace orva::web
