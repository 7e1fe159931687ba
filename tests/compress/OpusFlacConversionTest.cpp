#include "compress/RecordingConverter.h"

#include "AudioFileTools.h"
#include "QueueTestKit.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace orva::compress {
namespace {

using engine::SidecarRecord;
using test::FileExists;
using test::MakeRecording;
using test::RecordingSpec;

std::string With(const std::string& path, const char* extension)
{
    return std::filesystem::path(path).replace_extension(extension).string();
}

std::string Value(const std::map<std::string, std::string>& probe, const std::string& key)
{
    const auto found = probe.find(key);
    return found == probe.end() ? std::string() : found->second;
}

// The sidecar blocks a new recording gets for each format (Opus: kbit/s and complexity, FLAC:
// the level).
constexpr SidecarRecord::Mp3Block kOpus24{0, 0, 24, 0, 10, false};
constexpr SidecarRecord::Mp3Block kFlac5{0, 0, 0, 0, 5, false};

class OpusFlacConversion : public testing::Test {
protected:
    test::Recording Make(const std::string& name, int kind, int rate, int channels, double seconds)
    {
        RecordingSpec spec;
        spec.name = name;
        spec.rate = rate;
        spec.channels = channels;
        spec.seconds = seconds;
        spec.outputKind = kind;
        spec.mp3 = kind == SidecarRecord::kOpus ? kOpus24 : kFlac5;
        spec.format = config::DefaultFormat(rate);
        pcm = test::Sine(rate, channels, int(rate * seconds), 523.0);
        spec.pcm = pcm;
        return MakeRecording(folders, spec);
    }

    test::QueueFolders folders;
    RecordingConverter converter;
    std::vector<std::int16_t> pcm;
};

// Every rate the program records at, mono and stereo: the file replaces the PCM file, keeps
// its channels and length, carries the recording's tags; FLAC gives back every sample, Opus
// plays at its own 48 kHz with the tone where it was.
TEST_F(OpusFlacConversion, EveryRateAndChannelCountEndsCompressedWithTheRecordingsLengthAndTags)
{
    const double seconds = 1.3;
    for (const int kind : {SidecarRecord::kOpus, SidecarRecord::kFlac}) {
        for (const int rate : config::kSampleRates) {
            for (const int channels : {1, 2}) {
                const std::string name = std::string(kind == SidecarRecord::kOpus ? "opus-" : "flac-") +
                                         std::to_string(rate) + "-" + std::to_string(channels);
                SCOPED_TRACE(name);
                const auto rec = Make(name, kind, rate, channels, seconds);

                ASSERT_TRUE(converter.Convert(rec.sidecar)) << converter.LastCause();

                const SidecarRecord after = engine::ReadSidecar(rec.sidecar);
                const std::string output = With(rec.audio, kind == SidecarRecord::kOpus ? ".opus" : ".flac");
                EXPECT_EQ(after.status, SidecarRecord::kCompressed);
                EXPECT_EQ(after.audioPath, output);
                EXPECT_EQ(after.sampleRate, rate) << "the record keeps the recording's own rate";
                EXPECT_FALSE(FileExists(rec.audio)) << "the compressed file replaces the PCM file";
                const auto probe = test::Probe(output);
                EXPECT_EQ(Value(probe, "codec_name"), kind == SidecarRecord::kOpus ? "opus" : "flac");
                EXPECT_EQ(Value(probe, "channels"), std::to_string(channels));
                EXPECT_EQ(Value(probe, "sample_rate"), std::to_string(kind == SidecarRecord::kOpus ? 48000 : rate));
                EXPECT_NEAR(std::stod("0" + Value(probe, "duration")), seconds, 0.02);
                EXPECT_EQ(Value(probe, "TAG:title"), "Desk");
                EXPECT_EQ(Value(probe, "TAG:date"), "2023-03-15T06:00:00");
                EXPECT_EQ(Value(probe, "TAG:encoded_by").rfind("ORVA ", 0), 0u) << Value(probe, "TAG:encoded_by");
                if (kind == SidecarRecord::kFlac) {
                    EXPECT_TRUE(test::DecodeInterleaved(output) == pcm) << "FLAC gives back every sample";
                } else {
                    const auto mono = test::DecodeMono(output);
                    EXPECT_GT(test::ToneShare(mono, 48000, 523.0), 0.9);
                }
            }
        }
    }
}

// A frame cut by a crash at the end of the file is completed with silence, never dropped or
// left as a half sample; the settings in the record are outside data and are brought into
// the encoder's range.
TEST_F(OpusFlacConversion, AFrameCutAtTheEndAndSettingsOutOfRangeStillGiveAPlayableFile)
{
    for (const int kind : {SidecarRecord::kOpus, SidecarRecord::kFlac}) {
        SCOPED_TRACE(kind);
        RecordingSpec spec;
        spec.name = "cut-" + std::to_string(kind);
        spec.channels = 2;
        spec.outputKind = kind;
        spec.mp3 = {0, 0, 9999, 0, 99, false};
        spec.pcm = test::Sine(spec.rate, 2, spec.rate);
        spec.pcm.push_back(1234); // the left side of a last frame
        const auto rec = MakeRecording(folders, spec);

        ASSERT_TRUE(converter.Convert(rec.sidecar)) << converter.LastCause();

        const std::string output = engine::ReadSidecar(rec.sidecar).audioPath;
        const auto decoded = test::DecodeInterleaved(output);
        if (kind == SidecarRecord::kFlac) {
            std::vector<std::int16_t> expected = spec.pcm;
            expected.push_back(0);
            EXPECT_TRUE(decoded == expected);
        } else {
            EXPECT_NEAR(double(decoded.size()) / 2, 48000.0 * 22051 / 22050, 2) << "one more frame, at 48 kHz";
        }
    }
}

} // namespace
} // namespace orva::compress
