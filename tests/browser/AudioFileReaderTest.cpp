#include "BrowserTestFiles.h"
#include "browser/playback/AudioReadError.h"
#include "browser/playback/AudioFileReader.h"
#include "support/TempDir.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

using orva::browser::AudioFileReader;
using orva::browser::AudioReadError;

namespace {

std::vector<std::int16_t> readAll(AudioFileReader& r, std::uint32_t block = 17640)
{
    std::vector<std::int16_t> out;
    std::vector<std::uint8_t> buf(block);
    for (;;) {
        const std::uint32_t n = r.Read(buf.data(), block);
        if (n == 0)
            break;
        const auto* s = reinterpret_cast<const std::int16_t*>(buf.data());
        out.insert(out.end(), s, s + n / 2);
    }
    return out;
}

struct Kind {
    const char* name;
    const char* options;
    int rate;
    int channels;
    double minCorrelation;
};

// Every kind of file the recorder and the compression queue write.
const Kind kKinds[] = {
    {"pcm_mono_8k.wav", "-ac 1 -ar 8000 -c:a pcm_s16le", 8000, 1, 0.999},
    {"pcm_stereo_44k.wav", "-ac 2 -ar 44100 -c:a pcm_s16le", 44100, 2, 0.999},
    {"pcm_u8_22k.wav", "-ac 1 -ar 22050 -c:a pcm_u8", 22050, 1, 0.99},
    {"ima_mono_11k.wav", "-ac 1 -ar 11025 -c:a adpcm_ima_wav", 11025, 1, 0.98},
    {"ima_stereo_48k.wav", "-ac 2 -ar 48000 -c:a adpcm_ima_wav", 48000, 2, 0.98},
    {"ms_adpcm_16k.wav", "-ac 1 -ar 16000 -c:a adpcm_ms", 16000, 1, 0.98},
    {"alaw_8k.wav", "-ac 1 -ar 8000 -c:a pcm_alaw", 8000, 1, 0.99},
    {"mulaw_8k.wav", "-ac 1 -ar 8000 -c:a pcm_mulaw", 8000, 1, 0.99},
    {"gsm_8k.wav", "-ac 1 -ar 8000 -c:a libgsm_ms", 8000, 1, 0.8},
    {"cbr_stereo_44k.mp3", "-ac 2 -ar 44100 -c:a libmp3lame -b:a 128k", 44100, 2, 0.97},
    {"vbr_mono_22k.mp3", "-ac 1 -ar 22050 -c:a libmp3lame -q:a 4", 22050, 1, 0.95},
    {"abr_mono_32k.mp3", "-ac 1 -ar 32000 -c:a libmp3lame -abr 1 -b:a 64k", 32000, 1, 0.95},
    {"mono_16k.opus", "-ac 1 -ar 16000 -c:a libopus -b:a 24k", 48000, 1, 0.9},
    {"stereo_48k.opus", "-ac 2 -ar 48000 -c:a libopus -b:a 48k", 48000, 2, 0.9},
    {"mono_8k.flac", "-ac 1 -ar 8000 -c:a flac -compression_level 5", 8000, 1, 0.999},
    {"stereo_44k.flac", "-ac 2 -ar 44100 -c:a flac -compression_level 8", 44100, 2, 0.999},
};

class ReaderKinds : public ::testing::TestWithParam<Kind> {};

// A signal with content that a wrong rate, channel order or offset would not reproduce.
const char* kSource = "sine=frequency=523:sample_rate=48000:duration=3,volume=0.5";

} // namespace

