// The capture device on a private PulseAudio server: a known signal reaches the side it was
// played on, a channel's level set through the device's source controls is heard in what it
// captures, and a server that dies mid-capture ends the capture thread with a logged failure,
// not a crash.
#include "platform/sound/PulseTestHelpers.h"
#include "support/PulseServer.h"
#include "support/RecordingEventSink.h"

#include "engine/CaptureDevices.h"
#include "engine/CaptureSink.h"
#include "engine/DeviceCapture.h"
#include "platform/SystemClock.h"
#include "platform/sound/PulseSoundServices.h"

#include <gtest/gtest.h>

#include <pulse/volume.h>

#include <algorithm>
#include <atomic>
#include <thread>

using namespace orva;
using namespace orva::test;
using namespace std::chrono_literals;

namespace {

// Keeps the highest peak it was given since the last Reset, and counts what it received.
class PeakSink final : public engine::CaptureSink {
public:
    explicit PeakSink(int mode) : mode_(mode) {}
    int ChannelMode() const override { return mode_; }
    void Process(const short*, int stereoBytes, int peak) override
    {
        bytes_ += stereoBytes;
        int seen = peak_.load();
        while (peak > seen && !peak_.compare_exchange_weak(seen, peak)) {}
    }
    int Peak() const { return peak_.load(); }
    long Bytes() const { return bytes_.load(); }
    void Reset() { peak_ = 0; }

private:
    const int mode_;
    std::atomic<int> peak_{0};
    std::atomic<long> bytes_{0};
};

// A private server with a looping tone on source 0 and the PulseAudio layer installed.
struct CaptureOnServer : ::testing::Test {
    const platform::SystemClock clock;
    RecordingEventSink ui{clock};
    PulseServer server{1};
    TempDir files;
    platform::PulseSoundServices sound{clock};

    void playTone(double left, double right)
    {
        MakeToneWav(files.file("tone.wav"), 44100, 1.0, 1000, left, right);
        server.Play(0, files.file("tone.wav"), true);
    }

    // Waits for a fresh peak on each sink (after the current pass) and answers whether pred
    // holds for them.
    static bool settles(PeakSink& left, PeakSink& right, const std::function<bool(int, int)>& pred)
    {
        return WaitUntil(
            [&] {
                left.Reset();
                right.Reset();
                const long before = left.Bytes();
                if (!WaitUntil([&] { return left.Bytes() > before; }, 2s))
                    return false;
                return pred(left.Peak(), right.Peak());
            },
            8s);
    }
};

} // namespace

TEST_F(CaptureOnServer, KnownSignalReachesItsSide)
{
    playTone(0.5, 0);
    engine::DeviceCapture device(sound, clock, "mic0", 0, 44100, 2, 16);
    EXPECT_TRUE(device.Level().Available()) << "the source's controls were opened";
    PeakSink left(0);
    PeakSink right(1);
    device.Channels().Add(&left);
    device.Channels().Add(&right);
    device.Start();
    EXPECT_TRUE(settles(left, right, [](int l, int r) { return l > 16000 && l < 16700 && r == 0; }))
        << "left " << left.Peak() << ", right " << right.Peak();
    EXPECT_EQ(device.DataLength() % device.BlockSize(), 0) << "whole blocks only";
    device.Stop();
    device.Channels().Clear();
}

TEST_F(CaptureOnServer, ChannelVolumeIsHeardOnItsSide)
{
    playTone(0.5, 0.5);
    engine::DeviceCapture device(sound, clock, "mic0", 0, 44100, 2, 16);
    ASSERT_TRUE(device.Level().Available());
    PeakSink left(0);
    PeakSink right(1);
    device.Channels().Add(&left);
    device.Channels().Add(&right);
    device.Level().SelectLine(0);
    device.Level().SetLevel(0, 65535);
    device.Level().SetLevel(1, 32768);
    EXPECT_EQ(device.Level().Level(0), 65535);
    EXPECT_EQ(device.Level().Level(1), 32768);
    device.Start();
    // The level is an amplitude: 32768, the default of a new channel, is half of it (-6 dB).
    const int quieter = 16384 / 2;
    EXPECT_TRUE(settles(left, right, [&](int l, int r) { return l > 16000 && std::abs(r - quieter) < 100; }))
        << "left " << left.Peak() << ", right " << right.Peak() << ", expected right " << quieter;

    device.Level().SetLevel(1, 65535);
    EXPECT_TRUE(settles(left, right, [](int l, int r) { return l > 16000 && r > 16000; }))
        << "left " << left.Peak() << ", right " << right.Peak();
    device.Stop();
    device.Channels().Clear();
}

