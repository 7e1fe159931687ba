/*
 * Turns the player's volume and pan, both in hundredths of a decibel, into a linear gain for each
 * output side.
 */
#include "browser/playback/PlaybackGains.h"

#include <algorithm>
#include <cmath>

namespace orva::browser {

namespace {

constexpr int kSilence = -10000;

double gainOf(int hundredthsDb)
{
    if (hundredthsDb <= kSilence)
        return 0;
    if (hundredthsDb >= 0)
        return 1;
    // Amplitude decibels: -2000 hundredths is -20 dB, which gives 10^-1, so 0.1.
    return std::pow(10.0, hundredthsDb / 2000.0);
}

} // namespace

SideGains GainsFromVolumeAndPan(int hundredthsDb, int pan)
{
    const int volume = std::clamp(hundredthsDb, kSilence, 0);
    pan = std::clamp(pan, kSilence, -kSilence);
    return {gainOf(volume - std::max(pan, 0)), gainOf(volume + std::min(pan, 0))};
}

} // namespace orva::browser
