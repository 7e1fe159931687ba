#include "platform/sound/VirtualPlaybackDevice.h"

#include "platform/sound/VirtualCaptureDevice.h"
#include "platform/sound/VirtualPlaybackBuffer.h"

namespace orva::platform {

std::error_code VirtualPlaybackDevice::CreateBuffer(const PcmFormat& format, std::uint32_t bytes,
                                                    std::unique_ptr<PlaybackBuffer>& out)
{
    if (std::error_code r = output_->Failure(VirtualPlaybackOp::CreateBuffer))
        return r;
    if (!VirtualFormatSupported(format))
        return SoundError::FormatRefused;
    if (bytes == 0 || bytes % static_cast<std::uint32_t>(format.BlockAlign()) != 0)
        return SoundError::InvalidArgument;
    out = std::make_unique<VirtualPlaybackBuffer>(output_, format, bytes);
    return {};
}

} // namespace orva::platform
