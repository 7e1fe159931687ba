/*
 * Opens record streams by passing the context, source name and clock given at construction on to
 * PulseCaptureStream::Open, so each stream of a device records from one source.
 */
#include "platform/sound/PulseCaptureDevice.h"

#include "platform/sound/PulseCaptureStream.h"

namespace orva::platform {

PulseCaptureDevice::PulseCaptureDevice(std::shared_ptr<PulseContext> context, std::string source, const Clock& clock)
    : context_(std::move(context))
    , source_(std::move(source))
    , clock_(clock)
{
}

std::error_code PulseCaptureDevice::OpenStream(const PcmFormat& format, const CaptureStreamSetup& setup,
                                               std::unique_ptr<CaptureStream>& out)
{
    return PulseCaptureStream::Open(context_, source_, format, setup, clock_, out);
}

} // namespace orva::platform
