/*
 * Checks MP3writer and Mp3Config. EncodeFile feeds PCM to a writer in chunks, closes it and
 * returns the name it actually wrote, which carries the .mp3 extension. Each frame is then walked
 * to check version, rate, channel mode, CRC and bitrate, and an external probe checks the stream
 * and its duration. Other tests cover chunk boundaries, a half sample at the end, an encoder that
 * cannot open and a file that cannot be created. Mp3Config::Build is checked against a table of
 * settings and the encoder configuration each must produce.
 */
#include "compress/MP3writer.h"

#include "AudioFileTools.h"
#include "support/RecordingEventSink.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <random>
#include <set>
#include <system_error>

namespace orva::compress {
namespace {

using test::ReadFile;
using test::TempDir;

// Silence, then a tone over noise: something a variable bitrate must vary on.
std::vector<std::int16_t> Program(int rate, int channels, double seconds)
{
    const int frames = int(rate * seconds);
    auto pcm = test::Sine(rate, channels, frames, 330.0);
    // A fixed seed makes the noise, and so the encoded file, the same on every run.
    std::mt19937 random(7);
    std::uniform_int_distribution<int> noise(-12000, 12000);
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c) {
            auto& v = pcm[std::size_t(i) * channels + c];
            // The first third is silent. After that, half the tone plus noise peaks at 16383 +
            // 12000 = 28383, within int16_t.
            v = i < frames / 3 ? 0 : std::int16_t(v / 2 + noise(random));
        }
    return pcm;
}

std::string EncodeFile(const std::string& path, int channels, int rate, const Mp3Settings& s,
                       const std::vector<std::int16_t>& pcm, std::size_t chunkBytes = 8192)
{
    MP3writer w(path, channels, rate, s);
    EXPECT_TRUE(w.IsOpen());
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(pcm.data());
    const std::size_t total = pcm.size() * 2;
    // The last chunk is whatever is left, so total need not be a multiple of chunkBytes.
    for (std::size_t at = 0; at < total; at += chunkBytes)
        EXPECT_GE(w.Encode(bytes + at, std::uint32_t(std::min(chunkBytes, total - at))), 0);
    EXPECT_TRUE(w.Close());
    return w.FileName();
}

Mp3Settings Settings(int mode, int bitrate, int vbrMax, int avg, bool crc)
{
    // Arguments are mode, bitrate index, maximum VBR index, average index and CRC.
    Mp3Settings s;
    s.Mode = mode;
    s.Bitrate = bitrate;
    s.VBRMax = vbrMax;
    s.AvgBitrate = avg;
    s.CRC = crc;
    return s;
}

struct FileCase {
    const char* name;
    int rate, channels;
    Mp3Settings settings;
    int cbrKbps;     // every frame at this rate (CBR), 0 for VBR/ABR
    // 25 stands for MPEG-2.5.
    int mpegVersion; // 1, 2 or 25
    bool xing;
};

// CBR, VBR and ABR; mono and stereo; CRC on and off; the three bitrate lists.
const FileCase kFileCases[] = {
    {"cbr-44k-stereo-crc", 44100, 2, Settings(0, 5, 0, 5, true), 128, 1, false},
    {"cbr-44k-mono-top", 44100, 1, Settings(0, 0, 0, 5, false), 320, 1, false},
    {"cbr-22k-mono-top", 22050, 1, Settings(0, 0, 0, 5, true), 160, 2, false},
    // LAME caps MPEG-2.5 (8 and 11.025 kHz) at 64 kbit/s: the list's 128 becomes 64.
    {"cbr-8k-mono-top", 8000, 1, Settings(0, 0, 0, 5, false), 64, 25, false},
    {"cbr-11k-mono", 11025, 1, Settings(0, 4, 0, 5, true), 64, 25, false},
    {"cbr-8k-stereo-last", 8000, 2, Settings(0, 11, 0, 5, true), 8, 25, false},
    {"vbr-44k-stereo", 44100, 2, Settings(1, 13, 0, 5, true), 0, 1, true},
    {"vbr-22k-mono", 22050, 1, Settings(1, 12, 0, 5, false), 0, 2, true},
    {"abr-44k-mono", 44100, 1, Settings(2, 13, 0, 5, false), 0, 1, true},
    {"abr-32k-stereo-crc", 32000, 2, Settings(2, 13, 0, 9, true), 0, 1, true},
};

TEST(MP3writer, FilesCarryTheChosenModeBitrateChannelsAndCrc)
{
    TempDir dir;
    for (const FileCase& c : kFileCases) {
        const double seconds = 3.0;
        const std::string path = EncodeFile(dir.file(std::string(c.name) + ".wav"), c.channels, c.rate, c.settings,
                                            Program(c.rate, c.channels, seconds));
        EXPECT_EQ(std::filesystem::path(path).extension(), ".mp3");
        const std::string bytes = ReadFile(path);
        const auto frames = test::WalkMp3(bytes);
        ASSERT_GT(frames.size(), 20u) << c.name;
        EXPECT_EQ(test::HasXingHeader(bytes, frames), c.xing) << c.name;

        std::set<int> rates;
        double kbps = 0;
        // A header frame is not audio, so it is left out of the bitrate statistics.
        const std::size_t first = c.xing ? 1 : 0;
        for (std::size_t i = 0; i < frames.size(); ++i) {
            const auto& f = frames[i];
            EXPECT_EQ(f.version, c.mpegVersion) << c.name;
            EXPECT_EQ(f.sampleRate, c.rate) << c.name << ": no resampling";
            // 3 is the MPEG header code for a single channel and 0 for plain stereo.
            EXPECT_EQ(f.channelMode, c.channels == 1 ? 3 : 0) << c.name << ": mono or plain stereo";
            EXPECT_EQ(f.crc, c.settings.CRC) << c.name;
            EXPECT_TRUE(f.original) << c.name;
            if (i >= first) {
                rates.insert(f.bitrate);
                kbps += f.bitrate;
            }
        }
        kbps /= double(frames.size() - first);
        if (c.cbrKbps) {
            EXPECT_EQ(rates, std::set<int>{c.cbrKbps}) << c.name;
        } else {
            EXPECT_GT(rates.size(), 1u) << c.name << ": the bitrate varies";
        }
        if (c.settings.Mode == 2) {
            // The ABR target is the average index read in the recording rate's own list, and the
            // measured mean must lie within 30% of it.
            const int target = config::BitrateFromIndexAtRate(c.settings.AvgBitrate, c.rate);
            EXPECT_NEAR(kbps, target, target * 0.3) << c.name << ": the average follows the target";
        }

        auto probe = test::Probe(path);
        EXPECT_EQ(probe["codec_name"], "mp3") << c.name;
        EXPECT_EQ(probe["channels"], std::to_string(c.channels)) << c.name;
        EXPECT_EQ(probe["sample_rate"], std::to_string(c.rate)) << c.name;
        if (c.cbrKbps) {
            // The probe reports bits per second, so 128 kbit/s reads 128000.
            EXPECT_EQ(probe["bit_rate"], std::to_string(c.cbrKbps * 1000)) << c.name;
        }
        // The encoder's delay and last-frame padding add up to three frames; a variable-rate
        // file without its header would be off by far more (its length is guessed from the
        // first frames' bitrate).
        const double frameSeconds = (c.mpegVersion == 1 ? 1152.0 : 576.0) / c.rate;
        EXPECT_NEAR(std::atof(probe["duration"].c_str()), seconds, 3 * frameSeconds) << c.name;
    }
}

TEST(MP3writer, ChunkBoundariesDoNotChangeTheFile)
{
    TempDir dir;
    const auto pcm = Program(22050, 2, 1.5);
    const Mp3Settings s = Settings(0, 3, 0, 5, true);
    const std::string even = EncodeFile(dir.file("even"), 2, 22050, s, pcm, 8192);
    // Odd chunks cut frames and even samples in two; the cut bytes wait for the next call.
    const std::string odd = EncodeFile(dir.file("odd"), 2, 22050, s, pcm, 8193);
    EXPECT_EQ(ReadFile(even), ReadFile(odd));
}

TEST(MP3writer, AFrameCutOffAtTheEndIsCompletedWithSilence)
{
    TempDir dir;
    const Mp3Settings s = Settings(0, 5, 0, 5, false);
    auto pcm = Program(8000, 1, 1.0);
    // Little-endian, this sample's bytes are FF then 00, so dropping its final byte loses exactly
    // a zero.
    pcm.back() = 0x00FF; // its high byte is zero
    const std::string whole = EncodeFile(dir.file("whole"), 1, 8000, s, pcm);
    const std::string dropped =
        EncodeFile(dir.file("dropped"), 1, 8000, s, std::vector<std::int16_t>(pcm.begin(), pcm.end() - 1));
    ASSERT_NE(ReadFile(whole), ReadFile(dropped)) << "the last sample shows in the file";

    MP3writer w(dir.file("cut.mp3"), 1, 8000, s);
    ASSERT_TRUE(w.IsOpen());
    // The writer must complete the cut sample with silence, reproducing the whole-sample file.
    EXPECT_GE(w.Encode(pcm.data(), std::uint32_t(pcm.size() * 2 - 1)), 0) << "the last sample's high byte is missing";
    EXPECT_TRUE(w.Close());
    EXPECT_EQ(ReadFile(whole), ReadFile(w.FileName()));
    EXPECT_EQ(w.Encode(pcm.data(), 2), -1) << "closed";
}

TEST(MP3writer, EncoderThatCannotOpenIsReportedWithoutBlocking)
{
    TempDir dir;
    test::RecordingEventSink ui;
    // 1000 Hz is a rate the encoder refuses, so opening fails and the sink records one error.
    MP3writer w(dir.file("rate.wav"), 1, 1000, Settings(0, 5, 0, 5, true));
    EXPECT_FALSE(w.IsOpen());
    EXPECT_NE(w.LastResult(), 0);
    const auto errors = ui.Errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].first, "MP3 Encoder Error");
    EXPECT_EQ(errors[0].second, "Error opening encoding stream");
    std::int16_t pcm[64] = {};
    EXPECT_EQ(w.Encode(pcm, sizeof pcm), -1);
    // Closing a writer that never opened still succeeds and leaves an empty .mp3 file.
    EXPECT_TRUE(w.Close());
    EXPECT_TRUE(std::filesystem::exists(dir.file("rate.mp3")));
    EXPECT_EQ(std::filesystem::file_size(dir.file("rate.mp3")), 0u) << "an empty file is left, as the queue expects";
}

