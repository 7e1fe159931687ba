#pragma once
#include "platform/Clock.h"
#include "platform/sound/SoundServices.h"
#include "platform/sound/VirtualCaptureSource.h"

#include <memory>

namespace orva::platform {

// An opened virtual input: opens streams that its source feeds.
class VirtualCaptureDevice final : public CaptureDevice {
public:
    VirtualCaptureDevice(std::shared_ptr<VirtualCaptureSource> source, const Clock& clock)
        : source_(std::move(source))
        , clock_(clock)
    {
    }

    std::error_code OpenStream(const PcmFormat& format, const CaptureStreamSetup& setup,
                               std::unique_ptr<CaptureStream>& out) override;

private:
    std::shared_ptr<VirtualCaptureSource> source_;
    const Clock& clock_;
};

// The formats the virtual layer plays and records: 16-bit PCM, mono or stereo, 1 Hz..192 kHz.
bool VirtualFormatSupported(const PcmFormat& format);

} // namespace orva::platform
