#include "platform/sound/VirtualCaptureDevice.h"

#include "platform/sound/VirtualCaptureBuffer.h"

namespace orva::platform {

bool VirtualFormatSupported(const PcmFormat& format)
{
    return format.bitsPerSample == 16 && (format.channels == 1 || format.channels == 2) && format.sampleRate > 0 &&
           format.sampleRate <= 192000;
}

std::error_code VirtualCaptureDevice::CreateBuffer(const PcmFormat& format, std::uint32_t bytes,
                                                   std::unique_ptr<CaptureBuffer>& out)
{
    if (std::error_code r = source_->Failure(VirtualCaptureOp::CreateBuffer))
        return r;
    if (!VirtualFormatSupported(format))
        return SoundError::FormatRefused;
    if (bytes == 0 || bytes % static_cast<std::uint32_t>(format.BlockAlign()) != 0)
        return SoundError::InvalidArgument;
    out = std::make_unique<VirtualCaptureBuffer>(source_, format, bytes, clock_);
    return {};
}

} // namespace orva::platform
