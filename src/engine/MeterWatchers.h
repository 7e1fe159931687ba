#pragma once
#include "platform/AutoResetEvent.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace orva::engine {

// How many are watching a level meter now: a window showing channel panels, a console page
// listening to the events, a live listener. Capture wakes often only while someone is, since a
// meter needs small pieces of audio and an unattended recorder does not. Any thread may take
// or drop a watch; the capture threads read the count at each pass.
class MeterWatchers {
public:
    // Counts as watching from its making until it is dropped or destroyed. Moves, never copies;
    // it may outlive the watchers it came from.
    class Watch {
    public:
        Watch() = default;
        ~Watch() { Drop(); }
        Watch(Watch&& other) noexcept : state_(std::move(other.state_)) {}
        Watch& operator=(Watch&& other) noexcept;
        Watch(const Watch&) = delete;
        Watch& operator=(const Watch&) = delete;
        void Drop();
        bool Held() const { return state_ != nullptr; }

    private:
        friend class MeterWatchers;
        struct State;
        explicit Watch(std::shared_ptr<State> state);
        std::shared_ptr<State> state_;
    };

    MeterWatchers();
    Watch Take() const { return Watch(state_); }
    bool Watched() const;

    // The first watcher sets every followed event at once, so that a capture waiting for a long
    // fragment switches to short ones now rather than when that fragment ends. Follow before the
    // capture thread starts, Unfollow after it has stopped.
    void Follow(platform::AutoResetEvent* wake) const;
    void Unfollow(platform::AutoResetEvent* wake) const;

private:
    std::shared_ptr<Watch::State> state_;
};

} // namespace orva::engine
