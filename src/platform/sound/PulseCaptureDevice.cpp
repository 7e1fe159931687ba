#include "platform/sound/PulseCaptureDevice.h"

#include "platform/sound/PulseCaptureBuffer.h"

namespace orva::platform {

PulseCaptureDevice::PulseCaptureDevice(std::shared_ptr<PulseContext> context, std::string source, const Clock& clock)
    : context_(std::move(context))
    , source_(std::move(source))
    , clock_(clock)
{
}

std::error_code PulseCaptureDevice::CreateBuffer(const PcmFormat& format, std::uint32_t bytes,
                                                 std::unique_ptr<CaptureBuffer>& out)
{
    return PulseCaptureBuffer::Create(context_, source_, format, bytes, clock_, out);
}

} // namespace orva::platform
