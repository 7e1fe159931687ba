/*
 * Accepts only the virtual layer's formats and opens capture streams fed by the device's source; a
 * failure set on the source for OpenStream is checked first, then the format, then the ring setup.
 */
#include "platform/sound/VirtualCaptureDevice.h"

#include "platform/sound/VirtualCaptureStream.h"

namespace orva::platform {

bool VirtualFormatSupported(const PcmFormat& format)
{
    // A 24-bit or four-channel format answers FormatRefused.
    return format.bitsPerSample == 16 && (format.channels == 1 || format.channels == 2) && format.sampleRate > 0 &&
           format.sampleRate <= 192000;
}

std::error_code VirtualCaptureDevice::OpenStream(const PcmFormat& format, const CaptureStreamSetup& setup,
                                                 std::unique_ptr<CaptureStream>& out)
{
    if (std::error_code r = source_->Failure(VirtualCaptureOp::OpenStream))
        return r;
    if (!VirtualFormatSupported(format))
        return SoundError::FormatRefused;
    if (!CaptureRing::Fits(format, setup))
        return SoundError::InvalidArgument;
    out = std::make_unique<VirtualCaptureStream>(source_, format, setup, clock_);
    return {};
}

} // namespace orva::platform