TEST(MP3writer, UncreatableFileThrows)
{
    TempDir dir;
    test::RecordingEventSink ui;
    // The missing directory makes file creation throw before any encoder error reaches the UI.
    EXPECT_THROW(MP3writer(dir.file("missing/x.wav"), 1, 8000, Mp3Settings{}), std::system_error);
    EXPECT_TRUE(ui.Errors().empty());
}

TEST(Mp3Config, SettingsBecomeTheEncoderConfiguration)
{
    struct Case {
        int channels, rate;
        Mp3Settings s;
        int channelMode, bitrate, maxBitrate, preset, mpegVersion, vbrQuality, abrBps, vbrMethod;
        bool vbrHeader, enableVbr;
    };
    Mp3Settings vbr = Settings(1, 5, 0, 5, true);
    vbr.VBRQuality = 5;
    Mp3Settings vbrBest = vbr;
    vbrBest.VBRQuality = 8;
    Mp3Settings vbrWorst = vbr;
    vbrWorst.VBRQuality = 0;
    // The table's vbrQuality values are 8 minus VBRQuality: 5 → 3, 8 → 0, 0 → 8. Preset is 12 for
    // CBR, -1 for VBR and 11 for ABR, and vbrMethod is -1, 0 and 4 respectively. ABR converts the
    // average index to bits per second: 128000 at 44100 Hz, 64000 at 8000 Hz.
    const Case cases[] = {
        {1, 44100, Settings(0, 5, 0, 5, true), 3, 128, 320, 12, 1, 3, 0, -1, false, false},
        {2, 22050, Settings(0, 0, 1, 5, false), 0, 160, 144, 12, 0, 3, 0, -1, false, false},
        {1, 32000, vbr, 3, 128, 320, -1, 1, 3, 0, 0, true, true},
        {1, 44100, vbrBest, 3, 128, 320, -1, 1, 0, 0, 0, true, true},
        {1, 44100, vbrWorst, 3, 128, 320, -1, 1, 8, 0, 0, true, true},
        {2, 44100, Settings(2, 13, 0, 5, false), 0, 32, 320, 11, 1, 3, 128000, 4, true, true},
        {1, 8000, Settings(2, 11, 0, 4, false), 3, 8, 128, 11, 0, 3, 64000, 4, true, true},
        {1, 11025, Settings(0, 0, 0, 5, false), 3, 128, 128, 12, 0, 3, 0, -1, false, false},
    };
    for (const Case& c : cases) {
        const Mp3Config m = Mp3Config::Build(c.channels, c.rate, c.s);
        const auto at = "case " + std::to_string(&c - cases);
        EXPECT_EQ(m.sampleRate, c.rate) << at;
        EXPECT_EQ(m.resampleRate, 0) << at;
        EXPECT_EQ(m.channelMode, c.channelMode) << at;
        EXPECT_EQ(m.bitrate, c.bitrate) << at;
        EXPECT_EQ(m.maxBitrate, c.maxBitrate) << at;
        EXPECT_EQ(m.preset, c.preset) << at;
        EXPECT_EQ(m.mpegVersion, c.mpegVersion) << at;
        EXPECT_EQ(m.crc, c.s.CRC) << at;
        EXPECT_TRUE(m.original) << at;
        EXPECT_FALSE(m.privateBit || m.copyright || m.noReservoir || m.strictIso) << at;
        EXPECT_EQ(m.writeVbrHeader, c.vbrHeader) << at;
        EXPECT_EQ(m.enableVbr, c.enableVbr) << at;
        EXPECT_EQ(m.vbrQuality, c.vbrQuality) << at;
        EXPECT_EQ(m.abrBps, c.abrBps) << at;
        EXPECT_EQ(m.vbrMethod, c.vbrMethod) << at;
        EXPECT_EQ(m.quality, 5) << at;
    }
}

TEST(Mp3Config, BitrateIndicesAreReadInTheRecordingsOwnList)
{
    // Whatever rate records now, an 8 kHz recording made earlier keeps its own list.
    const Mp3Config m = Mp3Config::Build(1, 8000, Settings(0, 0, 0, 5, false));
    // The list is chosen by the rate passed to Build, not by whatever the current recording
    // settings hold.
    EXPECT_EQ(m.bitrate, 128) << "the first entry of the 8000 Hz list, not 320";
}

} // namespace
} // namespace orva::compress
