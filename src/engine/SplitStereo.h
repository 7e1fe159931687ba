#pragma once
#include <cstdint>

namespace orva::engine {

// The peak magnitudes of one split, 0..32768.
struct SplitPeaks {
    int left = 0;
    int right = 0;
    int mono = 0;
};

// Splits interleaved 16-bit stereo frames (left sample first) into a left, a right and a mono
// signal: mono = (left >> 1) + (right >> 1) with arithmetic shifts, so it always fits 16 bits
// and (-1, -1) gives -2. The peaks are the largest magnitudes of each signal; -32768 counts as
// 32768. One linear pass, shifts and comparisons only, written so the compiler vectorises it.
SplitPeaks SplitStereo(const std::int16_t* stereo, int frames, std::int16_t* left, std::int16_t* right,
                       std::int16_t* mono);

} // namespace orva::engine
