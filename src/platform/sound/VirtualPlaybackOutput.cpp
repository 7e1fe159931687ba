#include "platform/sound/VirtualPlaybackOutput.h"

#include "platform/sound/VirtualPlaybackBuffer.h"

#include <algorithm>

namespace orva::platform {

VirtualPlaybackOutput::VirtualPlaybackOutput(std::string id, std::string description)
    : id_(std::move(id))
    , description_(std::move(description))
{
    for (auto& f : failures_)
        f.store(0);
}

void VirtualPlaybackOutput::SetFailure(VirtualPlaybackOp op, SoundError error)
{
    failures_[static_cast<size_t>(op)].store(static_cast<int>(error));
}

void VirtualPlaybackOutput::ClearFailure(VirtualPlaybackOp op)
{
    failures_[static_cast<size_t>(op)].store(0);
}

std::error_code VirtualPlaybackOutput::Failure(VirtualPlaybackOp op) const
{
    const int error = failures_[static_cast<size_t>(op)].load();
    return error == 0 ? std::error_code() : make_error_code(static_cast<SoundError>(error));
}

void VirtualPlaybackOutput::LoseBuffers()
{
    std::lock_guard lock(mutex_);
    for (VirtualPlaybackBuffer* b : buffers_)
        b->Lose();
}

void VirtualPlaybackOutput::AdvanceFrames(std::int64_t frames)
{
    std::lock_guard lock(mutex_);
    for (VirtualPlaybackBuffer* b : buffers_)
        b->ConsumeFrames(frames);
}

void VirtualPlaybackOutput::AdvanceMs(std::int64_t ms)
{
    std::lock_guard lock(mutex_);
    for (VirtualPlaybackBuffer* b : buffers_)
        b->ConsumeMs(ms);
}

std::vector<std::uint8_t> VirtualPlaybackOutput::Played() const
{
    std::lock_guard lock(mutex_);
    return played_;
}

void VirtualPlaybackOutput::ClearPlayed()
{
    std::lock_guard lock(mutex_);
    played_.clear();
}

int VirtualPlaybackOutput::OpenBuffers() const
{
    std::lock_guard lock(mutex_);
    return static_cast<int>(buffers_.size());
}

int VirtualPlaybackOutput::PlayingBuffers() const
{
    std::lock_guard lock(mutex_);
    return static_cast<int>(
        std::count_if(buffers_.begin(), buffers_.end(), [](const VirtualPlaybackBuffer* b) { return b->Playing(); }));
}

void VirtualPlaybackOutput::registerBuffer(VirtualPlaybackBuffer* buffer)
{
    std::lock_guard lock(mutex_);
    buffers_.push_back(buffer);
}

void VirtualPlaybackOutput::unregisterBuffer(VirtualPlaybackBuffer* buffer)
{
    std::lock_guard lock(mutex_);
    buffers_.erase(std::remove(buffers_.begin(), buffers_.end(), buffer), buffers_.end());
}

void VirtualPlaybackOutput::appendPlayed(const std::uint8_t* bytes, size_t count)
{
    played_.insert(played_.end(), bytes, bytes + count);
}

} // namespace orva::platform
