/*
 * Opens a stream that the output plays. It checks for an injected OpenStream failure first, then
 * the format, and leaves out untouched on either error.
 */
#include "platform/sound/VirtualPlaybackDevice.h"

#include "platform/sound/VirtualCaptureDevice.h"
#include "platform/sound/VirtualPlaybackStream.h"

namespace orva::platform {

std::error_code VirtualPlaybackDevice::OpenStream(const PcmFormat& format, PlaybackSource& source,
                                                  std::unique_ptr<PlaybackStream>& out)
{
    if (std::error_code r = output_->Failure(VirtualPlaybackOp::OpenStream))
        return r;
    if (!VirtualFormatSupported(format))
        return SoundError::FormatRefused;
    out = std::make_unique<VirtualPlaybackStream>(output_, format, source);
    return {};
}

} // namespace orva::platform
