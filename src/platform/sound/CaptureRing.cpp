/*
 * Keeps capture audio in a ring addressed by two 64-bit byte counts, written_ and read_, that only
 * grow; a count modulo the ring size is its offset in memory_ and in the timeline of capture
 * ticks. Write and Read copy under mutex_; when the writer laps the reader, read_ is pushed
 * forward.
 */
#include "platform/sound/CaptureRing.h"

#include <algorithm>
#include <cstring>

namespace orva::platform {

CaptureRing::CaptureRing(const PcmFormat& format, const CaptureStreamSetup& setup)
    : frameBytes_(static_cast<std::uint32_t>(format.BlockAlign()))
    , wakeBytes_(setup.wakeBytes)
    , wake_(setup.wake)
    , silence_(format.SilenceByte())
    , memory_(setup.ringBytes, silence_)
    , timeline_(setup.ringBytes, format.AvgBytesPerSec())
{
}

// The constructor checks none of this, yet Read takes bytes modulo the frame size and Write sets
// the event through wake_.
bool CaptureRing::Fits(const PcmFormat& format, const CaptureStreamSetup& setup)
{
    const auto frame = static_cast<std::uint32_t>(format.BlockAlign());
    return frame > 0 && setup.ringBytes > 0 && setup.ringBytes % frame == 0 && setup.wakeBytes > 0 &&
           setup.wakeBytes % frame == 0 && setup.wakeBytes <= setup.ringBytes && setup.wake != nullptr;
}

bool CaptureRing::HasRoom(std::size_t bytes) const
{
    std::lock_guard lock(mutex_);
    const std::uint64_t unread = written_ - read_;
    // With ring 4800 and 4000 unread, 1000 more makes 5000 and does not fit; with nothing unread
    // even 6000 fits, as Write then keeps the last 4800.
    return unread == 0 || unread + bytes <= memory_.size();
}

bool CaptureRing::Write(const void* data, std::size_t bytes, std::int64_t firstTickMs)
{
    if (bytes == 0)
        return false;
    bool overwrote = false;
    bool wake = false;
    {
        std::lock_guard lock(mutex_);
        // More than the ring holds: only the last ring's worth survives, but the position moves
        // by all of it, as it would had the bytes come one by one.
        const std::size_t skipped = bytes > memory_.size() ? bytes - memory_.size() : 0;
        const auto* from = static_cast<const std::uint8_t*>(data);
        copyIn(from ? from + skipped : nullptr, written_ + skipped, static_cast<std::uint32_t>(bytes - skipped));
        timeline_.Wrote(bytes, firstTickMs);
        written_ += bytes;
        // read_ moves to the oldest byte still held; overwrote is true only on the first overwrite
        // until Read or ResetUnread clears overrun_.
        if (written_ - read_ > memory_.size()) {
            read_ = written_ - memory_.size();
            overwrote = !overrun_;
            overrun_ = true;
        }
        wake = written_ - read_ >= wakeBytes_;
        // Stored with release once the positions are final, pairing with the acquire in Written.
        captured_.store(written_, std::memory_order_release);
    }
    // Once the audio is in place; a waiter sees it as soon as it wakes.
    if (wake)
        wake_->Set();
    return overwrote;
}

void CaptureRing::ResetUnread()
{
    std::lock_guard lock(mutex_);
    read_ = written_;
    overrun_ = false;
}

std::uint32_t CaptureRing::Unread() const
{
    std::lock_guard lock(mutex_);
    return static_cast<std::uint32_t>(written_ - read_);
}

std::error_code CaptureRing::Read(std::uint8_t* out, std::uint32_t bytes, CaptureTicks& ticks)
{
    std::lock_guard lock(mutex_);
    if (bytes == 0 || bytes % frameBytes_ != 0 || bytes > written_ - read_)
        return SoundError::InvalidArgument;
    copyOut(out, read_, bytes);
    ticks.firstMs = tickAt(read_);
    // The tick of the last frame's first byte: with 4-byte frames and 400 bytes, position read_ +
    // 396.
    ticks.lastMs = tickAt(read_ + bytes - frameBytes_);
    read_ += bytes;
    overrun_ = false;
    return {};
}

// The byte lies within the last ring's worth written, which the timeline always knows.
std::int64_t CaptureRing::tickAt(std::uint64_t position) const
{
    std::int64_t tick = 0;
    timeline_.TickAt(static_cast<std::uint32_t>(position % memory_.size()), tick);
    return tick;
}

void CaptureRing::copyIn(const std::uint8_t* data, std::uint64_t at, std::uint32_t bytes)
{
    const auto offset = static_cast<std::size_t>(at % memory_.size());
    // A copy that crosses the end is split: ring 4800, offset 4000 and 1200 bytes put 800 at the
    // end and 400 at the start; otherwise the second copy moves 0 bytes.
    const std::size_t first = std::min<std::size_t>(bytes, memory_.size() - offset);
    if (data) {
        std::memcpy(memory_.data() + offset, data, first);
        std::memcpy(memory_.data(), data + first, bytes - first);
    } else {
        std::memset(memory_.data() + offset, silence_, first);
        std::memset(memory_.data(), silence_, bytes - first);
    }
}

void CaptureRing::copyOut(std::uint8_t* out, std::uint64_t at, std::uint32_t bytes) const
{
    const auto offset = static_cast<std::size_t>(at % memory_.size());
    const std::size_t first = std::min<std::size_t>(bytes, memory_.size() - offset);
    std::memcpy(out, memory_.data() + offset, first);
    std::memcpy(out + first, memory_.data(), bytes - first);
}

} // namespace orva::platform
