/*
 * Keeps one shared State whose count is the number of live watches and whose list holds the events
 * to set when watching begins. Each Watch holds that State through a shared pointer, so it stays
 * valid after the MeterWatchers is gone. The mutex guards only the list; the count is a plain
 * atomic.
 */
#include "engine/MeterWatchers.h"

#include <algorithm>

namespace orva::engine {

struct MeterWatchers::Watch::State {
    std::atomic<int> count{0};
    std::mutex wakesMutex;
    std::vector<platform::AutoResetEvent*> wakes;
};

MeterWatchers::Watch::Watch(std::shared_ptr<State> state) : state_(std::move(state))
{
    // Only the watch that lifts the count from zero sets the events; later ones find capture
    // already waking often.
    if (state_->count.fetch_add(1, std::memory_order_relaxed) != 0)
        return;
    std::lock_guard lock(state_->wakesMutex);
    for (platform::AutoResetEvent* wake : state_->wakes)
        wake->Set();
}

MeterWatchers::Watch& MeterWatchers::Watch::operator=(Watch&& other) noexcept
{
    if (this != &other) {
        // The old watch is given up before taking the other's, which is left empty and so counts
        // nothing when destroyed.
        Drop();
        state_ = std::move(other.state_);
    }
    return *this;
}

void MeterWatchers::Watch::Drop()
{
    // A default-made or moved-from watch has no state and lowers nothing.
    if (state_)
        state_->count.fetch_sub(1, std::memory_order_relaxed);
    state_.reset();
}

MeterWatchers::MeterWatchers() : state_(std::make_shared<Watch::State>())
{
}

bool MeterWatchers::Watched() const
{
    return state_->count.load(std::memory_order_relaxed) > 0;
}

void MeterWatchers::Follow(platform::AutoResetEvent* wake) const
{
    std::lock_guard lock(state_->wakesMutex);
    state_->wakes.push_back(wake);
}

void MeterWatchers::Unfollow(platform::AutoResetEvent* wake) const
{
    std::lock_guard lock(state_->wakesMutex);
    state_->wakes.erase(std::remove(state_->wakes.begin(), state_->wakes.end(), wake), state_->wakes.end());
}

} // namespace orva::engine
