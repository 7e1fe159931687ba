#include "platform/sound/VirtualCaptureBuffer.h"

#include "platform/Clock.h"
#include "platform/sound/RingRegion.h"
#include "platform/sound/VirtualCaptureSource.h"

#include <algorithm>
#include <cstring>

namespace orva::platform {

VirtualCaptureBuffer::VirtualCaptureBuffer(std::shared_ptr<VirtualCaptureSource> source, const PcmFormat& format,
                                           std::uint32_t bytes, const Clock& clock)
    : clock_(clock)
    , source_(std::move(source))
    , format_(format)
    , ring_(bytes, 0)
    , timeline_(bytes, format.AvgBytesPerSec())
{
    source_->registerBuffer(this, format_, bytes);
}

VirtualCaptureBuffer::~VirtualCaptureBuffer()
{
    source_->unregisterBuffer(this);
}

std::error_code VirtualCaptureBuffer::SetNotificationPositions(const std::vector<NotifyPosition>& positions)
{
    if (std::error_code r = source_->Failure(VirtualCaptureOp::SetNotificationPositions))
        return r;
    std::vector<std::uint32_t> offsets;
    {
        std::lock_guard lock(mutex_);
        if (running_)
            return SoundError::WrongState; // positions are fixed while capturing
        for (const NotifyPosition& p : positions)
            if (p.offset >= ring_.size() || !p.event)
                return SoundError::InvalidArgument;
        positions_ = positions;
        for (const NotifyPosition& p : positions)
            offsets.push_back(p.offset);
    }
    source_->noteNotifications(this, std::move(offsets));
    return {};
}

std::error_code VirtualCaptureBuffer::Start()
{
    if (std::error_code r = source_->Failure(VirtualCaptureOp::Start))
        return r;
    std::lock_guard lock(mutex_);
    running_ = true;
    held_.clear();
    return {};
}

std::error_code VirtualCaptureBuffer::Stop()
{
    if (std::error_code r = source_->Failure(VirtualCaptureOp::Stop))
        return r;
    std::lock_guard lock(mutex_);
    running_ = false;
    return {};
}

bool VirtualCaptureBuffer::Running() const
{
    std::lock_guard lock(mutex_);
    return running_;
}

std::error_code VirtualCaptureBuffer::GetReadPosition(std::uint32_t& readPos)
{
    if (std::error_code r = source_->Failure(VirtualCaptureOp::GetReadPosition))
        return r;
    std::lock_guard lock(mutex_);
    readPos = writePos_;
    return {};
}

std::error_code VirtualCaptureBuffer::Lock(std::uint32_t offset, std::uint32_t bytes, void*& p1, std::uint32_t& n1,
                                           void*& p2, std::uint32_t& n2)
{
    if (std::error_code r = source_->Failure(VirtualCaptureOp::Lock))
        return r;
    std::lock_guard lock(mutex_);
    if (locked_)
        return SoundError::WrongState;
    const std::error_code r =
        SplitRingRegion(ring_.data(), static_cast<std::uint32_t>(ring_.size()), offset, bytes, p1, n1, p2, n2);
    locked_ = !r;
    return r;
}

std::error_code VirtualCaptureBuffer::Unlock(void* p1, std::uint32_t n1, void* p2, std::uint32_t n2)
{
    if (std::error_code r = source_->Failure(VirtualCaptureOp::Unlock))
        return r;
    {
        std::lock_guard lock(mutex_);
        if (!locked_ || !IsRingRegion(ring_.data(), static_cast<std::uint32_t>(ring_.size()), p1, n1, p2, n2))
            return SoundError::InvalidArgument;
        locked_ = false;
    }
    unlocked_.notify_all();
    source_->unlocked();
    return {};
}

std::error_code VirtualCaptureBuffer::GetCaptureTick(std::uint32_t offset, std::int64_t& tickMs)
{
    return timeline_.TickAt(offset, tickMs) ? std::error_code() : SoundError::InvalidArgument;
}

std::error_code VirtualCaptureBuffer::SetFragmentMs(int ms)
{
    if (ms <= 0)
        return SoundError::InvalidArgument;
    std::lock_guard lock(mutex_);
    fragmentMs_ = ms;
    fragmentFrames_ = std::max<std::int64_t>(1, static_cast<std::int64_t>(format_.sampleRate) * ms / 1000);
    // Room for a fragment less a frame and one step (a lap of the ring at most), so that
    // holding audio back allocates nothing while capturing.
    held_.reserve(static_cast<std::size_t>(fragmentFrames_) * static_cast<std::size_t>(format_.channels) +
                  ring_.size() / 2);
    return {};
}

int VirtualCaptureBuffer::FragmentMs() const
{
    std::lock_guard lock(mutex_);
    return fragmentMs_;
}

// Into the ring at once, or held until a whole fragment is there; the audio stays in order and
// each piece keeps the tick of its first frame.
void VirtualCaptureBuffer::deliverLocked(const std::int16_t* samples, std::int64_t frames, std::int64_t firstTick,
                                         std::vector<AutoResetEvent*>& crossed)
{
    const auto perFrame = static_cast<std::size_t>(format_.channels);
    if (fragmentFrames_ == 0) {
        putLocked(samples, frames, firstTick, crossed);
        return;
    }
    // Audio that does not follow what is held (its source paused meanwhile) goes out as it is:
    // one fragment must not join the two sides of a gap under one capture time.
    const auto heldFrames = static_cast<std::int64_t>(held_.size() / perFrame);
    if (!held_.empty() && firstTick - (heldTick_ + heldFrames * 1000 / format_.sampleRate) > kHeldGapMs) {
        putLocked(held_.data(), heldFrames, heldTick_, crossed);
        held_.clear();
    }
    if (held_.empty())
        heldTick_ = firstTick;
    held_.insert(held_.end(), samples, samples + static_cast<std::size_t>(frames) * perFrame);
    const std::int64_t whole = static_cast<std::int64_t>(held_.size() / perFrame) / fragmentFrames_ * fragmentFrames_;
    if (whole == 0)
        return;
    putLocked(held_.data(), whole, heldTick_, crossed);
    heldTick_ += whole * 1000 / format_.sampleRate;
    held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(whole) * perFrame));
}

