#pragma once
#include <pulse/volume.h>

#include <cstdint>

namespace orva::platform {

// A source's channel volume on the recording level's scale: the amplitude factor times 65535,
// so 65535 is the source's full level (100 %), 32768 half the amplitude (-6 dB), and a source
// raised above full level reads above 65535 on the same scale (150 % is 3.375 times the
// amplitude: 221181). PulseAudio's own percentages are a cubic scale, on which half (50 %) is
// -18 dB: a level written there as a plain fraction would turn a microphone far down.
std::int32_t LevelFromVolume(pa_volume_t volume);
pa_volume_t VolumeFromLevel(std::int32_t level);

} // namespace orva::platform
