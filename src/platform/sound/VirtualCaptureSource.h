#pragma once
#include "platform/sound/SoundServices.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace orva::platform {

class VirtualCaptureBuffer;
class VirtualSourceSettings;

// Produces the audio of a virtual input: frames firstFrame .. firstFrame + frames - 1 of a
// buffer's signal (counted from the buffer's creation), interleaved 16-bit samples in the
// buffer's format. An empty signal is silence.
using VirtualSignal =
    std::function<void(std::int64_t firstFrame, int frames, const PcmFormat& format, std::int16_t* interleaved)>;

// The operations of the virtual capture path that a test can make fail.
enum class VirtualCaptureOp {
    CreateCapture,
    CreateBuffer,
    SetNotificationPositions,
    Start,
    Stop,
    GetReadPosition,
    Lock,
    Unlock,
    Count
};

// One input of the virtual sound layer, as a test (or the demo) sees it: what it "hears", how
// far time has moved for it, which of its calls fail, and what the capture side asked of it.
// Time moves only through AdvanceFrames / AdvanceMs (or the services' clock): every started
// buffer of this input then receives that much audio and signals the notification positions
// it passed.
class VirtualCaptureSource {
public:
    VirtualCaptureSource(std::string id, std::string description, VirtualSignal signal,
                         std::shared_ptr<VirtualSourceSettings> controls);
    ~VirtualCaptureSource();
    VirtualCaptureSource(const VirtualCaptureSource&) = delete;
    VirtualCaptureSource& operator=(const VirtualCaptureSource&) = delete;

    const std::string& Id() const { return id_; }
    const std::string& Description() const { return description_; }
    // The settings of its source controls; empty for an input without any.
    const std::shared_ptr<VirtualSourceSettings>& Controls() const { return controls_; }

    void SetSignal(VirtualSignal signal);

    // Makes the input stand for the monitor of an output, as the enumeration reports it.
    void MarkAsMonitor() { monitor_ = true; }
    bool IsMonitor() const { return monitor_; }

    // Makes an operation answer error from now on, until ClearFailure.
    void SetFailure(VirtualCaptureOp op, SoundError error);
    void ClearFailure(VirtualCaptureOp op);
    std::error_code Failure(VirtualCaptureOp op) const;

    // Moves time on by a number of frames (at each buffer's own rate) or milliseconds.
    // Waits while a reader holds a lock on a buffer, as a reader never waits for the writer.
    void AdvanceFrames(std::int64_t frames);
    void AdvanceMs(std::int64_t ms);
    // Called each time a reader unlocks a buffer, on the reader's thread and outside every
    // lock: stands for a sound thread that writes the moment the reader frees room.
    void SetAfterUnlock(std::function<void()> hook);

    // What the capture side made of this input: buffers alive and started, and the size,
    // format and notification offsets of the most recently created buffer.
    int OpenBuffers() const;
    int RunningBuffers() const;
    std::uint32_t LastBufferBytes() const;
    PcmFormat LastBufferFormat() const;
    std::vector<std::uint32_t> LastNotificationOffsets() const;

private:
    friend class VirtualCaptureBuffer;
    void registerBuffer(VirtualCaptureBuffer* buffer, const PcmFormat& format, std::uint32_t bytes);
    void unregisterBuffer(VirtualCaptureBuffer* buffer);
    void noteNotifications(const VirtualCaptureBuffer* buffer, std::vector<std::uint32_t> offsets);
    void unlocked();
    template <class Step>
    void advance(Step step);

    const std::string id_;
    std::atomic<bool> monitor_{false};
    const std::string description_;
    const std::shared_ptr<VirtualSourceSettings> controls_;
    std::array<std::atomic<int>, static_cast<size_t>(VirtualCaptureOp::Count)> failures_{};

    mutable std::mutex mutex_;
    VirtualSignal signal_;
    std::vector<VirtualCaptureBuffer*> buffers_;
    const VirtualCaptureBuffer* lastBuffer_ = nullptr;
    std::uint32_t lastBytes_ = 0;
    PcmFormat lastFormat_;
    std::vector<std::uint32_t> lastOffsets_;
    std::vector<std::int16_t> scratch_;
    std::function<void()> afterUnlock_;
};

} // namespace orva::platform
