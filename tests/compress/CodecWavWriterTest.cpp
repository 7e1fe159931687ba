/*
 * Drives CodecWavWriter the way the compression worker does: Open, Write in chunks of source
 * bytes, then Close, and checks the file it leaves. One test writes every sampled convertible
 * format and reads each back through ffprobe and the in-process decoder. The others walk the RIFF
 * chunks to check fmt and fact sizes, sample counts, pad bytes and the RIFF size. The writer
 * converts in steps (800 frames at 8000 Hz, as the tests note), Write counts only bytes of
 * finished steps, and Close converts the rest, filling with silence. Errors arrive as
 * CompressionError with Code −1 and fixed texts.
 */
#include "compress/CodecLayer.h"
#include "compress/CodecWavWriter.h"
#include "compress/CompressionError.h"
#include "compress/FormatTagDetails.h"

#include "AudioFileTools.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <string>

namespace orva::compress {
namespace {

using config::FormatBlock;
using config::WaveFormatEx;
using test::ReadFile;
using test::TempDir;
using test::U16;
using test::U32;

using test::Pcm16;

// Feeds pcm to a writer in chunks of chunkBytes, the way the compression worker reads a file.
void WriteAll(CodecWavWriter& w, const std::vector<std::int16_t>& pcm, std::size_t chunkBytes = 8192)
{
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(pcm.data());
    const std::size_t total = pcm.size() * 2;
    // The last chunk is shorter when total is not a multiple of chunkBytes. The default 8192 is
    // even, so no sample is split between Write calls.
    for (std::size_t at = 0; at < total; at += chunkBytes)
        w.Write(bytes + at, std::uint32_t(std::min(chunkBytes, total - at)));
}

std::string Encode(const TempDir& dir, const std::string& name, const WaveFormatEx& source, const FormatBlock& format,
                   const std::vector<std::int16_t>& pcm)
{
    // Exceptions from Open, Write or Close propagate, so a failing writer stops the calling test
    // at that point.
    const std::string path = dir.file(name);
    CodecWavWriter w(source, format);
    w.Open(path);
    WriteAll(w, pcm);
    w.Close();
    return path;
}

std::string ExpectedCodec(std::uint16_t tag, int bits)
{
    switch (tag) {
    // These are the names ffprobe reports, where 8-bit PCM is unsigned. The "?" fallback matches
    // no name, so an unexpected tag fails the comparison.
    case kTagPcm: return bits == 8 ? "pcm_u8" : "pcm_s16le";
    case kTagImaAdpcm: return "adpcm_ima_wav";
    case kTagMsAdpcm: return "adpcm_ms";
    case kTagALaw: return "pcm_alaw";
    case kTagMuLaw: return "pcm_mulaw";
    case kTagGsm610: return "gsm_ms";
    case kTagG726: return "adpcm_g726";
    case kTagG722: return "adpcm_g722";
    default: return "?";
    }
}

// Whether a format is worth a file of its own in the round trip: every compressed format, and
// of the 28 PCM formats those at the source rate plus one resampling case each way.
bool Sampled(const WaveFormatEx& f, int sourceRate)
{
    // At an 8 kHz source this keeps PCM at 8000, 11025 and 48000 Hz in all four variants, 12 of
    // the 28, plus every compressed format.
    return f.formatTag != kTagPcm || int(f.samplesPerSec) == sourceRate || f.samplesPerSec == 48000 ||
           f.samplesPerSec == 11025;
}

// Every format the chooser would offer, written from a tone and read back by ffmpeg: the codec,
// channels and rate it sees, the duration, and the tone itself.
TEST(CodecWavWriter, EveryConvertibleFormatRoundTripsThroughFfmpeg)
{
    TempDir dir;
    const struct {
        int rate, channels;
    } sources[] = {{8000, 1}, {16000, 1}, {44100, 1}, {22050, 2}};
    int files = 0;
    for (const auto& src : sources) {
        const WaveFormatEx source = Pcm16(src.rate, src.channels);
        const double seconds = 1.37;
        // For example, 8000·1.37 = 10960 frames, which is 13.7 steps of 800, so every run ends
        // inside a step.
        const int frames = int(src.rate * seconds);
        const auto pcm = test::Sine(src.rate, src.channels, frames);
        for (const CodecFormat& format : CodecLayer::ConvertibleFormats(source)) {
            const WaveFormatEx f = config::ReadWaveFormat(format.Block.data());
            if (!Sampled(f, src.rate))
                continue;
            const std::string what = std::to_string(src.rate) + "/" + std::to_string(src.channels) + " -> " +
                                     format.TagName + " " + format.Description;
            const std::string path = Encode(dir, "f" + std::to_string(++files) + ".wav", source, format.Block, pcm);
            auto probe = test::Probe(path);
            EXPECT_EQ(probe["codec_name"], ExpectedCodec(f.formatTag, f.bitsPerSample)) << what;
            EXPECT_EQ(probe["channels"], std::to_string(f.channels)) << what;
            EXPECT_EQ(probe["sample_rate"], std::to_string(f.samplesPerSec)) << what;
            // A block codec may add up to one block of padding; 1 ms covers the rest.
            const double slack = f.formatTag == kTagImaAdpcm || f.formatTag == kTagMsAdpcm || f.formatTag == kTagGsm610
                                     ? 2100.0 / f.samplesPerSec + 0.001
                                     : 0.002;
            EXPECT_NEAR(std::atof(probe["duration"].c_str()), seconds, slack) << what;
            const auto decoded = test::DecodeMono(path);
            // The tone is scored at the target rate, because DecodeMono keeps the file's own rate.
            // A file written with a wrong rate or codec loses the tone.
            EXPECT_GT(test::ToneShare(decoded, int(f.samplesPerSec), 440.0), 0.8) << what;
        }
    }
    // This keeps the round trip from silently shrinking to a handful of files.
    EXPECT_GT(files, 40);
}

TEST(CodecWavWriter, PcmFileHasFmtOfSixteenBytesAndNoFact)
{
    TempDir dir;
    const auto pcm = test::Sine(8000, 1, 1000);
    const auto format = *CodecLayer::StandardFormat(kTagPcm, 1, 8000, 8);
    const std::string b = ReadFile(Encode(dir, "pcm8.wav", Pcm16(8000, 1), format, pcm));
    const auto chunks = test::WalkRiff(b);
    ASSERT_EQ(chunks.size(), 2u);
    EXPECT_EQ(chunks[0].id, "fmt ");
    // The 16-byte fmt holds only the base fields, copied byte for byte from the format block, and
    // no fact chunk follows.
    EXPECT_EQ(chunks[0].size, 16u);
    EXPECT_EQ(b.substr(chunks[0].offset, 16), std::string(format.begin(), format.begin() + 16));
    EXPECT_EQ(chunks[1].id, "data");
    EXPECT_EQ(chunks[1].size, 1000u) << "1000 frames of 8-bit mono (1000 is not a multiple of the 800-frame step)";
    // The RIFF size counts everything after its own 8-byte head.
    EXPECT_EQ(U32(b, 4), b.size() - 8);
}

TEST(CodecWavWriter, CompressedFileHasFmtOfTheTagsSizeAndFactWithTheSampleCount)
{
    TempDir dir;
    const auto pcm = test::Sine(8000, 1, 2000);
    const auto format = *CodecLayer::StandardFormat(kTagImaAdpcm, 1, 8000);
    const std::string b = ReadFile(Encode(dir, "ima.wav", Pcm16(8000, 1), format, pcm));
    const auto chunks = test::WalkRiff(b);
    ASSERT_EQ(chunks.size(), 3u);
    EXPECT_EQ(chunks[0].id, "fmt ");
    EXPECT_EQ(chunks[0].size, 20u);
    EXPECT_EQ(U16(b, chunks[0].offset + 18), 505) << "samples per block";
    EXPECT_EQ(chunks[1].id, "fact");
    EXPECT_EQ(chunks[1].size, 4u);
    // fact counts source frames (2000), not the 4·505 = 2020 samples the padded blocks could hold.
    EXPECT_EQ(U32(b, chunks[1].offset), 2000u) << "every source frame consumed, counted over all steps";
    EXPECT_EQ(chunks[2].id, "data");
    EXPECT_EQ(chunks[2].size, 4u * 256) << "2000 samples make four 505-sample blocks";
    // data is the last chunk and runs to the end of the file; 1024 is even, so no pad byte
    // follows.
    EXPECT_EQ(chunks[2].offset + chunks[2].size, b.size());
    EXPECT_EQ(U32(b, 4), b.size() - 8);
}

TEST(CodecWavWriter, OddDataGetsAPadByteCountedInTheRiffSize)
{
    TempDir dir;
    const auto pcm = test::Sine(8000, 1, 333);
    const std::string b =
        ReadFile(Encode(dir, "alaw.wav", Pcm16(8000, 1), *CodecLayer::StandardFormat(kTagALaw, 1, 8000), pcm));
    const auto chunks = test::WalkRiff(b);
    ASSERT_EQ(chunks.size(), 3u);
    // A-law takes one byte per sample, so 333 samples give an odd 333 bytes.
    EXPECT_EQ(chunks[2].size, 333u);
    // The pad byte lies outside the chunk's size but inside the file and the RIFF size.
    EXPECT_EQ(b.size(), chunks[2].offset + 334);
    EXPECT_EQ(U32(b, 4), b.size() - 8);
}

TEST(CodecWavWriter, EndingOnAStepBoundaryAddsOneSilentFrameAtClose)
{
    TempDir dir;
    // 8000 Hz steps are 800 frames; 1600 frames end exactly on the second step.
    const auto pcm = test::Sine(8000, 1, 1600);
    const std::string b =
        ReadFile(Encode(dir, "mulaw.wav", Pcm16(8000, 1), *CodecLayer::StandardFormat(kTagMuLaw, 1, 8000), pcm));
    const auto chunks = test::WalkRiff(b);
    ASSERT_EQ(chunks.size(), 3u);
    // fact and data both count the added frame, one byte per mu-law sample.
    EXPECT_EQ(U32(b, chunks[1].offset), 1601u);
    EXPECT_EQ(chunks[2].size, 1601u);
    EXPECT_EQ(std::uint8_t(b[chunks[2].offset + 1600]), 0xFF) << "mu-law silence";
}

TEST(CodecWavWriter, InputShorterThanOneStepIsConvertedAtClose)
{
    TempDir dir;
    const auto pcm = test::Sine(44100, 1, 300);
    const WaveFormatEx source = Pcm16(44100, 1);
    CodecWavWriter w(source, *CodecLayer::StandardFormat(kTagMsAdpcm, 1, 44100));
    const std::string path = dir.file("short.wav");
    w.Open(path);
    EXPECT_EQ(w.Write(pcm.data(), 600), 0u) << "nothing reaches the file before a whole step";
    w.Close();
    const std::string b = ReadFile(path);
    const auto chunks = test::WalkRiff(b);
    ASSERT_EQ(chunks.size(), 3u);
    // fact counts the 300 real samples, while data holds one whole 1024-byte block at 44100 Hz.
    EXPECT_EQ(U32(b, chunks[1].offset), 300u);
    EXPECT_EQ(chunks[2].size, 1024u) << "one padded block";
}

TEST(CodecWavWriter, AFrameCutOffAtTheEndIsCompletedWithSilence)
{
    TempDir dir;
    const auto pcm = test::Sine(8000, 2, 1000);
    const std::string path = dir.file("cut.wav");
    CodecWavWriter w(Pcm16(8000, 2), *CodecLayer::StandardFormat(kTagImaAdpcm, 2, 8000));
    w.Open(path);
    // 3997 bytes leave one byte of the last frame's left sample. fact still counts 1000 frames, so
    // that fragment becomes a whole frame.
    w.Write(pcm.data(), 1000 * 4 - 3); // the last frame's right sample and half the left are gone
    w.Close();
    const std::string b = ReadFile(path);
    const auto chunks = test::WalkRiff(b);
    ASSERT_EQ(chunks.size(), 3u);
    EXPECT_EQ(U32(b, chunks[1].offset), 1000u);
}

TEST(CodecWavWriter, WriteReportsTheCompressedBytesOfItsSteps)
{
    TempDir dir;
    CodecWavWriter w(Pcm16(8000, 1), *CodecLayer::StandardFormat(kTagALaw, 1, 8000));
    w.Open(dir.file("count.wav"));
    const auto pcm = test::Sine(8000, 1, 2000);
    // Two full steps are 1600 A-law bytes; the remaining 400 frames wait for Close.
    EXPECT_EQ(w.Write(pcm.data(), 2000 * 2), 1600u) << "two full steps of 800 frames";
    w.Close();
}

TEST(CodecWavWriter, ARateBelowFiveHertzStillStepsOneFrameAtATime)
{
    TempDir dir;
    const WaveFormatEx source = Pcm16(4, 1);
    FormatBlock pcm8{};
    // The 8-bit mono PCM target at 4 Hz is built by hand through WriteWaveFormat rather than
    // StandardFormat.
    config::WriteWaveFormat(WaveFormatEx{kTagPcm, 1, 4, 4, 1, 8, 0}, pcm8.data());
    const std::string path = dir.file("slow.wav");
    CodecWavWriter w(source, pcm8);
    w.Open(path);
    const std::int16_t frames[3] = {0, 0x7F00, -0x8000};
    // Six bytes are three 16-bit frames, and each becomes one byte of 8-bit output.
    EXPECT_EQ(w.Write(frames, 6), 3u) << "each frame is a whole step";
    w.Close();
    const std::string b = ReadFile(path);
    const auto chunks = test::WalkRiff(b);
    // There are only two chunks because plain PCM has no fact and 4 data bytes need no pad.
    ASSERT_EQ(chunks.size(), 2u);
    EXPECT_EQ(b.substr(chunks[1].offset, chunks[1].size), std::string("\x80\xFF\x00\x80", 4))
        << "three frames and the silent frame of the final step";
}

TEST(CodecWavWriter, ClosedWriterIgnoresWriteAndClose)
{
    TempDir dir;
    CodecWavWriter w(Pcm16(8000, 1), *CodecLayer::StandardFormat(kTagImaAdpcm, 1, 8000));
    const auto pcm = test::Sine(8000, 1, 100);
    // Write before Open reports 0, and Close before Open does nothing.
    EXPECT_EQ(w.Write(pcm.data(), 200), 0u);
    EXPECT_NO_THROW(w.Close());
    w.Open(dir.file("twice.wav"));
    w.Close();
    // A second Close after a finished one neither throws nor reopens.
    EXPECT_NO_THROW(w.Close());
    EXPECT_FALSE(w.IsOpen());
}

TEST(CodecWavWriter, FailuresRaiseTheirFixedMessages)
{
    TempDir dir;
    // This passes only when action throws CompressionError with exactly message and Code −1. No
    // exception at all adds a failure, and any other exception type escapes the lambda.
    const auto expectError = [](auto&& action, const std::string& message) {
        try {
            action();
            ADD_FAILURE() << "no error, expected: " << message;
        } catch (const CompressionError& e) {
            EXPECT_EQ(std::string(e.what()), message);
            EXPECT_EQ(e.Code, -1);
        }
    };
    const WaveFormatEx mono = Pcm16(8000, 1);

    CodecWavWriter stereoIma(mono, *CodecLayer::StandardFormat(kTagImaAdpcm, 2, 8000));
    expectError(
        [&] { stereoIma.Open(dir.file("stereo.wav")); },
        "Can not open conversion stream. Current codec support only one channel. Please select another codec at "
        "control panel");
    EXPECT_FALSE(stereoIma.IsOpen());
    // Open refuses before creating the file, so nothing is left on disk.
    EXPECT_FALSE(std::filesystem::exists(dir.file("stereo.wav")));

    CodecWavWriter noFolder(mono, *CodecLayer::StandardFormat(kTagImaAdpcm, 1, 8000));
    expectError([&] { noFolder.Open(dir.file("missing/x.wav")); }, "Can not open file");
    EXPECT_FALSE(noFolder.IsOpen());

    // A full disk: the data that does not fit is reported, never dropped in silence.
    CodecWavWriter full(mono, *CodecLayer::StandardFormat(kTagPcm, 1, 8000, 16));
    // /dev/full opens normally but every write to it fails for lack of space, so the failure comes
    // at Write.
    full.Open("/dev/full");
    const auto pcm = test::Sine(8000, 1, 80000);
    // 80000 frames are 160000 bytes, written unchanged to 16-bit PCM.
    expectError([&] { full.Write(pcm.data(), std::uint32_t(pcm.size() * 2)); }, "Failed to write data to file");
    // Close also throws on the full device, yet the writer still ends up closed.
    EXPECT_THROW(full.Close(), CompressionError);
    EXPECT_FALSE(full.IsOpen());

    // The codec needs whole blocks of 505 samples, a 4 Hz source gives steps of one frame.
    CodecWavWriter tooSmall(Pcm16(4, 1), [] {
        FormatBlock b = *CodecLayer::StandardFormat(kTagImaAdpcm, 1, 4);
        return b;
    }());
    tooSmall.Open(dir.file("small.wav"));
    const std::int16_t frame = 1;
    expectError([&] { tooSmall.Write(&frame, 2); }, "Destination buffer to small for conversion");
}

} // namespace
} // namespace orva::compress
