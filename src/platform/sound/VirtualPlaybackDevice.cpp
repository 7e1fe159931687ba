#include "platform/sound/VirtualPlaybackDevice.h"

#include "platform/sound/VirtualCaptureDevice.h"
#include "platform/sound/VirtualPlaybackBuffer.h"

namespace orva::platform {

SoundResult VirtualPlaybackDevice::CreateBuffer(const PcmFormat& format, std::uint32_t bytes,
                                                std::unique_ptr<PlaybackBuffer>& out)
{
    if (SoundResult r = output_->Failure(VirtualPlaybackOp::CreateBuffer))
        return r;
    if (!VirtualFormatSupported(format))
        return DSERR_BADFORMAT;
    if (bytes == 0 || bytes % static_cast<std::uint32_t>(format.BlockAlign()) != 0)
        return DSERR_INVALIDPARAM;
    out = std::make_unique<VirtualPlaybackBuffer>(output_, format, bytes);
    return DS_OK;
}

} // namespace orva::platform
