// Volumes on the PulseAudio scale: the recording level's amplitude scale both ways.
#include "platform/sound/PulseVolume.h"

#include <gtest/gtest.h>

using namespace orva::platform;

// The recording level's scale is the amplitude: the default channel level 32768 is -6 dB, not
// the -18 dB of PulseAudio's 50 %, and levels above full are kept.
TEST(PulseVolume, LevelScaleIsTheAmplitude)
{
    EXPECT_EQ(VolumeFromLevel(65535), PA_VOLUME_NORM);
    EXPECT_EQ(LevelFromVolume(PA_VOLUME_NORM), 65535);
    EXPECT_EQ(VolumeFromLevel(0), PA_VOLUME_MUTED);
    EXPECT_EQ(LevelFromVolume(PA_VOLUME_MUTED), 0);
    EXPECT_NEAR(pa_sw_volume_to_dB(VolumeFromLevel(32768)), -6.02, 0.01);
    EXPECT_EQ(LevelFromVolume(PA_VOLUME_NORM / 2), 8192);
    EXPECT_EQ(LevelFromVolume(PA_VOLUME_NORM * 3 / 2), 221181);
    EXPECT_NEAR(static_cast<double>(VolumeFromLevel(221181)), PA_VOLUME_NORM * 1.5, 1.0);
    // Levels come back within a step of the server's coarser steps.
    for (std::int32_t value : {1000, 20000, 32768, 52428, 65000, 65534, 100000})
        EXPECT_NEAR(LevelFromVolume(VolumeFromLevel(value)), value, 3) << value;
}
