#pragma once
#include "engine/CaptureTime.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace orva::engine {

// One step of a channel's recording as the capture side hands it to the writer.
struct RingEntry {
    enum class Kind : std::uint8_t {
        Audio,       // samples of one capture pass
        StartManual, // switched on in manual mode: open a file now
        StartVoice,  // switched on in voice activation: listen
        Stop,        // switched off: close what is open
        DeviceLost,  // the device has gone: close what is open and switch off
    };
    // For Audio: what the voice activation decided before this block.
    static constexpr std::uint8_t kCloseBefore = 1; // silence lasted the detect time: close first
    static constexpr std::uint8_t kOpenBefore = 2;  // a loud block: open a file for it

    Kind kind = Kind::Audio;
    std::uint8_t flags = 0;
    int samples = 0;             // samples (not frames) of this block in the ring
    std::int64_t gapSamples = 0; // samples lost just before this block (ring was full)
    int peak = 0;
    CaptureTime time; // capture time of the first sample, or of the command
};

// The preallocated hand-over between a channel's capture side (one producer at a time: the
// capture thread, or the main thread while it holds the device's channel-list lock) and its
// writer side (one consumer at a time, under the channel's drain lock). Neither side waits
// for the other and neither allocates: when the writer falls behind by more than the ring
// holds, the producer is told the block did not fit and counts it as a gap.
//
// Samples the writer has consumed stay in the ring until the producer wraps over them. A
// history reserve keeps the producer off the last samples before the read position, so the
// writer can still read them back (the sound a voice-activated channel kept out of its files,
// which its pre-roll writes) however far ahead the producer runs. The writer may also hold
// consumed samples it has not written yet (its files' batches refer to the ring instead of
// copying): they are given back only with a later Pop, and a held reserve keeps the room for
// them, so that holding them takes nothing from what may wait for the writer.
class ChannelRing {
public:
    // Entries kept free for commands, so that switching on and off never finds the ring full.
    static constexpr std::size_t kCommandReserve = 8;

    // Pop's heldFrom when the consumer holds nothing.
    static constexpr std::uint64_t kNothingHeld = UINT64_MAX;

    // Sizes the ring: sampleCapacity samples may wait for the writer, the last historyReserve
    // samples it consumed stay readable, and it may hold up to heldReserve consumed samples
    // unwritten. Only while nobody produces or consumes (and the consumer holds nothing).
    void Reset(std::size_t sampleCapacity, std::size_t entryCapacity, std::size_t historyReserve = 0,
               std::size_t heldReserve = 0);

    // Producer. False (and nothing stored) when the block does not fit.
    bool PushAudio(const std::int16_t* samples, int count, const RingEntry& entry);
    bool PushCommand(const RingEntry& entry);

    // Consumer: the oldest entry, its samples (in up to two spans), and its removal.
    bool Front(RingEntry& entry) const;
    void FrontSamples(const std::int16_t*& first, int& firstCount, const std::int16_t*& second, int& secondCount) const;
    // Consumer: where the front entry's samples begin, counted in samples ever stored.
    std::uint64_t ReadPosition() const { return sampleTail_.load(std::memory_order_relaxed); }
    // Consumer: removes the front entry. The producer may then write over the consumed samples
    // before heldFrom (a read position, at most heldReserve before the new read position, and
    // never before what an earlier Pop held), and only over those.
    void Pop(std::uint64_t heldFrom = kNothingHeld);
    // Consumer: the last count samples before the front entry's (count at most the history
    // reserve, and no more than were ever consumed), oldest first, in up to two spans.
    void History(std::size_t count, const std::int16_t*& first, int& firstCount, const std::int16_t*& second,
                 int& secondCount) const;
    std::size_t HistoryReserve() const { return historyReserve_; }
    // Producer: whether at least one part in parts of the room for samples or for entries is
    // taken by what waits for the writer.
    bool FilledTo(std::size_t parts) const;
    bool Empty() const
    {
        return entryTail_.load(std::memory_order_acquire) == entryHead_.load(std::memory_order_acquire);
    }

private:
    bool pushEntry(const RingEntry& entry, std::size_t reserve);

    std::vector<std::int16_t> samples_;
    std::vector<RingEntry> entries_;
    std::size_t capacity_ = 1; // samples that may wait for the writer
    std::size_t historyReserve_ = 0;
    std::atomic<std::uint64_t> sampleHead_{0};  // samples ever stored
    std::atomic<std::uint64_t> sampleTail_{0};  // samples ever consumed
    std::atomic<std::uint64_t> sampleLimit_{0}; // the producer stores below this position
    std::atomic<std::uint64_t> entryHead_{0};
    std::atomic<std::uint64_t> entryTail_{0};
};

} // namespace orva::engine
