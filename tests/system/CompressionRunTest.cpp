// The real program compressing what it records, against a private PulseAudio server: codec
// WAV and MP3 outputs read by ffprobe, a stereo recording mixed down for a mono codec, a queue
// left at shutdown finished at the next start, and recordings a killed process left behind
// repaired and compressed at the next start.
#include "RunSidecars.h"
#include "compress/CodecLayer.h"
#include "engine/Sidecar.h"
#include "support/OrvaRun.h"
#include "support/PulseServer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <random>

using namespace std::chrono_literals;
using namespace orva;
using test::OrvaRun;
using test::Shell;
namespace fs = std::filesystem;

namespace {

constexpr std::uint16_t kTagAlaw = 6;
constexpr std::uint16_t kTagImaAdpcm = 0x11;

std::string Probe(const std::string& file, const std::string& entry)
{
    std::string v = Shell("ffprobe -v error -show_entries " + entry + " -of default=nw=1:nk=1 '" + file + "'");
    while (!v.empty() && (v.back() == '\n' || v.back() == '\r'))
        v.pop_back();
    return v;
}

// Two tone bursts on both sides with pauses longer than the detect time, then silence.
std::string MakeBursts(const std::string& dir)
{
    const std::string out = dir + "/bursts.wav";
    Shell("sox -n -r 44100 -c 2 -b 16 '" + out + "' synth 2 sine 500 vol 0.5 pad 0 2.5 repeat 1 pad 0 1");
    return out;
}

// Every file below a folder whose name ends in the given extension.
std::vector<std::string> FilesEndingIn(const std::string& folder, const std::string& extension)
{
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& f : fs::recursive_directory_iterator(folder, ec))
        if (f.path().extension() == extension)
            out.push_back(f.path().string());
    return out;
}

// What standard output holds after the line that ends the run.
std::string AfterClosed(const std::string& out)
{
    const std::string last = "ORVA Closed.";
    const std::size_t at = out.rfind(last);
    return at == std::string::npos ? "(no \"ORVA Closed.\")" : out.substr(at + last.size());
}

struct FormatCase {
    const char* name;
    int codec;         // 0 codec WAV, 1 MP3
    std::uint16_t tag; // codec WAV format tag
    int mp3Mode;       // MP3 Mode
    int channelMode;   // the channel's Ch
    const char* codecName;
    int outputChannels;
};

void PrintTo(const FormatCase& c, std::ostream* os)
{
    *os << c.name;
}

class CompressionRun : public ::testing::TestWithParam<FormatCase> {};

} // namespace

// A voice-activated channel records each burst into a file of its own; the queue compresses
// each one while the program runs.
TEST_P(CompressionRun, RecordingsCompressInTheBackgroundAndEndAtStatusThree)
{
    const FormatCase& c = GetParam();
    test::PulseServer server(1);
    OrvaRun orva(server.Address());
    auto& s = orva.Settings();
    s.Number = 1;
    s.Autostart = true;
    s.Codec = c.codec;
    s.Mode = c.mp3Mode;
    s.VBRMax = 0;     // 320 kbit/s
    s.Bitrate = 9;    // 64 kbit/s
    s.AvgBitrate = 7; // 96 kbit/s
    if (c.codec == 0) {
        const auto block = compress::CodecLayer::StandardFormat(c.tag, c.outputChannels, 44100);
        ASSERT_TRUE(block) << c.name;
        s.Format = *block;
    }
    s.Channels[0].Ch = c.channelMode;
    s.Channels[0].Mode = 0;
    s.Channels[0].VOXLevel = 5;
    s.Channels[0].VOXTime = 1;
    // Keep every recording: a burst the first pass catches late must not fall under the
    // minimum length here (that rule has tests of its own).
    s.Channels[0].DelIfSmaller = 0;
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
        EXPECT_EQ(r.status, engine::SidecarRecord::kCompressed);
        ASSERT_TRUE(fs::exists(r.audioPath));
        EXPECT_EQ(fs::path(r.audioPath).extension(), c.codec ? ".mp3" : ".wav");
        if (c.codec) {
            EXPECT_FALSE(fs::exists(fs::path(r.audioPath).replace_extension(".wav")));
        }
        EXPECT_EQ(Probe(r.audioPath, "stream=codec_name"), c.codecName);
        EXPECT_EQ(Probe(r.audioPath, "stream=channels"), std::to_string(c.outputChannels));
        const double recorded = (r.endTime - r.startTime) * 86400.0;
        const double probed = std::atof(Probe(r.audioPath, "format=duration").c_str());
        EXPECT_NEAR(probed, recorded, 0.3) << orva.Stdout();
        EXPECT_GT(probed, 1.5);
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, CompressionRun,
                         ::testing::Values(FormatCase{"ImaAdpcm", 0, kTagImaAdpcm, 0, 2, "adpcm_ima_wav", 1},
                                           FormatCase{"Alaw", 0, kTagAlaw, 0, 2, "pcm_alaw", 1},
                                           FormatCase{"StereoMixedDownForMonoAlaw", 0, kTagAlaw, 0, 3, "pcm_alaw", 1},
                                           FormatCase{"Mp3Cbr", 1, 0, 0, 2, "mp3", 1},
                                           FormatCase{"Mp3Vbr", 1, 0, 1, 2, "mp3", 1},
                                           FormatCase{"Mp3Abr", 1, 0, 2, 3, "mp3", 2}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CompressionRestart, AQueueLeftAtShutdownIsCompressedAtTheNextStart)
{
    test::PulseServer server(1);
    OrvaRun orva(server.Address());
    auto& s = orva.Settings();
    s.Autostart = true;
    s.Codec = 1;
    orva.WriteSettings();
    ASSERT_TRUE(orva.Start()) << orva.Stderr();
    std::this_thread::sleep_for(2s);
    // The manual channel's file is closed and queued as the program ends.
    ASSERT_EQ(orva.Stop(), 0);
    const std::string queueFile = test::ReadFile(orva.Base() + "audiotask.orvd");
    ASSERT_NE(queueFile.find(".orva\r\n"), std::string::npos) << queueFile;
    auto records = test::SidecarsIn(orva.DataFolder());
    ASSERT_EQ(records.size(), 1u);
    EXPECT_NE(records[0].status, engine::SidecarRecord::kCompressed);

    s.Autostart = false;
    orva.WriteSettings();
    ASSERT_TRUE(orva.Start());
    EXPECT_TRUE(orva.WaitFor("  1 files queued for compression", 1, 10s)) << orva.Stdout();
    EXPECT_TRUE(orva.WaitFor(" compressed.", 1, 20s)) << orva.Stdout();
    EXPECT_EQ(orva.Stop(), 0);
    records = test::SidecarsIn(orva.DataFolder());
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].status, engine::SidecarRecord::kCompressed);
    EXPECT_EQ(Probe(records[0].audioPath, "stream=codec_name"), "mp3");
    EXPECT_EQ(test::ReadFile(orva.Base() + "audiotask.orvd"), "");
}

