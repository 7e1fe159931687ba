// The PulseAudio sound layer against a private server: which devices it lists and in which
// order, what it answers for devices and formats it cannot open, and a server that is not
// there (or went away and came back).
#include "PulseTestHelpers.h"
#include "support/PulseServer.h"

#include "platform/SystemClock.h"
#include "platform/sound/PulseSoundServices.h"

#include "support/ByteSource.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include <signal.h>

using namespace orva::platform;
using namespace orva::test;

namespace {

std::vector<SoundDeviceInfo> captureDevices(SoundServices& sound, std::error_code* result = nullptr)
{
    std::vector<SoundDeviceInfo> devices;
    const std::error_code r = sound.EnumerateCapture([&](const SoundDeviceInfo& d) {
        devices.push_back(d);
        return true;
    });
    if (result)
        *result = r;
    return devices;
}

std::vector<std::string> idsOf(const std::vector<SoundDeviceInfo>& devices)
{
    std::vector<std::string> ids;
    for (const auto& d : devices)
        ids.push_back(d.id);
    return ids;
}

} // namespace

TEST(PulseSoundServices, ListsDefaultThenRealSourcesThenMonitors)
{
    PulseServer server(3);
    const SystemClock clock;
    PulseSoundServices sound{clock};
    std::error_code result = SoundError::Other;
    const auto devices = captureDevices(sound, &result);
    ASSERT_EQ(result, std::error_code());
    // The server lists dev0.monitor before mic0 and so on; real sources come first anyway.
    EXPECT_EQ(idsOf(devices), (std::vector<std::string>{"", "mic0", "mic1", "mic2", "dev0.monitor", "dev1.monitor",
                                                        "dev2.monitor", "out.monitor"}));
    EXPECT_EQ(devices[0].module, "mic0") << "the default slot names the default source";
    EXPECT_NE(devices[0].description.find("ORVA-test-source-0"), std::string::npos);
    EXPECT_EQ(devices[2].description, "ORVA-test-source-1");

    // The change of default shows at the next enumeration once the server has made it. On
    // PipeWire the session manager applies a new default some time after pactl returns, and on a
    // loaded machine it has once been seen not to apply it at all within 20 s; the request is
    // repeated until the server itself names mic2, so what is checked here is our reading of it.
    const bool serverMoved = WaitUntil(
        [&] {
            server.Pactl("set-default-source mic2");
            return WaitUntil([&] { return server.Pactl("get-default-source") == "mic2\n"; }, std::chrono::seconds(2));
        },
        std::chrono::seconds(30));
    ASSERT_TRUE(serverMoved) << "the server still names " << server.Pactl("get-default-source") << "\n"
                             << server.Pactl("list short sources");
    const auto namesMic2 = [](SoundServices& services) {
        return WaitUntil([&] { return captureDevices(services)[0].module == "mic2"; }, std::chrono::seconds(10));
    };
    if (namesMic2(sound))
        return;
    // PipeWire's PulseAudio service has, on a loaded machine, never told a connection made before
    // the change about it (not within 30 s), while pactl's new connection named mic2; there
    // the reading is checked over a new connection. PulseAudio tells every connection.
    const char* kind = std::getenv("ORVA_TEST_SERVER");
    ASSERT_TRUE(kind && std::string(kind) == "pipewire") << "still " << captureDevices(sound)[0].module;
    PulseSoundServices fresh{clock};
    EXPECT_TRUE(namesMic2(fresh)) << captureDevices(fresh)[0].module;
}

TEST(PulseSoundServices, CallbackEndsTheEnumeration)
{
    PulseServer server(3);
    const SystemClock clock;
    PulseSoundServices sound{clock};
    int calls = 0;
    EXPECT_EQ(sound.EnumerateCapture([&](const SoundDeviceInfo&) { return ++calls < 2; }), std::error_code());
    EXPECT_EQ(calls, 2);
}

