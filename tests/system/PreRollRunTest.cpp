// The real program recording from a private PulseAudio server: a voice-activated channel with
// one second of pre-roll hears silence and then a tone. Its file begins a second before the
// tone, and its sidecar says so; a manual channel on the other side of the same device times
// the tone on the same capture timeline.
#include "engine/Sidecar.h"
#include "support/OrvaRun.h"
#include "support/PulseServer.h"
#include "engine/FileAccessMutex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <thread>

using namespace orva;
using orva::test::OrvaRun;
using orva::test::Shell;
namespace fs = std::filesystem;

namespace {

// The sidecar's times come from the stamps of the capture passes, which a loaded machine
// delays by up to a couple of blocks (an eighth of a second each); the audio itself is exact,
// and the simulated-time tests check the times to the millisecond.
constexpr double kTolerance = 0.25;

double Seconds(const std::string& wav)
{
    return std::atof(Shell("soxi -D '" + wav + "' 2>/dev/null").c_str());
}

// Where the sound begins: the length of the file less what is left once sox has cut the
// leading silence off.
double Onset(const std::string& wav)
{
    const std::string out = Shell("sox '" + wav + "' -n silence 1 0.002 2% stat 2>&1 | grep 'Length (seconds)'");
    const auto colon = out.find(':');
    return colon == std::string::npos ? -1 : Seconds(wav) - std::atof(out.c_str() + colon + 1);
}

engine::SidecarRecord OnlyRecordOf(const std::string& dataFolder, const std::string& channel, int& count)
{
    engine::SidecarRecord found;
    count = 0;
    for (const auto& f : fs::directory_iterator(dataFolder)) {
        if (f.path().extension() != ".orva")
            continue;
        const auto record = engine::ReadSidecar(f.path());
        if (record.channelName == channel) {
            found = record;
            ++count;
        }
    }
    return found;
}

} // namespace

TEST(PreRollRun, AVoiceActivatedFileBeginsOneSecondBeforeTheTone)
{
    test::PulseServer server(1);
    test::TempDir dir;
    const std::string signal = dir.path() + "/signal.wav";
    Shell("sox -n -r 44100 -c 2 '" + signal + "' synth 2 sine 1000 vol 0.5 pad 3 3");
    ASSERT_NEAR(Seconds(signal), 8.0, 0.01);

    OrvaRun orva(server.Address());
    auto& settings = orva.Settings();
    settings.Number = 2;
    settings.Autostart = true;
    settings.Channels[0].Ch = 0;
    settings.Channels[0].Mode = 0;
    settings.Channels[0].VOXLevel = 5;
    settings.Channels[0].VOXTime = 1;
    settings.Channels[0].DelIfSmaller = 0;
    settings.Channels[0].PreRoll = 1000;
    settings.Channels[1].Ch = 1;
    settings.Channels[1].Mode = 1;
    orva.WriteSettings();

    ASSERT_TRUE(orva.Start()) << orva.Stdout() << orva.Stderr();
    server.Play(0, signal, false);
    ASSERT_TRUE(orva.WaitFor("Record complete: Channel0", 1, std::chrono::seconds(30))) << orva.Stdout();
    ASSERT_EQ(orva.Stop(), 0) << orva.Stderr();
    orva::engine::FileAccessMutex::Shared().SetFolder(orva.DataFolder());

    int voiceFiles = 0, manualFiles = 0;
    const engine::SidecarRecord voice = OnlyRecordOf(orva.DataFolder(), "Channel0", voiceFiles);
    const engine::SidecarRecord manual = OnlyRecordOf(orva.DataFolder(), "Channel1", manualFiles);
    ASSERT_EQ(voiceFiles, 1) << orva.Stdout();
    ASSERT_EQ(manualFiles, 1) << orva.Stdout();

    // The tone is found in the first pass (an eighth of a second) that holds its beginning;
    // the file begins a second before that pass.
    const double onset = Onset(voice.audioPath);
    EXPECT_GE(onset, 0.99) << voice.audioPath;
    EXPECT_LE(onset, 1.15) << voice.audioPath;

    // The tone's moment on the device's timeline, as the manual channel recorded it: the voice
    // file's sidecar starts the pre-roll before the pass that heard it.
    const double manualOnset = Onset(manual.audioPath);
    ASSERT_GT(manualOnset, 0.5) << manual.audioPath;
    const double tone = manual.startTime + manualOnset / 86400.0;
    EXPECT_NEAR((tone - voice.startTime) * 86400.0, onset, kTolerance);
}