TEST(CompressionRestart, RecordingsOfAKilledProcessAreRepairedAndCompressedAtTheNextStart)
{
    test::PulseServer server(1);
    server.Play(0, MakeBursts(server.Folder()), true);
    OrvaRun orva(server.Address());
    auto& s = orva.Settings();
    s.Autostart = true;
    s.Number = 2;
    s.Codec = 0;
    s.Format = *compress::CodecLayer::StandardFormat(kTagImaAdpcm, 1, 44100);
    s.Channels[1].Ch = 1;
    orva.WriteSettings();
    ASSERT_TRUE(orva.Start());
    std::this_thread::sleep_for(3s);
    orva.Kill();
    auto records = test::SidecarsIn(orva.DataFolder());
    ASSERT_EQ(records.size(), 2u);
    for (const auto& r : records)
        EXPECT_EQ(r.status, engine::SidecarRecord::kRecording);

    s.Autostart = false;
    orva.WriteSettings();
    ASSERT_TRUE(orva.Start());
    EXPECT_TRUE(orva.WaitFor(" compressed.", 2, 20s)) << orva.Stdout();
    EXPECT_EQ(orva.Stop(), 0);
    EXPECT_EQ(OrvaRun::Count(orva.Stdout(), "Recording recovered after an interruption"), 2) << orva.Stdout();
    for (const auto& r : test::SidecarsIn(orva.DataFolder())) {
        SCOPED_TRACE(r.audioPath);
        EXPECT_EQ(r.status, engine::SidecarRecord::kCompressed);
        EXPECT_EQ(Probe(r.audioPath, "stream=codec_name"), "adpcm_ima_wav");
        const double probed = std::atof(Probe(r.audioPath, "format=duration").c_str());
        EXPECT_GT(probed, 2.0);
        EXPECT_NEAR(probed, (r.endTime - r.startTime) * 86400.0, 1.0);
        // The repaired audio decodes from start to end.
        EXPECT_EQ(Shell("ffmpeg -v error -i '" + r.audioPath + "' -f null - 2>&1"), "");
    }
}

// A channel that cannot be created ends the startup, as it always has; the saved queue must
// still be loaded (and is compressed), not overwritten with an empty list at the close.
TEST(CompressionRestart, AFailedChannelAtStartupKeepsAndCompressesTheSavedQueue)
{
    test::PulseServer server(1);
    OrvaRun orva(server.Address());
    auto& s = orva.Settings();
    s.Autostart = true;
    s.Codec = 1;
    orva.WriteSettings();
    ASSERT_TRUE(orva.Start());
    std::this_thread::sleep_for(2s);
    ASSERT_EQ(orva.Stop(), 0);
    ASSERT_NE(test::ReadFile(orva.Base() + "audiotask.orvd"), "");

    s.Autostart = false;
    s.Channels[0].Card = -1; // no device index at all (an index without a device waits for it)
    orva.WriteSettings();
    EXPECT_FALSE(orva.Start(5s)); // never "ORVA System Activated."
    EXPECT_TRUE(orva.WaitFor("Failed to create channel", 1, 10s)) << orva.Stdout() << orva.Stderr();
    EXPECT_TRUE(orva.WaitFor(" compressed.", 1, 20s)) << orva.Stdout();
    EXPECT_EQ(orva.Stop(), 0);
    EXPECT_EQ(test::ReadFile(orva.Base() + "audiotask.orvd"), "");
    const auto records = test::SidecarsIn(orva.DataFolder());
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].status, engine::SidecarRecord::kCompressed);
}

