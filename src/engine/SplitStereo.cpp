#include "engine/SplitStereo.h"

#include <algorithm>
#include <bit>
#include <cstdlib>

namespace orva::engine {

static_assert(std::endian::native == std::endian::little,
              "capture data is little-endian 16-bit PCM and is read in place");

namespace {

// Frames per step of the main loop. A fixed count lets the compiler turn each step into
// whole vectors at the project's optimisation level, with no scalar remainder inside it.
constexpr int kStep = 16;

// A magnitude in 16 unsigned bits: |-32768| is 32768, which still fits, so the peaks can be
// kept at the samples' own width (twice the lanes of a 32-bit vector).
inline std::uint16_t Magnitude(std::int16_t s)
{
    return static_cast<std::uint16_t>(s < 0 ? -s : s);
}

} // namespace

// On x86-64 the loop is built twice, for the baseline and for AVX2, and the better one is
// chosen when the program loads: the wider vectors halve the split's share of a pass. Not in
// sanitizer builds: the choice is made before their runtimes start, and crashes there.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__) && \
    !defined(__SANITIZE_ADDRESS__)
__attribute__((target_clones("avx2", "default")))
#endif
SplitPeaks SplitStereo(const std::int16_t* __restrict stereo, int frames, std::int16_t* __restrict left,
                       std::int16_t* __restrict right, std::int16_t* __restrict mono)
{
    // One running maximum per lane; they are folded into the three peaks after the loop.
    std::uint16_t leftPeak[kStep] = {}, rightPeak[kStep] = {}, monoPeak[kStep] = {};
    int j = 0;
    for (; j + kStep <= frames; j += kStep) {
        const std::int16_t* in = stereo + 2 * j;
        for (int k = 0; k < kStep; ++k) {
            const std::int16_t l = in[2 * k];
            const std::int16_t r = in[2 * k + 1];
            const auto m = static_cast<std::int16_t>((l >> 1) + (r >> 1));
            left[j + k] = l;
            right[j + k] = r;
            mono[j + k] = m;
            leftPeak[k] = std::max(leftPeak[k], Magnitude(l));
            rightPeak[k] = std::max(rightPeak[k], Magnitude(r));
            monoPeak[k] = std::max(monoPeak[k], Magnitude(m));
        }
    }
    SplitPeaks peaks;
    for (int k = 0; k < kStep; ++k) {
        peaks.left = std::max<int>(peaks.left, leftPeak[k]);
        peaks.right = std::max<int>(peaks.right, rightPeak[k]);
        peaks.mono = std::max<int>(peaks.mono, monoPeak[k]);
    }
    // The last frames that do not fill a step.
    for (; j < frames; ++j) {
        const std::int16_t l = stereo[2 * j];
        const std::int16_t r = stereo[2 * j + 1];
        const auto m = static_cast<std::int16_t>((l >> 1) + (r >> 1));
        left[j] = l;
        right[j] = r;
        mono[j] = m;
        peaks.left = std::max<int>(peaks.left, Magnitude(l));
        peaks.right = std::max<int>(peaks.right, Magnitude(r));
        peaks.mono = std::max<int>(peaks.mono, Magnitude(m));
    }
    return peaks;
}

} // namespace orva::engine
