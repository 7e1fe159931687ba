// Volumes on the PulseAudio scale: a playback volume and pan per side, and the recording level's
// amplitude scale both ways.
#include "platform/sound/PulseVolume.h"

#include <gtest/gtest.h>

using namespace orva::platform;

TEST(PulseVolume, PlaybackVolumeAndPanPerSide)
{
    struct Case {
        int volume;
        int pan;
        pa_volume_t left;
        pa_volume_t right;
    };
    const pa_volume_t minus20 = pa_sw_volume_from_dB(-20.0);
    const Case cases[] = {
        {0, 0, PA_VOLUME_NORM, PA_VOLUME_NORM},
        {-10000, 0, PA_VOLUME_MUTED, PA_VOLUME_MUTED},
        {-2000, 0, minus20, minus20},
        {0, -10000, PA_VOLUME_NORM, PA_VOLUME_MUTED}, // all left
        {0, 10000, PA_VOLUME_MUTED, PA_VOLUME_NORM},  // all right
        {0, 2000, minus20, PA_VOLUME_NORM},
        {-1000, -1000, pa_sw_volume_from_dB(-10.0), minus20},
        {-9000, 2000, PA_VOLUME_MUTED, pa_sw_volume_from_dB(-90.0)}, // beyond silence stays silent
    };
    for (const Case& c : cases) {
        pa_volume_t left;
        pa_volume_t right;
        PlaybackChannelVolumes(c.volume, c.pan, left, right);
        EXPECT_EQ(left, c.left) << c.volume << "/" << c.pan;
        EXPECT_EQ(right, c.right) << c.volume << "/" << c.pan;
    }
}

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
