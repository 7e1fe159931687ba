/*
 * Holds a sink name and a shared PulseAudio context, and opens each playback stream on that sink
 * through PulsePlaybackStream::Open.
 */
#include "platform/sound/PulsePlaybackDevice.h"

#include "platform/sound/PulsePlaybackStream.h"

namespace orva::platform {

PulsePlaybackDevice::PulsePlaybackDevice(std::shared_ptr<PulseContext> context, std::string sink)
    : context_(std::move(context))
    , sink_(std::move(sink))
{
}

std::error_code PulsePlaybackDevice::OpenStream(const PcmFormat& format, PlaybackSource& source,
                                                std::unique_ptr<PlaybackStream>& out)
{
    // An empty sink_ is passed on unchanged and stands for the server's default sink.
    return PulsePlaybackStream::Open(context_, sink_, format, source, out);
}

} // namespace orva::platform