// Each manual channel's last recording is closed by the close itself. It must wait for the
// next start as a recording still to be compressed (status 2, listed in the saved queue),
// with no half-written output beside it and nothing logged once the run is over.
TEST(CompressionRestart, AnOrderlyCloseLeavesTheLastRecordingsWaitingAndLogsNothingAfterClosing)
{
    test::PulseServer server(1);
    server.Play(0, MakeBursts(server.Folder()), true);
    OrvaRun orva(server.Address());
    auto& s = orva.Settings();
    s.Autostart = true;
    s.Number = 2;
    s.Codec = 0;
    s.Format = *compress::CodecLayer::StandardFormat(kTagImaAdpcm, 1, 44100);
    s.Channels[1].Ch = 1;
    orva.WriteSettings();
    ASSERT_TRUE(orva.Start());
    std::this_thread::sleep_for(2s);
    ASSERT_EQ(orva.Stop(), 0);
    const std::string out = orva.Stdout();
    EXPECT_EQ(AfterClosed(out), "\n") << out;
    EXPECT_EQ(OrvaRun::Count(out, "Compression started"), 0) << out;

    auto records = test::SidecarsIn(orva.DataFolder());
    ASSERT_EQ(records.size(), 2u);
    const std::string queueFile = test::ReadFile(orva.Base() + "audiotask.orvd");
    for (const auto& r : records) {
        SCOPED_TRACE(r.audioPath);
        EXPECT_EQ(r.status, engine::SidecarRecord::kClosed) << "waiting, not failed";
        EXPECT_EQ(FilesEndingIn(fs::path(r.audioPath).parent_path(), ".wave"), std::vector<std::string>{});
        EXPECT_NE(queueFile.find(engine::SidecarPathFor(r.audioPath, orva.DataFolder()) + "\r\n"), std::string::npos)
            << queueFile;
    }
    EXPECT_EQ(test::ReadFile(orva.Base() + "brokenfiles.orvd"), "");

    s.Autostart = false;
    orva.WriteSettings();
    ASSERT_TRUE(orva.Start());
    EXPECT_TRUE(orva.WaitFor(" compressed.", 2, 20s)) << orva.Stdout();
    EXPECT_EQ(orva.Stop(), 0);
    EXPECT_EQ(AfterClosed(orva.Stdout()), "\n") << orva.Stdout();
    for (const auto& r : test::SidecarsIn(orva.DataFolder())) {
        SCOPED_TRACE(r.audioPath);
        EXPECT_EQ(r.status, engine::SidecarRecord::kCompressed);
        EXPECT_EQ(Probe(r.audioPath, "stream=codec_name"), "adpcm_ima_wav");
    }
}

// A process killed in the first second of a recording, again and again (the next start
// repairs and compresses what the last one left, and may itself be killed while doing so).
// Whatever a kill cut off, no recording may end "Ready" with a file that cannot be played.
TEST(CompressionRestart, KillsInTheFirstSecondOfRecordingNeverLeaveAnUnreadableReadyFile)
{
    test::PulseServer server(1);
    OrvaRun orva(server.Address());
    auto& s = orva.Settings();
    s.Autostart = true;
    s.Codec = 1;
    orva.WriteSettings();
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    // Every other kill falls before or around the first block, where a recording is empty.
    std::uniform_int_distribution<int> anyMoment(0, 1000), earlyMoment(0, 200);
    for (int run = 0; run < 10; ++run) {
        // The channel starts right after the activation line.
        ASSERT_TRUE(orva.Start()) << orva.Stdout() << orva.Stderr();
        const int ms = run % 2 ? earlyMoment(random) : anyMoment(random);
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        orva.Kill();
    }

    s.Autostart = false;
    orva.WriteSettings();
    ASSERT_TRUE(orva.Start());
    const auto settled = [&] {
        for (const auto& r : test::SidecarsIn(orva.DataFolder()))
            if (r.status == engine::SidecarRecord::kRecording || r.status == engine::SidecarRecord::kClosed)
                return false;
        return true;
    };
    EXPECT_TRUE(test::PollUntil(settled, 30s)) << orva.Stdout();
    EXPECT_EQ(orva.Stop(), 0);
    for (const auto& r : test::SidecarsIn(orva.DataFolder())) {
        SCOPED_TRACE(r.audioPath);
        if (r.status != engine::SidecarRecord::kCompressed)
            continue;
        EXPECT_EQ(Probe(r.audioPath, "stream=codec_name"), "mp3");
        EXPECT_GT(std::atof(Probe(r.audioPath, "format=duration").c_str()), 0.0);
        EXPECT_EQ(Shell("ffmpeg -v error -i '" + r.audioPath + "' -f null - 2>&1"), "");
    }
    EXPECT_EQ(OrvaRun::Count(orva.Stdout(), "Please verify compression options"), 0) << orva.Stdout();
}
