// The capture device on a private PulseAudio server: a known signal reaches the side it was
// played on, a channel volume set through the device's mixer is heard in what it captures, and
// a server that dies mid-capture ends the capture thread with a logged failure, not a crash.
#include "PulseTestHelpers.h"
#include "support/PulseServer.h"
#include "support/RecordingEventSink.h"

#include "engine/CaptureSink.h"
#include "engine/TSCapture.h"
#include "platform/sound/PulseSoundServices.h"

#include <gtest/gtest.h>

#include <pulse/volume.h>

#include <algorithm>
#include <atomic>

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
        while (peak > seen && !peak_.compare_exchange_weak(seen, peak)) {
        }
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
    RecordingEventSink ui;
    PulseServer server{1};
    TempDir files;
    platform::PulseSoundServices sound;

    void SetUp() override { platform::SetSound(&sound); }
    void TearDown() override { platform::SetSound(nullptr); }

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
    engine::TSCapture device("mic0", 0, 44100, 2, 16);
    EXPECT_NE(device.Mixer().MixerId(), -1) << "the source's mixer was opened";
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
    engine::TSCapture device("mic0", 0, 44100, 2, 16);
    ASSERT_NE(device.Mixer().MixerId(), -1);
    PeakSink left(0);
    PeakSink right(1);
    device.Channels().Add(&left);
    device.Channels().Add(&right);
    device.SelectLine(0);
    device.SetChannelVolume(0, 65535);
    device.SetChannelVolume(1, 32768);
    EXPECT_EQ(device.GetChannelVolume(0), 65535);
    EXPECT_EQ(device.GetChannelVolume(1), 32768);
    device.Start();
    const int quieter = static_cast<int>(16384 * pa_sw_volume_to_linear(32768));
    EXPECT_TRUE(settles(left, right, [&](int l, int r) { return l > 16000 && std::abs(r - quieter) < 100; }))
        << "left " << left.Peak() << ", right " << right.Peak() << ", expected right " << quieter;

    device.SetChannelVolume(1, 65535);
    EXPECT_TRUE(settles(left, right, [](int l, int r) { return l > 16000 && r > 16000; }))
        << "left " << left.Peak() << ", right " << right.Peak();
    device.Stop();
    device.Channels().Clear();
}

TEST_F(CaptureOnServer, ServerDyingEndsTheCaptureThreadWithALoggedFailure)
{
    SoundLogCatcher soundLog;
    playTone(0.5, 0.5);
    engine::TSCapture device("mic0", 0, 44100, 2, 16);
    PeakSink left(0);
    device.Channels().Add(&left);
    device.Start();
    ASSERT_TRUE(WaitUntil([&] { return left.Bytes() > 0; }));

    server.Kill();
    const auto failureLogged = [&] {
        for (const std::string& message : ui.Messages())
            if (message.find("DirectSound call failed: 88780078") != std::string::npos)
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
