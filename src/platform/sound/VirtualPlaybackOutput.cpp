/*
 * Records the bytes its streams play and lets tests move time, lose streams and inject
 * per-operation failures. Streams register themselves in streams_. AdvanceFrames, AdvanceMs and
 * LoseStreams walk that list with mutex_ held, so no stream can unregister mid-walk.
 */
#include "platform/sound/VirtualPlaybackOutput.h"

#include "platform/sound/VirtualPlaybackStream.h"

#include <algorithm>

namespace orva::platform {

VirtualPlaybackOutput::VirtualPlaybackOutput(std::string id, std::string description)
    : id_(std::move(id))
    , description_(std::move(description))
{
    // Each slot starts at 0, which Failure reads as no failure.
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
    // Since 0 means no failure, a SoundError whose value is 0 cannot be injected.
    return error == 0 ? std::error_code() : make_error_code(static_cast<SoundError>(error));
}

void VirtualPlaybackOutput::LoseStreams()
{
    std::lock_guard lock(mutex_);
    for (VirtualPlaybackStream* s : streams_)
        s->Lose();
}

void VirtualPlaybackOutput::AdvanceFrames(std::int64_t frames)
{
    std::lock_guard lock(mutex_);
    for (VirtualPlaybackStream* s : streams_)
        s->ConsumeFrames(frames);
}

void VirtualPlaybackOutput::AdvanceMs(std::int64_t ms)
{
    std::lock_guard lock(mutex_);
    for (VirtualPlaybackStream* s : streams_)
        s->ConsumeMs(ms);
}

std::vector<std::uint8_t> VirtualPlaybackOutput::Played() const
{
    std::lock_guard lock(mutex_);
    // Returns a copy, so the caller's view stays fixed while playback goes on.
    return played_;
}

void VirtualPlaybackOutput::ClearPlayed()
{
    std::lock_guard lock(mutex_);
    played_.clear();
}

int VirtualPlaybackOutput::OpenStreams() const
{
    std::lock_guard lock(mutex_);
    return static_cast<int>(streams_.size());
}

int VirtualPlaybackOutput::PlayingStreams() const
{
    std::lock_guard lock(mutex_);
    // Each stream's Playing is read while the output's lock is held.
    return static_cast<int>(
        std::count_if(streams_.begin(), streams_.end(), [](const VirtualPlaybackStream* s) { return s->Playing(); }));
}

void VirtualPlaybackOutput::registerStream(VirtualPlaybackStream* stream)
{
    std::lock_guard lock(mutex_);
    streams_.push_back(stream);
}

void VirtualPlaybackOutput::unregisterStream(VirtualPlaybackStream* stream)
{
    std::lock_guard lock(mutex_);
    streams_.erase(std::remove(streams_.begin(), streams_.end(), stream), streams_.end());
}

void VirtualPlaybackOutput::appendPlayed(const std::uint8_t* bytes, size_t count)
{
    // Takes no lock of its own, so played_ must only be appended to while mutex_ is held.
    played_.insert(played_.end(), bytes, bytes + count);
}

} // namespace orva::platform
