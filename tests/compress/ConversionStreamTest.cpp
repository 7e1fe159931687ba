/*
 * Checks the conversion stream from 16-bit PCM into IMA ADPCM, MS ADPCM, G.726 and other PCM
 * layouts. Every conversion goes through Step: Size gives the destination room, a header is
 * prepared over the whole input, Convert runs with the given flags, and the header is unprepared.
 * A stream must be opened before Size succeeds. Block-align steps convert only whole blocks or
 * frames and leave the rest with the caller, while an end step takes everything and pads the last
 * block.
 */
#include "compress/CodecLayer.h"
#include "compress/ConversionStream.h"
#include "compress/FormatTagDetails.h"

#include "AudioFileTools.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace orva::compress {
namespace {

using config::FormatBlock;
using config::WaveFormatEx;

using test::Pcm16;

// One conversion step over the whole of in; the output is appended to out.
bool Step(ConversionStream& s, const std::vector<std::int16_t>& in, std::uint32_t flags, std::vector<std::uint8_t>& out,
          std::uint32_t& used)
{
    std::uint32_t room = 0;
    if (!s.Size(std::uint32_t(in.size() * 2), room))
        return false;
    // Keeps at least one byte, so dst has storage even when Size reports zero room, as it does
    // below one whole frame.
    std::vector<std::uint8_t> dst(std::max<std::uint32_t>(room, 1));
    StreamHeader h;
    h.Source = reinterpret_cast<const std::uint8_t*>(in.data());
    h.SourceLength = std::uint32_t(in.size() * 2);
    h.Destination = dst.data();
    h.DestinationLength = std::uint32_t(dst.size());
    // Convert needs a prepared header, and the header is unprepared whether or not the conversion
    // succeeded. The used lengths are read back only after that.
    if (!s.PrepareHeader(h))
        return false;
    const bool ok = s.Convert(h, flags);
    s.UnprepareHeader(h);
    used = h.SourceLengthUsed;
    out.insert(out.end(), dst.begin(), dst.begin() + h.DestinationLengthUsed);
    return ok;
}

TEST(ConversionStream, BlockAlignedStepsConvertWholeBlocksAndTheEndPadsTheLast)
{
    ConversionStream s;
    ASSERT_TRUE(s.Open(Pcm16(8000, 1), *CodecLayer::StandardFormat(kTagImaAdpcm, 1, 8000)));
    const auto pcm = test::Sine(8000, 1, 800);
    std::vector<std::uint8_t> out;
    std::uint32_t used = 0;
    ASSERT_TRUE(Step(s, pcm, kConvertStart | kConvertBlockAlign, out, used));
    // Of 800 samples, block alignment takes one whole 505-sample IMA ADPCM block (1010 bytes) and
    // emits 256 bytes. The other 295 samples stay unconsumed.
    EXPECT_EQ(used, 505u * 2) << "one whole block of 505 samples; the rest stays with the caller";
    EXPECT_EQ(out.size(), 256u);

    const std::vector<std::int16_t> rest(pcm.begin() + 505, pcm.end());
    ASSERT_TRUE(Step(s, rest, kConvertEnd, out, used));
    EXPECT_EQ(used, 295u * 2) << "the end step takes everything";
    // The end step turns 295 samples, short of a block, into a full 256-byte block, so the total
    // is 512 bytes.
    EXPECT_EQ(out.size(), 512u) << "and pads it to a whole block";

    std::vector<std::uint8_t> more;
    EXPECT_FALSE(Step(s, rest, 0, more, used)) << "an ended stream takes no more input without a new start";
}

TEST(ConversionStream, AStartAfterUseBeginsAFreshStream)
{
    ConversionStream s;
    ASSERT_TRUE(s.Open(Pcm16(8000, 1), *CodecLayer::StandardFormat(kTagMsAdpcm, 1, 8000)));
    const auto pcm = test::Sine(8000, 1, 1234);
    std::vector<std::uint8_t> first, second;
    std::uint32_t used = 0;
    ASSERT_TRUE(Step(s, pcm, kConvertStart | kConvertEnd, first, used));
    ASSERT_TRUE(Step(s, pcm, kConvertStart | kConvertEnd, second, used));
    EXPECT_EQ(first, second);
    EXPECT_EQ(first.size(), 3u * 256);
}

TEST(ConversionStream, SizeCoversOneStepAndIsZeroBelowOneFrame)
{
    ConversionStream s;
    std::uint32_t size = 0;
    EXPECT_FALSE(s.Size(1600, size)) << "not open";
    ASSERT_TRUE(s.Open(Pcm16(8000, 1), *CodecLayer::StandardFormat(kTagImaAdpcm, 1, 8000)));
    ASSERT_TRUE(s.Size(1600, size));
    EXPECT_GE(size, 2u * 256) << "800 frames may finish two blocks at the end";
    ASSERT_TRUE(s.Size(1, size));
    // One byte is less than a single two-byte mono frame, so no room is needed.
    EXPECT_EQ(size, 0u);
}

TEST(ConversionStream, StreamCodecsHoldSamplesUntilTheirFrameIsFull)
{
    ConversionStream s;
    ASSERT_TRUE(s.Open(Pcm16(8000, 1), *CodecLayer::StandardFormat(kTagG726, 1, 8000, 3)));
    const auto pcm = test::Sine(8000, 1, 803);
    std::vector<std::uint8_t> out;
    std::uint32_t used = 0;
    ASSERT_TRUE(Step(s, pcm, kConvertStart | kConvertBlockAlign, out, used));
    EXPECT_EQ(used, 800u * 2) << "whole bytes of 3-bit codes: multiples of 8 samples";
    std::size_t total = out.size();
    const std::vector<std::int16_t> tail(pcm.begin() + 800, pcm.end());
    ASSERT_TRUE(Step(s, tail, kConvertEnd, out, used));
    total = out.size();
    // The end step flushes the last 3 samples. 803 × 3 = 2409 bits rounds up to 302 bytes over
    // both steps, 300 of them from the first.
    EXPECT_EQ(total, (803u * 3 + 7) / 8);
}

TEST(ConversionStream, PcmChangesRateChannelsAndBits)
{
    struct Case {
        int inChannels, outChannels, outRate, outBits;
        std::vector<std::int16_t> in;
        std::vector<int> expected; // first output samples
    };
    // Mono to stereo copies each sample into both channels. Stereo to mono averages each pair:
    // (1000 + 3000) / 2 = 2000. Going to 8 bits keeps the high byte and adds 128, so 0 → 128,
    // 32767 → 255, -32768 → 0 and 256 → 129.
    const Case cases[] = {
        {1, 2, 8000, 16, {1000, -2000}, {1000, 1000, -2000, -2000}},
        {2, 1, 8000, 16, {1000, 3000, -4000, 0}, {2000, -2000}},
        {1, 1, 8000, 8, {0, 32767, -32768, 256}, {128, 255, 0, 129}},
    };
    for (const Case& c : cases) {
        ConversionStream s;
        ASSERT_TRUE(s.Open(Pcm16(8000, c.inChannels),
                           *CodecLayer::StandardFormat(kTagPcm, c.outChannels, c.outRate, c.outBits)));
        std::vector<std::uint8_t> out;
        std::uint32_t used = 0;
        ASSERT_TRUE(Step(s, c.in, kConvertStart | kConvertEnd, out, used));
        ASSERT_EQ(out.size(), c.expected.size() * std::size_t(c.outBits / 8));
        for (std::size_t i = 0; i < c.expected.size(); ++i) {
            // 8-bit output is read as unsigned bytes. 16-bit output is rebuilt from little-endian
            // pairs and narrowed to int16_t to restore the sign.
            const int v = c.outBits == 8 ? out[i] : std::int16_t(out[2 * i] | out[2 * i + 1] << 8);
            EXPECT_EQ(v, c.expected[i]) << "case " << &c - cases << " sample " << i;
        }
    }
}

TEST(ConversionStream, ResamplingDeliversTheWholeDurationAtTheEnd)
{
    for (int outRate : {44100, 11025}) {
        ConversionStream s;
        ASSERT_TRUE(s.Open(Pcm16(22050, 1), *CodecLayer::StandardFormat(kTagPcm, 1, outRate, 16)));
        const auto pcm = test::Sine(22050, 1, 2205);
        std::vector<std::uint8_t> out;
        std::uint32_t used = 0;
        ASSERT_TRUE(Step(s, pcm, kConvertStart | kConvertBlockAlign, out, used));
        ASSERT_TRUE(Step(s, pcm, kConvertEnd, out, used));
        // 2205 samples at 22050 Hz last 0.1 s, and the block is fed twice, so 0.2 s is expected:
        // 8820 samples at 44100 Hz and 2205 at 11025 Hz, within two samples.
        const double expected = 2.0 * 2205 * outRate / 22050;
        EXPECT_NEAR(double(out.size() / 2), expected, 2.0) << outRate;
    }
}

} // namespace
} // namespace orva::compress
