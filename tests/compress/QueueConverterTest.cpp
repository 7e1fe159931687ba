/*
 * Covers two things: the in-place Downmix of interleaved 16-bit little-endian stereo bytes, and
 * RecordingConverter runs on real recordings. Each converter test builds a PCM recording and its
 * sidecar with MakeRecording in the fixture's folders, then calls Convert, or Run for the outcome.
 * It then rereads the sidecar and checks its status and audio path, the bytes on disk, and what
 * the probe reports for the output. The OnChunk hook runs between chunks, so tests can abort a
 * conversion or delete its sidecar while it is running.
 */
#include "compress/CodecLayer.h"
#include "compress/Downmix.h"
#include "compress/CompressionError.h"
#include "compress/FormatTagDetails.h"
#include "compress/RecordingConverter.h"

#include "AudioFileTools.h"
#include "QueueTestKit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

namespace orva::compress {
namespace {

using engine::SidecarRecord;
using test::FileExists;
using test::MakeRecording;
using test::ReadFile;
using test::RecordingSpec;

// Returns the codec layer's standard block for the tag. If there is none, the test gets a
// non-fatal failure and a default-constructed block, so the loop goes on and the later checks show
// what followed.
config::FormatBlock Format(std::uint16_t tag, int channels, int rate)
{
    const auto block = CodecLayer::StandardFormat(tag, channels, rate);
    EXPECT_TRUE(block.has_value()) << "no standard format for tag " << tag;
    return block.value_or(config::FormatBlock{});
}

// Interleaves one mono sine into left and right, scaled by their gains and rounded. A gain of -1
// gives the negated wave, so (1, -1) yields pairs like (v, -v) that cancel in a true mix.
std::vector<std::int16_t> Stereo(int rate, double seconds, double leftGain, double rightGain)
{
    const auto mono = test::Sine(rate, 1, int(rate * seconds));
    std::vector<std::int16_t> pcm;
    for (auto v : mono) {
        pcm.push_back(std::int16_t(std::lround(v * leftGain)));
        pcm.push_back(std::int16_t(std::lround(v * rightGain)));
    }
    return pcm;
}

// Root mean square over every sample. An empty vector gives 0 instead of dividing by zero.
double Rms(const std::vector<std::int16_t>& pcm)
{
    double sum = 0;
    for (auto v : pcm)
        sum += double(v) * v;
    return pcm.empty() ? 0 : std::sqrt(sum / double(pcm.size()));
}

// ---------------------------------------------------------------------------------------
// Downmix arithmetic

struct MixCase {
    // The two input sides and the mono value Downmix must produce from them.
    std::int16_t left, right, mono;
};

// Each side is halved with rounding toward negative infinity, then the halves are added. For
// example, (-3, -4) gives -2 + -2 = -4 and (32767, 32767) gives 16383 + 16383 = 32766. Because of
// this, the extremes never overflow: (-32768, -32768) gives exactly -32768.
TEST(QueueDownmix, EachFrameBecomesTheSumOfItsHalvedSides)
{
    const MixCase cases[] = {
        {0, 0, 0},           {1, 1, 0},           {-1, -1, -2},          {1, -1, -1},
        {3, 4, 3},           {-3, -4, -4},        {32767, 32767, 32766}, {-32768, -32768, -32768},
        {32767, -32768, -1}, {-32768, 32767, -1}, {1000, 0, 500},        {-20000, 10000, -5000},
    };
    // Each sample is packed low byte first, as in a WAV data chunk, through uint16_t so negative
    // values keep their two's-complement bits.
    std::vector<std::uint8_t> buffer;
    for (const auto& c : cases)
        for (std::int16_t v : {c.left, c.right}) {
            buffer.push_back(std::uint8_t(std::uint16_t(v) & 0xFF));
            buffer.push_back(std::uint8_t(std::uint16_t(v) >> 8));
        }
    // n is the byte count going in and the mono byte count coming out. Here 12 frames of 4 bytes
    // (48) must become 24.
    std::uint32_t n = std::uint32_t(buffer.size());
    Downmix(buffer.data(), n);
    ASSERT_EQ(n, std::size(cases) * 2);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        // Rebuilds each mono sample from its two bytes. The cast through uint16_t to int16_t
        // restores the sign.
        const auto mono = std::int16_t(std::uint16_t(buffer[2 * i] | (buffer[2 * i + 1] << 8)));
        EXPECT_EQ(mono, cases[i].mono) << "(" << cases[i].left << ", " << cases[i].right << ")";
    }
}

// Ten bytes hold two whole frames and two stray bytes. Only the 8 whole bytes count: (2, 4) gives
// 1 + 2 = 3, (-2, -4) gives -1 + -2 = -3, and n becomes 4.
TEST(QueueDownmix, APartialFrameAtTheEndIsDropped)
{
    std::uint8_t buffer[10] = {2, 0, 4, 0, 0xFE, 0xFF, 0xFC, 0xFF, 9, 9}; // (2,4) (-2,-4) and half a frame
    std::uint32_t n = sizeof buffer;
    Downmix(buffer, n);
    ASSERT_EQ(n, 4u);
    EXPECT_EQ(buffer[0], 3);
    EXPECT_EQ(std::int16_t(buffer[2] | (buffer[3] << 8)), -3);
}

// ---------------------------------------------------------------------------------------
// Conversions of real recordings

class QueueConverter : public testing::Test {
protected:
    // Rereads the sidecar from disk on each call, so every check sees what the converter last
    // wrote.
    SidecarRecord Read(const test::Recording& r) { return engine::ReadSidecar(r.sidecar); }

