// Capturing from a private PulseAudio server through a capture stream: a known signal arrives
// on the right side, the reader is woken as the audio arrives and reads it in order with the
// ticks it was captured at, audio not read in time waits, and a server that dies mid-capture is
// reported, not hidden.
#include "PulseTestHelpers.h"
#include "support/PulseServer.h"

#include "platform/Clock.h"
#include "platform/SystemClock.h"
#include "platform/sound/PulseSoundServices.h"

#include <gtest/gtest.h>

#include <thread>

using namespace orva::platform;
using namespace orva::test;
using namespace std::chrono_literals;

namespace {

// A capture stream on mic0 that keeps 16 blocks and wakes its reader once a block waits.
struct WokenStream {
    static constexpr std::uint32_t kBlock = 2756 * 4; // about 1/16 s at 44100 Hz
    static constexpr std::uint32_t kSize = 16 * kBlock;

    std::unique_ptr<CaptureDevice> device;
    std::unique_ptr<CaptureStream> stream;
    AutoResetEvent wake;
    std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(kSize);

    explicit WokenStream(SoundServices& sound, const std::string& id = "mic0")
    {
        EXPECT_EQ(sound.CreateCapture(id, device), std::error_code());
        if (device) {
            EXPECT_EQ(device->OpenStream(PcmFormat{44100, 2, 16}, CaptureStreamSetup{kSize, kBlock, &wake}, stream),
                      std::error_code());
        }
    }

    // Reads everything that waits, as a reader that keeps up does; the bytes read.
    std::uint32_t readAll(CaptureTicks& ticks)
    {
        std::uint32_t available = 0;
        EXPECT_EQ(stream->Available(available), std::error_code());
        if (available > 0) {
            EXPECT_EQ(stream->Read(bytes.data(), available, ticks), std::error_code());
        }
        return available;
    }
};

} // namespace

TEST(PulseCapture, KnownSignalArrivesOnItsSide)
{
    PulseServer server(2);
    TempDir files;
    MakeToneWav(files.file("left.wav"), 44100, 1.0, 1000, 0.5, 0);
    MakeToneWav(files.file("right.wav"), 44100, 1.0, 440, 0, 0.25);
    server.Play(0, files.file("left.wav"), true);
    server.Play(1, files.file("right.wav"), true);
    const SystemClock clock;
    PulseSoundServices sound{clock};
    // Only the second half is judged: the players may start after the recording.
    std::vector<std::int16_t> mic0;
    std::vector<std::int16_t> mic1;
    ASSERT_TRUE(WaitUntil([&] {
        mic0 = Record(sound, "mic0", 400);
        return PeaksOf(mic0, mic0.size() / 4).left > 0;
    }));
    mic1 = Record(sound, "mic1", 400);
    const Peaks p0 = PeaksOf(mic0, mic0.size() / 4);
    const Peaks p1 = PeaksOf(mic1, mic1.size() / 4);
    EXPECT_NEAR(p0.left, 16384, 300);
    EXPECT_EQ(p0.right, 0);
    EXPECT_EQ(p1.left, 0);
    EXPECT_NEAR(p1.right, 8192, 300);
}

// The reader is woken as blocks arrive, reads what arrived in order, and each piece's capture
// ticks run on from the piece before, through more than one lap of the ring.
TEST(PulseCapture, TheReaderIsWokenAsAudioArrivesAndReadsItInOrderWithItsTicks)
{
    SoundLogCatcher log;
    PulseServer server(1);
    const SystemClock clock;
    PulseSoundServices sound{clock};
    WokenStream capture(sound);
    ASSERT_NE(capture.stream, nullptr);
    std::uint32_t available = 1;
    ASSERT_EQ(capture.stream->Available(available), std::error_code());
    EXPECT_EQ(available, 0u) << "nothing captured before the start";
    ASSERT_EQ(capture.stream->Start(), std::error_code());

    std::uint64_t travelled = 0;
    std::int64_t expectedTick = -1;
    while (travelled < 2 * WokenStream::kSize) {
        ASSERT_TRUE(capture.wake.WaitFor(2s)) << "not woken within two seconds";
        // A wake set again while the reader was reading finds less waiting: the reader sleeps on.
        ASSERT_EQ(capture.stream->Available(available), std::error_code());
        if (available < WokenStream::kBlock)
            continue;
        CaptureTicks ticks;
        const std::uint32_t read = capture.readAll(ticks);
        EXPECT_EQ(read % 4, 0u) << "whole frames";
        if (expectedTick >= 0) {
            EXPECT_NEAR(double(ticks.firstMs), double(expectedTick), 30.0) << "after " << travelled << " bytes";
        }
        EXPECT_NEAR(double(ticks.lastMs - ticks.firstMs), double(read / 4) * 1000 / 44100, 30.0);
        expectedTick = ticks.lastMs;
        travelled += read;
    }
    EXPECT_FALSE(log.Contains("overwritten"));
    EXPECT_GE(capture.stream->CapturedBytes(), travelled);

    CaptureTicks ticks;
    ASSERT_EQ(capture.stream->Available(available), std::error_code());
    EXPECT_EQ(capture.stream->Read(capture.bytes.data(), available + 4, ticks), SoundError::InvalidArgument)
        << "more than waits";
    EXPECT_EQ(capture.stream->Read(capture.bytes.data(), 2, ticks), SoundError::InvalidArgument) << "half a frame";

    // Stopped, nothing more arrives.
    ASSERT_EQ(capture.stream->Stop(), std::error_code());
    const std::uint64_t stoppedAt = capture.stream->CapturedBytes();
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(capture.stream->CapturedBytes(), stoppedAt);
}

