// Capturing from a private PulseAudio server into the ring buffer: a known signal arrives on
// the right side, the read position and the notifications follow the clock, the ring wraps,
// and a server that dies mid-capture is reported, not hidden.
#include "PulseTestHelpers.h"
#include "support/PulseServer.h"

#include "platform/Clock.h"
#include "platform/SystemClock.h"
#include "platform/sound/PulseSoundServices.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

using namespace orva::platform;
using namespace orva::test;
using namespace std::chrono_literals;

namespace {

// A capture buffer on mic0 with 16 notification positions that each set their own event, so
// a test can tell which ones fired.
struct NotifiedBuffer {
    static constexpr std::uint32_t kBlock = 2756 * 4; // about 1/16 s at 44100 Hz
    static constexpr std::uint32_t kSize = 16 * kBlock;

    std::unique_ptr<CaptureDevice> device;
    std::unique_ptr<CaptureBuffer> buffer;
    std::vector<std::unique_ptr<AutoResetEvent>> events;

    explicit NotifiedBuffer(SoundServices& sound, const std::string& id = "mic0")
    {
        EXPECT_EQ(sound.CreateCapture(id, device), std::error_code());
        if (!device)
            return;
        EXPECT_EQ(device->CreateBuffer(PcmFormat{44100, 2, 16}, kSize, buffer), std::error_code());
        std::vector<NotifyPosition> positions;
        for (std::uint32_t i = 0; i < 16; ++i) {
            events.push_back(std::make_unique<AutoResetEvent>());
            positions.push_back({kBlock * i + kBlock - 1, events.back().get()});
        }
        if (buffer) {
            EXPECT_EQ(buffer->SetNotificationPositions(positions), std::error_code());
        }
    }

    // Reads bytes from offset, as a reader that keeps up does.
    void read(std::uint32_t offset, std::uint32_t bytes)
    {
        if (bytes == 0)
            return;
        void* p1 = nullptr;
        void* p2 = nullptr;
        std::uint32_t n1 = 0;
        std::uint32_t n2 = 0;
        ASSERT_EQ(buffer->Lock(offset, bytes, p1, n1, p2, n2), std::error_code());
        ASSERT_EQ(buffer->Unlock(p1, n1, p2, n2), std::error_code());
    }

