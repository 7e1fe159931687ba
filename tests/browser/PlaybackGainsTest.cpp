// The player's volume and pan as the linear gain of each output side.
#include "browser/playback/PlaybackGains.h"

#include <gtest/gtest.h>

#include <cmath>

using orva::browser::GainsFromVolumeAndPan;

TEST(PlaybackGains, VolumeAndPanPerSide)
{
    const double minus10 = std::pow(10.0, -10.0 / 20), minus20 = 0.1;
    const struct {
        int volume, pan;
        double left, right;
    } cases[] = {
        {0, 0, 1, 1},
        {-10000, 0, 0, 0},
        {-2000, 0, minus20, minus20},
        {0, -10000, 1, 0}, // all left
        {0, 10000, 0, 1},  // all right
        {0, 2000, minus20, 1},
        {-1000, -1000, minus10, minus20},
        {-9000, 2000, 0, std::pow(10.0, -90.0 / 20)}, // beyond silence stays silent
        {500, -20000, 1, 0},                          // beyond the ends counts as the ends
    };
    for (const auto& c : cases) {
        const auto gains = GainsFromVolumeAndPan(c.volume, c.pan);
        EXPECT_NEAR(gains.left, c.left, 1e-9) << c.volume << "/" << c.pan;
        EXPECT_NEAR(gains.right, c.right, 1e-9) << c.volume << "/" << c.pan;
    }
}
