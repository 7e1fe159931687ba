/*
 * Runs one virtual stream. It registers with its output for its lifetime. Each time the output
 * moves time on, it pulls frames from its source, pads whatever the source lacked with silence and
 * appends the whole span to the output's record. Start, Stop and SetGains first answer any failure
 * injected on the output, then change state under the stream's own mutex.
 */
#include "platform/sound/VirtualPlaybackStream.h"

#include "platform/sound/VirtualPlaybackOutput.h"

#include <cstring>

namespace orva::platform {

VirtualPlaybackStream::VirtualPlaybackStream(std::shared_ptr<VirtualPlaybackOutput> output, const PcmFormat& format,
                                             PlaybackSource& source)
    : output_(std::move(output))
    , format_(format)
    , source_(source)
    , time_(format.sampleRate)
{
    output_->registerStream(this);
}

VirtualPlaybackStream::~VirtualPlaybackStream()
{
    output_->unregisterStream(this);
}

std::error_code VirtualPlaybackStream::Start()
{
    if (std::error_code r = output_->Failure(VirtualPlaybackOp::Start))
        return r;
    std::lock_guard lock(mutex_);
    if (lost_)
        return SoundError::StreamLost;
    // heard_ restarts only when a stopped stream starts playing. A Start while already playing
    // keeps the count, and Stop leaves it in place for HeardBytes to read.
    if (!playing_)
        heard_ = 0;
    playing_ = true;
    return {};
}

std::error_code VirtualPlaybackStream::Stop()
{
    if (std::error_code r = output_->Failure(VirtualPlaybackOp::Stop))
        return r;
    std::lock_guard lock(mutex_);
    playing_ = false;
    return {};
}

std::uint64_t VirtualPlaybackStream::HeardBytes()
{
    std::lock_guard lock(mutex_);
    return heard_;
}

bool VirtualPlaybackStream::Lost() const
{
    std::lock_guard lock(mutex_);
    return lost_;
}

std::error_code VirtualPlaybackStream::SetGains(double left, double right)
{
    if (std::error_code r = output_->Failure(VirtualPlaybackOp::SetGains))
        return r;
    // The check is written as a negation so that a NaN gain, which fails every comparison, is
    // rejected too.
    if (!(left >= 0 && left <= 1 && right >= 0 && right <= 1))
        return SoundError::InvalidArgument;
    std::lock_guard lock(mutex_);
    left_ = left;
    right_ = right;
    return {};
}

bool VirtualPlaybackStream::Playing() const
{
    std::lock_guard lock(mutex_);
    return playing_;
}

std::pair<double, double> VirtualPlaybackStream::Gains() const
{
    std::lock_guard lock(mutex_);
    return {left_, right_};
}

void VirtualPlaybackStream::Lose()
{
    std::lock_guard lock(mutex_);
    lost_ = true;
    playing_ = false;
}

// The output hears every byte pulled at once: a virtual device holds nothing back.
void VirtualPlaybackStream::ConsumeFrames(std::int64_t frames)
{
    std::lock_guard lock(mutex_);
    if (!playing_ || frames <= 0)
        return;
    // For example, 480 frames at a block align of 4 ask for 1920 bytes. If the source gives 1000,
    // the last 920 become silence: heard_ grows by 1000 while the output receives all 1920.
    const auto bytes = static_cast<std::size_t>(frames * format_.BlockAlign());
    pulled_.resize(bytes);
    const std::size_t got = source_.Pull(pulled_.data(), bytes);
    std::memset(pulled_.data() + got, format_.SilenceByte(), bytes - got);
    heard_ += got;
    output_->appendPlayed(pulled_.data(), bytes);
}

void VirtualPlaybackStream::ConsumeMs(std::int64_t ms)
{
    std::int64_t frames = 0;
    {
        std::lock_guard lock(mutex_);
        if (!playing_ || ms <= 0)
            return;
        frames = time_.Step(ms);
    }
    // The lock is released first because ConsumeFrames takes the same non-recursive mutex;
    // ConsumeFrames checks playing_ again itself.
    ConsumeFrames(frames);
}

} // namespace orva::platform
