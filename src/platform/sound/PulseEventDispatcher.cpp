#include "platform/sound/PulseEventDispatcher.h"

#include "platform/WorkerThread.h"

#include <vector>

namespace orva::platform {

PulseEventDispatcher::PulseEventDispatcher() : state_(std::make_shared<State>())
{
}

PulseEventDispatcher::~PulseEventDispatcher()
{
    {
        std::lock_guard lock(state_->queueMutex);
        state_->ending = true;
    }
    state_->wake.notify_all();
    // From a listener on the thread itself, the thread is let go and ends its round on the
    // shared state.
    thread_.Join();
}

int PulseEventDispatcher::Add(Listener listener)
{
    int id;
    {
        std::lock_guard lock(state_->listenersMutex);
        id = state_->nextId++;
        state_->listeners.emplace(id, std::move(listener));
    }
    std::lock_guard lock(state_->queueMutex);
    if (!state_->started) {
        state_->started = true;
        thread_.Start("orva-pulse-ev", [state = state_](const std::atomic<bool>&) { run(state); });
    }
    return id;
}

void PulseEventDispatcher::Remove(int id)
{
    // Recursive, so a listener may remove itself or another one while it runs.
    std::lock_guard lock(state_->listenersMutex);
    state_->listeners.erase(id);
}

void PulseEventDispatcher::Post(std::uint32_t sourceIndex)
{
    {
        std::lock_guard lock(state_->queueMutex);
        if (!state_->started || state_->ending)
            return; // nobody listens
        // A burst of changes to one source needs one look at it, not one per change.
        for (std::uint32_t queued : state_->queue)
            if (queued == sourceIndex)
                return;
        state_->queue.push_back(sourceIndex);
    }
    state_->wake.notify_one();
}

void PulseEventDispatcher::run(std::shared_ptr<State> state)
{
    for (;;) {
        std::uint32_t index;
        {
            std::unique_lock lock(state->queueMutex);
            state->wake.wait(lock, [&] { return state->ending || !state->queue.empty(); });
            if (state->ending)
                return;
            index = state->queue.front();
            state->queue.pop_front();
        }
        std::lock_guard lock(state->listenersMutex);
        std::vector<int> ids;
        for (const auto& entry : state->listeners)
            ids.push_back(entry.first);
        for (int id : ids) {
            auto it = state->listeners.find(id); // earlier listeners may have removed it
            if (it == state->listeners.end())
                continue;
            Listener listener = it->second; // survives the listener removing itself
            listener(index);
        }
    }
}

} // namespace orva::platform
