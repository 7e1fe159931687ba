#include "engine/SplitStereo.h"

#include <algorithm>
#include <bit>

namespace orva::engine {

static_assert(std::endian::native == std::endian::little,
              "capture data is little-endian 16-bit PCM and is read in place");

SplitPeaks SplitStereo(const std::int16_t* __restrict stereo, int frames, std::int16_t* __restrict left,
                       std::int16_t* __restrict right, std::int16_t* __restrict mono)
{
    // The extremes are kept in 16 bits (a minimum and a maximum per signal) rather than as
    // magnitudes, because |-32768| does not fit 16 bits; that keeps eight samples per vector
    // lane group. The magnitudes come out of the extremes once, after the loop.
    std::int16_t lMax = 0, lMin = 0, rMax = 0, rMin = 0, mMax = 0, mMin = 0;
    for (int j = 0; j < frames; ++j) {
        const std::int16_t l = stereo[2 * j];
        const std::int16_t r = stereo[2 * j + 1];
        const auto m = static_cast<std::int16_t>((l >> 1) + (r >> 1));
        left[j] = l;
        right[j] = r;
        mono[j] = m;
        lMax = std::max(lMax, l);
        lMin = std::min(lMin, l);
        rMax = std::max(rMax, r);
        rMin = std::min(rMin, r);
        mMax = std::max(mMax, m);
        mMin = std::min(mMin, m);
    }
    SplitPeaks peaks;
    peaks.left = std::max<int>(lMax, -static_cast<int>(lMin));
    peaks.right = std::max<int>(rMax, -static_cast<int>(rMin));
    peaks.mono = std::max<int>(mMax, -static_cast<int>(mMin));
    return peaks;
}

} // namespace orva::engine
