/*
 * Holds the capture ring's bytes and its bookkeeping. Write copies incoming audio at the write
 * position, which is also the reader's read position, sets the events of notification positions
 * the new bytes cover, and counts unread bytes; Unlock takes back what the reader consumed.
 * notifyMutex_ guards the position list and unreadMutex_ the unread count and overrun flag.
 * writePos_ is stored with release, so a reader's acquire load also sees the copied bytes.
 */
#include "platform/sound/PulseCaptureRing.h"

#include "platform/sound/RingRegion.h"

#include <algorithm>
#include <cstring>

namespace orva::platform {

PulseCaptureRing::PulseCaptureRing(std::uint32_t bytes, std::uint8_t silence)
    : memory_(bytes, silence)
    , silence_(silence)
{
}

std::error_code PulseCaptureRing::SetNotificationPositions(const std::vector<NotifyPosition>& positions)
{
    for (const NotifyPosition& p : positions)
        if (p.offset >= Size() || p.event == nullptr)
            return SoundError::InvalidArgument;
    std::lock_guard lock(notifyMutex_);
    positions_ = positions;
    return {};
}

bool PulseCaptureRing::Write(const void* data, std::size_t bytes)
{
    const std::uint32_t size = Size();
    if (bytes == 0 || size == 0)
        return false;
    const std::uint32_t from = writePos_.load(std::memory_order_relaxed);
    // More than the ring holds: only the last ring's worth survives, but the position moves by
    // all of it, as it would had the bytes come one by one.
    const std::size_t skipped = bytes > size ? bytes - size : 0;
    const auto kept = static_cast<std::uint32_t>(bytes - skipped);
    // With a ring of 100 bytes, from at 90 and 250 bytes written: 150 are skipped, the last 100
    // start at (90+150)%100 = 40, and the position ends at (90+250)%100 = 40 as well.
    const auto at = static_cast<std::uint32_t>((from + skipped) % size);
    copyIn(data ? static_cast<const std::uint8_t*>(data) + skipped : nullptr, at, kept);
    writePos_.store(static_cast<std::uint32_t>((from + bytes) % size), std::memory_order_release);
    notifyPassed(from, bytes);

    // unread_ is capped at the ring size, and overrun_ stays set until Unlock or ResetUnread
    // clears it, so only the first overflowing write of an episode returns true.
    std::lock_guard lock(unreadMutex_);
    unread_ += bytes;
    if (unread_ <= size)
        return false;
    unread_ = size;
    const bool newEpisode = !overrun_;
    overrun_ = true;
    return newEpisode;
}

bool PulseCaptureRing::Fits(std::size_t bytes)
{
    std::lock_guard lock(unreadMutex_);
    // Nothing unread: whatever comes is taken, even a piece larger than the ring.
    return unread_ == 0 || unread_ + bytes < Size();
}

void PulseCaptureRing::copyIn(const std::uint8_t* data, std::uint32_t at, std::uint32_t bytes)
{
    // first is the part that reaches the ring's end; the rest wraps to the start, and that second
    // copy is empty when nothing wraps.
    const std::uint32_t first = std::min(bytes, Size() - at);
    if (data) {
        std::memcpy(memory_.data() + at, data, first);
        std::memcpy(memory_.data(), data + first, bytes - first);
    } else {
        std::memset(memory_.data() + at, silence_, first);
        std::memset(memory_.data(), silence_, bytes - first);
    }
}

void PulseCaptureRing::notifyPassed(std::uint32_t from, std::size_t bytes)
{
    const std::uint32_t size = Size();
    std::lock_guard lock(notifyMutex_);
    for (const NotifyPosition& p : positions_) {
        // The position is passed once the byte at its offset has been written.
        const std::uint32_t distance = (p.offset + size - from) % size;
        if (distance < bytes)
            p.event->Set();
    }
}

void PulseCaptureRing::WakeReader()
{
    std::lock_guard lock(notifyMutex_);
    for (const NotifyPosition& p : positions_)
        p.event->Set();
}

void PulseCaptureRing::ResetUnread()
{
    std::lock_guard lock(unreadMutex_);
    unread_ = 0;
    overrun_ = false;
}

std::error_code PulseCaptureRing::Lock(std::uint32_t offset, std::uint32_t bytes, void*& p1, std::uint32_t& n1,
                                       void*& p2, std::uint32_t& n2)
{
    return SplitRingRegion(memory_.data(), Size(), offset, bytes, p1, n1, p2, n2);
}

std::error_code PulseCaptureRing::Unlock(void* p1, std::uint32_t n1, void* p2, std::uint32_t n2)
{
    if (!IsRingRegion(memory_.data(), Size(), p1, n1, p2, n2))
        return SoundError::InvalidArgument;
    std::lock_guard lock(unreadMutex_);
    const std::uint64_t read = std::uint64_t{n1} + n2;
    unread_ = unread_ > read ? unread_ - read : 0;
    overrun_ = false;
    return {};
}

} // namespace orva::platform
