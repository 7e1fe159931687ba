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

class VirtualCaptureStream;
class VirtualSourceSettings;

// Produces the audio of a virtual input: frames firstFrame .. firstFrame + frames - 1 of a
// stream's signal (counted from the stream's opening), interleaved 16-bit samples in the
// stream's format. An empty signal is silence.
using VirtualSignal =
    std::function<void(std::int64_t firstFrame, int frames, const PcmFormat& format, std::int16_t* interleaved)>;

// The operations of the virtual capture path that a test can make fail.
enum class VirtualCaptureOp { CreateCapture, OpenStream, Start, Stop, Available, Read, Count };

// One input of the virtual sound layer, as a test (or the demo) sees it: what it "hears", how
// far time has moved for it, which of its calls fail, and what the capture side asked of it.
// Time moves only through AdvanceFrames / AdvanceMs (or the services' clock): every started
// stream of this input then receives that much audio, which wakes its reader as a real one would.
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

    // Moves time on by a number of frames (at each stream's own rate) or milliseconds.
    void AdvanceFrames(std::int64_t frames);
    void AdvanceMs(std::int64_t ms);
    // Called each time a reader has read from a stream, on the reader's thread and outside
    // every lock: stands for a sound thread that writes the moment the reader frees room.
    void SetAfterRead(std::function<void()> hook);

    // What the capture side made of this input: streams open and started, and the format and
    // setup of the most recently opened stream.
    int OpenStreams() const;
    int RunningStreams() const;
    PcmFormat LastStreamFormat() const;
    CaptureStreamSetup LastStreamSetup() const;

private:
    friend class VirtualCaptureStream;
    void registerStream(VirtualCaptureStream* stream, const PcmFormat& format, const CaptureStreamSetup& setup);
    void unregisterStream(VirtualCaptureStream* stream);
    void read();
    template <class Step>
    void advance(Step step);

    const std::string id_;
    std::atomic<bool> monitor_{false};
    const std::string description_;
    const std::shared_ptr<VirtualSourceSettings> controls_;
    std::array<std::atomic<int>, static_cast<size_t>(VirtualCaptureOp::Count)> failures_{};

    mutable std::mutex mutex_;
    VirtualSignal signal_;
    std::vector<VirtualCaptureStream*> streams_;
    PcmFormat lastFormat_;
    CaptureStreamSetup lastSetup_;
    std::vector<std::int16_t> scratch_;
    std::function<void()> afterRead_;
};

} // namespace orva::platform