// A reader held up for longer than the ring lasts loses nothing: the audio waits in the stream
// instead of overwriting what was not read, and comes in order once the reader goes on, each
// byte with the tick it was captured at.
TEST(PulseCapture, AudioNotReadInTimeWaitsInsteadOfBeingOverwritten)
{
    SoundLogCatcher log;
    PulseServer server(1);
    const SystemClock clock;
    PulseSoundServices sound{clock};
    WokenStream capture(sound);
    ASSERT_NE(capture.stream, nullptr);
    const std::int64_t startTick = clock.TickMs();
    ASSERT_EQ(capture.stream->Start(), std::error_code());
    std::this_thread::sleep_for(3s); // three rings' worth, nothing read

    // Read on until the backlog is gone: then the audio read covers the time since the start.
    std::uint64_t read = 0;
    std::int64_t firstTick = -1;
    std::int64_t lastTick = 0;
    WaitUntil(
        [&] {
            capture.wake.WaitFor(200ms);
            CaptureTicks ticks;
            if (const std::uint32_t n = capture.readAll(ticks)) {
                if (firstTick < 0)
                    firstTick = ticks.firstMs;
                lastTick = ticks.lastMs;
                read += n;
            }
            return false;
        },
        2500ms);
    const std::int64_t elapsedMs = clock.TickMs() - startTick;
    const std::int64_t readMs = static_cast<std::int64_t>(read * 1000 / (44100 * 4));
    EXPECT_GE(readMs, elapsedMs - 600) << "the audio of the hold-up was kept";
    EXPECT_LE(readMs, elapsedMs + 100);
    EXPECT_NEAR(lastTick - firstTick, readMs, 60) << "each byte keeps the tick it was captured at";
    EXPECT_FALSE(log.Contains("overwritten"));
    capture.stream->Stop();
}

TEST(PulseCapture, ServerDyingDuringCaptureIsReported)
{
    SoundLogCatcher log;
    PulseServer server(1);
    const SystemClock clock;
    PulseSoundServices sound{clock};
    WokenStream capture(sound);
    ASSERT_NE(capture.stream, nullptr);
    ASSERT_EQ(capture.stream->Start(), std::error_code());
    ASSERT_TRUE(capture.wake.WaitFor(2s));
    CaptureTicks ticks;
    capture.readAll(ticks);

    server.Kill();
    // The reader is woken although no more audio comes, and finds the failure.
    EXPECT_TRUE(WaitUntil([&] {
        std::uint32_t available;
        return capture.stream->Available(available) == SoundError::ServerUnreachable;
    }));
    EXPECT_TRUE(capture.wake.WaitFor(2s)) << "the reader sleeping on its wake is woken";
    EXPECT_TRUE(log.WaitFor("Capture from 'mic0' stopped"));
    EXPECT_TRUE(log.Contains("Connection to the PulseAudio server lost"));
    EXPECT_EQ(capture.stream->Start(), SoundError::ServerUnreachable);
    capture.stream->Stop();
    capture.stream.reset(); // and nothing breaks on the way out
    capture.device.reset();
}

// A source that is slow to give its first audio (the monitor of an idle sink waits for the
// sink's next render, up to two seconds) must not shift everything after it: the stream's audio
// runs with the clock from the moment capturing started, and each byte tells when it was
// captured.
TEST(PulseCapture, AudioRunsWithTheClockFromTheStartOnASlowSource)
{
    PulseServer server(1, PulseServer::Sinks::Cold);
    const SystemClock clock;
    PulseSoundServices sound{clock};
    const PcmFormat format{44100, 2, 16};
    const std::uint32_t size = static_cast<std::uint32_t>(format.AvgBytesPerSec()) * 4;
    std::unique_ptr<CaptureDevice> device;
    std::unique_ptr<CaptureStream> stream;
    AutoResetEvent wake;
    ASSERT_EQ(sound.CreateCapture("mic0", device), std::error_code());
    ASSERT_EQ(device->OpenStream(format, CaptureStreamSetup{size, size, &wake}, stream), std::error_code());

    const std::int64_t started = clock.TickMs();
    ASSERT_EQ(stream->Start(), std::error_code());
    std::uint32_t available = 0;
    // Until a little audio is in: how long that took is up to the server.
    ASSERT_TRUE(WaitUntil([&] { return stream->Available(available) == std::error_code() && available > 0; }, 4s));
    std::this_thread::sleep_for(300ms);
    const std::int64_t now = clock.TickMs();
    ASSERT_EQ(stream->Available(available), std::error_code());
    const std::int64_t inRing = static_cast<std::int64_t>(available) * 1000 / format.AvgBytesPerSec();
    // The audio waiting covers the time since the start, less what is still on its way.
    EXPECT_NEAR(static_cast<double>(inRing), static_cast<double>(now - started), 100.0);

    std::vector<std::uint8_t> bytes(available);
    CaptureTicks ticks;
    ASSERT_EQ(stream->Read(bytes.data(), available, ticks), std::error_code());
    EXPECT_NEAR(static_cast<double>(ticks.firstMs), static_cast<double>(started), 60.0);
    // Arrival jitter: a loaded machine delivers a fragment a few tens of milliseconds late.
    EXPECT_NEAR(static_cast<double>(ticks.lastMs - ticks.firstMs), static_cast<double>(inRing), 60.0);
    stream->Stop();
}
