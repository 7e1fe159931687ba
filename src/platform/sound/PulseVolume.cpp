/*
 * Converts between PulseAudio volumes and the level scale through PulseAudio's linear amplitude
 * conversion.
 */
#include "platform/sound/PulseVolume.h"

#include <cmath>
#include <cstdint>

namespace orva::platform {

namespace {

constexpr double kLevelFullScale = 65535.0;

} // namespace

std::int32_t LevelFromVolume(pa_volume_t volume)
{
    // Muted and norm map exactly both ways, so 0 and 65535 convert without any rounding.
    if (volume == PA_VOLUME_MUTED)
        return 0;
    if (volume == PA_VOLUME_NORM)
        return 65535;
    const double value = std::round(pa_sw_volume_to_linear(volume) * kLevelFullScale);
    // Very large amplifications are clamped to INT32_MAX.
    return value >= static_cast<double>(INT32_MAX) ? INT32_MAX : static_cast<std::int32_t>(value);
}

pa_volume_t VolumeFromLevel(std::int32_t value)
{
    if (value <= 0)
        return PA_VOLUME_MUTED;
    if (value == 65535)
        return PA_VOLUME_NORM;
    const pa_volume_t volume = pa_sw_volume_from_linear(value / kLevelFullScale);
    // Results above PA_VOLUME_MAX are clamped to it.
    return volume > PA_VOLUME_MAX ? PA_VOLUME_MAX : volume;
}

} // namespace orva::platform
