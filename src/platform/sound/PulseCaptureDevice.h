#pragma once
#include "platform/Clock.h"
#include "platform/sound/PulseContext.h"
#include "platform/sound/SoundServices.h"

#include <memory>
#include <string>

namespace orva::platform {

// An opened PulseAudio source: it makes the record streams (ring buffers) of one source.
class PulseCaptureDevice final : public CaptureDevice {
public:
    // source: the source's name, empty for whatever the server's default source is. clock: what
    // capture ticks are read from; it outlives the device and its buffers.
    PulseCaptureDevice(std::shared_ptr<PulseContext> context, std::string source, const Clock& clock);

    std::error_code CreateBuffer(const PcmFormat& format, std::uint32_t bytes,
                                 std::unique_ptr<CaptureBuffer>& out) override;

private:
    std::shared_ptr<PulseContext> context_;
    std::string source_;
    const Clock& clock_;
};

} // namespace orva::platform
