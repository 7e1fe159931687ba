// The real program against a private PulseAudio server that goes away under it: killed and
// started again, or one capture source's module unloaded and loaded again. The recordings of
// before are closed and queued, and the channels that were recording start again by
// themselves once the sound is back.
#include "RunSidecars.h"
#include "config/Config.h"
#include "engine/Sidecar.h"
#include "support/OrvaRun.h"
#include "support/PulseServer.h"
#include "engine/FileAccessMutex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <thread>

#include <signal.h>

using namespace std::chrono_literals;
using namespace orva;
using orva::test::OrvaRun;
using orva::test::Shell;
namespace fs = std::filesystem;

namespace {

// What ffprobe makes of the file: its duration in seconds, or -1 when it cannot read it.
double ProbedSeconds(const std::string& file)
{
    const std::string out =
        Shell("ffprobe -v error -show_entries format=duration -of csv=p=0 '" + file + "' 2>/dev/null || echo -1");
    return out.empty() ? -1 : std::atof(out.c_str());
}

// Two channels, each on the left side of its own source (mic0, mic1), recording by hand from
// the start.
void TwoManualChannels(OrvaRun& orva)
{
    auto& settings = orva.Settings();
    settings.Number = 2;
    settings.Autostart = true;
    for (int i = 0; i < 2; ++i) {
        settings.Channels[i].Card = i;
        settings.Channels[i].Ch = 0;
        settings.Channels[i].Mode = 1;
        settings.Channels[i].DelIfSmaller = 0;
    }
    orva.WriteSettings();
}

// The recording made before the loss: closed (and queued, or compressed already), with an
// audio file that an outside reader takes for what it is.
void ExpectClosedAndReadable(const engine::SidecarRecord& r, const std::string& out)
{
    EXPECT_GE(r.status, engine::SidecarRecord::kClosed) << r.audioPath << "\n" << out;
    EXPECT_GT(ProbedSeconds(r.audioPath), 1.0) << r.audioPath;
    EXPECT_GT(r.endTime, r.startTime);
}

std::string ModuleOf(const test::PulseServer& server, const std::string& sourceName)
{
    std::istringstream modules(server.Pactl("list short modules"));
    for (std::string line; std::getline(modules, line);)
        if (line.find("module-remap-source") != std::string::npos &&
            line.find("source_name=" + sourceName + " ") != std::string::npos)
            return line.substr(0, line.find('\t'));
    return {};
}

// Stops (or continues) every process of the server: it keeps its socket, so the kernel still
// takes connections, but nothing answers.
void SignalServer(const test::PulseServer& server, int sig)
{
    for (pid_t pid : server.Processes())
        kill(pid, sig);
}

} // namespace

TEST(SoundServerReturnRun, AStalledServerDoesNotKeepTheProgramFromClosingInOrder)
{
    test::PulseServer server(2);
    OrvaRun orva(server.Address());
    TwoManualChannels(orva);
    ASSERT_TRUE(orva.Start()) << orva.Stdout() << orva.Stderr();
    ASSERT_TRUE(orva.WaitFor("Record started: Channel1", 1, 10s)) << orva.Stdout();
    std::this_thread::sleep_for(2s);

    SignalServer(server, SIGSTOP);
    const int code = orva.Stop();
    SignalServer(server, SIGCONT);
    ASSERT_EQ(code, 0) << orva.Stdout() << orva.Stderr();
    const std::string out = orva.Stdout();
    EXPECT_EQ(OrvaRun::Count(out, "ORVA Closed."), 1) << out;
    EXPECT_GE(OrvaRun::Count(out, "The PulseAudio server did not answer within 5 seconds"), 1) << out;
    orva::engine::FileAccessMutex::Shared().SetFolder(orva.DataFolder());
    for (const char* channel : {"Channel0", "Channel1"}) {
        const auto recordings = test::SidecarsIn(orva.DataFolder(), channel);
        ASSERT_EQ(recordings.size(), 1u) << channel << "\n" << out;
        ExpectClosedAndReadable(recordings[0], out);
    }
}

