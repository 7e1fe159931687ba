#pragma once
#include "platform/WorkerThread.h"

#include <httplib.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace orva::web {

// The web console's request threads ("orva-web1"...), in place of the HTTP library's own pool
// so that they are named and started like every other thread. A connection holds its thread
// while it lasts (keep-alive, event streams); connections beyond the threads wait their turn.
class WebTaskQueue final : public httplib::TaskQueue {
public:
    explicit WebTaskQueue(int threads);
    ~WebTaskQueue() override;

    void enqueue(std::function<void()> fn) override;
    // Runs what is queued, then stops and joins every thread.
    void shutdown() override;

private:
    void run(const std::atomic<bool>& stopping);

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    bool shutdown_ = false;
    std::vector<std::unique_ptr<platform::WorkerThread>> threads_;
};

} // namespace orva::web
