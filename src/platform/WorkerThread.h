#pragma once
#include <atomic>
#include <functional>
#include <string>
#include <thread>

namespace orva::platform {

// A named thread that runs one loop until it is asked to stop: the one shape that the
// capture threads, the writer, the compression worker and the cleanup thread share.
//
// The body receives the stop flag and checks it between steps; whoever wakes the body (its
// event, its condition) is the owner's business, so RequestStop takes an optional waker that
// is called after the flag is set. The name (at most 15 characters, "orva-cap3") is what
// operators see in `top -H` and what the thread checks in the tests rely on.
class WorkerThread {
public:
    using Body = std::function<void(const std::atomic<bool>& stopping)>;
    using Waker = std::function<void()>;

    WorkerThread() = default;
    // Starts at once.
    WorkerThread(std::string name, Body body) { Start(std::move(name), std::move(body)); }
    // Stops (without a waker: the body must see the flag on its own) and joins.
    ~WorkerThread();
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    // Starts the thread; nothing when it runs already.
    void Start(std::string name, Body body);
    // Sets the stop flag, then runs waker (when given) so a sleeping body notices.
    void RequestStop(const Waker& waker = {});
    // Waits for the body to return; nothing when the thread never started or was joined.
    // Called from the thread itself, it lets the thread go instead: the body must then touch
    // nothing of the owner's after it notices the stop.
    void Join();
    // RequestStop then Join.
    void Stop(const Waker& waker = {});

    bool Running() const { return thread_.joinable(); }
    bool StopRequested() const { return stopping_.load(); }

    // Names the calling thread (cut to the 15 characters Linux keeps).
    static void NameThisThread(const std::string& name);

private:
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

} // namespace orva::platform
