#pragma once
#include "platform/Clock.h"
#include "platform/sound/CaptureTimeline.h"
#include "platform/sound/SoundServices.h"
#include "platform/sound/VirtualCaptureSource.h"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace orva::platform {

// The looping ring buffer of a virtual input. Audio arrives only when its source moves time
// on; the read position is where the newest audio ends, and each notification position that
// the audio passes sets its event once the audio is in place. A locked range stays untouched
// until it is unlocked: the writer waits, so a reader never sees half-written audio. Once given
// a fragment length, it holds the audio back until a whole fragment has been made, as a sound
// server does, each fragment keeping the capture time of its first frame.
class VirtualCaptureBuffer final : public CaptureBuffer {
public:
    // clock: the one the capture ticks are read from; it outlives the buffer.
    VirtualCaptureBuffer(std::shared_ptr<VirtualCaptureSource> source, const PcmFormat& format, std::uint32_t bytes,
                         const Clock& clock);
    ~VirtualCaptureBuffer() override;

    std::error_code SetNotificationPositions(const std::vector<NotifyPosition>& positions) override;
    std::error_code Start() override;
    std::error_code Stop() override;
    std::error_code GetReadPosition(std::uint32_t& readPos) override;
    std::error_code Lock(std::uint32_t offset, std::uint32_t bytes, void*& p1, std::uint32_t& n1, void*& p2,
                         std::uint32_t& n2) override;
    std::error_code Unlock(void* p1, std::uint32_t n1, void* p2, std::uint32_t n2) override;
    // Audio made by one step of time was captured over the span that ends at the clock's tick
    // (Clock::TickMs) when the step is made.
    std::error_code GetCaptureTick(std::uint32_t offset, std::int64_t& tickMs) override;
    std::error_code SetFragmentMs(int ms) override;
    int FragmentMs() const override;

    const PcmFormat& Format() const { return format_; }
    bool Running() const;

    // Called by the source with its lock held. Frames: the number to add; the signal fills
    // scratch, which the source lends so producing allocates only when it must grow.
    void ProduceFrames(std::int64_t frames, const VirtualSignal& signal, std::vector<std::int16_t>& scratch);
    // Milliseconds at this buffer's rate, carrying the fraction of a frame to the next call.
    void ProduceMs(std::int64_t ms, const VirtualSignal& signal, std::vector<std::int16_t>& scratch);

private:
    void writeLocked(const std::uint8_t* bytes, std::uint32_t count, std::vector<AutoResetEvent*>& crossed);
    void putLocked(const std::int16_t* samples, std::int64_t frames, std::int64_t firstTick,
                   std::vector<AutoResetEvent*>& crossed);
    void deliverLocked(const std::int16_t* samples, std::int64_t frames, std::int64_t firstTick,
                       std::vector<AutoResetEvent*>& crossed);

    const Clock& clock_;
    const std::shared_ptr<VirtualCaptureSource> source_;
    const PcmFormat format_;
    mutable std::mutex mutex_;
    std::condition_variable unlocked_;
    std::vector<std::uint8_t> ring_;
    CaptureTimeline timeline_;
    std::vector<NotifyPosition> positions_;
    std::uint32_t writePos_ = 0;
    bool running_ = false;
    bool locked_ = false;
    std::int64_t framesMade_ = 0;
    std::int64_t msCarry_ = 0; // thousandths of a frame not yet produced
    int fragmentMs_ = 0;       // 0: every step's audio at once
    std::int64_t fragmentFrames_ = 0;
    std::vector<std::int16_t> held_; // made, waiting for its fragment to be whole
    std::int64_t heldTick_ = 0;      // capture tick of the first held frame
    // New audio starting this much after the held audio ends follows a gap; less is the
    // rounding of millisecond ticks.
    static constexpr std::int64_t kHeldGapMs = 2;
};

} // namespace orva::platform
