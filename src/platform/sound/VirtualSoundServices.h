#pragma once
#include "platform/ManualClock.h"
#include "platform/sound/SoundServices.h"
#include "platform/sound/VirtualCaptureSource.h"
#include "platform/sound/VirtualSourceSettings.h"
#include "platform/sound/VirtualPlaybackOutput.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace orva::platform {

// The sound layer inside the process, for tests and the demo: inputs and outputs are created
// by the caller, hear what their signal produces and move on only when time is moved on,
// explicitly or by following a ManualClock. So the capture and playback logic above it runs
// deterministically, with no sound server and no real time.
//
// Like a real sound system it lists a primary capture driver (id "", standing for the first
// input) before the inputs, and a primary output (id "") before the added outputs.
class VirtualSoundServices final : public SoundServices {
public:
    // clock: what capture ticks are read from; it outlives the services and their devices.
    explicit VirtualSoundServices(const Clock& clock);
    ~VirtualSoundServices() override;
    VirtualSoundServices(const VirtualSoundServices&) = delete;
    VirtualSoundServices& operator=(const VirtualSoundServices&) = delete;

    // Adds an input; its id is "virtual-in-N" (N from 1), the settings of its source controls
    // the given ones, or none.
    std::shared_ptr<VirtualCaptureSource> AddCaptureDevice(const std::string& description, VirtualSignal signal = {},
                                                           std::shared_ptr<VirtualSourceSettings> controls = {});
    // Adds an output; its id is "virtual-out-N" (N from 1).
    std::shared_ptr<VirtualPlaybackOutput> AddPlaybackDevice(const std::string& description);
    // The primary output, which always exists.
    const std::shared_ptr<VirtualPlaybackOutput>& PrimaryOutput() const { return primaryOutput_; }

    // Makes the capture enumeration answer code after listing the devices (an empty code clears it).
    void SetEnumerateResult(std::error_code code) { enumerateResult_ = code; }

    // Moves time on for every input and output.
    void AdvanceMs(std::int64_t ms);
    // From now on every step of the clock moves time on by the same span (until destruction
    // or StopFollowingClock). The clock must outlive the services or the following.
    void FollowClock(ManualClock& clock);
    void StopFollowingClock();

    std::error_code EnumerateCapture(const DeviceCallback& callback) override;
    std::error_code CreateCapture(const std::string& id, std::unique_ptr<CaptureDevice>& out) override;
    std::error_code OpenSourceControls(const std::string& captureId, std::unique_ptr<SourceControls>& out) override;
    std::error_code EnumeratePlayback(const DeviceCallback& callback) override;
    std::error_code CreatePlayback(const std::string& id, std::unique_ptr<PlaybackDevice>& out) override;

private:
    std::shared_ptr<VirtualCaptureSource> findSource(const std::string& id) const;
    std::shared_ptr<VirtualPlaybackOutput> findOutput(const std::string& id) const;

    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<VirtualCaptureSource>> sources_;
    std::vector<std::shared_ptr<VirtualPlaybackOutput>> outputs_;
    std::shared_ptr<VirtualPlaybackOutput> primaryOutput_;
    std::error_code enumerateResult_;

    const Clock& tickClock_;
    ManualClock* clock_ = nullptr;
    int listener_ = 0;
    std::int64_t lastTick_ = 0;
};

} // namespace orva::platform
