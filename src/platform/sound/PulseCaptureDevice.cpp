#include "platform/sound/PulseCaptureDevice.h"

#include "platform/sound/PulseCaptureBuffer.h"

namespace orva::platform {

PulseCaptureDevice::PulseCaptureDevice(std::shared_ptr<PulseContext> context, std::string source)
    : context_(std::move(context))
    , source_(std::move(source))
{
}

std::error_code PulseCaptureDevice::CreateBuffer(const PcmFormat& format, std::uint32_t bytes,
                                                 std::unique_ptr<CaptureBuffer>& out)
{
    return PulseCaptureBuffer::Create(context_, source_, format, bytes, out);
}

} // namespace orva::platform
