#pragma once
#include "platform/Clock.h"
#include "platform/sound/CaptureRing.h"
#include "platform/sound/FramesOfTime.h"
#include "platform/sound/SoundServices.h"
#include "platform/sound/VirtualCaptureSource.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace orva::platform {

// The capture stream of a virtual input. Audio arrives only when its source moves time on and
// goes into the ring as on a real card: what the reader did not take in time is overwritten,
// oldest first. Once given a fragment length, it holds the audio back until a whole fragment
// has been made, as a sound server does, each fragment keeping the capture time of its first
// frame.
class VirtualCaptureStream final : public CaptureStream {
public:
    // clock: the one the capture ticks are read from; it outlives the stream.
    VirtualCaptureStream(std::shared_ptr<VirtualCaptureSource> source, const PcmFormat& format,
                         const CaptureStreamSetup& setup, const Clock& clock);
    ~VirtualCaptureStream() override;

    std::error_code Start() override;
    std::error_code Stop() override;
    std::error_code Available(std::uint32_t& bytes) override;
    // Audio made by one step of time was captured over the span that ends at the clock's tick
    // (Clock::TickMs) when the step is made.
    std::error_code Read(std::uint8_t* out, std::uint32_t bytes, CaptureTicks& ticks) override;
    std::uint64_t CapturedBytes() const override { return ring_.Written(); }
    std::error_code SetFragmentMs(int ms) override;
    int FragmentMs() const override;

    const PcmFormat& Format() const { return format_; }
    bool Running() const;

    // Called by the source with its lock held. Frames: the number to add; the signal fills
    // scratch, which the source lends so producing allocates only when it must grow.
    void ProduceFrames(std::int64_t frames, const VirtualSignal& signal, std::vector<std::int16_t>& scratch);
    // Milliseconds at this stream's rate, carrying the fraction of a frame to the next call.
    void ProduceMs(std::int64_t ms, const VirtualSignal& signal, std::vector<std::int16_t>& scratch);

private:
    void putLocked(const std::int16_t* samples, std::int64_t frames, std::int64_t firstTick);
    void deliverLocked(const std::int16_t* samples, std::int64_t frames, std::int64_t firstTick);

    const Clock& clock_;
    const std::shared_ptr<VirtualCaptureSource> source_;
    const PcmFormat format_;
    CaptureRing ring_;
    mutable std::mutex mutex_;
    bool running_ = false;
    std::int64_t framesMade_ = 0;
    FramesOfTime time_;
    int fragmentMs_ = 0; // 0: every step's audio at once
    std::int64_t fragmentFrames_ = 0;
    std::vector<std::int16_t> held_; // made, waiting for its fragment to be whole
    std::int64_t heldTick_ = 0;      // capture tick of the first held frame
    // New audio starting this much after the held audio ends follows a gap; less is the
    // rounding of millisecond ticks.
    static constexpr std::int64_t kHeldGapMs = 2;
};

} // namespace orva::platform