TEST(PulseSoundServices, ListsOutputsDefaultFirst)
{
    PulseServer server(1);
    const SystemClock clock;
    PulseSoundServices sound{clock};
    std::vector<SoundDeviceInfo> outputs;
    ASSERT_EQ(sound.EnumeratePlayback([&](const SoundDeviceInfo& d) {
        outputs.push_back(d);
        return true;
    }),
              std::error_code());
    EXPECT_EQ(idsOf(outputs), (std::vector<std::string>{"", "dev0", "out"}));
    EXPECT_EQ(outputs[0].module, "out");
}

TEST(PulseSoundServices, RefusesUnknownDevicesAndFormats)
{
    PulseServer server(1);
    const SystemClock clock;
    PulseSoundServices sound{clock};
    std::unique_ptr<CaptureDevice> capture;
    std::unique_ptr<PlaybackDevice> playback;
    EXPECT_EQ(sound.CreateCapture("no-such-source", capture), SoundError::DeviceGone);
    EXPECT_EQ(capture, nullptr);
    EXPECT_EQ(sound.CreatePlayback("no-such-sink", playback), SoundError::DeviceGone);
    EXPECT_EQ(playback, nullptr);
    std::unique_ptr<SourceControls> controls;
    EXPECT_EQ(sound.OpenSourceControls("no-such-source", controls), SoundError::DeviceGone);

    ASSERT_EQ(sound.CreateCapture("mic0", capture), std::error_code());
    ASSERT_EQ(sound.CreatePlayback("out", playback), std::error_code());
    struct Case {
        const char* what;
        PcmFormat format;
        std::uint32_t bytes;
        std::error_code expected;
    };
    const Case cases[] = {
        {"24-bit", {44100, 2, 24}, 6000, SoundError::FormatRefused},
        {"six channels", {44100, 6, 16}, 6000, SoundError::FormatRefused},
        {"rate too low", {50, 2, 16}, 4000, SoundError::FormatRefused},
        {"size not whole frames", {44100, 2, 16}, 4002, SoundError::InvalidArgument},
        {"empty", {44100, 2, 16}, 0, SoundError::InvalidArgument},
        {"8-bit mono is fine", {8000, 1, 8}, 4000, std::error_code()},
    };
    AutoResetEvent wake;
    for (const Case& c : cases) {
        std::unique_ptr<CaptureStream> in;
        EXPECT_EQ(capture->OpenStream(c.format, CaptureStreamSetup{c.bytes, c.bytes, &wake}, in), c.expected) << c.what;
        EXPECT_EQ(in != nullptr, c.expected == std::error_code()) << c.what;
        // A stream has no size of its own: only the format can be refused.
        const std::error_code formatResult = c.expected == SoundError::FormatRefused ? c.expected : std::error_code();
        ByteSource source({}, false);
        std::unique_ptr<PlaybackStream> out;
        EXPECT_EQ(playback->OpenStream(c.format, source, out), formatResult) << c.what;
        EXPECT_EQ(out != nullptr, !formatResult) << c.what;
    }
    std::unique_ptr<CaptureStream> in;
    EXPECT_EQ(capture->OpenStream({44100, 2, 16}, CaptureStreamSetup{4000, 8000, &wake}, in),
              SoundError::InvalidArgument)
        << "a wake beyond the ring";
    EXPECT_EQ(capture->OpenStream({44100, 2, 16}, CaptureStreamSetup{4000, 4000, nullptr}, in),
              SoundError::InvalidArgument)
        << "nobody to wake";
}

TEST(PulseSoundServices, NoServerMeansNoDriver)
{
    TempDir dir;
    const std::string address = "unix:" + dir.path() + "/nobody-listens";
    setenv("PULSE_SERVER", address.c_str(), 1);
    SoundLogCatcher log;
    const SystemClock clock;
    PulseSoundServices sound{clock};
    std::unique_ptr<CaptureDevice> capture;
    std::unique_ptr<PlaybackDevice> playback;
    std::error_code result = std::error_code();
    EXPECT_TRUE(captureDevices(sound, &result).empty());
    EXPECT_EQ(result, SoundError::ServerUnreachable);
    EXPECT_EQ(sound.EnumeratePlayback([](const SoundDeviceInfo&) { return true; }), SoundError::ServerUnreachable);
    EXPECT_EQ(sound.CreateCapture("", capture), SoundError::ServerUnreachable);
    EXPECT_EQ(sound.CreatePlayback("", playback), SoundError::ServerUnreachable);
    std::unique_ptr<SourceControls> controls;
    EXPECT_EQ(sound.OpenSourceControls("mic0", controls), SoundError::ServerUnreachable);
    EXPECT_TRUE(log.Contains("Cannot reach the PulseAudio server")) << "the reason is logged";
    unsetenv("PULSE_SERVER");
}

