#include "platform/sound/PulsePlaybackDevice.h"

#include "platform/sound/PulsePlaybackBuffer.h"

namespace orva::platform {

PulsePlaybackDevice::PulsePlaybackDevice(std::shared_ptr<PulseContext> context, std::string sink)
    : context_(std::move(context))
    , sink_(std::move(sink))
{
}

std::error_code PulsePlaybackDevice::CreateBuffer(const PcmFormat& format, std::uint32_t bytes,
                                                  std::unique_ptr<PlaybackBuffer>& out)
{
    return PulsePlaybackBuffer::Create(context_, sink_, format, bytes, out);
}

} // namespace orva::platform