// Stalled before the program starts: the connection is taken but never answered. The start
// gives up on the server within the one limit every wait on it has, records nothing, and
// SIGTERM closes the program in order.
TEST(SoundServerReturnRun, AServerStalledBeforeTheStartIsGivenUpWithinTheLimitAndSigtermClosesInOrder)
{
    test::PulseServer server(2);
    OrvaRun orva(server.Address());
    TwoManualChannels(orva);
    SignalServer(server, SIGSTOP);
    // SIGTERM comes while the start still waits for the server (it has not said it is active).
    EXPECT_FALSE(orva.Start(1s)) << orva.Stdout();
    const int code = orva.Stop();
    SignalServer(server, SIGCONT);
    const std::string out = orva.Stdout();
    EXPECT_EQ(code, 0) << out << orva.Stderr();
    EXPECT_EQ(OrvaRun::Count(out, "Cannot reach the PulseAudio server: no answer within 5 seconds"), 1) << out;
    EXPECT_EQ(OrvaRun::Count(out, "Record started:"), 0) << out;
    EXPECT_EQ(OrvaRun::Count(out, "ORVA Closed."), 1) << out;
}

TEST(SoundServerReturnRun, AKilledServerThatStartsAgainGetsItsChannelsRecordingAgain)
{
    test::PulseServer server(2);
    OrvaRun orva(server.Address());
    TwoManualChannels(orva);
    ASSERT_TRUE(orva.Start()) << orva.Stdout() << orva.Stderr();
    ASSERT_TRUE(orva.WaitFor("Record started: Channel1", 1, 10s)) << orva.Stdout();
    std::this_thread::sleep_for(2s);

    server.Kill();
    ASSERT_TRUE(orva.WaitFor("Waiting for the sound device to return: ", 2, 10s)) << orva.Stdout();
    std::this_thread::sleep_for(4s); // a few quiet tries while it is away

    server.Restart();
    EXPECT_TRUE(orva.WaitFor("Recording resumed, the sound device is back: Channel0", 1, 10s)) << orva.Stdout();
    EXPECT_TRUE(orva.WaitFor("Recording resumed, the sound device is back: Channel1", 1, 10s)) << orva.Stdout();
    std::this_thread::sleep_for(2s);
    ASSERT_EQ(orva.Stop(), 0) << orva.Stderr();

    const std::string out = orva.Stdout();
    EXPECT_EQ(OrvaRun::Count(out, "Waiting for the sound device to return: "), 2) << out;
    EXPECT_EQ(OrvaRun::Count(out, "Cannot reach the PulseAudio server"), 0) << "the tries are quiet:\n" << out;
    orva::engine::FileAccessMutex::Shared().SetFolder(orva.DataFolder());
    for (const char* channel : {"Channel0", "Channel1"}) {
        const auto recordings = test::SidecarsIn(orva.DataFolder(), channel);
        ASSERT_EQ(recordings.size(), 2u) << channel << "\n" << out;
        ExpectClosedAndReadable(recordings[0], out);
        EXPECT_GT(ProbedSeconds(recordings[1].audioPath), 1.0) << "recorded after the return";
    }
}

