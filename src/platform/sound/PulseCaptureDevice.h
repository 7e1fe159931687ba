#pragma once
#include "platform/Clock.h"
#include "platform/sound/PulseContext.h"
#include "platform/sound/SoundServices.h"

#include <memory>
#include <string>

namespace orva::platform {

// An opened PulseAudio source: it opens the record streams of one source.
class PulseCaptureDevice final : public CaptureDevice {
public:
    // source: the source's name, empty for whatever the server's default source is. clock: what
    // capture ticks are read from; it outlives the device and its streams.
    PulseCaptureDevice(std::shared_ptr<PulseContext> context, std::string source, const Clock& clock);

    std::error_code OpenStream(const PcmFormat& format, const CaptureStreamSetup& setup,
                               std::unique_ptr<CaptureStream>& out) override;

private:
    std::shared_ptr<PulseContext> context_;
    std::string source_;
    const Clock& clock_;
};

} // namespace orva::platform
