#include "platform/sound/VirtualCaptureStream.h"

#include "platform/Clock.h"
#include "platform/sound/VirtualCaptureSource.h"

#include <algorithm>

namespace orva::platform {

VirtualCaptureStream::VirtualCaptureStream(std::shared_ptr<VirtualCaptureSource> source, const PcmFormat& format,
                                           const CaptureStreamSetup& setup, const Clock& clock)
    : clock_(clock)
    , source_(std::move(source))
    , format_(format)
    , ring_(format, setup)
    , time_(format.sampleRate)
{
    source_->registerStream(this, format_, setup);
}

VirtualCaptureStream::~VirtualCaptureStream()
{
    source_->unregisterStream(this);
}

std::error_code VirtualCaptureStream::Start()
{
    if (std::error_code r = source_->Failure(VirtualCaptureOp::Start))
        return r;
    std::lock_guard lock(mutex_);
    running_ = true;
    held_.clear();
    ring_.ResetUnread(); // as a server's stream, which starts anew
    return {};
}

std::error_code VirtualCaptureStream::Stop()
{
    if (std::error_code r = source_->Failure(VirtualCaptureOp::Stop))
        return r;
    std::lock_guard lock(mutex_);
    running_ = false;
    return {};
}

bool VirtualCaptureStream::Running() const
{
    std::lock_guard lock(mutex_);
    return running_;
}

std::error_code VirtualCaptureStream::Available(std::uint32_t& bytes)
{
    if (std::error_code r = source_->Failure(VirtualCaptureOp::Available))
        return r;
    bytes = ring_.Unread();
    return {};
}

std::error_code VirtualCaptureStream::Read(std::uint8_t* out, std::uint32_t bytes, CaptureTicks& ticks)
{
    if (std::error_code r = source_->Failure(VirtualCaptureOp::Read))
        return r;
    if (std::error_code r = ring_.Read(out, bytes, ticks))
        return r;
    source_->read();
    return {};
}

std::error_code VirtualCaptureStream::SetFragmentMs(int ms)
{
    if (ms <= 0)
        return SoundError::InvalidArgument;
    std::lock_guard lock(mutex_);
    fragmentMs_ = ms;
    fragmentFrames_ = std::max<std::int64_t>(1, static_cast<std::int64_t>(format_.sampleRate) * ms / 1000);
    // Room for a fragment less a frame and one step (a lap of the ring at most), so that
    // holding audio back allocates nothing while capturing.
    held_.reserve(static_cast<std::size_t>(fragmentFrames_) * static_cast<std::size_t>(format_.channels) +
                  ring_.Size() / 2);
    return {};
}

int VirtualCaptureStream::FragmentMs() const
{
    std::lock_guard lock(mutex_);
    return fragmentMs_;
}

// Into the ring at once, or held until a whole fragment is there; the audio stays in order and
// each piece keeps the tick of its first frame.
void VirtualCaptureStream::deliverLocked(const std::int16_t* samples, std::int64_t frames, std::int64_t firstTick)
{
    const auto perFrame = static_cast<std::size_t>(format_.channels);
    if (fragmentFrames_ == 0) {
        putLocked(samples, frames, firstTick);
        return;
    }
    // Audio that does not follow what is held (its source paused meanwhile) goes out as it is:
    // one fragment must not join the two sides of a gap under one capture time.
    const auto heldFrames = static_cast<std::int64_t>(held_.size() / perFrame);
    if (!held_.empty() && firstTick - (heldTick_ + heldFrames * 1000 / format_.sampleRate) > kHeldGapMs) {
        putLocked(held_.data(), heldFrames, heldTick_);
        held_.clear();
    }
    if (held_.empty())
        heldTick_ = firstTick;
    held_.insert(held_.end(), samples, samples + static_cast<std::size_t>(frames) * perFrame);
    const std::int64_t whole = static_cast<std::int64_t>(held_.size() / perFrame) / fragmentFrames_ * fragmentFrames_;
    if (whole == 0)
        return;
    putLocked(held_.data(), whole, heldTick_);
    heldTick_ += whole * 1000 / format_.sampleRate;
    held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(whole) * perFrame));
}

// Into the ring, with the capture tick of the first frame noted.
void VirtualCaptureStream::putLocked(const std::int16_t* samples, std::int64_t frames, std::int64_t firstTick)
{
    const auto bytes = static_cast<std::size_t>(frames) * static_cast<std::size_t>(format_.BlockAlign());
    ring_.Write(samples, bytes, firstTick);
}

void VirtualCaptureStream::ProduceFrames(std::int64_t frames, const VirtualSignal& signal,
                                         std::vector<std::int16_t>& scratch)
{
    if (frames <= 0)
        return;
    {
        std::lock_guard lock(mutex_);
        if (!running_)
            return;
        const std::uint32_t frameBytes = static_cast<std::uint32_t>(format_.BlockAlign());
        // One lap of the ring at most per step; longer spans come in laps so no audio is
        // generated only to be overwritten unseen by its own step.
        const std::int64_t lapFrames = static_cast<std::int64_t>(ring_.Size() / frameBytes);
        // The step's audio ends now.
        std::int64_t firstTick = clock_.TickMs() - frames * 1000 / format_.sampleRate;
        while (frames > 0) {
            const int step = static_cast<int>(std::min(frames, lapFrames));
            scratch.assign(static_cast<size_t>(step) * static_cast<size_t>(format_.channels), 0);
            if (signal)
                signal(framesMade_, step, format_, scratch.data());
            framesMade_ += step;
            frames -= step;
            deliverLocked(scratch.data(), step, firstTick);
            firstTick += static_cast<std::int64_t>(step) * 1000 / format_.sampleRate;
        }
    }
}

void VirtualCaptureStream::ProduceMs(std::int64_t ms, const VirtualSignal& signal, std::vector<std::int16_t>& scratch)
{
    if (ms <= 0)
        return;
    std::int64_t frames = 0;
    {
        std::lock_guard lock(mutex_);
        if (!running_)
            return;
        frames = time_.Step(ms);
    }
    ProduceFrames(frames, signal, scratch);
}

} // namespace orva::platform
