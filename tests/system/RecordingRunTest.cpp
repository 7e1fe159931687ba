// The real program recording from a private PulseAudio server: a manual channel and a
// voice-activated channel on the two sides of one device, fed speech with pauses.
#include "RunSidecars.h"
#include "engine/Sidecar.h"
#include "support/OrvaRun.h"
#include "support/PulseServer.h"
#include "engine/FileAccessMutex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <thread>

using namespace std::chrono_literals;
using namespace orva;
using orva::test::OrvaRun;
using orva::test::Shell;
namespace fs = std::filesystem;

namespace {

std::string Run(const std::string& command)
{
    return Shell(command);
}
double Seconds(const std::string& wav)
{
    return std::atof(Run("soxi -D '" + wav + "' 2>/dev/null").c_str());
}
double MaxAmplitude(const std::string& wav)
{
    const std::string out = Run("sox '" + wav + "' -n stat 2>&1 | grep 'Maximum amplitude'");
    const auto colon = out.find(':');
    return colon == std::string::npos ? -1 : std::atof(out.c_str() + colon + 1);
}

// Speech on the right side only: a long utterance, a pause, a very short one, a pause, a long
// one, then silence; 44100 Hz stereo like the devices.
std::string MakeSpeech(const std::string& dir)
{
    const std::string a = dir + "/a.wav", b = dir + "/b.wav", pause = dir + "/pause.wav", out = dir + "/speech.wav";
    Run("espeak-ng -s 140 -w '" + a + "' 'This is the first message from the tower, please copy and stand by.'");
    Run("espeak-ng -w '" + b + "' 'Hey'");
    Run("sox -n -r 22050 -c 1 '" + pause + "' trim 0 3");
    Run("sox '" + a + "' '" + pause + "' '" + b + "' '" + pause + "' '" + a + "' '" + pause + "' '" + pause +
        "' -r 44100 -c 2 '" + out + "' remix 0 1");
    return out;
}

} // namespace

TEST(RecordingRun, ManualAndVoiceActivatedChannelsOnTheTwoSidesOfOneDevice)
{
    test::PulseServer server(1);
    test::TempDir dir;
    const std::string speech = MakeSpeech(dir.path());
    ASSERT_GT(Seconds(speech), 10.0);

    // Settings: channel 0 records the left side by hand, channel 1 the right side by voice
    // activation with a one-second detect time and a three-second minimum length.
    OrvaRun orva(server.Address());
    auto& settings = orva.Settings();
    settings.Number = 2;
    settings.Autostart = true;
    settings.Channels[0].Ch = 0;
    settings.Channels[0].Mode = 1;
    settings.Channels[1].Ch = 1;
    settings.Channels[1].Mode = 0;
    settings.Channels[1].VOXLevel = 5;
    settings.Channels[1].VOXTime = 1;
    settings.Channels[1].DelIfSmaller = 3;
    settings.Channels[1].PreRoll = 0; // files begin with the first loud block
    orva.WriteSettings();

    ASSERT_TRUE(orva.Start()) << orva.Stdout() << orva.Stderr();
    server.Play(0, speech, false);
    // The speech plays for about 20 seconds; both long utterances have ended well before.
    std::this_thread::sleep_for(std::chrono::seconds(static_cast<int>(Seconds(speech)) + 2));
    ASSERT_EQ(orva.Stop(), 0) << orva.Stderr();
    const std::string out = orva.Stdout();
    const std::string base = orva.Base();
    // Sidecars are read under the data folder's file-access lock, as the program reads them.
    orva::engine::FileAccessMutex::Shared().SetFolder(base + "Data");

    // The manual channel: one file for the whole run, with (almost) nothing on its side.
    const auto manual = test::SidecarsIn(base + "Data", "Channel0");
    ASSERT_EQ(manual.size(), 1u) << out;
    EXPECT_GT(Seconds(manual[0].audioPath), Seconds(speech) - 2);
    EXPECT_LT(MaxAmplitude(manual[0].audioPath), 0.01);

    // The voice-activated channel: one file per long utterance; the short one ("Hey" plus the
    // detect time) was under the minimum length and is gone with its sidecar.
    const auto voice = test::SidecarsIn(base + "Data", "Channel1");
    ASSERT_EQ(voice.size(), 2u) << out;
    for (const auto& r : voice) {
        EXPECT_TRUE(fs::exists(r.audioPath));
        EXPECT_GT(MaxAmplitude(r.audioPath), 0.05) << r.audioPath;
        // Starts with the first loud block; ends one detect time after the last one.
        EXPECT_GT(Seconds(r.audioPath), 3.0);
        EXPECT_LT(Seconds(r.audioPath), 7.0);
        EXPECT_GE(r.status, engine::SidecarRecord::kClosed);
        EXPECT_GT(r.endTime, r.startTime);
    }
    // Three utterances started a recording; two of them completed into files.
    size_t started = 0, pos = 0;
    while ((pos = out.find("Record started: Channel1", pos)) != std::string::npos) {
        ++started;
        ++pos;
    }
    EXPECT_EQ(started, 3u) << out;
    EXPECT_NE(out.find("VOX Activated for: Channel1"), std::string::npos);
    EXPECT_NE(out.find("Record complete: Channel1"), std::string::npos);
}