    // Waits until any notification fires; returns which ones fired by then (cleared).
    std::set<int> fired(std::chrono::milliseconds limit = 2s)
    {
        std::set<int> set;
        WaitUntil(
            [&] {
                for (int i = 0; i < 16; ++i)
                    if (events[static_cast<std::size_t>(i)]->WaitFor(0ms))
                        set.insert(i);
                return !set.empty();
            },
            limit);
        return set;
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

TEST(PulseCapture, ReadPositionAndNotificationsFollowTheAudioAndWrap)
{
    SoundLogCatcher log;
    PulseServer server(1);
    const SystemClock clock;
    PulseSoundServices sound{clock};
    NotifiedBuffer ring(sound);
    ASSERT_NE(ring.buffer, nullptr);
    std::uint32_t position = 1;
    ASSERT_EQ(ring.buffer->GetReadPosition(position), std::error_code());
    EXPECT_EQ(position, 0u) << "nothing captured before the start";
    ASSERT_EQ(ring.buffer->Start(), std::error_code());

    // Every position fires in order while the ring goes round more than once, and each time a
    // position fires the read position has passed it. The test reads what arrived, as the
    // capture thread does, so that the ring has room for more.
    std::vector<int> order;
    std::uint32_t previous = 0;
    std::uint64_t travelled = 0;
    while (order.size() < 20) {
        const std::set<int> fired = ring.fired();
        ASSERT_FALSE(fired.empty()) << "no notification within two seconds";
        std::uint32_t now = 0;
        ASSERT_EQ(ring.buffer->GetReadPosition(now), std::error_code());
        const std::uint32_t arrived = (now + NotifiedBuffer::kSize - previous) % NotifiedBuffer::kSize;
        travelled += arrived;
        ring.read(previous, arrived);
        previous = now;
        for (int i : fired) {
            order.push_back(i);
            // Block i is complete: the read position is no longer inside it.
            const std::uint32_t start = NotifiedBuffer::kBlock * static_cast<std::uint32_t>(i);
            EXPECT_GE((now + NotifiedBuffer::kSize - start) % NotifiedBuffer::kSize, NotifiedBuffer::kBlock)
                << "position " << i << " fired with the read position at " << now;
        }
    }
    for (std::size_t k = 1; k < order.size(); ++k)
        EXPECT_EQ(order[k], (order[k - 1] + 1) % 16) << "notification " << k;
    EXPECT_GE(travelled, NotifiedBuffer::kSize) << "the read position went round the ring";
    EXPECT_FALSE(log.Contains("overwritten"));

    // A range across the end of the ring comes as two regions.
    void* p1;
    void* p2;
    std::uint32_t n1;
    std::uint32_t n2;
    ASSERT_EQ(ring.buffer->Lock(15 * NotifiedBuffer::kBlock, 2 * NotifiedBuffer::kBlock, p1, n1, p2, n2),
              std::error_code());
    EXPECT_EQ(n1, NotifiedBuffer::kBlock);
    EXPECT_EQ(n2, NotifiedBuffer::kBlock);
    EXPECT_NE(p2, nullptr);
    EXPECT_EQ(ring.buffer->Unlock(p1, n1, p2, n2), std::error_code());

    // Stopped, nothing more arrives.
    ASSERT_EQ(ring.buffer->Stop(), std::error_code());
    std::uint32_t stoppedAt = 0;
    ring.buffer->GetReadPosition(stoppedAt);
    EXPECT_TRUE(ring.fired(300ms).empty());
    std::uint32_t later = 0;
    ring.buffer->GetReadPosition(later);
    EXPECT_EQ(later, stoppedAt);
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
    NotifiedBuffer ring(sound);
    ASSERT_NE(ring.buffer, nullptr);
    const std::int64_t startTick = clock.TickMs();
    ASSERT_EQ(ring.buffer->Start(), std::error_code());
    std::this_thread::sleep_for(3s); // three rings' worth, nothing read
    std::int64_t firstTick = 0;
    ASSERT_EQ(ring.buffer->GetCaptureTick(0, firstTick), std::error_code());

    // Read on until the backlog is gone: then the audio read covers the time since the start.
    std::uint32_t cursor = 0;
    std::uint64_t read = 0;
    std::int64_t lastTick = 0;
    const auto readWhatArrived = [&] {
        std::uint32_t now = 0;
        EXPECT_EQ(ring.buffer->GetReadPosition(now), std::error_code());
        const std::uint32_t arrived = (now + NotifiedBuffer::kSize - cursor) % NotifiedBuffer::kSize;
        if (arrived == 0)
            return;
        EXPECT_EQ(ring.buffer->GetCaptureTick((cursor + arrived - 4) % NotifiedBuffer::kSize, lastTick),
                  std::error_code());
        ring.read(cursor, arrived);
        cursor = now;
        read += arrived;
    };
    WaitUntil(
        [&] {
            ring.fired(200ms);
            readWhatArrived();
            return false;
        },
        2500ms);
    const std::int64_t elapsedMs = clock.TickMs() - startTick;
    const std::int64_t readMs = static_cast<std::int64_t>(read * 1000 / (44100 * 4));
    EXPECT_GE(readMs, elapsedMs - 600) << "the audio of the hold-up was kept";
    EXPECT_LE(readMs, elapsedMs + 100);
    EXPECT_NEAR(lastTick - firstTick, readMs, 60) << "each byte keeps the tick it was captured at";
    EXPECT_FALSE(log.Contains("overwritten"));
    ring.buffer->Stop();
}

TEST(PulseCapture, ServerDyingDuringCaptureIsReported)
{
    SoundLogCatcher log;
    PulseServer server(1);
    const SystemClock clock;
    PulseSoundServices sound{clock};
    NotifiedBuffer ring(sound);
    ASSERT_NE(ring.buffer, nullptr);
    ASSERT_EQ(ring.buffer->Start(), std::error_code());
    ASSERT_FALSE(ring.fired().empty());

    server.Kill();
    // The reader is woken although no more audio comes, and finds the failure.
    EXPECT_TRUE(WaitUntil([&] {
        std::uint32_t position;
        return ring.buffer->GetReadPosition(position) == SoundError::ServerUnreachable;
    }));
    EXPECT_FALSE(ring.fired().empty()) << "the reader sleeping on the notifications is woken";
    EXPECT_TRUE(log.WaitFor("Capture from 'mic0' stopped"));
    EXPECT_TRUE(log.Contains("Connection to the PulseAudio server lost"));
    EXPECT_EQ(ring.buffer->Start(), SoundError::ServerUnreachable);
    ring.buffer->Stop();
    ring.buffer.reset(); // and nothing breaks on the way out
    ring.device.reset();
}

// A source that is slow to give its first audio (the monitor of an idle sink waits for the
// sink's next render, up to two seconds) must not shift everything after it: the ring's audio
// runs with the clock from the moment capturing started, and each byte tells when it was
// captured.
TEST(PulseCapture, RingRunsWithTheClockFromTheStartOnASlowSource)
{
    PulseServer server(1, PulseServer::Sinks::Cold);
    const SystemClock clock;
    PulseSoundServices sound{clock};
    const PcmFormat format{44100, 2, 16};
    const std::uint32_t size = static_cast<std::uint32_t>(format.AvgBytesPerSec()) * 4;
    std::unique_ptr<CaptureDevice> device;
    std::unique_ptr<CaptureBuffer> buffer;
    ASSERT_EQ(sound.CreateCapture("mic0", device), std::error_code());
    ASSERT_EQ(device->CreateBuffer(format, size, buffer), std::error_code());
    AutoResetEvent event;
    ASSERT_EQ(buffer->SetNotificationPositions({{size - 1, &event}}), std::error_code());

    const std::int64_t started = clock.TickMs();
    ASSERT_EQ(buffer->Start(), std::error_code());
    std::uint32_t position = 0;
    // Until a little audio is in: how long that took is up to the server.
    ASSERT_TRUE(WaitUntil([&] { return buffer->GetReadPosition(position) == std::error_code() && position > 0; }, 4s));
    std::this_thread::sleep_for(300ms);
    const std::int64_t now = clock.TickMs();
    ASSERT_EQ(buffer->GetReadPosition(position), std::error_code());
    const std::int64_t inRing = static_cast<std::int64_t>(position) * 1000 / format.AvgBytesPerSec();
    // The audio in the ring covers the time since the start, less what is still on its way.
    EXPECT_NEAR(static_cast<double>(inRing), static_cast<double>(now - started), 100.0);

    std::int64_t first = 0, last = 0;
    ASSERT_EQ(buffer->GetCaptureTick(0, first), std::error_code());
    EXPECT_NEAR(static_cast<double>(first), static_cast<double>(started), 60.0);
    ASSERT_EQ(buffer->GetCaptureTick(position - 4, last), std::error_code());
    // Arrival jitter: a loaded machine delivers a fragment a few tens of milliseconds late.
    EXPECT_NEAR(static_cast<double>(last - first), static_cast<double>(inRing), 60.0);
    EXPECT_EQ(buffer->GetCaptureTick(position + 4, last), SoundError::InvalidArgument) << "not captured yet";
    buffer->Stop();
}
