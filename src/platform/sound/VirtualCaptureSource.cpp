/*
 * Feeds a virtual input's registered capture streams whenever the caller moves time on, by frames
 * or milliseconds, lending each stream in turn one signal and one scratch buffer. mutex_ guards
 * the stream list, the signal, the after-read hook and the last-opened format and setup;
 * per-operation failures live in atomics, and SetFailure makes an operation answer an error until
 * ClearFailure.
 */
#include "platform/sound/VirtualCaptureSource.h"

#include "platform/sound/VirtualCaptureStream.h"

#include <algorithm>

namespace orva::platform {

VirtualCaptureSource::VirtualCaptureSource(std::string id, std::string description, VirtualSignal signal,
                                           std::shared_ptr<VirtualSourceSettings> controls)
    : id_(std::move(id))
    , description_(std::move(description))
    , controls_(std::move(controls))
    , signal_(std::move(signal))
{
    // Zero means no failure, so every operation starts out succeeding.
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
    // Atomic, so it may change while other threads call Failure without mutex_.
    failures_[static_cast<size_t>(op)].store(static_cast<int>(error));
}

void VirtualCaptureSource::ClearFailure(VirtualCaptureOp op)
{
    failures_[static_cast<size_t>(op)].store(0);
}

std::error_code VirtualCaptureSource::Failure(VirtualCaptureOp op) const
{
    const int error = failures_[static_cast<size_t>(op)].load();
    // Zero maps to success, any other value back to its SoundError.
    return error == 0 ? std::error_code() : make_error_code(static_cast<SoundError>(error));
}

template <class Step>
void VirtualCaptureSource::advance(Step step)
{
    // The lock keeps every stream alive while it is fed; the streams' own locks are taken
    // inside, never the other way round.
    std::lock_guard lock(mutex_);
    // Streams are fed in registration order; the steps run under mutex_, so nothing they call may
    // take it again.
    for (VirtualCaptureStream* stream : streams_)
        step(*stream);
}

void VirtualCaptureSource::AdvanceFrames(std::int64_t frames)
{
    // signal_ and scratch_ are read under mutex_, so SetSignal waits for a step in progress.
    advance([&](VirtualCaptureStream& s) { s.ProduceFrames(frames, signal_, scratch_); });
}

void VirtualCaptureSource::AdvanceMs(std::int64_t ms)
{
    advance([&](VirtualCaptureStream& s) { s.ProduceMs(ms, signal_, scratch_); });
}

void VirtualCaptureSource::SetAfterRead(std::function<void()> hook)
{
    std::lock_guard lock(mutex_);
    afterRead_ = std::move(hook);
}

void VirtualCaptureSource::read()
{
    // Copied out and run unlocked, so the hook may set a new hook or advance time.
    std::function<void()> hook;
    {
        std::lock_guard lock(mutex_);
        hook = afterRead_;
    }
    if (hook)
        hook();
}

int VirtualCaptureSource::OpenStreams() const
{
    std::lock_guard lock(mutex_);
    return static_cast<int>(streams_.size());
}

int VirtualCaptureSource::RunningStreams() const
{
    std::lock_guard lock(mutex_);
    return static_cast<int>(
        std::count_if(streams_.begin(), streams_.end(), [](const VirtualCaptureStream* s) { return s->Running(); }));
}

PcmFormat VirtualCaptureSource::LastStreamFormat() const
{
    std::lock_guard lock(mutex_);
    return lastFormat_;
}

CaptureStreamSetup VirtualCaptureSource::LastStreamSetup() const
{
    std::lock_guard lock(mutex_);
    return lastSetup_;
}

void VirtualCaptureSource::registerStream(VirtualCaptureStream* stream, const PcmFormat& format,
                                          const CaptureStreamSetup& setup)
{
    std::lock_guard lock(mutex_);
    streams_.push_back(stream);
    // Overwritten on each registration and kept after unregistering, so these report the most
    // recently opened stream's values.
    lastFormat_ = format;
    lastSetup_ = setup;
}

void VirtualCaptureSource::unregisterStream(VirtualCaptureStream* stream)
{
    std::lock_guard lock(mutex_);
    // Erases every copy of the pointer; an unknown one changes nothing.
    streams_.erase(std::remove(streams_.begin(), streams_.end(), stream), streams_.end());
}

} // namespace orva::platform
