// Playback streams against a private PulseAudio server: what is played on the sink "out" is
// recorded back from its monitor, so gains, what was heard, a source's end and a lost stream
// are checked on the real audio path.
#include "PulseTestHelpers.h"
#include "support/ByteSource.h"
#include "support/PulseServer.h"

#include "platform/SystemClock.h"
#include "platform/sound/PulseSoundServices.h"

#include <gtest/gtest.h>

#include <pulse/volume.h>

#include <cmath>
#include <cstring>
#include <thread>

using namespace orva::platform;
using namespace orva::test;
using namespace std::chrono_literals;

namespace {

constexpr int kRate = 44100;

// One second of a 1 kHz tone: amplitude left on the left, right on the right (a mono source
// carries the left amplitude only).
std::vector<std::uint8_t> tone(int channels, double left, double right)
{
    std::vector<std::int16_t> samples(static_cast<std::size_t>(kRate * channels));
    for (int i = 0; i < kRate; ++i) {
        const double s = std::sin(2 * M_PI * 1000 * i / kRate) * 32767;
        samples[static_cast<std::size_t>(i * channels)] = static_cast<std::int16_t>(s * left);
        if (channels == 2)
            samples[static_cast<std::size_t>(i * channels + 1)] = static_cast<std::int16_t>(s * right);
    }
    std::vector<std::uint8_t> bytes(samples.size() * 2);
    std::memcpy(bytes.data(), samples.data(), bytes.size());
    return bytes;
}

// What the sink plays now, judged on the second half of a short recording of its monitor.
Peaks heard(SoundServices& sound)
{
    const std::vector<std::int16_t> audio = Record(sound, "out.monitor", 300);
    return PeaksOf(audio, audio.size() / 4);
}

struct Playback {
    PulseServer server{0};
    const SystemClock clock;
    PulseSoundServices sound{clock};
    std::unique_ptr<PlaybackDevice> device;
    std::unique_ptr<ByteSource> source;
    std::unique_ptr<PlaybackStream> stream;

    Playback() { EXPECT_EQ(sound.CreatePlayback("", device), std::error_code()); }
    // A stream over the tone, round and round or once.
    bool open(int channels, double left, double right, bool looping = true)
    {
        source = std::make_unique<ByteSource>(tone(channels, left, right), looping);
        return device && device->OpenStream(PcmFormat{kRate, channels, 16}, *source, stream) == std::error_code();
    }
};

} // namespace

TEST(PulsePlayback, APlayingStreamIsHeardOnTheSinkWithItsGains)
{
    Playback p;
    ASSERT_TRUE(p.open(2, 0.5, 0.25));
    ASSERT_EQ(p.stream->Start(), std::error_code());
    Peaks peaks;
    ASSERT_TRUE(WaitUntil([&] { return (peaks = heard(p.sound)).left > 10000; }));
    EXPECT_NEAR(peaks.left, 16384, 300);
    EXPECT_NEAR(peaks.right, 8192, 300);

    const struct {
        double left, right;
    } cases[] = {{0.1, 0.1}, {0, 1}, {1, 0.5}, {0, 0}};
    for (const auto& c : cases) {
        ASSERT_EQ(p.stream->SetGains(c.left, c.right), std::error_code());
        peaks = heard(p.sound);
        EXPECT_NEAR(peaks.left, 16384 * c.left, 16384 * c.left * 0.05 + 2) << c.left << "/" << c.right;
        EXPECT_NEAR(peaks.right, 8192 * c.right, 8192 * c.right * 0.05 + 2) << c.left << "/" << c.right;
    }
    EXPECT_EQ(p.stream->SetGains(1.5, 1), SoundError::InvalidArgument);
    EXPECT_EQ(p.stream->SetGains(1, -1), SoundError::InvalidArgument);
    EXPECT_EQ(p.stream->Stop(), std::error_code());
}

TEST(PulsePlayback, AMonoStreamIsHeardOnBothSidesAndTheyCanBeSetApart)
{
    Playback p;
    ASSERT_TRUE(p.open(1, 0.5, 0));
    ASSERT_EQ(p.stream->Start(), std::error_code());
    Peaks peaks;
    ASSERT_TRUE(WaitUntil([&] { return (peaks = heard(p.sound)).left > 10000; }));
    EXPECT_NEAR(peaks.right, peaks.left, 300) << "both sides alike";
    ASSERT_EQ(p.stream->SetGains(0, 1), std::error_code());
    peaks = heard(p.sound);
    EXPECT_EQ(peaks.left, 0);
    EXPECT_NEAR(peaks.right, 16384, 300);
}