    test::QueueFolders folders;
    RecordingConverter converter;
};

// One output configuration. outputKind 0 is a codec WAV shaped by tag and formatChannels; 1 is an
// MP3 shaped by mp3. formatChannels may be lower than channels, which forces a mixdown.
// outputChannels is what the probe must report.
struct OutputCase {
    const char* label;
    int channels;
    int outputKind;
    std::uint16_t tag; // codec WAV only
    int formatChannels;
    SidecarRecord::Mp3Block mp3;
    const char* codecName;
    int outputChannels;
};

TEST_F(QueueConverter, EveryOutputKindEndsCompressedWithAPlayableFileOfTheRightLength)
{
    // The two WAV cases keep the recording's channels. "alaw-from-stereo" records two channels
    // into a one-channel format, so the result is mono.
    const OutputCase cases[] = {
        {"ima-mono", 1, 0, kTagImaAdpcm, 1, {}, "adpcm_ima_wav", 1},
        {"ima-stereo", 2, 0, kTagImaAdpcm, 2, {}, "adpcm_ima_wav", 2},
        {"alaw-from-stereo", 2, 0, kTagALaw, 1, {}, "pcm_alaw", 1},
        {"mp3-cbr", 1, 1, 0, 0, test::Mp3Cbr(), "mp3", 1},
        {"mp3-vbr-stereo", 2, 1, 0, 0, test::Mp3Vbr(), "mp3", 2},
        {"mp3-abr", 1, 1, 0, 0, test::Mp3Abr(), "mp3", 1},
        // The options dialog lets a minimum above the maximum through; LAME would abort.
        {"mp3-abr-min-above-max", 2, 1, 0, 0, {2, 10, 3, 6, 5, false}, "mp3", 2},
    };
    const double seconds = 1.5;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        RecordingSpec spec;
        spec.name = c.label;
        spec.channels = c.channels;
        spec.seconds = seconds;
        spec.outputKind = c.outputKind;
        spec.mp3 = c.mp3;
        // Only codec WAV outputs get a format block. The MP3 cases keep the recording's default
        // format.
        if (c.outputKind == 0)
            spec.format = Format(c.tag, c.formatChannels, spec.rate);
        const auto rec = MakeRecording(folders, spec);

        ASSERT_TRUE(converter.Convert(rec.sidecar));

        const SidecarRecord after = Read(rec);
        EXPECT_EQ(after.status, SidecarRecord::kCompressed);
        // A codec WAV is written under the PCM file's own name, while an MP3 takes the same name
        // with ".mp3".
        const std::string expectedPath =
            c.outputKind == 0 ? rec.audio : std::filesystem::path(rec.audio).replace_extension(".mp3").string();
        EXPECT_EQ(after.audioPath, expectedPath);
        EXPECT_EQ(FileExists(rec.audio), c.outputKind == 0)
            << "an MP3 replaces the PCM file, a codec WAV takes its name";
        // Nothing may be left behind under the ".wave" extension after a successful conversion.
        EXPECT_FALSE(FileExists(std::filesystem::path(rec.audio).replace_extension(".wave").string()));
        const auto probe = test::Probe(expectedPath);
        // Missing probe keys fall back to "" or -1, so an unreadable file fails the comparison
        // instead of throwing from at().
        EXPECT_EQ(probe.count("codec_name") ? probe.at("codec_name") : "", c.codecName);
        EXPECT_EQ(probe.count("channels") ? probe.at("channels") : "", std::to_string(c.outputChannels));
        EXPECT_NEAR(probe.count("duration") ? std::stod(probe.at("duration")) : -1, seconds, 0.1);
        // Everything but the outcome stays as the recording writer left it.
        EXPECT_EQ(after.startTime, spec.startTime);
        EXPECT_EQ(after.peakLevel, 16000);
        EXPECT_EQ(after.channelName, "Desk");
    }
}