TEST_F(CaptureOnServer, ServerDyingEndsTheCaptureThreadWithALoggedFailure)
{
    SoundLogCatcher soundLog;
    playTone(0.5, 0.5);
    engine::DeviceCapture device(sound, clock, "mic0", 0, 44100, 2, 16);
    PeakSink left(0);
    device.Channels().Add(&left);
    device.Start();
    ASSERT_TRUE(WaitUntil([&] { return left.Bytes() > 0; }));

    server.Kill();
    const auto failureLogged = [&] {
        for (const std::string& message : ui.Messages())
            if (message.find("Sound device mic0: the sound server is not reachable") != std::string::npos)
                return true;
        return false;
    };
    EXPECT_TRUE(WaitUntil(failureLogged)) << "the capture thread reports why no more audio comes";
    EXPECT_TRUE(soundLog.Contains("Capture from 'mic0' stopped"));
    EXPECT_FALSE(ui.Errors().empty()) << "and shows it";
    const long received = left.Bytes();
    device.Stop();
    EXPECT_EQ(left.Bytes(), received);
    device.Channels().Clear();
}

// The controls are the captured source's own, found by the same name: opened by its place in
// the list of sources, a device listed before it (one plugged in later) would get the volume.
TEST_F(CaptureOnServer, ControlsAreTheCapturedSourcesOwn)
{
    PulseServer two(2);
    platform::PulseSoundServices other{clock}; // reaches the second server, now in PULSE_SERVER
    two.Pactl("set-source-volume mic0 100%");
    two.Pactl("set-source-volume mic1 100%");
    engine::DeviceCapture device(other, clock, "mic1", 0, 44100, 2, 16);
    ASSERT_TRUE(device.Level().Available());
    device.Level().SetLevel(2, 32768);
    const auto volumesOf = [&](const std::string& source) { return two.Pactl("get-source-volume " + source); };
    EXPECT_TRUE(WaitUntil([&] { return volumesOf("mic1").find("65536") == std::string::npos; })) << volumesOf("mic1");
    EXPECT_NE(volumesOf("mic0").find("65536 / 100%"), std::string::npos) << volumesOf("mic0");
}

// A source raised above full level keeps its level when its line is selected and when only
// the other side is set: nothing the user did not ask for changes.
TEST_F(CaptureOnServer, VolumesAboveFullLevelAreKept)
{
    server.Pactl("set-source-volume mic0 150% 150%");
    engine::DeviceCapture device(sound, clock, "mic0", 0, 44100, 2, 16);
    ASSERT_TRUE(device.Level().Available());
    device.Level().SelectLine(0);
    EXPECT_EQ(device.Level().Level(0), 221181) << "1.5 cubed times the amplitude";
    device.Level().SetLevel(1, 65535);
    EXPECT_TRUE(WaitUntil([&] {
        const std::string v = server.Pactl("get-source-volume mic0");
        return v.find("98304 / 150%") != std::string::npos && v.find("65536 / 100%") != std::string::npos;
    })) << server.Pactl("get-source-volume mic0");
    std::this_thread::sleep_for(200ms);
    EXPECT_NE(server.Pactl("get-source-volume mic0").find("98304 / 150%"), std::string::npos);
}

// Ten more inputs (remapped sources) and ten more sink monitors (null sinks) make 23 devices
// besides the default: the three left out are monitors, each logged by name.
TEST_F(CaptureOnServer, DevicesBeyondTwentyLeaveOutMonitorsFirstAndLogThem)
{
    for (int i = 0; i < 10; ++i) {
        const std::string n = std::to_string(i);
        server.Pactl("load-module module-null-sink sink_name=extra" + n);
        server.Pactl("load-module module-remap-source master=out.monitor source_name=extrain" + n);
    }
    ASSERT_TRUE(WaitUntil(
        [&] {
            const std::string list = server.Pactl("list short sources");
            return std::count(list.begin(), list.end(), '\n') >= 23;
        },
        20s))
        << server.Pactl("list short sources");

    const config::DeviceList cards = engine::EnumerateDevices(sound);

    ASSERT_EQ(cards.Count, 21);
    for (int k = 1; k <= 11; ++k)
        EXPECT_EQ(cards.ids[k].find(".monitor"), std::string::npos)
            << "inputs first, slot " << k << ": " << cards.ids[k];
    int leftOut = 0;
    for (const std::string& line : ui.Messages())
        if (line.rfind("Sound device left out, all 20 device places are taken: ", 0) == 0) {
            ++leftOut;
            EXPECT_NE(line.find(".monitor)"), std::string::npos) << line;
        }
    EXPECT_EQ(leftOut, 3);
}
