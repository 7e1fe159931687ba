#pragma once
#include <pulse/volume.h>

#include <cstdint>

namespace orva::platform {

// Volume of a playback buffer: hundredths of a decibel from -10000 (silence) to 0 (full level),
// pan from -10000 (left only) to 10000 (right only). Panning to one side lowers the other side
// by that many hundredths of a decibel; -10000 or less on a side is silence.
void PlaybackChannelVolumes(int volume, int pan, pa_volume_t& left, pa_volume_t& right);

// A source's channel volume as the mixer shows it: PulseAudio's 0..65536 (100 %) onto
// 0..65535. Values are kept as they are below full level, so a volume the user set reads back
// unchanged; anything at or above full level shows as 65535.
std::int32_t MixerValueFromVolume(pa_volume_t volume);
pa_volume_t VolumeFromMixerValue(std::int32_t value);

} // namespace orva::platform