// Opposite sides cancel in a true mix; taking one side, or letting the codec pick, would not.
TEST_F(QueueConverter, AStereoRecordingIsMixedDownForAMonoCodec)
{
    // The bounds assume a sine peak of 16000. "same" keeps the full RMS, 16000/√2 ≈ 11314.
    // "left-only" halves it to about 5657, both within ±10%. "opposite" must cancel to at most 50.
    struct {
        const char* name;
        double left, right;
        double minRms, maxRms;
    } cases[] = {
        {"opposite", 1.0, -1.0, 0.0, 50.0},
        {"left-only", 1.0, 0.0, 0.5 * 16000 / std::sqrt(2.0) * 0.9, 0.5 * 16000 / std::sqrt(2.0) * 1.1},
        {"same", 1.0, 1.0, 16000 / std::sqrt(2.0) * 0.9, 16000 / std::sqrt(2.0) * 1.1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingSpec spec;
        spec.name = c.name;
        spec.channels = 2;
        spec.pcm = Stereo(spec.rate, 1.0, c.left, c.right);
        // A one-channel A-law format makes the converter mix the two recorded channels.
        spec.format = Format(kTagALaw, 1, spec.rate);
        const auto rec = MakeRecording(folders, spec);
        ASSERT_TRUE(converter.Convert(rec.sidecar));
        const auto mono = test::DecodeMono(rec.audio);
        // One second at the recording rate is about 22050 samples, so over 20000 shows nearly the
        // whole second was decoded.
        ASSERT_GT(mono.size(), 20000u);
        const double rms = Rms(mono);
        EXPECT_GE(rms, c.minRms);
        EXPECT_LE(rms, c.maxRms);
    }
}

// A data size of 0 in the header must not cut the output short. The converter has to take the data
// length from the file itself, so the result lasts about 2 s despite the stray half frame.
TEST_F(QueueConverter, TheWholeFileIsReadWhateverItsHeaderPromises)
{
    RecordingSpec spec;
    spec.channels = 2;
    spec.seconds = 2.0;
    spec.headerDataSize = 0; // a header from a file that was never closed
    spec.pcm = test::Sine(spec.rate, 2, int(spec.rate * spec.seconds));
    spec.pcm.push_back(1000); // half a frame at the end, as a power cut leaves it
    spec.format = Format(kTagImaAdpcm, 2, spec.rate);
    const auto rec = MakeRecording(folders, spec);
    ASSERT_TRUE(converter.Convert(rec.sidecar));
    EXPECT_NEAR(test::ProbedSeconds(rec.audio), 2.0, 0.1);
}

TEST_F(QueueConverter, AMissingSidecarFailsWithoutCreatingOne)
{
    const std::string missing = folders.data + "/gone.orva";
    EXPECT_FALSE(converter.Convert(missing));
    EXPECT_FALSE(FileExists(missing));
}

// A missing audio file marks the record failed and is not recreated. Byte 20 is the low byte of
// the WAV header's format tag, so after the change the file no longer declares PCM. It must then
// be refused byte-for-byte untouched, and no MP3 may appear beside it.
TEST_F(QueueConverter, AMissingOrForeignAudioFileFailsWithStatus4AndIsLeftAlone)
{
    for (int kind : {0, 1}) {
        SCOPED_TRACE(kind == 0 ? "codec WAV" : "MP3");
        RecordingSpec spec;
        spec.outputKind = kind;
        spec.format = Format(kTagImaAdpcm, 1, spec.rate);

        spec.name = "missing-" + std::to_string(kind);
        const auto missing = MakeRecording(folders, spec);
        std::filesystem::remove(missing.audio);
        EXPECT_FALSE(converter.Convert(missing.sidecar));
        EXPECT_EQ(Read(missing).status, SidecarRecord::kFailed);
        EXPECT_FALSE(FileExists(missing.audio));

        // Not PCM (here an IMA ADPCM file, as a compressed recording is): reading it as PCM
        // would replace a good recording with noise.
        spec.name = "foreign-" + std::to_string(kind);
        const auto foreign = MakeRecording(folders, spec);
        std::string bytes = ReadFile(foreign.audio);
        bytes[20] = 0x11;
        test::WriteFile(foreign.audio, bytes);
        EXPECT_FALSE(converter.Convert(foreign.sidecar));
        EXPECT_EQ(Read(foreign).status, SidecarRecord::kFailed);
        EXPECT_EQ(ReadFile(foreign.audio), bytes);
        EXPECT_FALSE(FileExists(std::filesystem::path(foreign.audio).replace_extension(".mp3").string()));
    }
}

// The failed status is written before CompressionError is thrown, so the record stays failed with
// its PCM path and bytes unchanged even though Convert does not return.
TEST_F(QueueConverter, AFormatTheCodecLayerRefusesThrowsAfterSettingStatus4)
{
    RecordingSpec spec;
    spec.format = Format(kTagG722, 1, 16000); // G.722 is 16 kHz only; the recording is 22.05 kHz
    const auto rec = MakeRecording(folders, spec);
    const std::string pcm = ReadFile(rec.audio);
    EXPECT_THROW(converter.Convert(rec.sidecar), CompressionError);
    EXPECT_EQ(Read(rec).status, SidecarRecord::kFailed);
    EXPECT_EQ(Read(rec).audioPath, rec.audio);
    EXPECT_EQ(ReadFile(rec.audio), pcm);
}

// A second Convert on a record already compressed returns true without encoding again. The MP3's
// bytes must stay identical.
TEST_F(QueueConverter, AnAlreadyCompressedRecordingIsLeftAsItIs)
{
    RecordingSpec spec;
    spec.outputKind = 1;
    spec.mp3 = test::Mp3Cbr();
    const auto rec = MakeRecording(folders, spec);
    ASSERT_TRUE(converter.Convert(rec.sidecar));
    const std::string mp3 = Read(rec).audioPath;
    const std::string bytes = ReadFile(mp3);
    EXPECT_TRUE(converter.Convert(rec.sidecar)) << "listed twice";
    EXPECT_EQ(Read(rec).status, SidecarRecord::kCompressed);
    EXPECT_EQ(Read(rec).audioPath, mp3);
    EXPECT_EQ(ReadFile(mp3), bytes);
}

// The hook aborts during the second chunk, and the count must stay at 2. The abort ends the run
// after that chunk, with no further chunk started. Both a format and an MP3 block are set, so
// every kind has settings to use.
TEST_F(QueueConverter, AnAbortStopsAfterTheCurrentChunkKeepsThePcmFileAndRemovesTheOutput)
{
    for (int kind : {0, 1, 2, 3}) {
        SCOPED_TRACE(kind);
        RecordingConverter aborting;
        int chunks = 0;
        aborting.OnChunk = [&] {
            if (++chunks == 2)
                aborting.Abort();
        };
        RecordingSpec spec;
        spec.name = "abort-" + std::to_string(kind);
        spec.outputKind = kind;
        spec.seconds = 3.0;
        spec.format = Format(kTagImaAdpcm, 1, spec.rate);
        spec.mp3 = test::Mp3Cbr();
        const auto rec = MakeRecording(folders, spec);
        const std::string pcm = ReadFile(rec.audio);

        EXPECT_EQ(aborting.Run(rec.sidecar), ConversionOutcome::Interrupted);
        EXPECT_EQ(chunks, 2);
        // Not a failure: the recording waits, as it did, for the next start.
        EXPECT_EQ(Read(rec).status, SidecarRecord::kClosed);
        EXPECT_EQ(Read(rec).audioPath, rec.audio);
        EXPECT_EQ(ReadFile(rec.audio), pcm);
        EXPECT_FALSE(FileExists(std::filesystem::path(rec.audio).replace_extension(".wave").string()));
        for (const char* extension : {".mp3", ".opus", ".flac"})
            EXPECT_FALSE(FileExists(std::filesystem::path(rec.audio).replace_extension(extension).string()));

        // The abort is for good: a later file is not started at all and keeps status 2.
        spec.name = "after-abort-" + std::to_string(kind);
        const auto later = MakeRecording(folders, spec);
        EXPECT_FALSE(aborting.Convert(later.sidecar));
        EXPECT_EQ(Read(later).status, SidecarRecord::kClosed);
    }
}

// Deleting the sidecar mid-run must make Convert fail and must not make the converter write the
// sidecar back.
TEST_F(QueueConverter, ASidecarDeletedDuringTheConversionFailsAndStaysDeleted)
{
    for (int kind : {0, 1}) {
        SCOPED_TRACE(kind == 0 ? "codec WAV" : "MP3");
        RecordingSpec spec;
        spec.name = "deleted-" + std::to_string(kind);
        spec.outputKind = kind;
        spec.format = Format(kTagImaAdpcm, 1, spec.rate);
        const auto rec = MakeRecording(folders, spec);
        converter.OnChunk = [&] { std::filesystem::remove(rec.sidecar); };
        EXPECT_FALSE(converter.Convert(rec.sidecar));
        EXPECT_FALSE(FileExists(rec.sidecar));
        // The hook captures this iteration's rec by reference, so it is cleared before rec goes
        // out of scope.
        converter.OnChunk = nullptr;
    }
}

} // namespace
} // namespace orva::compress
