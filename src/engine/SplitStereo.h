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
// 32768. One linear pass, shifts and comparisons only. On x86-64 processors with AVX2 a
// hand-vectorised loop does the work (chosen once, at the first call); elsewhere the plain loop
// below, which the compiler vectorises as far as the target allows.
SplitPeaks SplitStereo(const std::int16_t* stereo, int frames, std::int16_t* left, std::int16_t* right,
                       std::int16_t* mono);

// The same split by the plain loop on every processor: what the vectorised version must match
// sample for sample, and the measure of what it gains.
SplitPeaks SplitStereoPlain(const std::int16_t* stereo, int frames, std::int16_t* left, std::int16_t* right,
                            std::int16_t* mono);

} // namespace orva::engine
