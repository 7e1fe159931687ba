#pragma once
#include "platform/WorkerThread.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace orva::platform {

// Hands the sound server's change notifications to their listeners on a thread of its own.
// The notifications arrive on the PulseAudio loop thread, where a listener must not make a
// synchronous request (it would wait for the very thread it runs on); here it may.
class PulseEventDispatcher {
public:
    using Listener = std::function<void(std::uint32_t sourceIndex)>;

    PulseEventDispatcher();
    ~PulseEventDispatcher();
    PulseEventDispatcher(const PulseEventDispatcher&) = delete;
    PulseEventDispatcher& operator=(const PulseEventDispatcher&) = delete;

    int Add(Listener listener);
    // Once this returns, the listener is not running (unless it is the caller) and will not be
    // called again.
    void Remove(int id);
    // Queues a change of the source with this index for every listener.
    void Post(std::uint32_t sourceIndex);

private:
    // Shared with the thread, so that a listener that ends up destroying the dispatcher (by
    // letting go of the last owner) leaves the thread valid memory to finish its round with.
    struct State {
        std::mutex queueMutex;
        std::condition_variable wake;
        std::deque<std::uint32_t> queue;
        bool ending = false;
        bool started = false;
        std::recursive_mutex listenersMutex; // held while listeners run, so Remove waits for them
        std::map<int, Listener> listeners;
        int nextId = 1;
    };
    static void run(std::shared_ptr<State> state);

    std::shared_ptr<State> state_;
    WorkerThread thread_; // "orva-pulse-ev"
};

} // namespace orva::platform
