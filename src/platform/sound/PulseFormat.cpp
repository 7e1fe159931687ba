/*
 * Translates a PcmFormat into a PulseAudio sample spec after checking the bit depth, channel count
 * and rate ranges. For example, 16-bit stereo at 44100 becomes S16LE, 2 channels, rate 44100.
 */
#include "platform/sound/PulseFormat.h"

namespace orva::platform {

bool ToSampleSpec(const PcmFormat& format, pa_sample_spec& out)
{
    if (format.bitsPerSample != 8 && format.bitsPerSample != 16)
        return false;
    if (format.channels != 1 && format.channels != 2)
        return false;
    if (format.sampleRate < 100 || format.sampleRate > 200000)
        return false;
    out.format = format.bitsPerSample == 8 ? PA_SAMPLE_U8 : PA_SAMPLE_S16LE;
    out.channels = static_cast<std::uint8_t>(format.channels);
    out.rate = static_cast<std::uint32_t>(format.sampleRate);
    // The library's own validity check has the last word on the filled spec.
    return pa_sample_spec_valid(&out) != 0;
}

} // namespace orva::platform
