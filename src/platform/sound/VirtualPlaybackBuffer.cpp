/*
 * Holds a zero-filled byte ring that writers reach through Lock and Unlock, and that the output
 * drains through ConsumeFrames or ConsumeMs as it moves time on, copying each played byte into the
 * output's record. Every operation that has a VirtualPlaybackOp first asks the output for an
 * injected failure. While a region is locked, consumption waits on unlocked_ until Unlock clears
 * locked_, so no audio plays while a writer holds part of the ring.
 */
#include "platform/sound/VirtualPlaybackBuffer.h"

#include "platform/sound/RingRegion.h"
#include "platform/sound/VirtualPlaybackOutput.h"

#include <algorithm>

namespace orva::platform {

VirtualPlaybackBuffer::VirtualPlaybackBuffer(std::shared_ptr<VirtualPlaybackOutput> output, const PcmFormat& format,
                                             std::uint32_t bytes)
    : output_(std::move(output))
    , format_(format)
    , ring_(bytes, 0)
{
    output_->registerBuffer(this);
}

VirtualPlaybackBuffer::~VirtualPlaybackBuffer()
{
    output_->unregisterBuffer(this);
}

std::error_code VirtualPlaybackBuffer::Play(bool looping)
{
    if (std::error_code r = output_->Failure(VirtualPlaybackOp::Play))
        return r;
    std::lock_guard lock(mutex_);
    if (lost_)
        return SoundError::StreamLost;
    playing_ = true;
    looping_ = looping;
    return {};
}

std::error_code VirtualPlaybackBuffer::Stop()
{
    if (std::error_code r = output_->Failure(VirtualPlaybackOp::Stop))
        return r;
    std::lock_guard lock(mutex_);
    playing_ = false;
    return {};
}

std::error_code VirtualPlaybackBuffer::GetPlayCursor(std::uint32_t& playPos)
{
    if (std::error_code r = output_->Failure(VirtualPlaybackOp::GetPlayCursor))
        return r;
    std::lock_guard lock(mutex_);
    playPos = cursor_;
    return {};
}

std::error_code VirtualPlaybackBuffer::SetPlayPosition(std::uint32_t pos)
{
    if (std::error_code r = output_->Failure(VirtualPlaybackOp::SetPlayPosition))
        return r;
    std::lock_guard lock(mutex_);
    if (pos >= ring_.size())
        return SoundError::InvalidArgument;
    // Rounds down to a whole frame: with BlockAlign 4, position 10 becomes 8.
    cursor_ = pos - pos % static_cast<std::uint32_t>(format_.BlockAlign());
    return {};
}

std::error_code VirtualPlaybackBuffer::Lock(std::uint32_t offset, std::uint32_t bytes, void*& p1, std::uint32_t& n1,
                                            void*& p2, std::uint32_t& n2)
{
    if (std::error_code r = output_->Failure(VirtualPlaybackOp::Lock))
        return r;
    std::lock_guard lock(mutex_);
    if (lost_)
        return SoundError::StreamLost;
    // Only one region may be locked at a time; a failed split leaves the buffer unlocked.
    if (locked_)
        return SoundError::WrongState;
    const std::error_code r =
        SplitRingRegion(ring_.data(), static_cast<std::uint32_t>(ring_.size()), offset, bytes, p1, n1, p2, n2);
    locked_ = !r;
    return r;
}

std::error_code VirtualPlaybackBuffer::Unlock(void* p1, std::uint32_t n1, void* p2, std::uint32_t n2)
{
    if (std::error_code r = output_->Failure(VirtualPlaybackOp::Unlock))
        return r;
    {
        std::lock_guard lock(mutex_);
        // Unlock needs a region to be locked, and the pointers and sizes must pass IsRingRegion
        // against this ring.
        if (!locked_ || !IsRingRegion(ring_.data(), static_cast<std::uint32_t>(ring_.size()), p1, n1, p2, n2))
            return SoundError::InvalidArgument;
        locked_ = false;
    }
    // Notified after the lock is dropped, to wake a ConsumeFrames waiting for the writer.
    unlocked_.notify_all();
    return {};
}

std::error_code VirtualPlaybackBuffer::SetVolume(int hundredthsDb)
{
    if (std::error_code r = output_->Failure(VirtualPlaybackOp::SetVolume))
        return r;
    // The injected-failure check comes first, so it wins over an out-of-range level.
    if (hundredthsDb < -10000 || hundredthsDb > 0)
        return SoundError::InvalidArgument;
    std::lock_guard lock(mutex_);
    volume_ = hundredthsDb;
    return {};
}

std::error_code VirtualPlaybackBuffer::SetPan(int pan)
{
    if (std::error_code r = output_->Failure(VirtualPlaybackOp::SetPan))
        return r;
    if (pan < -10000 || pan > 10000)
        return SoundError::InvalidArgument;
    std::lock_guard lock(mutex_);
    pan_ = pan;
    return {};
}

bool VirtualPlaybackBuffer::Playing() const
{
    std::lock_guard lock(mutex_);
    return playing_;
}

int VirtualPlaybackBuffer::Volume() const
{
    std::lock_guard lock(mutex_);
    return volume_;
}

int VirtualPlaybackBuffer::Pan() const
{
    std::lock_guard lock(mutex_);
    return pan_;
}

void VirtualPlaybackBuffer::Lose()
{
    std::lock_guard lock(mutex_);
    lost_ = true;
    playing_ = false;
}

void VirtualPlaybackBuffer::ConsumeFrames(std::int64_t frames)
{
    std::unique_lock lock(mutex_);
    unlocked_.wait(lock, [this] { return !locked_; });
    const auto size = static_cast<std::int64_t>(ring_.size());
    // Zero or negative frames give no bytes, and a stopped buffer plays nothing; the wait above
    // happens in either case.
    std::int64_t bytes = frames * format_.BlockAlign();
    while (playing_ && bytes > 0) {
        // Each run stops at the ring's end. For example, with an 8-byte ring, cursor 4 and 6
        // bytes, a run of 4 wraps the cursor to 0. A looping buffer then plays 2 more and ends at
        // 2, while a one-shot buffer stops and the 2 bytes are dropped.
        const std::int64_t run = std::min(bytes, size - cursor_);
        output_->appendPlayed(ring_.data() + cursor_, static_cast<size_t>(run));
        bytes -= run;
        cursor_ = static_cast<std::uint32_t>((cursor_ + run) % size);
        if (cursor_ == 0 && !looping_)
            playing_ = false;
    }
}

void VirtualPlaybackBuffer::ConsumeMs(std::int64_t ms)
{
    std::int64_t frames = 0;
    {
        std::lock_guard lock(mutex_);
        if (!playing_ || ms <= 0)
            return;
        // Carries thousandths of a frame between calls: at 44100 Hz, 1 ms gives 44 frames with 100
        // carried. The carry grows by 100 each call until the tenth call yields 45, so ten calls
        // make 441 frames.
        const std::int64_t thousandths = ms * format_.sampleRate + msCarry_;
        frames = thousandths / 1000;
        msCarry_ = thousandths % 1000;
    }
    ConsumeFrames(frames);
}

} // namespace orva::platform
