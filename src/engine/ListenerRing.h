#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace orva::engine {

// The samples one live listener has not heard yet: filled by a capture thread, emptied by the
// listener's own thread. Neither side waits for the other and the producer never allocates.
// A block that does not fit is dropped and marks the ring overrun; the consumer then skips
// everything still waiting, so a listener that fell behind hears what the device hears now
// rather than the stale past.
class ListenerRing {
public:
    // Room for capacity samples, allocated here, before any producer runs.
    explicit ListenerRing(std::size_t capacity);

    // Producer: the whole block, or nothing when it does not fit.
    void Push(const std::int16_t* samples, std::size_t count);
    // Consumer: up to max samples, oldest first.
    std::size_t Pop(std::int16_t* out, std::size_t max);
    // Consumer: samples waiting now.
    std::size_t Waiting() const;
    // Samples the listener never got (blocks that did not fit and what an overrun skipped).
    std::uint64_t Dropped() const { return dropped_.load(std::memory_order_relaxed); }

private:
    std::vector<std::int16_t> data_;
    std::atomic<std::uint64_t> head_{0}; // samples ever stored
    std::atomic<std::uint64_t> tail_{0}; // samples ever taken or skipped
    std::atomic<bool> overrun_{false};
    std::atomic<std::uint64_t> dropped_{0};
};

} // namespace orva::engine