TEST(SoundServerReturnRun, ASourceUnloadedAndLoadedAgainStopsAndRestartsOnlyItsOwnChannel)
{
    test::PulseServer server(2);
    OrvaRun orva(server.Address());
    TwoManualChannels(orva);
    ASSERT_TRUE(orva.Start()) << orva.Stdout() << orva.Stderr();
    ASSERT_TRUE(orva.WaitFor("Record started: Channel1", 1, 10s)) << orva.Stdout();
    std::this_thread::sleep_for(2s);

    const std::string module = ModuleOf(server, "mic1");
    ASSERT_FALSE(module.empty()) << server.Pactl("list short modules");
    server.Pactl("unload-module " + module);
    ASSERT_TRUE(orva.WaitFor("Waiting for the sound device to return: ", 1, 10s)) << orva.Stdout();
    std::this_thread::sleep_for(3s);
    server.Pactl("load-module module-remap-source master=dev1.monitor source_name=mic1 "
                 "source_properties=device.description=ORVA-test-source-1");
    EXPECT_TRUE(orva.WaitFor("Recording resumed, the sound device is back: Channel1", 1, 10s)) << orva.Stdout();
    std::this_thread::sleep_for(2s);
    ASSERT_EQ(orva.Stop(), 0) << orva.Stderr();

    const std::string out = orva.Stdout();
    EXPECT_EQ(OrvaRun::Count(out, "Waiting for the sound device to return: "), 1) << out;
    EXPECT_EQ(OrvaRun::Count(out, "Recording resumed, the sound device is back: Channel0"), 0) << out;
    orva::engine::FileAccessMutex::Shared().SetFolder(orva.DataFolder());
    const auto untouched = test::SidecarsIn(orva.DataFolder(), "Channel0");
    ASSERT_EQ(untouched.size(), 1u) << "the other source's channel recorded on without a break\n" << out;
    const auto returned = test::SidecarsIn(orva.DataFolder(), "Channel1");
    ASSERT_EQ(returned.size(), 2u) << out;
    ExpectClosedAndReadable(returned[0], out);
    EXPECT_GT(ProbedSeconds(returned[1].audioPath), 1.0);
}

// Makes both sources deliver nothing while the server still answers, as a server stalled under
// load does, or lets them go on. PipeWire: its daemon stopped behind the PulseAudio service,
// which answers on (the last of its processes). PulseAudio: its sources suspended.
void StallSources(const test::PulseServer& server, bool stalled)
{
    std::vector<pid_t> processes = server.Processes();
    if (processes.size() > 1) {
        processes.pop_back();
        for (pid_t pid : processes)
            kill(pid, stalled ? SIGSTOP : SIGCONT);
        return;
    }
    for (const char* source : {"mic0", "mic1"})
        server.Pactl(std::string("suspend-source ") + source + (stalled ? " 1" : " 0"));
}

// Sources that deliver nothing while the program records from them: their streams stay open,
// no call fails, and only the missing audio tells (before, the channels showed "Recording" over
// empty files and nothing was logged). The log says so once per device, the channels' status
// shows it, and the return is logged with the length of the gap.
TEST(SoundServerReturnRun, SourcesThatDeliverNothingAreLoggedAsNoAudioAndTheirReturnWithTheGap)
{
    test::PulseServer server(2);
    OrvaRun orva(server.Address());
    TwoManualChannels(orva);
    ASSERT_TRUE(orva.StartDaemon({})) << orva.Stdout() << orva.Stderr();
    ASSERT_TRUE(orva.WaitFor("Record started: Channel1", 1, 10s)) << orva.Stdout();

    StallSources(server, true);
    const bool told = orva.WaitFor("No audio from 'ORVA-test-source-", 2, 20s);
    const bool shown = orva.WaitFor("Status: No audio", 2, 5s);
    StallSources(server, false);
    ASSERT_TRUE(told) << orva.Stdout();
    EXPECT_TRUE(shown) << orva.Stdout();
    ASSERT_TRUE(orva.WaitFor("Audio from 'ORVA-test-source-", 2, 20s)) << orva.Stdout();
    EXPECT_TRUE(orva.WaitFor("Status: Recording", 4, 5s)) << orva.Stdout();
    ASSERT_EQ(orva.Stop(), 0) << orva.Stderr();
    const std::string out = orva.Stdout();
    for (const char* device : {"ORVA-test-source-0", "ORVA-test-source-1"}) {
        EXPECT_EQ(OrvaRun::Count(out, std::string("No audio from '") + device + "' for 5 s"), 1) << out;
        EXPECT_EQ(OrvaRun::Count(out, std::string("Audio from '") + device + "' again after "), 1) << out;
    }
    EXPECT_EQ(OrvaRun::Count(out, "Channel 0: Status: No audio"), 1) << out;
    EXPECT_EQ(OrvaRun::Count(out, "Sound device back: "), 0) << "the devices were never lost:\n" << out;
}
