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
#include "engine/WavHeader.h"
#include "platform/SystemClock.h"
#include "platform/sound/PulseSoundServices.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include <pulse/volume.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <mutex>
#include <sstream>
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

// Keeps every stereo sample it is fed (room reserved for a minute at 48 kHz).
class StereoSink final : public engine::CaptureSink {
public:
    StereoSink() { samples_.reserve(48000 * 2 * 60); }
    int ChannelMode() const override { return 3; }
    void Process(const short* signal, int stereoBytes, int) override
    {
        std::lock_guard lock(mutex_);
        const auto count = static_cast<std::size_t>(stereoBytes / 2);
        if (samples_.size() + count <= samples_.capacity())
            samples_.insert(samples_.end(), signal, signal + count);
    }
    std::vector<std::int16_t> Samples() const
    {
        std::lock_guard lock(mutex_);
        return samples_;
    }
    std::size_t Count() const
    {
        std::lock_guard lock(mutex_);
        return samples_.size();
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::int16_t> samples_;
};

// Frame k of the ramp file: left k + 1, right -k - 2 (wrapping), so silence (0) before it
// is told from its first frame and any lost, repeated or moved sample shows.
std::int16_t RampLeft(std::int64_t k)
{
    return static_cast<std::int16_t>(k + 1);
}
std::int16_t RampRight(std::int64_t k)
{
    return static_cast<std::int16_t>(-k - 2);
}

void WriteRampWav(const std::string& path, int rate, std::int64_t frames)
{
    config::WaveFormatEx format;
    format.channels = 2;
    format.samplesPerSec = static_cast<std::uint32_t>(rate);
    format.blockAlign = 4;
    format.avgBytesPerSec = static_cast<std::uint32_t>(rate * 4);
    std::vector<std::int16_t> samples;
    for (std::int64_t k = 0; k < frames; ++k) {
        samples.push_back(RampLeft(k));
        samples.push_back(RampRight(k));
    }
    const engine::WavHeader::Bytes header = engine::WavHeader::Build(format, samples.size() * 2);
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(header.data()), static_cast<std::streamsize>(header.size()));
    out.write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(samples.size() * 2));
}

// The rate the server runs a source at, so that audio played into it passes unchanged: from the
// source's line of the short listing ("1<TAB>mic0<TAB>module-remap-source.c<TAB>s16le 2ch 48000Hz<TAB>IDLE").
int SourceRate(const PulseServer& server, const std::string& source)
{
    std::istringstream lines(server.Pactl("list short sources"));
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string index, name, driver, format, channels, rate;
        if (std::getline(fields, index, '\t') && std::getline(fields, name, '\t') && name == source &&
            std::getline(fields, driver, '\t') && std::getline(fields, format, ' ') &&
            std::getline(fields, channels, ' ') && std::getline(fields, rate, 'H') && std::atoi(rate.c_str()) > 0)
            return std::atoi(rate.c_str());
    }
    return 44100;
}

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

// The capture switches between short fragments (someone watches a meter) and long ones (nobody
// does) on the running stream, several times while a ramp plays: every frame of the ramp
// arrives once, in order, and nothing else comes between them.
TEST_F(CaptureOnServer, SwitchingFragmentsLosesNoSample)
{
    const int rate = SourceRate(server, "mic0");
    const std::int64_t frames = 6 * rate;
    WriteRampWav(files.file("ramp.wav"), rate, frames);
    engine::DeviceCapture device(sound, clock, "mic0", -1, rate, 2, 16);
    engine::MeterWatchers watchers;
    device.FollowWatchers(watchers);
    StereoSink sink;
    device.Channels().Add(&sink);
    device.Start();
    const auto granted = [&](bool watched) {
        return WaitUntil([&] {
            const int ms = device.FragmentMs();
            return watched ? ms > 0 && ms <= engine::DeviceCapture::kWatchedFragmentMs : ms >= 250;
        });
    };
    ASSERT_TRUE(granted(false)) << "long fragments while nobody watches; granted " << device.FragmentMs() << " ms";
    server.Play(0, files.file("ramp.wav"), false);

    // Each switch once more audio has come at the length before it.
    for (int round = 0; round < 3; ++round) {
        for (bool watched : {true, false}) {
            engine::MeterWatchers::Watch watch;
            if (watched)
                watch = watchers.Take();
            const std::size_t before = sink.Count();
            EXPECT_TRUE(granted(watched)) << "round " << round << (watched ? ", watched" : ", unwatched")
                                          << ": granted " << device.FragmentMs() << " ms";
            // A quarter of a second of audio (stereo samples) at this length before the next switch.
            const std::size_t quarter = static_cast<std::size_t>(rate / 2);
            ASSERT_TRUE(WaitUntil([&] { return sink.Count() > before + quarter; }, 5s));
        }
    }

    const auto rampStart = [](const std::vector<std::int16_t>& s) {
        std::size_t i = 0;
        while (i + 1 < s.size() && s[i] == 0 && s[i + 1] == 0)
            i += 2;
        return i;
    };
    ASSERT_TRUE(WaitUntil(
        [&] {
            const std::vector<std::int16_t> s = sink.Samples();
            return s.size() >= rampStart(s) + static_cast<std::size_t>(frames) * 2 + 2;
        },
        20s))
        << "the whole ramp came";
    device.Stop();
    device.Channels().Clear();

    const std::vector<std::int16_t> s = sink.Samples();
    const std::size_t at = rampStart(s);
    std::int64_t wrong = 0;
    std::int64_t firstWrong = -1;
    for (std::int64_t k = 0; k < frames; ++k) {
        const std::size_t i = at + static_cast<std::size_t>(k) * 2;
        if (s[i] != RampLeft(k) || s[i + 1] != RampRight(k)) {
            ++wrong;
            if (firstWrong < 0)
                firstWrong = k;
        }
    }
    EXPECT_EQ(wrong, 0) << "first wrong frame " << firstWrong << " of " << frames;
    EXPECT_EQ(s[at + static_cast<std::size_t>(frames) * 2], 0) << "silence after the ramp, nothing repeated";
}
