// The real program compressing what it records to Ogg Opus and FLAC, against a private
// PulseAudio server: the files read by ffprobe against their sidecars, a FLAC file decoded
// against the PCM recording it replaced, and a kill in the middle of an Opus compression.
#include "RunSidecars.h"
#include "engine/Sidecar.h"
#include "support/OrvaRun.h"
#include "support/PulseServer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

using namespace std::chrono_literals;
using namespace orva;
using engine::SidecarRecord;
using test::OrvaRun;
using test::Shell;
namespace fs = std::filesystem;

namespace {

std::string Probe(const std::string& file, const std::string& entry)
{
    std::string v = Shell("ffprobe -v error -show_entries " + entry + " -of default=nw=1:nk=1 '" + file + "'");
    while (!v.empty() && (v.back() == '\n' || v.back() == '\r'))
        v.pop_back();
    return v;
}

// The audio of a file as 16-bit interleaved PCM, decoded by ffmpeg (through a file: the
// shell helper reads text).
std::string DecodedPcm(const std::string& file)
{
    const std::string raw = file + ".raw";
    Shell("ffmpeg -y -v error -i '" + file + "' -f s16le '" + raw + "'");
    std::string pcm = test::ReadFile(raw);
    fs::remove(raw);
    return pcm;
}

// Two tone bursts on both sides with pauses longer than the detect time, then silence.
std::string MakeBursts(const std::string& dir)
{
    const std::string out = dir + "/bursts.wav";
    Shell("sox -n -r 44100 -c 2 -b 16 '" + out + "' synth 2 sine 500 vol 0.5 pad 0 2.5 repeat 1 pad 0 1");
    return out;
}

// One voice-activated channel that records each burst into a file of its own.
void VoiceChannel(config::SettingsRecord& s, int codec, int channelMode)
{
    s.Number = 1;
    s.Autostart = true;
    s.Codec = codec;
    s.Channels[0].Ch = channelMode;
    s.Channels[0].Mode = 0;
    s.Channels[0].VOXLevel = 5;
    s.Channels[0].VOXTime = 1;
    s.Channels[0].DelIfSmaller = 0;
}

struct Case {
    const char* name;
    int codec;
    int channelMode; // 2 both sides as mono, 3 stereo
    const char* codecName;
    int channels;
    int rate; // what the file says: Opus always decodes at 48 kHz
};

void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

class OpusFlacRun : public ::testing::TestWithParam<Case> {};

} // namespace