// Into the ring, with the capture tick of the first frame noted.
void VirtualCaptureBuffer::putLocked(const std::int16_t* samples, std::int64_t frames, std::int64_t firstTick,
                                     std::vector<AutoResetEvent*>& crossed)
{
    const auto bytes = static_cast<std::uint64_t>(frames) * static_cast<std::uint64_t>(format_.BlockAlign());
    writeLocked(reinterpret_cast<const std::uint8_t*>(samples), static_cast<std::uint32_t>(bytes), crossed);
    timeline_.Wrote(bytes, firstTick);
}

void VirtualCaptureBuffer::writeLocked(const std::uint8_t* bytes, std::uint32_t count,
                                       std::vector<AutoResetEvent*>& crossed)
{
    const auto size = static_cast<std::uint32_t>(ring_.size());
    // Audio older than the ring is overwritten, as on a real card: only the newest lap counts.
    if (count > size) {
        bytes += count - size;
        const std::uint32_t skipped = count - size;
        writePos_ = static_cast<std::uint32_t>((writePos_ + skipped) % size);
        count = size;
    }
    for (const NotifyPosition& p : positions_) {
        const std::uint32_t ahead = (p.offset + size - writePos_) % size;
        if (ahead < count)
            crossed.push_back(p.event);
    }
    const std::uint32_t first = std::min(count, size - writePos_);
    std::memcpy(ring_.data() + writePos_, bytes, first);
    std::memcpy(ring_.data(), bytes + first, count - first);
    writePos_ = (writePos_ + count) % size;
}

void VirtualCaptureBuffer::ProduceFrames(std::int64_t frames, const VirtualSignal& signal,
                                         std::vector<std::int16_t>& scratch)
{
    if (frames <= 0)
        return;
    std::vector<AutoResetEvent*> crossed;
    {
        std::unique_lock lock(mutex_);
        unlocked_.wait(lock, [this] { return !locked_; });
        if (!running_)
            return;
        const std::uint32_t frameBytes = static_cast<std::uint32_t>(format_.BlockAlign());
        // One lap of the ring at most per step; longer spans come in laps so no audio is
        // generated only to be overwritten unseen by its own step.
        const std::int64_t lapFrames = static_cast<std::int64_t>(ring_.size() / frameBytes);
        // The step's audio ends now.
        std::int64_t firstTick = clock_.TickMs() - frames * 1000 / format_.sampleRate;
        while (frames > 0) {
            const int step = static_cast<int>(std::min(frames, lapFrames));
            scratch.assign(static_cast<size_t>(step) * static_cast<size_t>(format_.channels), 0);
            if (signal)
                signal(framesMade_, step, format_, scratch.data());
            framesMade_ += step;
            frames -= step;
            deliverLocked(scratch.data(), step, firstTick, crossed);
            firstTick += static_cast<std::int64_t>(step) * 1000 / format_.sampleRate;
        }
    }
    // Once the audio is in place; a waiter sees it as soon as it wakes.
    for (AutoResetEvent* event : crossed)
        event->Set();
}

void VirtualCaptureBuffer::ProduceMs(std::int64_t ms, const VirtualSignal& signal, std::vector<std::int16_t>& scratch)
{
    if (ms <= 0)
        return;
    std::int64_t frames = 0;
    {
        std::lock_guard lock(mutex_);
        if (!running_)
            return;
        const std::int64_t thousandths = ms * format_.sampleRate + msCarry_;
        frames = thousandths / 1000;
        msCarry_ = thousandths % 1000;
    }
    ProduceFrames(frames, signal, scratch);
}

} // namespace orva::platform
