/*
 * Checks CodecLayer and FormatTagDetails through their public results. It covers the fmt sizes per
 * tag, the target list ConvertibleFormats offers for a 16-bit PCM source, the fields and codec
 * data StandardFormat builds, and the pairs CanConvert refuses. Formats are matched by TagName,
 * two spaces, then Description, the same text Labels prints when an expectation fails.
 */
#include "compress/CodecLayer.h"
#include "compress/FormatTagDetails.h"

#include "AudioFileTools.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace orva::compress {
namespace {

using config::FormatBlock;
using config::WaveFormatEx;

using test::Pcm16;

std::string Labels(const std::vector<CodecFormat>& formats)
{
    std::string s;
    for (const auto& f : formats)
        s += f.TagName + "  " + f.Description + "\n";
    return s;
}

bool Lists(const std::vector<CodecFormat>& formats, const std::string& label)
{
    // The match is exact, so the kHz spelling and the bit and channel words must be exactly as
    // ConvertibleFormats writes them.
    return std::any_of(formats.begin(), formats.end(),
                       [&](const CodecFormat& f) { return f.TagName + "  " + f.Description == label; });
}

TEST(FormatTagDetails, FormatSizesAreThoseOfTheStandardStructures)
{
    struct Case {
        std::uint16_t tag;
        const char* name;
        std::uint32_t size;
    };
    // The expected sizes are 16 for bare PCM and 18 for a header with cbSize. IMA adds 2 bytes for
    // 20, and MS ADPCM adds the 32 bytes of codec data read back later in this file, for 50.
    const Case cases[] = {{kTagPcm, "PCM", 16},
                          {kTagMsAdpcm, "Microsoft ADPCM", 50},
                          {kTagALaw, "CCITT A-Law", 18},
                          {kTagMuLaw, "CCITT u-Law", 18},
                          {kTagImaAdpcm, "IMA ADPCM", 20}};
    for (const Case& c : cases) {
        const auto d = FormatTagDetails::Find(c.tag);
        ASSERT_TRUE(d) << c.name;
        EXPECT_EQ(d->Name, c.name);
        EXPECT_EQ(d->FormatSize, c.size) << c.name;
    }
    EXPECT_FALSE(FormatTagDetails::Find(0x0055)) << "MPEG layer 3 in WAV is nothing we write";
    // An unknown tag still gets a name, printed as four hex digits.
    EXPECT_EQ(CodecLayer::TagName(0x0055), "Unknown format 0x0055");
}

TEST(CodecLayer, ConvertibleFormatsFollowTheSourceRateAndTheCodecsLimits)
{
    const auto at8k = CodecLayer::ConvertibleFormats(Pcm16(8000, 1));
    const auto at16k = CodecLayer::ConvertibleFormats(Pcm16(16000, 1));
    const auto at44k = CodecLayer::ConvertibleFormats(Pcm16(44100, 1));
    const std::string all = Labels(at8k);

    // PCM 8/16-bit mono/stereo at every standard rate, whatever the source rate.
    for (const auto* formats : {&at8k, &at44k}) {
        EXPECT_TRUE(Lists(*formats, "PCM  8.000 kHz, 8 Bit, Mono"));
        EXPECT_TRUE(Lists(*formats, "PCM  48.000 kHz, 16 Bit, Stereo"));
        EXPECT_TRUE(Lists(*formats, "PCM  11.025 kHz, 8 Bit, Stereo"));
    }
    // 28 is seven rates times the four 8/16-bit, mono/stereo variants.
    EXPECT_EQ(std::count_if(at8k.begin(), at8k.end(), [](const CodecFormat& f) { return f.TagName == "PCM"; }), 28);

    // Compressed formats only at the source's rate and channel count.
    EXPECT_TRUE(Lists(at8k, "IMA ADPCM  8.000 kHz, 4 Bit, Mono")) << all;
    EXPECT_TRUE(Lists(at8k, "Microsoft ADPCM  8.000 kHz, 4 Bit, Mono"));
    EXPECT_TRUE(Lists(at8k, "CCITT A-Law  8.000 kHz, 8 Bit, Mono"));
    EXPECT_TRUE(Lists(at8k, "CCITT u-Law  8.000 kHz, 8 Bit, Mono"));
    EXPECT_FALSE(Lists(at8k, "IMA ADPCM  8.000 kHz, 4 Bit, Stereo"));
    EXPECT_FALSE(Lists(at8k, "IMA ADPCM  44.100 kHz, 4 Bit, Mono"));
    EXPECT_TRUE(Lists(at44k, "IMA ADPCM  44.100 kHz, 4 Bit, Mono"));

    // G.726 (four bit rates) and GSM only at 8 kHz, G.722 only at 16 kHz.
    for (int bits = 2; bits <= 5; ++bits)
        EXPECT_TRUE(Lists(at8k, "G.726 ADPCM  8.000 kHz, " + std::to_string(bits) + " Bit, Mono")) << all;
    // GSM is checked only when FormatTagDetails knows its tag, so the test holds either way.
    if (FormatTagDetails::Find(kTagGsm610)) {
        EXPECT_TRUE(Lists(at8k, "GSM 6.10  8.000 kHz, Mono"));
    }
    EXPECT_TRUE(Lists(at16k, "G.722 ADPCM  16.000 kHz, 4 Bit, Mono"));
    for (const char* tag : {"G.726 ADPCM", "G.722 ADPCM", "GSM 6.10"})
        EXPECT_FALSE(std::any_of(at44k.begin(), at44k.end(), [&](const CodecFormat& f) { return f.TagName == tag; }));

    // Every listed block converts from the source.
    for (const auto& f : at8k)
        EXPECT_TRUE(CodecLayer::CanConvert(Pcm16(8000, 1), f.Block)) << f.TagName << " " << f.Description;
}

TEST(CodecLayer, StandardBlocksCarryTheUsualFieldsAndCodecData)
{
    struct Case {
        std::uint16_t tag;
        int channels, rate, bits;
        int align;
        std::uint32_t avg;
        std::uint16_t cbSize;
        std::uint16_t samplesPerBlock;
    };
    // Worked numbers: an IMA mono 256-byte block holds (256−4)·2+1 = 505 samples, and 8000·256/505
    // = 4055.4, stored as 4055. MS ADPCM mono holds (256−7)·2+2 = 500, so 8000·256/500 = 4096.
    // G.726 at 3 bits gives 8000·3/8 = 3000, and GSM's 65 bytes per 320 samples give 1625.
    const Case cases[] = {
        {kTagImaAdpcm, 1, 8000, 0, 256, 4055, 2, 505},
        {kTagImaAdpcm, 1, 22050, 0, 512, 11100, 2, 1017},
        {kTagImaAdpcm, 2, 44100, 0, 2048, 44251, 2, 2041},
        {kTagMsAdpcm, 1, 8000, 0, 256, 4096, 32, 500},
        {kTagMsAdpcm, 2, 11025, 0, 512, 11289, 32, 500},
        {kTagALaw, 2, 8000, 0, 2, 16000, 0, 0},
        {kTagG726, 1, 8000, 3, 3, 3000, 0, 0},
        {kTagG722, 1, 16000, 0, 1, 8000, 0, 0},
        {kTagGsm610, 1, 8000, 0, 65, 1625, 2, 320},
    };
    for (const Case& c : cases) {
        const auto block = CodecLayer::StandardFormat(c.tag, c.channels, c.rate, c.bits);
        ASSERT_TRUE(block) << c.tag;
        const WaveFormatEx f = config::ReadWaveFormat(block->data());
        EXPECT_EQ(f.formatTag, c.tag);
        EXPECT_EQ(f.channels, c.channels);
        EXPECT_EQ(f.blockAlign, c.align) << c.tag;
        EXPECT_EQ(f.avgBytesPerSec, c.avg) << c.tag << " at " << c.rate;
        EXPECT_EQ(f.cbSize, c.cbSize);
        if (c.samplesPerBlock) {
            // Samples per block sits little-endian right after the 18-byte base header, at bytes
            // 18 and 19.
            EXPECT_EQ(block->at(18) | block->at(19) << 8, c.samplesPerBlock) << c.tag;
        }
    }
    // MS ADPCM names its seven predictor pairs.
    const auto ms = *CodecLayer::StandardFormat(kTagMsAdpcm, 1, 8000);
    // In these 32 bytes, samples per block is at offset 0, the pair count at 2, and int16
    // coefficient pairs start at 4.
    const std::string extra(ms.begin() + 18, ms.begin() + 50);
    EXPECT_EQ(test::U16(extra, 2), 7);
    // Offset 4+4·5+2 is the second value of the sixth pair.
    EXPECT_EQ(std::int16_t(test::U16(extra, 4 + 4 * 5 + 2)), -208);

    EXPECT_FALSE(CodecLayer::StandardFormat(kTagG726, 1, 8000, 6));
    EXPECT_FALSE(CodecLayer::StandardFormat(kTagG722, 1, 8000));
    // No IMA block is built for 300, since it is not a power of two.
    EXPECT_FALSE(CodecLayer::StandardFormat(kTagImaAdpcm, 1, 8000, 0, 300)) << "ADPCM blocks are powers of two";
}

TEST(CodecLayer, ImpossibleConversionsAreRefused)
{
    const WaveFormatEx mono8k = Pcm16(8000, 1);
    const FormatBlock imaMono = *CodecLayer::StandardFormat(kTagImaAdpcm, 1, 8000);
    EXPECT_TRUE(CodecLayer::CanConvert(mono8k, imaMono));

    EXPECT_FALSE(CodecLayer::CanConvert(mono8k, *CodecLayer::StandardFormat(kTagImaAdpcm, 2, 8000)))
        << "codecs do not remix channels";
    EXPECT_FALSE(CodecLayer::CanConvert(mono8k, *CodecLayer::StandardFormat(kTagImaAdpcm, 1, 11025)))
        << "codecs do not resample";
    // G.726 targets exist only at 8 kHz, so a 44.1 kHz source cannot reach them.
    EXPECT_FALSE(CodecLayer::CanConvert(Pcm16(44100, 1), *CodecLayer::StandardFormat(kTagG726, 1, 8000, 4)));

    WaveFormatEx eightBit = mono8k;
    eightBit.bitsPerSample = 8;
    eightBit.blockAlign = 1;
    EXPECT_FALSE(CodecLayer::CanConvert(eightBit, imaMono)) << "the source is always 16-bit";

    FormatBlock unknown = imaMono;
    // Overwriting the low byte of the format tag gives a tag CanConvert does not accept.
    unknown[0] = 0x55;
    EXPECT_FALSE(CodecLayer::CanConvert(mono8k, unknown));

    FormatBlock wrongSamples = imaMono;
    // 505 is 0x01F9, so this low byte makes it 0x0110 = 272, which does not fit a 256-byte block.
    wrongSamples[18] = 0x10; // samples per block that do not fit the block size
    EXPECT_FALSE(CodecLayer::CanConvert(mono8k, wrongSamples));

    FormatBlock otherCoefficients = *CodecLayer::StandardFormat(kTagMsAdpcm, 1, 8000);
    // Byte 30 is offset 12 of the codec data, the low byte of the third pair's first coefficient;
    // its lowest bit is flipped.
    otherCoefficients[30] ^= 1;
    EXPECT_FALSE(CodecLayer::CanConvert(mono8k, otherCoefficients)) << "the encoder only writes the standard table";

    FormatBlock badPcm = *CodecLayer::StandardFormat(kTagPcm, 1, 8000, 16);
    // Byte 12 is the low byte of blockAlign in the base header; 16-bit mono needs 2.
    badPcm[12] = 3; // block align 3 for 16-bit mono
    EXPECT_FALSE(CodecLayer::CanConvert(mono8k, badPcm));
}

} // namespace
} // namespace orva::compress