// A recorder of the sink's monitor made by the same sound services as the player (the browser
// playing while a channel records that monitor) gets every bit of the audio. PipeWire's
// PulseAudio service held such a recording back for seconds and then handed it over in a lump
// larger than the ring while both streams shared one connection; playback now has its own.
TEST(PulsePlayback, TheSinksMonitorRecordsWithoutHoldUpsWhileTheSameServicesPlay)
{
    SoundLogCatcher log;
    Playback p;
    ASSERT_TRUE(p.open(2, 0.5, 0.5));
    ASSERT_EQ(p.stream->Start(), std::error_code());
    ASSERT_TRUE(WaitUntil([&] { return heard(p.sound).left > 10000; }));
    for (int take = 0; take < 6; ++take)
        EXPECT_GT(heard(p.sound).left, 10000) << "take " << take;
    EXPECT_FALSE(log.Contains("overwritten")) << "the recording fell behind and lost audio";
    EXPECT_EQ(p.stream->Stop(), std::error_code());
}

// What the stream calls heard never runs ahead of the time it played nor of what it pulled,
// lags what it pulled by what the server holds, and stands still once stopped.
TEST(PulsePlayback, HeardBytesFollowTheSoundAndStandStillWhenStopped)
{
    Playback p;
    ASSERT_TRUE(p.open(2, 0.5, 0.5));
    EXPECT_EQ(p.stream->HeardBytes(), 0u);
    const auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(p.stream->Start(), std::error_code());
    std::uint64_t heardBytes = 0;
    ASSERT_TRUE(WaitUntil([&] { return (heardBytes = p.stream->HeardBytes()) > std::uint64_t(kRate) * 4; }, 5s));
    const auto elapsed = std::chrono::steady_clock::now() - started;
    const double playedBytes = std::chrono::duration<double>(elapsed).count() * kRate * 4;
    // The sink keeps its own clock and PipeWire's timing reports run some 20 ms ahead: 50 ms
    // allowed, against the 100 ms that the server holds.
    EXPECT_LE(double(heardBytes), playedBytes + kRate * 4 / 20) << "heard more than the time played";
    EXPECT_EQ(heardBytes % 4, 0u) << "whole frames";
    EXPECT_LT(p.stream->HeardBytes(), p.source->Pulled()) << "the server holds some of what was pulled";

    ASSERT_EQ(p.stream->Stop(), std::error_code());
    const std::uint64_t stopped = p.stream->HeardBytes();
    EXPECT_LE(stopped, p.source->Pulled());
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(p.stream->HeardBytes(), stopped);
    EXPECT_LT(heard(p.sound).left, 100) << "nothing plays once stopped";
    ASSERT_EQ(p.stream->Start(), std::error_code());
    EXPECT_LT(p.stream->HeardBytes(), stopped) << "counted afresh from the start";
}

TEST(PulsePlayback, ASourceThatRunsOutIsHeardWholeAndThenSilence)
{
    Playback p;
    ASSERT_TRUE(p.open(2, 0.5, 0.5, false));
    ASSERT_EQ(p.stream->Start(), std::error_code());
    EXPECT_TRUE(WaitUntil([&] { return p.stream->HeardBytes() == std::uint64_t(kRate) * 4; }, 3s))
        << p.stream->HeardBytes();
    EXPECT_LT(heard(p.sound).left, 100) << "silence after the end";
}

TEST(PulsePlayback, AStreamIsLostWhenTheServerDies)
{
    SoundLogCatcher log;
    Playback p;
    ASSERT_TRUE(p.open(2, 0.5, 0.5));
    ASSERT_EQ(p.stream->Start(), std::error_code());
    p.server.Kill();
    EXPECT_TRUE(WaitUntil([&] { return p.stream->Lost(); }));
    EXPECT_EQ(p.stream->Start(), SoundError::StreamLost);
    EXPECT_EQ(p.stream->Stop(), std::error_code());
    EXPECT_EQ(p.stream->SetGains(1, 1), std::error_code()) << "nothing to set, nothing to fail";
    EXPECT_TRUE(log.Contains("Playback on the default sink stopped"));
    // A new stream cannot be had until a server is back.
    std::unique_ptr<PlaybackDevice> again;
    EXPECT_EQ(p.sound.CreatePlayback("", again), SoundError::ServerUnreachable);
}
