#include "platform/sound/VirtualCaptureSource.h"

#include "platform/sound/VirtualCaptureBuffer.h"

#include <algorithm>

namespace orva::platform {

VirtualCaptureSource::VirtualCaptureSource(std::string id, std::string description, VirtualSignal signal,
                                           std::shared_ptr<VirtualSourceSettings> controls)
    : id_(std::move(id))
    , description_(std::move(description))
    , controls_(std::move(controls))
    , signal_(std::move(signal))
{
    for (auto& f : failures_)
        f.store(0);
}

VirtualCaptureSource::~VirtualCaptureSource() = default;

void VirtualCaptureSource::SetSignal(VirtualSignal signal)
{
    std::lock_guard lock(mutex_);
    signal_ = std::move(signal);
}

void VirtualCaptureSource::SetFailure(VirtualCaptureOp op, SoundError error)
{
    failures_[static_cast<size_t>(op)].store(static_cast<int>(error));
}

void VirtualCaptureSource::ClearFailure(VirtualCaptureOp op)
{
    failures_[static_cast<size_t>(op)].store(0);
}

std::error_code VirtualCaptureSource::Failure(VirtualCaptureOp op) const
{
    const int error = failures_[static_cast<size_t>(op)].load();
    return error == 0 ? std::error_code() : make_error_code(static_cast<SoundError>(error));
}

template <class Step>
void VirtualCaptureSource::advance(Step step)
{
    // The lock keeps every buffer alive while it is fed; the buffers' own locks are taken
    // inside, never the other way round.
    std::lock_guard lock(mutex_);
    for (VirtualCaptureBuffer* buffer : buffers_)
        step(*buffer);
}

void VirtualCaptureSource::AdvanceFrames(std::int64_t frames)
{
    advance([&](VirtualCaptureBuffer& b) { b.ProduceFrames(frames, signal_, scratch_); });
}

void VirtualCaptureSource::AdvanceMs(std::int64_t ms)
{
    advance([&](VirtualCaptureBuffer& b) { b.ProduceMs(ms, signal_, scratch_); });
}

void VirtualCaptureSource::SetAfterUnlock(std::function<void()> hook)
{
    std::lock_guard lock(mutex_);
    afterUnlock_ = std::move(hook);
}

void VirtualCaptureSource::unlocked()
{
    std::function<void()> hook;
    {
        std::lock_guard lock(mutex_);
        hook = afterUnlock_;
    }
    if (hook)
        hook();
}

int VirtualCaptureSource::OpenBuffers() const
{
    std::lock_guard lock(mutex_);
    return static_cast<int>(buffers_.size());
}

int VirtualCaptureSource::RunningBuffers() const
{
    std::lock_guard lock(mutex_);
    return static_cast<int>(
        std::count_if(buffers_.begin(), buffers_.end(), [](const VirtualCaptureBuffer* b) { return b->Running(); }));
}

std::uint32_t VirtualCaptureSource::LastBufferBytes() const
{
    std::lock_guard lock(mutex_);
    return lastBytes_;
}

PcmFormat VirtualCaptureSource::LastBufferFormat() const
{
    std::lock_guard lock(mutex_);
    return lastFormat_;
}

std::vector<std::uint32_t> VirtualCaptureSource::LastNotificationOffsets() const
{
    std::lock_guard lock(mutex_);
    return lastOffsets_;
}

void VirtualCaptureSource::registerBuffer(VirtualCaptureBuffer* buffer, const PcmFormat& format, std::uint32_t bytes)
{
    std::lock_guard lock(mutex_);
    buffers_.push_back(buffer);
    lastBuffer_ = buffer;
    lastBytes_ = bytes;
    lastFormat_ = format;
    lastOffsets_.clear();
}

void VirtualCaptureSource::unregisterBuffer(VirtualCaptureBuffer* buffer)
{
    std::lock_guard lock(mutex_);
    buffers_.erase(std::remove(buffers_.begin(), buffers_.end(), buffer), buffers_.end());
}

void VirtualCaptureSource::noteNotifications(const VirtualCaptureBuffer* buffer, std::vector<std::uint32_t> offsets)
{
    std::lock_guard lock(mutex_);
    if (buffer == lastBuffer_)
        lastOffsets_ = std::move(offsets);
}

} // namespace orva::platform
