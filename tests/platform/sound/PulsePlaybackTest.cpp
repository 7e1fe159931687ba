// Playback buffers against a private PulseAudio server: what is played on the sink "out" is
// recorded back from its monitor, so level, pan, the play cursor, a single play's end and a
// lost buffer are checked on the real audio path.
#include "PulseTestHelpers.h"
#include "support/PulseServer.h"

#include "platform/SystemClock.h"
#include "platform/sound/PulseSoundServices.h"

#include <gtest/gtest.h>

#include <pulse/volume.h>

#include <cmath>

using namespace orva::platform;
using namespace orva::test;
using namespace std::chrono_literals;

namespace {

constexpr int kRate = 44100;

// A looping buffer of one second of a 1 kHz tone: amplitude left on the left, right on the
// right (a mono buffer carries the left amplitude only).
std::unique_ptr<PlaybackBuffer> toneBuffer(PlaybackDevice& device, int channels, double left, double right)
{
    PcmFormat format{kRate, channels, 16};
    const std::uint32_t bytes = static_cast<std::uint32_t>(kRate * format.BlockAlign());
    std::unique_ptr<PlaybackBuffer> buffer;
    EXPECT_EQ(device.CreateBuffer(format, bytes, buffer), std::error_code());
    if (!buffer)
        return buffer;
    void* p1;
    void* p2;
    std::uint32_t n1;
    std::uint32_t n2;
    EXPECT_EQ(buffer->Lock(0, bytes, p1, n1, p2, n2), std::error_code());
    auto* samples = static_cast<std::int16_t*>(p1);
    for (int i = 0; i < kRate; ++i) {
        const double s = std::sin(2 * M_PI * 1000 * i / kRate) * 32767;
        samples[i * channels] = static_cast<std::int16_t>(s * left);
        if (channels == 2)
            samples[i * channels + 1] = static_cast<std::int16_t>(s * right);
    }
    EXPECT_EQ(buffer->Unlock(p1, n1, p2, n2), std::error_code());
    return buffer;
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

    Playback() { EXPECT_EQ(sound.CreatePlayback("", device), std::error_code()); }
};

} // namespace

TEST(PulsePlayback, PlayedBufferIsHeardOnTheSinkWithItsLevelAndPan)
{
    Playback p;
    ASSERT_NE(p.device, nullptr);
    auto buffer = toneBuffer(*p.device, 2, 0.5, 0.25);
    ASSERT_NE(buffer, nullptr);
    ASSERT_EQ(buffer->Play(true), std::error_code());
    Peaks peaks;
    ASSERT_TRUE(WaitUntil([&] { return (peaks = heard(p.sound)).left > 10000; }));
    EXPECT_NEAR(peaks.left, 16384, 300);
    EXPECT_NEAR(peaks.right, 8192, 300);

    struct Case {
        int volume;
        int pan;
    };
    const Case cases[] = {{-2000, 0}, {0, -10000}, {0, 600}, {-10000, 0}};
    for (const Case& c : cases) {
        ASSERT_EQ(buffer->SetVolume(c.volume), std::error_code());
        ASSERT_EQ(buffer->SetPan(c.pan), std::error_code());
        const double left =
            c.volume - std::max(0, c.pan) <= -10000 ? 0 : std::pow(10.0, (c.volume - std::max(0, c.pan)) / 2000.0);
        const double right =
            c.volume + std::min(0, c.pan) <= -10000 ? 0 : std::pow(10.0, (c.volume + std::min(0, c.pan)) / 2000.0);
        peaks = heard(p.sound);
        EXPECT_NEAR(peaks.left, 16384 * left, 16384 * left * 0.05 + 2) << c.volume << "/" << c.pan;
        EXPECT_NEAR(peaks.right, 8192 * right, 8192 * right * 0.05 + 2) << c.volume << "/" << c.pan;
    }
    EXPECT_EQ(buffer->SetVolume(1), SoundError::InvalidArgument);
    EXPECT_EQ(buffer->SetPan(-10001), SoundError::InvalidArgument);
    EXPECT_EQ(buffer->Stop(), std::error_code());
}

TEST(PulsePlayback, MonoBufferCanBePanned)
{
    Playback p;
    ASSERT_NE(p.device, nullptr);
    auto buffer = toneBuffer(*p.device, 1, 0.5, 0);
    ASSERT_NE(buffer, nullptr);
    ASSERT_EQ(buffer->Play(true), std::error_code());
    Peaks peaks;
    ASSERT_TRUE(WaitUntil([&] { return (peaks = heard(p.sound)).left > 10000; }));
    EXPECT_NEAR(peaks.right, peaks.left, 300) << "centred: both sides alike";
    ASSERT_EQ(buffer->SetPan(10000), std::error_code());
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
    ASSERT_NE(p.device, nullptr);
    auto buffer = toneBuffer(*p.device, 2, 0.5, 0.5);
    ASSERT_NE(buffer, nullptr);
    ASSERT_EQ(buffer->Play(true), std::error_code());
    ASSERT_TRUE(WaitUntil([&] { return heard(p.sound).left > 10000; }));
    for (int take = 0; take < 6; ++take)
        EXPECT_GT(heard(p.sound).left, 10000) << "take " << take;
    EXPECT_FALSE(log.Contains("overwritten")) << "the recording fell behind and lost audio";
    EXPECT_EQ(buffer->Stop(), std::error_code());
}

