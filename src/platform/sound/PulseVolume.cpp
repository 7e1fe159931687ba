#include "platform/sound/PulseVolume.h"

namespace orva::platform {

namespace {

constexpr int kSilence = -10000;

pa_volume_t fromHundredthsDb(int level)
{
    if (level <= kSilence)
        return PA_VOLUME_MUTED;
    if (level >= 0)
        return PA_VOLUME_NORM;
    return pa_sw_volume_from_dB(level / 100.0);
}

} // namespace

void PlaybackChannelVolumes(int volume, int pan, pa_volume_t& left, pa_volume_t& right)
{
    left = fromHundredthsDb(volume - (pan > 0 ? pan : 0));
    right = fromHundredthsDb(volume + (pan < 0 ? pan : 0));
}

std::int32_t MixerValueFromVolume(pa_volume_t volume)
{
    return volume >= PA_VOLUME_NORM - 1 ? 65535 : static_cast<std::int32_t>(volume);
}

pa_volume_t VolumeFromMixerValue(std::int32_t value)
{
    if (value <= 0)
        return PA_VOLUME_MUTED;
    return value >= 65535 ? PA_VOLUME_NORM : static_cast<pa_volume_t>(value);
}

} // namespace orva::platform