TEST_P(OpusFlacRun, RecordingsCompressToTheFormatWithTheirChannelsAndLength)
{
    const Case& c = GetParam();
    test::PulseServer server(1);
    OrvaRun orva(server.Address());
    VoiceChannel(orva.Settings(), c.codec, c.channelMode);
    orva.Settings().OpusBitrate = 32;
    orva.Settings().FlacLevel = 8;
    orva.WriteSettings();

    const std::string bursts = MakeBursts(orva.Folder());
    ASSERT_TRUE(orva.Start()) << orva.Stdout() << orva.Stderr();
    server.Play(0, bursts, false);
    EXPECT_TRUE(orva.WaitFor(" compressed.", 2, 30s)) << orva.Stdout();
    EXPECT_EQ(orva.Stop(), 0);
    EXPECT_EQ(OrvaRun::Count(orva.Stdout(), "Unable to compress"), 0) << orva.Stdout();

    const auto records = test::SidecarsIn(orva.DataFolder());
    ASSERT_EQ(records.size(), 2u) << orva.Stdout();
    for (const auto& r : records) {
        SCOPED_TRACE(r.audioPath);
        EXPECT_EQ(r.status, SidecarRecord::kCompressed);
        EXPECT_EQ(r.outputKind, c.codec);
        EXPECT_EQ(r.sampleRate, 44100) << "the record keeps the recording's own rate";
        EXPECT_EQ(fs::path(r.audioPath).extension(), c.codec == SidecarRecord::kOpus ? ".opus" : ".flac");
        EXPECT_FALSE(fs::exists(fs::path(r.audioPath).replace_extension(".wav")));
        EXPECT_EQ(Probe(r.audioPath, "stream=codec_name"), c.codecName);
        EXPECT_EQ(Probe(r.audioPath, "stream=channels"), std::to_string(c.channels));
        EXPECT_EQ(Probe(r.audioPath, "stream=sample_rate"), std::to_string(c.rate));
        const double recorded = (r.endTime - r.startTime) * 86400.0;
        const double probed = std::atof(Probe(r.audioPath, "format=duration").c_str());
        EXPECT_NEAR(probed, recorded, 0.1);
        EXPECT_GT(probed, 1.5);
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, OpusFlacRun,
                         ::testing::Values(Case{"OpusMono", 2, 2, "opus", 1, 48000},
                                           Case{"OpusStereo", 2, 3, "opus", 2, 48000},
                                           Case{"FlacMono", 3, 2, "flac", 1, 44100},
                                           Case{"FlacStereo", 3, 3, "flac", 2, 44100}),
                         [](const auto& info) { return std::string(info.param.name); });

// The program's own PCM recordings, handed to the queue again as FLAC: the FLAC file decodes to
// exactly the PCM it replaced.
TEST(OpusFlacRestart, FlacDecodesToTheRecordingsPcmSampleForSample)
{
    test::PulseServer server(1);
    OrvaRun orva(server.Address());
    VoiceChannel(orva.Settings(), 0, 3); // codec WAV in plain PCM: the recording as it was made
    orva.WriteSettings();
    ASSERT_TRUE(orva.Start()) << orva.Stderr();
    server.Play(0, MakeBursts(orva.Folder()), false);
    EXPECT_TRUE(orva.WaitFor(" compressed.", 2, 30s)) << orva.Stdout();
    EXPECT_EQ(orva.Stop(), 0);

    auto records = test::SidecarsIn(orva.DataFolder());
    ASSERT_EQ(records.size(), 2u) << orva.Stdout();
    std::vector<std::string> pcm;
    for (SidecarRecord r : records) {
        ASSERT_EQ(Probe(r.audioPath, "stream=codec_name"), "pcm_s16le");
        pcm.push_back(DecodedPcm(r.audioPath));
        ASSERT_GT(pcm.back().size(), 44100u * 4);
        r.status = SidecarRecord::kClosed;
        r.outputKind = SidecarRecord::kFlac;
        r.mp3 = {0, 0, 0, 0, 5, false};
        engine::WriteSidecar(engine::SidecarPathFor(r.audioPath, orva.DataFolder()), r);
    }

    orva.Settings().Autostart = false;
    orva.WriteSettings();
    ASSERT_TRUE(orva.Start());
    EXPECT_TRUE(orva.WaitFor(" compressed.", 2, 30s)) << orva.Stdout();
    EXPECT_EQ(orva.Stop(), 0);
    records = test::SidecarsIn(orva.DataFolder());
    ASSERT_EQ(records.size(), 2u);
    for (std::size_t i = 0; i < records.size(); ++i) {
        SCOPED_TRACE(records[i].audioPath);
        EXPECT_EQ(records[i].status, SidecarRecord::kCompressed);
        EXPECT_EQ(Probe(records[i].audioPath, "stream=codec_name"), "flac");
        EXPECT_TRUE(DecodedPcm(records[i].audioPath) == pcm[i]) << "FLAC gives back every sample";
    }
}

// A kill while a long recording is compressed to Opus: the half-written file is never
// presented as finished, and the next start compresses the recording again, whole.
TEST(OpusFlacRestart, AKillDuringAnOpusCompressionLeavesNoUnreadableReadyFile)
{
    test::PulseServer server(1);
    OrvaRun orva(server.Address());
    orva.Settings().Autostart = false;
    orva.Settings().Codec = SidecarRecord::kOpus;
    orva.WriteSettings();
    // A closed recording of five minutes, as a run that ended before compressing it leaves it.
    const std::string folder = orva.Folder() + "/recordings";
    fs::create_directories(folder);
    fs::create_directories(orva.DataFolder());
    const std::string audio = folder + "/long-take.wav";
    Shell("sox -n -r 48000 -c 2 -b 16 '" + audio + "' synth 300 pinknoise vol 0.3");
    SidecarRecord r;
    r.startTime = 45000.25;
    r.endTime = r.startTime + 300.0 / 86400;
    r.status = SidecarRecord::kClosed;
    r.outputKind = SidecarRecord::kOpus;
    r.channelName = "Long";
    r.audioPath = audio;
    r.sampleRate = 48000;
    r.format = config::DefaultFormat(48000);
    r.mp3 = {0, 0, 24, 0, 10, false};
    const std::string sidecar = engine::SidecarPathFor(audio, orva.DataFolder());
    engine::CreateSidecar(sidecar, r);
    const std::string opus = folder + "/long-take.opus";

    ASSERT_TRUE(orva.Start()) << orva.Stderr();
    for (int i = 0; i < 600 && !(fs::exists(opus) && fs::file_size(opus) > 50'000); ++i)
        std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(fs::exists(opus)) << orva.Stdout();
    orva.Kill();
    ASSERT_FALSE(orva.Stdout().find(" compressed.") != std::string::npos) << "the kill came too late";
    const auto killed = test::SidecarsIn(orva.DataFolder());
    ASSERT_EQ(killed.size(), 1u);
    EXPECT_EQ(killed[0].status, SidecarRecord::kClosed) << "never \"Ready\" while half-written";
    EXPECT_EQ(killed[0].audioPath, audio);

    ASSERT_TRUE(orva.Start());
    EXPECT_TRUE(orva.WaitFor(" compressed.", 1, 120s)) << orva.Stdout();
    EXPECT_EQ(orva.Stop(), 0);
    const auto done = test::SidecarsIn(orva.DataFolder());
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].status, SidecarRecord::kCompressed);
    EXPECT_EQ(done[0].audioPath, opus);
    EXPECT_FALSE(fs::exists(audio));
    EXPECT_EQ(Probe(opus, "stream=codec_name"), "opus");
    EXPECT_NEAR(std::atof(Probe(opus, "format=duration").c_str()), 300.0, 0.1);
    EXPECT_EQ(Shell("ffmpeg -v error -i '" + opus + "' -f null - 2>&1"), "") << "the whole file decodes";
}
