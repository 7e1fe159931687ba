/*
 * Implements a one-producer, one-consumer ring in which samples and entries are counted by 64-bit
 * positions that only grow and are reduced modulo the buffer size only when indexing, so head
 * minus tail is always the amount waiting. The producer copies samples in and then appends their
 * Audio entry. The consumer reads Front and FrontSamples, may look back with History, and then
 * calls Pop. Pop advances the tails and moves sampleLimit_, the position below which the producer
 * may write. Each side publishes its positions with release stores that the other side reads with
 * acquire loads, and Reset must only run while neither side is active.
 */
#include "engine/ChannelRing.h"

#include <algorithm>
#include <cstring>

namespace orva::engine {

void ChannelRing::Reset(std::size_t sampleCapacity, std::size_t entryCapacity, std::size_t historyReserve,
                        std::size_t heldReserve)
{
    capacity_ = std::max<std::size_t>(sampleCapacity, 1);
    historyReserve_ = historyReserve;
    // The history and the held samples both lie behind the read position: one reserve serves
    // whichever reaches further back.
    samples_.assign(capacity_ + std::max(historyReserve, heldReserve), 0);
    // The entry table is never smaller than the command reserve plus one, so the reserve can never
    // take up the whole table.
    entries_.assign(std::max(entryCapacity, kCommandReserve + 1), RingEntry{});
    sampleHead_.store(0);
    sampleTail_.store(0);
    // Before the first Pop the producer may store exactly capacity_ samples.
    sampleLimit_.store(capacity_);
    entryHead_.store(0);
    entryTail_.store(0);
}

bool ChannelRing::pushEntry(const RingEntry& entry, std::size_t reserve)
{
    const std::uint64_t head = entryHead_.load(std::memory_order_relaxed);
    const std::uint64_t used = head - entryTail_.load(std::memory_order_acquire);
    // Audio entries, pushed with the reserve, stop short of the last kCommandReserve slots, which
    // only commands may use. For example, with 16 slots an audio entry is refused once 8 are in
    // use.
    if (used + reserve >= entries_.size())
        return false;
    entries_[head % entries_.size()] = entry;
    entryHead_.store(head + 1, std::memory_order_release);
    return true;
}

bool ChannelRing::PushAudio(const std::int16_t* samples, int count, const RingEntry& entry)
{
    // A negative count is treated as an empty block.
    const std::size_t n = static_cast<std::size_t>(std::max(count, 0));
    const std::uint64_t head = sampleHead_.load(std::memory_order_relaxed);
    const std::size_t capacity = samples_.size();
    const std::uint64_t entriesUsed =
        entryHead_.load(std::memory_order_relaxed) - entryTail_.load(std::memory_order_acquire);
    // The producer never writes over the history the writer may still read back, nor over
    // what it holds for a write to come.
    if (head + n > sampleLimit_.load(std::memory_order_acquire) || entriesUsed + kCommandReserve + 1 >= entries_.size())
        return false;
    const std::size_t at = static_cast<std::size_t>(head % capacity);
    // A block that runs past the end of the buffer is split. For example, with a size of 1500, at
    // = 1400 and n = 300, 100 samples go at the end and 200 at the start.
    const std::size_t first = std::min(n, capacity - at);
    std::memcpy(samples_.data() + at, samples, first * sizeof(std::int16_t));
    if (n > first)
        std::memcpy(samples_.data(), samples + first, (n - first) * sizeof(std::int16_t));
    // This release store comes before the entry's own release store, so a consumer that sees the
    // entry also sees its samples.
    sampleHead_.store(head + n, std::memory_order_release);
    RingEntry e = entry;
    e.kind = RingEntry::Kind::Audio;
    e.samples = static_cast<int>(n);
    return pushEntry(e, kCommandReserve);
}

bool ChannelRing::PushCommand(const RingEntry& entry)
{
    RingEntry e = entry;
    // Commands carry no samples, so popping them leaves sampleTail_ where it is.
    e.samples = 0;
    return pushEntry(e, 0);
}

bool ChannelRing::FilledTo(std::size_t parts) const
{
    const std::uint64_t samples =
        sampleHead_.load(std::memory_order_relaxed) - sampleTail_.load(std::memory_order_acquire);
    const std::uint64_t entries =
        entryHead_.load(std::memory_order_relaxed) - entryTail_.load(std::memory_order_acquire);
    // For example, with parts = 4 this is true once a quarter of either room is taken.
    return samples * parts >= capacity_ || entries * parts >= entries_.size();
}

bool ChannelRing::Front(RingEntry& entry) const
{
    const std::uint64_t tail = entryTail_.load(std::memory_order_relaxed);
    // The acquire load pairs with the producer's release store of entryHead_, so the slot read
    // next is complete.
    if (tail == entryHead_.load(std::memory_order_acquire))
        return false;
    entry = entries_[tail % entries_.size()];
    return true;
}

void ChannelRing::FrontSamples(const std::int16_t*& first, int& firstCount, const std::int16_t*& second,
                               int& secondCount) const
{
    RingEntry e;
    first = second = nullptr;
    firstCount = secondCount = 0;
    // For commands and empty blocks both spans stay null with a count of 0.
    if (!Front(e) || e.samples <= 0)
        return;
    const std::size_t capacity = samples_.size();
    const std::size_t at = static_cast<std::size_t>(sampleTail_.load(std::memory_order_relaxed) % capacity);
    const std::size_t n = static_cast<std::size_t>(e.samples);
    const std::size_t a = std::min(n, capacity - at);
    first = samples_.data() + at;
    firstCount = static_cast<int>(a);
    if (n > a) {
        second = samples_.data();
        secondCount = static_cast<int>(n - a);
    }
}

void ChannelRing::Pop(std::uint64_t heldFrom)
{
    RingEntry e;
    if (!Front(e))
        return;
    // The new read position lies just past the popped entry's samples.
    const std::uint64_t tail = sampleTail_.load(std::memory_order_relaxed) + static_cast<std::uint64_t>(e.samples);
    const std::uint64_t size = samples_.size();
    // At most capacity_ samples wait for the writer, as without holding: the reserves behind
    // the read position cover the history and the held samples.
    const std::uint64_t limit = std::min(std::min(heldFrom, tail) + size, tail + capacity_);
    sampleTail_.store(tail, std::memory_order_release);
    sampleLimit_.store(limit, std::memory_order_release);
    entryTail_.store(entryTail_.load(std::memory_order_relaxed) + 1, std::memory_order_release);
}

void ChannelRing::History(std::size_t count, const std::int16_t*& first, int& firstCount, const std::int16_t*& second,
                          int& secondCount) const
{
    first = second = nullptr;
    firstCount = secondCount = 0;
    const std::uint64_t tail = sampleTail_.load(std::memory_order_relaxed);
    // The count is capped by the history reserve and by the tail, since nothing was consumed
    // before position 0.
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>({count, historyReserve_, tail}));
    if (n == 0)
        return;
    const std::size_t capacity = samples_.size();
    // For example, with tail 5000, n = 200 and a size of 1500, the history starts at index 300.
    const std::size_t at = static_cast<std::size_t>((tail - n) % capacity);
    const std::size_t a = std::min(n, capacity - at);
    first = samples_.data() + at;
    firstCount = static_cast<int>(a);
    if (n > a) {
        second = samples_.data();
        secondCount = static_cast<int>(n - a);
    }
}

} // namespace orva::engine