// A server that keeps the connection but stops answering: the questions asked while a device
// opens end with an error and a log line instead of waiting for ever, and the ones after it
// fail without waiting again.
TEST(PulseSoundServices, AStalledServerEndsEveryWait)
{
    PulseServer server(1);
    SoundLogCatcher log;
    const SystemClock clock;
    PulseSoundServices sound{clock};
    ASSERT_EQ(captureDevices(sound).size(), 4u);

    for (pid_t pid : server.Processes())
        kill(pid, SIGSTOP);
    std::unique_ptr<CaptureDevice> capture;
    const std::error_code first = sound.CreateCapture("mic0", capture);
    std::error_code second = std::error_code();
    const auto afterStall = captureDevices(sound, &second);
    for (pid_t pid : server.Processes())
        kill(pid, SIGCONT);

    EXPECT_EQ(first, SoundError::ServerUnreachable);
    EXPECT_EQ(second, SoundError::ServerUnreachable);
    EXPECT_TRUE(afterStall.empty());
    EXPECT_TRUE(log.Contains("The PulseAudio server did not answer within 5 seconds; its devices wait for it"));
}

TEST(PulseSoundServices, FindsARestartedServer)
{
    const SystemClock clock;
    PulseSoundServices sound{clock};
    std::string gone;
    {
        PulseServer first(1);
        gone = first.Address();
        ASSERT_EQ(captureDevices(sound).size(), 4u); // default, mic0, dev0.monitor, out.monitor
    }
    // Still pointed at the stopped server, never at whatever server this machine may have.
    setenv("PULSE_SERVER", gone.c_str(), 1);
    std::error_code result = std::error_code();
    captureDevices(sound, &result);
    EXPECT_EQ(result, SoundError::ServerUnreachable);
    PulseServer second(2);
    const auto devices = captureDevices(sound, &result);
    EXPECT_EQ(result, std::error_code());
    EXPECT_EQ(devices.size(), 6u);
    unsetenv("PULSE_SERVER");
}

// A killed server started again is all new at the old address: on PipeWire the daemon and the
// session manager the killed service leaves behind go too, so no second set runs beside the
// first, and the same services find its sources again over a fresh connection.
TEST(PulseSoundServices, FindsTheSourcesOfAKilledServerStartedAgain)
{
    PulseServer server(1);
    const SystemClock clock;
    PulseSoundServices sound{clock};
    std::unique_ptr<CaptureDevice> capture;
    ASSERT_EQ(sound.CreateCapture("mic0", capture), std::error_code());
    const std::vector<pid_t> before = server.Processes();

    server.Kill();
    capture.reset();
    server.Restart();
    for (pid_t pid : before)
        EXPECT_TRUE(ProcessGone(pid)) << "process " << pid << " of the first server still runs";
    for (pid_t pid : server.Processes())
        EXPECT_FALSE(ProcessGone(pid)) << "process " << pid << " of the restarted server is not running";
    EXPECT_EQ(sound.CreateCapture("mic0", capture), std::error_code());
}

// The server the harness asked for is the one the tests talk to: a PipeWire run that quietly
// started PulseAudio would prove nothing about PipeWire.
TEST(PulseSoundServices, TheTestServerIsTheOneTheEnvironmentAsksFor)
{
    PulseServer server(0);
    const char* wanted = std::getenv("ORVA_TEST_SERVER");
    const bool pipewire = wanted && std::string(wanted) == "pipewire";
    EXPECT_EQ(server.Pactl("info").find("PipeWire") != std::string::npos, pipewire) << server.Pactl("info");
}
