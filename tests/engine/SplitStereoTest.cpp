/*
 * Checks that SplitStereo turns interleaved 16-bit stereo frames into separate left, right and
 * mono buffers, with mono as the sum of each side halved and rounded down, and that it returns
 * each buffer's largest absolute sample. The fixed tables pin the rounding and the full-scale
 * edge, and a zero-length call with null buffers gives zero peaks. Random noise checks the result
 * against an inline reference loop, and against SplitStereoPlain at every start offset and at
 * lengths around the vector width.
 */
#include "engine/SplitStereo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

using namespace orva::engine;

namespace {

// One frame's left and right input with the mono value it must give.
struct FrameCase {
    std::int16_t l, r, mono;
};

TEST(SplitStereo, MonoHalvesEachSideRoundingDown)
{
    // Mono is (l >> 1) + (r >> 1), and each shift rounds toward minus infinity: {3, -3} gives 1 +
    // -2 = -1, and {-32767, -1} gives -16384 + -1 = -16385. Rounding the sum instead would give 0
    // and -16384.
    const FrameCase cases[] = {
        {-1, -1, -2}, {1, 1, 0},   {-32768, -32768, -32768}, {32767, 32767, 32766}, {-32768, 32767, -1}, {3, -3, -1},
        {0, 0, 0},    {-2, 1, -1}, {1000, -3000, -1000},     {-32767, -1, -16385},
    };
    for (const FrameCase& c : cases) {
        const std::int16_t in[2] = {c.l, c.r};
        std::int16_t left = 0, right = 0, mono = 0;
        const SplitPeaks p = SplitStereo(in, 1, &left, &right, &mono);
        EXPECT_EQ(left, c.l);
        EXPECT_EQ(right, c.r);
        EXPECT_EQ(mono, c.mono) << c.l << "," << c.r;
        EXPECT_EQ(p.left, std::abs(int(c.l)));
        EXPECT_EQ(p.right, std::abs(int(c.r)));
        EXPECT_EQ(p.mono, std::abs(int(c.mono)));
    }
}

// -32768 has no positive int16 counterpart, so a peak of 32768 needs SplitPeaks to hold more than
// int16. Mono is -16384 + -16384 = -32768, so its peak is full scale too.
TEST(SplitStereo, MostNegativeSampleGivesFullScalePeaks)
{
    const std::int16_t in[] = {0, 0, -32768, -32768, 5, 5};
    std::int16_t l[3], r[3], m[3];
    const SplitPeaks p = SplitStereo(in, 3, l, r, m);
    EXPECT_EQ(p.left, 32768);
    EXPECT_EQ(p.right, 32768);
    EXPECT_EQ(p.mono, 32768);
}

TEST(SplitStereo, EmptyPassHasZeroPeaks)
{
    // With zero frames no pointer is read or written, so null buffers are allowed.
    const SplitPeaks p = SplitStereo(nullptr, 0, nullptr, nullptr, nullptr);
    EXPECT_EQ(p.left, 0);
    EXPECT_EQ(p.right, 0);
    EXPECT_EQ(p.mono, 0);
}

// The vectorised loop against the plain definition, over lengths that leave every possible
// remainder after the vector width.
TEST(SplitStereo, MatchesThePlainDefinitionOnNoise)
{
    std::mt19937 rng(42);
    std::uniform_int_distribution<int> sample(-32768, 32767);
    // The lengths sit just below, at and just above multiples of small powers of two, so both the
    // vector loop and its single-frame tail are exercised.
    for (int frames : {1, 7, 8, 15, 16, 17, 31, 33, 64, 1000, 5512}) {
        std::vector<std::int16_t> in(static_cast<size_t>(frames) * 2);
        for (auto& s : in)
            s = static_cast<std::int16_t>(sample(rng));
        const auto n = static_cast<size_t>(frames);
        std::vector<std::int16_t> l(n), r(n), m(n);
        const SplitPeaks p = SplitStereo(in.data(), frames, l.data(), r.data(), m.data());
        int pl = 0, pr = 0, pm = 0;
        for (int j = 0; j < frames; ++j) {
            const int a = in[size_t(2 * j)], b = in[size_t(2 * j + 1)];
            // This is the reference mono value, each side halved and rounded down before the two
            // are added.
            const int mono = (a >> 1) + (b >> 1);
            ASSERT_EQ(l[size_t(j)], a);
            ASSERT_EQ(r[size_t(j)], b);
            ASSERT_EQ(m[size_t(j)], mono) << "frame " << j << " of " << frames;
            pl = std::max(pl, std::abs(a));
            pr = std::max(pr, std::abs(b));
            pm = std::max(pm, std::abs(mono));
        }
        EXPECT_EQ(p.left, pl);
        EXPECT_EQ(p.right, pr);
        EXPECT_EQ(p.mono, pm);
    }
}

} // namespace

// The vectorised split must match the plain loop sample for sample and peak for peak, at
// every length (the tail the vector loop leaves to single frames included) and start offset.
TEST(SplitStereoFastPath, MatchesThePlainLoopAtEveryLengthAndAlignment)
{
    std::mt19937 rng(12345);
    std::uniform_int_distribution<int> sample(-32768, 32767);
    // The 16 extra samples leave room for 1100 frames at the largest offset, since 2 * 7 = 14.
    std::vector<std::int16_t> stereo(2 * 1100 + 16);
    for (auto& s : stereo)
        s = static_cast<std::int16_t>(sample(rng));
    // Corners the arithmetic must get right wherever they fall in a vector.
    const std::int16_t corners[] = {-32768, -32768, 32767, 32767, -1, -1, 1, 1, -32768, 32767, 0, -32768};
    // The corners start at sample 64 (frame 32), so each offset moves them to a different lane of
    // a vector.
    std::copy(std::begin(corners), std::end(corners), stereo.begin() + 64);
    // An offset of N frames starts the input 4 * N bytes into the buffer, so the input is
    // misaligned by varying amounts.
    for (int offset = 0; offset < 8; ++offset) {
        for (int frames : {0, 1, 7, 15, 16, 17, 31, 32, 33, 63, 64, 65, 255, 1000, 1100}) {
            // The extra element is included when the vectors are compared, so both calls must
            // leave it alone. With frames = 0 it also gives data() a buffer to point to.
            std::vector<std::int16_t> l1(frames + 1), r1(frames + 1), m1(frames + 1);
            std::vector<std::int16_t> l2(frames + 1), r2(frames + 1), m2(frames + 1);
            const std::int16_t* in = stereo.data() + 2 * offset;
            const SplitPeaks fast = SplitStereo(in, frames, l1.data(), r1.data(), m1.data());
            const SplitPeaks plain = SplitStereoPlain(in, frames, l2.data(), r2.data(), m2.data());
            SCOPED_TRACE("offset " + std::to_string(offset) + ", frames " + std::to_string(frames));
            EXPECT_EQ(fast.left, plain.left);
            EXPECT_EQ(fast.right, plain.right);
            EXPECT_EQ(fast.mono, plain.mono);
            EXPECT_EQ(l1, l2);
            EXPECT_EQ(r1, r2);
            EXPECT_EQ(m1, m2);
        }
    }
}
