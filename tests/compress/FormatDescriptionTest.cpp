/*
 * Checks the one-line format labels built from a settings record. getmp3string describes the MP3
 * mode, bitrate or quality, and CRC. updateformatstring picks the label for the chosen codec: that
 * MP3 text, a WAV label naming the format tag and describing rate, bits and channels, or the Opus
 * or FLAC settings.
 */
#include "compress/CodecLayer.h"
#include "compress/FormatDescription.h"
#include "compress/FormatTagDetails.h"

#include <gtest/gtest.h>

namespace orva::compress {
namespace {

config::SettingsRecord Defaults()
{
    config::SettingsRecord c;
    config::SetDefaults(c);
    return c;
}

TEST(FormatDescription, Mp3LabelFollowsModeBitrateListAndCrc)
{
    struct Case {
        int samplingRate, mode, bitrate, avg, quality;
        bool crc;
        const char* text;
    };
    // Bitrate index 0 reads 160 Kb/s with sampling-rate index 3 but 128 Kb/s with index 0, so the
    // index is looked up in a per-rate list. VBR shows the quality and ABR the average bitrate.
    // Unknown mode 7 leaves the mode part empty.
    const Case cases[] = {
        {5, 0, 5, 5, 5, true, "MP3 Mode: CBR; Bitrate: 128 Kb/s; CRC Enabled;"},
        {3, 0, 0, 5, 5, false, "MP3 Mode: CBR; Bitrate: 160 Kb/s; CRC Disabled;"},
        {0, 0, 0, 5, 5, true, "MP3 Mode: CBR; Bitrate: 128 Kb/s; CRC Enabled;"},
        {5, 1, 5, 5, 7, true, "MP3 Mode: VBR; Quality: 7; CRC Enabled;"},
        {5, 2, 5, 4, 5, false, "MP3 Mode: ABR; Average Bitrate: 160 Kb/s; CRC Disabled;"},
        {5, 7, 5, 5, 5, true, "MP3 Mode:  CRC Enabled;"}, // an unknown mode names nothing
    };
    for (const Case& c : cases) {
        config::SettingsRecord cfg = Defaults();
        cfg.Codec = 1;
        cfg.SamplingRate = c.samplingRate;
        cfg.Mode = c.mode;
        cfg.Bitrate = c.bitrate;
        cfg.AvgBitrate = c.avg;
        cfg.VBRQuality = c.quality;
        cfg.CRC = c.crc;
        EXPECT_EQ(getmp3string(cfg), c.text);
        // With codec 1 the general label is exactly the MP3 one.
        EXPECT_EQ(updateformatstring(cfg), c.text);
    }
}

TEST(FormatDescription, DefaultSettingsDescribeCbr128WithCrc)
{
    config::SettingsRecord cfg = Defaults();
    EXPECT_EQ(getmp3string(cfg), "MP3 Mode: CBR; Bitrate: 128 Kb/s; CRC Enabled;");
}

TEST(FormatDescription, WavLabelNamesTheTagAndDescribesTheFormat)
{
    config::SettingsRecord cfg = Defaults();
    cfg.Codec = 0;
    // The label is "WAV", the tag name, two spaces, then rate, bits and channels.
    EXPECT_EQ(updateformatstring(cfg), "WAV PCM  44.100 kHz, 16 Bit, Mono");
    cfg.Format = *CodecLayer::StandardFormat(kTagImaAdpcm, 1, 8000);
    EXPECT_EQ(updateformatstring(cfg), "WAV IMA ADPCM  8.000 kHz, 4 Bit, Mono");
    cfg.Format = *CodecLayer::StandardFormat(kTagALaw, 2, 22050);
    EXPECT_EQ(updateformatstring(cfg), "WAV CCITT A-Law  22.050 kHz, 8 Bit, Stereo");
}

TEST(FormatDescription, OpusAndFlacLabelsShowTheirSettingsNotTheMp3Ones)
{
    // No defaults are set here, so the unrelated MP3 fields cannot leak into the Opus or FLAC
    // label.
    config::SettingsRecord cfg;
    cfg.Codec = 2;
    cfg.OpusBitrate = 16;
    cfg.OpusComplexity = 7;
    EXPECT_EQ(updateformatstring(cfg), "Opus Bitrate: 16 Kb/s per channel; Complexity: 7;");
    cfg.Codec = 3;
    cfg.FlacLevel = 8;
    EXPECT_EQ(updateformatstring(cfg), "FLAC Level: 8;");
}

} // namespace
} // namespace orva::compress
