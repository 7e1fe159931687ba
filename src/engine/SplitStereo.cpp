#include "engine/SplitStereo.h"

#include <algorithm>
#include <bit>
#include <cstdlib>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define ORVA_SPLIT_AVX2 1
#include <immintrin.h>
#else
#define ORVA_SPLIT_AVX2 0
#endif

namespace orva::engine {

static_assert(std::endian::native == std::endian::little,
              "capture data is little-endian 16-bit PCM and is read in place");

namespace {

// Frames per step of the plain loop. A fixed count lets the compiler turn each step into
// whole vectors at the project's optimisation level, with no scalar remainder inside it.
constexpr int kStep = 16;

// A magnitude in 16 unsigned bits: |-32768| is 32768, which still fits, so the peaks can be
// kept at the samples' own width (twice the lanes of a 32-bit vector).
inline std::uint16_t Magnitude(std::int16_t s)
{
    return static_cast<std::uint16_t>(s < 0 ? -s : s);
}

// Frames from .. to - 1 one by one: the few that do not fill a vector step.
void SplitOneByOne(const std::int16_t* stereo, int from, int to, std::int16_t* left, std::int16_t* right,
                   std::int16_t* mono, SplitPeaks& peaks)
{
    for (int j = from; j < to; ++j) {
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
}

#if ORVA_SPLIT_AVX2

// The compiler's own vectorisation of the plain loop gathers the sides with a pack and a
// lane-crossing permute per vector. Loading the 128-bit halves in a chosen order instead lets
// one in-lane byte shuffle and one 64-bit unpack per output do it, which leaves more of the
// processor's vector ports for the mono sum and the peaks.

// A pass from this many frames on (a block at 44100 Hz and up, or a late pass) no longer fits
// the first-level cache with its outputs, and the stores would wait for their cache lines one
// by one: their lines are fetched this many samples ahead instead. Below it fetching ahead
// only costs time. Measured: a block at 44100 Hz a little faster while its outputs are still
// in the cache and a sixth faster when they are not (the usual case with many devices), a late
// pass of fifteen blocks a quarter faster.
constexpr int kFetchAheadFromFrames = 4096;
constexpr int kFetchAheadSamples = 512;
// Samples of 16 bits in one cache line: each output moves on by one line per 32 frames.
constexpr int kLineSamples = 32;

struct PeakLanes {
    __m256i left, right, mono;
};

// Four frames from lowFrames in the low 128 bits and four from highFrames in the high ones.
__attribute__((target("avx2"))) inline __m256i LoadFourAndFour(const std::int16_t* lowFrames,
                                                               const std::int16_t* highFrames)
{
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lowFrames));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(highFrames));
    return _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
}

// Within each 128-bit half: the four left samples in the low 64 bits, the four right ones above.
__attribute__((target("avx2"))) inline __m256i GroupSides(__m256i frames)
{
    const __m256i order = _mm256_setr_epi8(0, 1, 4, 5, 8, 9, 12, 13, 2, 3, 6, 7, 10, 11, 14, 15, //
                                           0, 1, 4, 5, 8, 9, 12, 13, 2, 3, 6, 7, 10, 11, 14, 15);
    return _mm256_shuffle_epi8(frames, order);
}

// Frames j .. j+15. Frames 0-3 and 8-11 go into one vector, 4-7 and 12-15 into another, so
// after grouping the sides the low 64-bit parts of each half, taken alternately from the two,
// are the sixteen left samples in order and the high parts the right ones.
__attribute__((target("avx2"))) inline void SplitSixteen(const std::int16_t* stereo, int j, std::int16_t* left,
                                                         std::int16_t* right, std::int16_t* mono, PeakLanes& peaks)
{
    const std::int16_t* in = stereo + 2 * j;
    const __m256i a = GroupSides(LoadFourAndFour(in, in + 16));
    const __m256i b = GroupSides(LoadFourAndFour(in + 8, in + 24));
    const __m256i l = _mm256_unpacklo_epi64(a, b);
    const __m256i r = _mm256_unpackhi_epi64(a, b);
    const __m256i m = _mm256_add_epi16(_mm256_srai_epi16(l, 1), _mm256_srai_epi16(r, 1));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(left + j), l);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(right + j), r);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(mono + j), m);
    // The 16-bit absolute value of -32768 is 0x8000, which read unsigned is 32768: the
    // unsigned maximum gives the true peak without widening or a special case.
    peaks.left = _mm256_max_epu16(peaks.left, _mm256_abs_epi16(l));
    peaks.right = _mm256_max_epu16(peaks.right, _mm256_abs_epi16(r));
    peaks.mono = _mm256_max_epu16(peaks.mono, _mm256_abs_epi16(m));
}

inline void FetchAhead(const std::int16_t* output)
{
    _mm_prefetch(reinterpret_cast<const char*>(output + kFetchAheadSamples), _MM_HINT_T0);
}

__attribute__((target("avx2"))) int LargestLane(__m256i magnitudes)
{
    alignas(32) std::uint16_t lanes[16];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), magnitudes);
    return *std::max_element(lanes, lanes + 16);
}

__attribute__((target("avx2"))) SplitPeaks SplitAvx2(const std::int16_t* stereo, int frames, std::int16_t* left,
                                                     std::int16_t* right, std::int16_t* mono)
{
    PeakLanes lanes{_mm256_setzero_si256(), _mm256_setzero_si256(), _mm256_setzero_si256()};
    int j = 0;
    // Only lines the pass itself writes are fetched.
    const int fetchingEnd = frames >= kFetchAheadFromFrames ? frames - kFetchAheadSamples : 0;
    for (; j + kLineSamples <= fetchingEnd; j += kLineSamples) {
        FetchAhead(left + j);
        FetchAhead(right + j);
        FetchAhead(mono + j);
        SplitSixteen(stereo, j, left, right, mono, lanes);
        SplitSixteen(stereo, j + 16, left, right, mono, lanes);
    }
    for (; j + 16 <= frames; j += 16)
        SplitSixteen(stereo, j, left, right, mono, lanes);
    SplitPeaks peaks{LargestLane(lanes.left), LargestLane(lanes.right), LargestLane(lanes.mono)};
    SplitOneByOne(stereo, j, frames, left, right, mono, peaks);
    return peaks;
}

#endif

using SplitFunction = SplitPeaks (*)(const std::int16_t*, int, std::int16_t*, std::int16_t*, std::int16_t*);

// Asked of the processor itself rather than decided by the build, so one program runs
// everywhere. A plain check at the first call, not a load-time resolver: that would run
// before the sanitizers' runtimes start and crash their builds.
SplitFunction ChooseSplit()
{
#if ORVA_SPLIT_AVX2
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2"))
        return SplitAvx2;
#endif
    return SplitStereoPlain;
}

} // namespace

SplitPeaks SplitStereo(const std::int16_t* stereo, int frames, std::int16_t* left, std::int16_t* right,
                       std::int16_t* mono)
{
    static const SplitFunction split = ChooseSplit();
    return split(stereo, frames, left, right, mono);
}

SplitPeaks SplitStereoPlain(const std::int16_t* __restrict stereo, int frames, std::int16_t* __restrict left,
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
    SplitOneByOne(stereo, j, frames, left, right, mono, peaks);
    return peaks;
}

} // namespace orva::engine
