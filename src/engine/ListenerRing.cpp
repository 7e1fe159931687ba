/*
 * Keeps a fixed ring of 16-bit samples between one pushing and one popping thread. head_ and tail_
 * count the samples pushed and popped since creation and never wrap back. Their difference is what
 * waits, and a slot is a count modulo the capacity. Push rejects a chunk whole when it does not
 * fit and flags an overrun. The next Pop then discards everything waiting and returns 0.
 */
#include "engine/ListenerRing.h"

#include <algorithm>
#include <cstring>

namespace orva::engine {

ListenerRing::ListenerRing(std::size_t capacity) : data_(std::max<std::size_t>(capacity, 1), 0)
{
}

void ListenerRing::Push(const std::int16_t* samples, std::size_t count)
{
    const std::uint64_t head = head_.load(std::memory_order_relaxed);
    const std::uint64_t tail = tail_.load(std::memory_order_acquire);
    // Example: capacity 8, head 10, tail 4 gives 6 waiting and 2 free, so a push of 3 is dropped
    // entirely.
    if (count > data_.size() - static_cast<std::size_t>(head - tail)) {
        dropped_.fetch_add(count, std::memory_order_relaxed);
        overrun_.store(true, std::memory_order_release);
        return;
    }
    const std::size_t at = static_cast<std::size_t>(head % data_.size());
    const std::size_t first = std::min(count, data_.size() - at);
    std::memcpy(data_.data() + at, samples, first * sizeof(std::int16_t));
    std::memcpy(data_.data(), samples + first, (count - first) * sizeof(std::int16_t));
    head_.store(head + count, std::memory_order_release);
}

std::size_t ListenerRing::Pop(std::int16_t* out, std::size_t max)
{
    std::uint64_t tail = tail_.load(std::memory_order_relaxed);
    const std::uint64_t head = head_.load(std::memory_order_acquire);
    if (overrun_.exchange(false, std::memory_order_acq_rel)) {
        // What waits was captured before the listener fell behind: stale by now.
        dropped_.fetch_add(head - tail, std::memory_order_relaxed);
        tail_.store(head, std::memory_order_release);
        return 0;
    }
    const std::size_t count = std::min(max, static_cast<std::size_t>(head - tail));
    const std::size_t at = static_cast<std::size_t>(tail % data_.size());
    // Example: capacity 8, tail 6, head 10, max 4 gives count 4, taken from slots 6 and 7, then 0
    // and 1.
    const std::size_t first = std::min(count, data_.size() - at);
    std::memcpy(out, data_.data() + at, first * sizeof(std::int16_t));
    std::memcpy(out + first, data_.data(), (count - first) * sizeof(std::int16_t));
    tail += count;
    tail_.store(tail, std::memory_order_release);
    return count;
}

std::size_t ListenerRing::Waiting() const
{
    return static_cast<std::size_t>(head_.load(std::memory_order_acquire) - tail_.load(std::memory_order_relaxed));
}

} // namespace orva::engine