TEST_P(ReaderKinds, DecodesTheWholeFileToTheSameSound)
{
    const Kind& k = GetParam();
    orva::test::TempDir dir;
    const std::string path = dir.file(k.name);
    orva::test::MakeAudio(path, std::string(kSource) + ",aeval=val(0)*(1+0.5*sin(2*PI*3*t))", k.options);
    AudioFileReader r(path);
    EXPECT_EQ(int(r.Format().samplesPerSec), k.rate);
    EXPECT_EQ(int(r.Format().channels), k.channels);
    EXPECT_EQ(r.Format().bitsPerSample, 16);
    // Codec files end on a whole block, which may run up to 0.2 s past the signal.
    EXPECT_NEAR(r.Duration() / 10'000.0, 3000.0, 200.0);
    const auto ours = readAll(r);
    const auto ref = orva::test::DecodeWithFfmpeg(path);
    ASSERT_GT(ours.size(), ref.size() * 9 / 10);
    // Compare a second from the middle: the same decoder, the same samples (or nearly).
    const std::size_t from = std::size_t(k.rate) * k.channels;
    std::vector<std::int16_t> part(ref.begin() + from, ref.begin() + from + k.rate * k.channels / 2);
    std::vector<std::int16_t> oursFrom(ours.begin() + from - 2000 * k.channels, ours.end());
    EXPECT_GT(orva::test::BestCorrelation(oursFrom, part, k.channels, 4000), k.minCorrelation);
    EXPECT_EQ(r.SampleEnd(), r.Position());
}

// Noise tells its own position: a block of it correlates with one place of the file only. After
// a seek the reader must hand out exactly the audio that a reading from the start has at the
// target (no silence while a codec's state builds up, nothing from earlier or later) and say so.
TEST_P(ReaderKinds, ASeekLandsWithinAMillisecondOfItsTarget)
{
    const Kind& k = GetParam();
    orva::test::TempDir dir;
    const std::string path = dir.file(k.name);
    orva::test::MakeAudio(path, "anoisesrc=d=4:c=pink:r=48000:a=0.4:seed=7", k.options);
    const auto ref = orva::test::DecodeWithFfmpeg(path);
    const int ch = k.channels;
    const int msFrames = k.rate / 1000;
    for (const std::int64_t target : {20'000'000LL, 12'345'000LL, 3'000'000LL}) {
        SCOPED_TRACE(target);
        AudioFileReader r(path);
        r.Seek(target);
        std::vector<std::uint8_t> buf(std::size_t(k.rate / 5) * ch * 2); // 200 ms
        ASSERT_EQ(r.Read(buf.data(), std::uint32_t(buf.size())), buf.size());
        EXPECT_NEAR(double(r.SampleStart()), double(target), 10'000.0);
        const auto* got = reinterpret_cast<const std::int16_t*>(buf.data());
        const std::vector<std::int16_t> block(got, got + buf.size() / 2);
        // Where the block sits in the file, searched 50 ms either side of the target.
        const std::int64_t at = target * k.rate / 10'000'000;
        const std::size_t from = std::size_t(at - 50 * msFrames) * ch;
        const std::vector<std::int16_t> around(ref.begin() + from, ref.end());
        int shift = -1;
        EXPECT_GT(orva::test::BestCorrelation(around, block, ch, 100 * msFrames, &shift), k.minCorrelation);
        EXPECT_NEAR(shift, 50 * msFrames, msFrames) << "frames off: " << shift - 50 * msFrames;
        // Its first 10 ms too: no silence or other audio before the file's own.
        const std::vector<std::int16_t> head(block.begin(), block.begin() + 10 * msFrames * ch);
        const std::vector<std::int16_t> there(ref.begin() + at * ch, ref.begin() + (at + 10 * msFrames) * ch);
        EXPECT_GT(orva::test::BestCorrelation(there, head, ch, 0), k.minCorrelation) << "the first 10 ms";
    }
}

INSTANTIATE_TEST_SUITE_P(EveryRecordingKind, ReaderKinds, ::testing::ValuesIn(kKinds), [](const auto& info) {
    std::string n = info.param.name;
    for (char& c : n)
        if (!isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return n;
});

class ReaderEdges : public ::testing::Test {
protected:
    void SetUp() override
    {
        path = dir.file("ten.wav");
        orva::test::MakeAudio(path, "sine=frequency=440:sample_rate=44100:duration=10", "-ac 2 -c:a pcm_s16le");
    }
    orva::test::TempDir dir;
    std::string path;
};

TEST_F(ReaderEdges, ReadAfterTheEndStaysAtZeroUntilASeekToTheStart)
{
    AudioFileReader r(path);
    const auto all = readAll(r);
    std::vector<std::uint8_t> buf(4096);
    EXPECT_EQ(r.Read(buf.data(), 4096), 0u);
    EXPECT_EQ(r.Read(buf.data(), 4096), 0u);
    r.Seek(0);
    EXPECT_EQ(r.Read(buf.data(), 4096), 4096u);
    EXPECT_EQ(0, std::memcmp(buf.data(), all.data(), 4096));
    EXPECT_EQ(r.SampleStart(), 0);
}

TEST_F(ReaderEdges, SeekClampsToTheDurationAndIgnoresTheCurrentPosition)
{
    AudioFileReader r(path);
    r.Seek(r.Duration() + 50'000'000);
    EXPECT_EQ(r.Position(), r.Duration());
    std::vector<std::uint8_t> buf(4096);
    EXPECT_EQ(r.Read(buf.data(), 4096), 0u);
    r.Seek(r.Position());
    EXPECT_EQ(r.Position(), r.Duration());
}

TEST_F(ReaderEdges, SeekToTheMiddleReadsFromTheMiddle)
{
    AudioFileReader all(path);
    const auto everything = readAll(all);
    AudioFileReader r(path);
    r.Seek(50'000'000); // 5 s
    std::vector<std::uint8_t> buf(8820);
    ASSERT_EQ(r.Read(buf.data(), 8820), 8820u);
    EXPECT_EQ(r.SampleStart(), 50'000'000);
    EXPECT_EQ(0, std::memcmp(buf.data(), everything.data() + 5 * 44100 * 2, 8820));
}

TEST_F(ReaderEdges, AWindowCutsTheLastBlockToWholeFramesAtItsEnd)
{
    AudioFileReader r(path);
    r.SetWindowLength(20'000'000);
    std::uint64_t bytes = 0;
    std::vector<std::uint8_t> buf(30000); // not a divisor of 2 s of audio
    for (std::uint32_t n; (n = r.Read(buf.data(), 30000)) > 0;) {
        EXPECT_EQ(n % 4, 0u);
        bytes += n;
    }
    EXPECT_EQ(bytes, 2u * 44100 * 4);
    EXPECT_EQ(r.Position(), 20'000'000);
    r.SetWindowLength(5000);
    EXPECT_EQ(r.WindowLength(), 100'000);
}

// After a seek into a window the reader decodes from a little before the target; the window's
// end still counts from the target, so one large read stops exactly at the end.
TEST_F(ReaderEdges, AWindowAfterASeekEndsWhereItSays)
{
    AudioFileReader r(path);
    r.SetWindowStart(10'000'000);
    r.SetWindowLength(5'000'000);
    r.Seek(r.WindowStart());
    std::vector<std::uint8_t> buf(4 * 44100 * 4);
    EXPECT_EQ(r.Read(buf.data(), static_cast<std::uint32_t>(buf.size())), 44100u / 2 * 4);
    EXPECT_EQ(r.Position(), 15'000'000);
    EXPECT_EQ(r.Read(buf.data(), static_cast<std::uint32_t>(buf.size())), 0u);
}

TEST_F(ReaderEdges, SizeZeroIsAnInvalidBufferSize)
{
    AudioFileReader r(path);
    std::uint8_t b[4];
    try {
        r.Read(b, 0);
        FAIL();
    } catch (const AudioReadError& e) {
        EXPECT_STREQ(e.what(), "Invalid buffer size.");
        EXPECT_EQ(e.ErrorCode, 0x08000001);
    }
}

TEST(ReaderFailures, BadFilesGiveAClearErrorNeverACrash)
{
    orva::test::TempDir dir;
    orva::test::WriteFile(dir.file("empty.wav"), "");
    orva::test::WriteFile(dir.file("text.mp3"), std::string(5000, 'x') + "this is not audio");
    orva::test::MakeAudio(dir.file("whole.wav"), "sine=frequency=440:sample_rate=8000:duration=2", "-c:a pcm_s16le");
    const std::string whole = orva::test::ReadFile(dir.file("whole.wav"));
    orva::test::WriteFile(dir.file("truncated.wav"), whole.substr(0, whole.size() / 2));
    orva::test::WriteFile(dir.file("header_only.wav"), whole.substr(0, 44));
    orva::test::MakeAudio(dir.file("silent_video.mkv"), "color=c=black:s=16x16:d=1", "-c:v ffv1");

    enum Expect { Opens, Fails, Either };
    struct Case {
        const char* file;
        Expect expect;
        const char* message;
    } cases[] = {
        {"missing.wav", Fails, "No such file or directory"},
        {"empty.wav", Fails, "Invalid data found when processing input"},
        {"text.mp3", Either, ""},
        {"silent_video.mkv", Fails, "No stream can be found with the specified attributes."},
        {"truncated.wav", Opens, ""},
        {"header_only.wav", Either, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        try {
            AudioFileReader r(dir.file(c.file));
            std::vector<std::uint8_t> buf(4096);
            std::uint64_t total = 0;
            for (std::uint32_t n; (n = r.Read(buf.data(), 4096)) > 0 && total < 100'000'000;)
                total += n;
            if (std::string(c.file) == "truncated.wav") {
                EXPECT_NEAR(double(total), 8000.0 * 2, 200.0);
            }
            EXPECT_NE(c.expect, Fails);
        } catch (const AudioReadError& e) {
            EXPECT_NE(c.expect, Opens) << e.what();
            EXPECT_STRNE(e.what(), "Unrecognized error value.");
            if (*c.message) {
                EXPECT_STREQ(e.what(), c.message);
            }
        }
    }
}

namespace {

// A 16-bit mono 8 kHz WAV built chunk by chunk, so that each case can lie about one size.
std::string chunk(const char* id, std::uint32_t declaredSize, const std::string& body)
{
    std::string out(id, 4);
    for (int i = 0; i < 4; ++i)
        out += char((declaredSize >> (8 * i)) & 0xff);
    return out + body + (body.size() % 2 ? std::string(1, '\0') : std::string());
}

std::string riffWave(const std::string& chunks)
{
    return chunk("RIFF", std::uint32_t(4 + chunks.size()), "WAVE" + chunks);
}

} // namespace

// A chunk that claims more than the file holds must not reach FFmpeg, which reserves what a LIST
// chunk claims before reading it (a 200-byte file once took 2 GB). Samples that claim nothing or
// too much are a recording left open by a crash, and still play.
TEST(ReaderFailures, AChunkLargerThanItsFileIsRefusedButACrashLeftFileStillPlays)
{
    const std::string fmt =
        chunk("fmt ", 16, std::string("\x01\x00\x01\x00\x40\x1f\x00\x00\x80\x3e\x00\x00\x02\x00\x10\x00", 16));
    const std::string samples(8000 * 2, '\x11');
    const std::string info = "INFO" + chunk("ISFT", 4, "orva");
    const auto data = [&](std::uint32_t declared) { return chunk("data", declared, samples); };
    struct Case {
        const char* name;
        std::string bytes;
        bool opens;
    } cases[] = {
        {"list before the samples", riffWave(fmt + chunk("LIST", std::uint32_t(info.size()), info) + data(16000)),
         true},
        {"list after the samples", riffWave(fmt + data(16000) + chunk("LIST", std::uint32_t(info.size()), info)), true},
        {"samples claiming nothing", riffWave(fmt + data(0)), true},
        {"samples claiming too much", riffWave(fmt + data(0x7fffffff)), true},
        {"list claiming 2 GB after the samples", riffWave(fmt + data(16000) + chunk("LIST", 0x7ffffff0, info)), false},
        {"list claiming 2 GB before the samples", riffWave(fmt + chunk("LIST", 0x7ffffff0, info) + data(16000)), false},
        {"broadcast extension claiming 1 GB",
         riffWave(fmt + chunk("bext", 0x40000000, std::string(602, ' ')) + data(16000)), false},
    };
    orva::test::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        orva::test::WriteFile(dir.file("case.wav"), c.bytes);
        try {
            AudioFileReader r(dir.file("case.wav"));
            EXPECT_TRUE(c.opens);
            EXPECT_EQ(readAll(r).size(), samples.size() / 2);
        } catch (const AudioReadError& e) {
            EXPECT_FALSE(c.opens) << e.what();
            EXPECT_STREQ(e.what(), "Invalid data found when processing input");
        }
    }
}

// Inputs the fuzzer kept: damaged recordings that once crashed the reader or that seed the
// search. Each must read to its end or fail with a clear error; the sanitizer build shows an
// over-read that a plain build would survive. One of them is an MPEG layer 1 stream whose
// decoder announces float samples and then hands out 16-bit ones.
TEST(ReaderFailures, EveryKeptFuzzInputReadsOrFailsCleanly)
{
    namespace fs = std::filesystem;
    int files = 0;
    for (const char* target : {"audio_mp3", "audio_wav"}) {
        for (const auto& entry : fs::directory_iterator(fs::path(orva::test::SourceDir()) / "fuzz/corpus" / target)) {
            SCOPED_TRACE(entry.path().string());
            ++files;
            try {
                AudioFileReader r(entry.path().string());
                readAll(r, 4096);
                r.Seek(r.Duration() / 2);
                readAll(r, 4096);
            } catch (const AudioReadError& e) {
                EXPECT_STRNE(e.what(), "Unrecognized error value.");
            }
        }
    }
    EXPECT_GT(files, 0);
}

TEST(ReaderFailures, FramesThatChangeFormatMidStreamAreConvertedToTheFirstFormat)
{
    const std::string file = orva::test::SourceDir() + "/fuzz/corpus/audio_mp3/mp1-format-changes-after-open.mp3";
    AudioFileReader r(file);
    EXPECT_EQ(r.Format().channels, 2);
    EXPECT_EQ(r.Format().samplesPerSec, 44100u);
    const std::vector<std::int16_t> audio = readAll(r, 4096);
    EXPECT_EQ(audio.size() % 2, 0u);
    EXPECT_FALSE(audio.empty());
}
