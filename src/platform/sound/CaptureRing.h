#pragma once
#include "platform/AutoResetEvent.h"
#include "platform/sound/CaptureTimeline.h"
#include "platform/sound/SoundServices.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace orva::platform {

// Where a capture stream keeps its audio until the reader takes it, and when each byte of it
// was captured; the one ring of every capture stream, whichever service fills it. The
// service's thread writes what arrives and the wake event is set while a wake's worth waits;
// the reader takes the oldest audio in order. Both sides copy under one short lock, so the
// reader never sees half-written audio and neither side waits for the other's work.
class CaptureRing {
public:
    CaptureRing(const PcmFormat& format, const CaptureStreamSetup& setup);
    CaptureRing(const CaptureRing&) = delete;
    CaptureRing& operator=(const CaptureRing&) = delete;

    // Whether a setup suits a format: a ring and a wake of whole frames, the wake within the
    // ring, and an event to set.
    static bool Fits(const PcmFormat& format, const CaptureStreamSetup& setup);

    std::uint32_t Size() const { return static_cast<std::uint32_t>(memory_.size()); }

    // Writer side. Whether bytes more fit without overwriting audio not read yet; with nothing
    // unread, anything fits.
    bool HasRoom(std::size_t bytes) const;
    // Adds bytes (a null data pointer adds silence) whose first byte was captured at
    // firstTickMs. Audio not read yet that there is no room for is overwritten, oldest first;
    // answers true when that happened, once per such episode.
    bool Write(const void* data, std::size_t bytes, std::int64_t firstTickMs);
    // The tick at which the next byte written would have been captured, had the audio gone on
    // without a break; false before anything was written.
    bool NextTick(std::int64_t& tickMs) const { return timeline_.NextTick(tickMs); }
    // Sets the wake event, so a reader that sleeps on it looks again (and finds out that
    // capturing has failed).
    void WakeReader() { wake_->Set(); }
    // Forgets what was not read (capturing starts anew).
    void ResetUnread();
    // Bytes written since the ring was made.
    std::uint64_t Written() const { return captured_.load(std::memory_order_acquire); }

    // Reader side.
    std::uint32_t Unread() const;
    // SoundError::InvalidArgument for more than is unread or not whole frames.
    std::error_code Read(std::uint8_t* out, std::uint32_t bytes, CaptureTicks& ticks);

private:
    void copyIn(const std::uint8_t* data, std::uint64_t at, std::uint32_t bytes);
    void copyOut(std::uint8_t* out, std::uint64_t at, std::uint32_t bytes) const;
    std::int64_t tickAt(std::uint64_t position) const;

    const std::uint32_t frameBytes_;
    const std::uint32_t wakeBytes_;
    AutoResetEvent* const wake_;
    const std::uint8_t silence_;
    std::vector<std::uint8_t> memory_;
    CaptureTimeline timeline_;
    mutable std::mutex mutex_;
    std::uint64_t written_ = 0; // positions in bytes since the ring was made
    std::uint64_t read_ = 0;
    bool overrun_ = false;
    std::atomic<std::uint64_t> captured_{0};
};

} // namespace orva::platform
