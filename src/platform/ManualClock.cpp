/*
 * Steps simulated time and passes each step to listeners kept under increasing ids.
 */
#include "platform/ManualClock.h"

#include <vector>

namespace orva::platform {

void ManualClock::AdvanceMs(std::int64_t ms)
{
    wall_.store(wall_.load() + std::chrono::milliseconds(ms));
    const std::int64_t tick = tick_.fetch_add(ms) + ms;
    // Listeners are copied under the lock and called outside it, so a listener may add or remove
    // listeners without deadlocking.
    std::vector<Listener> copy;
    {
        std::lock_guard lock(listenersMutex_);
        copy.reserve(listeners_.size());
        for (auto& [id, l] : listeners_)
            copy.push_back(l);
    }
    for (auto& l : copy)
        l(tick);
}

int ManualClock::AddListener(Listener listener)
{
    std::lock_guard lock(listenersMutex_);
    listeners_[nextId_] = std::move(listener);
    return nextId_++;
}

void ManualClock::RemoveListener(int id)
{
    std::lock_guard lock(listenersMutex_);
    listeners_.erase(id);
}

} // namespace orva::platform