TEST(PulsePlayback, CursorMovesWhilePlayingAndStaysWhenStopped)
{
    Playback p;
    ASSERT_NE(p.device, nullptr);
    auto buffer = toneBuffer(*p.device, 2, 0.5, 0.5);
    ASSERT_NE(buffer, nullptr);
    std::uint32_t cursor = 1;
    ASSERT_EQ(buffer->GetPlayCursor(cursor), std::error_code());
    EXPECT_EQ(cursor, 0u);
    ASSERT_EQ(buffer->SetPlayPosition(kRate * 2), std::error_code()); // half way
    ASSERT_EQ(buffer->GetPlayCursor(cursor), std::error_code());
    EXPECT_EQ(cursor, static_cast<std::uint32_t>(kRate * 2));
    EXPECT_EQ(buffer->SetPlayPosition(kRate * 4), SoundError::InvalidArgument) << "beyond the buffer";

    ASSERT_EQ(buffer->Play(true), std::error_code());
    // It moves on from the half, past the end and round to the start again (one second).
    bool wrapped = false;
    std::uint32_t last = kRate * 2;
    EXPECT_TRUE(WaitUntil(
        [&] {
            std::uint32_t now = 0;
            EXPECT_EQ(buffer->GetPlayCursor(now), std::error_code());
            EXPECT_EQ(now % 4, 0u) << "whole frames";
            if (now < last)
                wrapped = true;
            last = now;
            return wrapped && now > static_cast<std::uint32_t>(kRate);
        },
        3s));
    ASSERT_EQ(buffer->Stop(), std::error_code());
    std::uint32_t stopped = 0;
    ASSERT_EQ(buffer->GetPlayCursor(stopped), std::error_code());
    std::this_thread::sleep_for(100ms);
    ASSERT_EQ(buffer->GetPlayCursor(cursor), std::error_code());
    EXPECT_EQ(cursor, stopped);
    EXPECT_LT(heard(p.sound).left, 100) << "nothing plays once stopped";
}

TEST(PulsePlayback, SinglePlayEndsAtTheEndOfTheBuffer)
{
    Playback p;
    ASSERT_NE(p.device, nullptr);
    auto buffer = toneBuffer(*p.device, 2, 0.5, 0.5);
    ASSERT_NE(buffer, nullptr);
    ASSERT_EQ(buffer->SetPlayPosition(kRate * 4 - kRate), std::error_code()); // the last quarter second
    ASSERT_EQ(buffer->Play(false), std::error_code());
    bool moved = false;
    EXPECT_TRUE(WaitUntil(
        [&] {
            std::uint32_t now = 0;
            buffer->GetPlayCursor(now);
            if (now > static_cast<std::uint32_t>(kRate * 4 - kRate))
                moved = true;
            return moved && now == 0;
        },
        3s))
        << "the cursor ends at the start of the buffer";
    EXPECT_LT(heard(p.sound).left, 100) << "silence after the end";
    // It can be played again.
    ASSERT_EQ(buffer->Play(true), std::error_code());
    EXPECT_TRUE(WaitUntil([&] { return heard(p.sound).left > 10000; }));
}

TEST(PulsePlayback, BufferIsLostWhenTheServerDies)
{
    SoundLogCatcher log;
    Playback p;
    ASSERT_NE(p.device, nullptr);
    auto buffer = toneBuffer(*p.device, 2, 0.5, 0.5);
    ASSERT_NE(buffer, nullptr);
    ASSERT_EQ(buffer->Play(true), std::error_code());
    p.server.Kill();
    void* p1;
    void* p2;
    std::uint32_t n1;
    std::uint32_t n2;
    EXPECT_TRUE(WaitUntil([&] { return buffer->Lock(0, 4, p1, n1, p2, n2) == SoundError::StreamLost; }));
    EXPECT_EQ(p1, nullptr);
    EXPECT_EQ(buffer->Play(true), SoundError::StreamLost);
    std::uint32_t cursor;
    EXPECT_EQ(buffer->GetPlayCursor(cursor), std::error_code());
    EXPECT_EQ(buffer->Stop(), std::error_code());
    EXPECT_TRUE(log.Contains("Playback on the default sink stopped"));
    // A new buffer cannot be had until a server is back.
    std::unique_ptr<PlaybackDevice> again;
    EXPECT_EQ(p.sound.CreatePlayback("", again), SoundError::ServerUnreachable);
}
