#pragma once

namespace orva::browser {

// Linear amplitude factors for the two output sides, 0 (silence) to 1 (full level).
struct SideGains {
    double left = 1;
    double right = 1;
};

// The player's volume (hundredths of a decibel, -10000 silence to 0 full level) and pan
// (-10000 left only to 10000 right only) as gains: panning to one side lowers the other side
// by that many hundredths of a decibel; -10000 or less on a side is silence, and values beyond
// the ends count as the ends.
SideGains GainsFromVolumeAndPan(int hundredthsDb, int pan);

} // namespace orva::browser
