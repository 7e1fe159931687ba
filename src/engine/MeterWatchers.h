#pragma once
#include <atomic>
#include <memory>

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
        Watch(Watch&& other) noexcept : count_(std::move(other.count_)) {}
        Watch& operator=(Watch&& other) noexcept;
        Watch(const Watch&) = delete;
        Watch& operator=(const Watch&) = delete;
        void Drop();
        bool Held() const { return count_ != nullptr; }

    private:
        friend class MeterWatchers;
        explicit Watch(std::shared_ptr<std::atomic<int>> count);
        std::shared_ptr<std::atomic<int>> count_;
    };

    Watch Take() const { return Watch(count_); }
    bool Watched() const { return count_->load(std::memory_order_relaxed) > 0; }

private:
    std::shared_ptr<std::atomic<int>> count_ = std::make_shared<std::atomic<int>>(0);
};

} // namespace orva::engine
