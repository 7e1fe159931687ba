#include "platform/sound/PulseVolume.h"

#include <cmath>
#include <cstdint>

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

namespace {

constexpr double kLevelFullScale = 65535.0;

} // namespace

std::int32_t LevelFromVolume(pa_volume_t volume)
{
    if (volume == PA_VOLUME_MUTED)
        return 0;
    if (volume == PA_VOLUME_NORM)
        return 65535;
    const double value = std::round(pa_sw_volume_to_linear(volume) * kLevelFullScale);
    return value >= static_cast<double>(INT32_MAX) ? INT32_MAX : static_cast<std::int32_t>(value);
}

pa_volume_t VolumeFromLevel(std::int32_t value)
{
    if (value <= 0)
        return PA_VOLUME_MUTED;
    if (value == 65535)
        return PA_VOLUME_NORM;
    const pa_volume_t volume = pa_sw_volume_from_linear(value / kLevelFullScale);
    return volume > PA_VOLUME_MAX ? PA_VOLUME_MAX : volume;
}

} // namespace orva::platform
