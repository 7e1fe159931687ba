/*
 * Drives a simulated capture device through its buffer. A source built from a generator function
 * produces frames when advanced by frames, by milliseconds or by steps of a followed ManualClock.
 * Each started buffer on that source receives the frames as bytes in its ring and sets the
 * notification events whose positions the write passes. The fixture opens one 16-bit stereo buffer
 * in SetUp, and each test starts from it.
 */
#include "platform/Clock.h"
#include "platform/ManualClock.h"
#include "platform/sound/VirtualSoundServices.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

using namespace orva::platform;
using namespace std::chrono_literals;

namespace {

// Frame k carries left = k, right = -k.
void Ramp(std::int64_t first, int frames, const PcmFormat&, std::int16_t* out)
{
    // first is the source's running frame number, so values continue across calls. Each frame
    // takes four bytes, which puts frame 1000 at byte 4000 before the ring wraps.
    for (int i = 0; i < frames; ++i) {
        out[2 * i] = static_cast<std::int16_t>(first + i);
        out[2 * i + 1] = static_cast<std::int16_t>(-(first + i));
    }
}

PcmFormat Stereo(int rate)
{
    // The fields are rate, channels and bits per sample, so each frame is four bytes.
    return PcmFormat{rate, 2, 16};
}

bool WasSet(AutoResetEvent& e)
{
    // A zero wait only polls, but a successful wait also resets the event, so two calls in a row
    // cannot both return true.
    return e.WaitFor(0ms);
}

// A ring of four 1000-frame blocks at 8000 Hz, with a notification at the end of each block.
class VirtualCaptureBufferTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        source = sound.AddCaptureDevice("Line", Ramp);
        std::unique_ptr<CaptureDevice> device;
        ASSERT_EQ(sound.CreateCapture(source->Id(), device), std::error_code());
        ASSERT_EQ(device->CreateBuffer(Stereo(8000), kRing, buffer), std::error_code());
        // Each position is the last byte of a 4000-byte block. The two events alternate, so
        // neighbouring blocks can be told apart while blocks two apart share an event.
        ASSERT_EQ(buffer->SetNotificationPositions({{3999, &even}, {7999, &odd}, {11999, &even}, {15999, &odd}}),
                  std::error_code());
        device_ = std::move(device); // the buffer does not depend on it, but keep it like a caller would
    }

    std::uint32_t ReadPos()
    {
        // Starts at 99 so that a call that leaves pos unwritten shows up as a wrong position.
        std::uint32_t pos = 99;
        EXPECT_EQ(buffer->GetReadPosition(pos), std::error_code());
        return pos;
    }

    // 4000 frames, half a second at 8000 Hz.
    static constexpr std::uint32_t kRing = 16000;
    ManualClock clock;
    VirtualSoundServices sound{clock};
    std::shared_ptr<VirtualCaptureSource> source;
    std::unique_ptr<CaptureDevice> device_;
    std::unique_ptr<CaptureBuffer> buffer;
    AutoResetEvent even, odd;
};

TEST_F(VirtualCaptureBufferTest, AudioArrivesOnlyWhileStartedAndSignalsThePositionsPassed)
{
    source->AdvanceFrames(1000);
    EXPECT_EQ(ReadPos(), 0u);
    EXPECT_FALSE(WasSet(even));

    ASSERT_EQ(buffer->Start(), std::error_code());
    EXPECT_EQ(source->RunningBuffers(), 1);
    // 999 frames are 3996 bytes, one frame short of the notification at byte 3999.
    source->AdvanceFrames(999);
    EXPECT_EQ(ReadPos(), 3996u);
    EXPECT_FALSE(WasSet(even)) << "the block's last byte has not arrived";
    source->AdvanceFrames(1);
    EXPECT_EQ(ReadPos(), 4000u);
    EXPECT_TRUE(WasSet(even));
    EXPECT_FALSE(WasSet(odd));

    source->AdvanceFrames(2500); // passes 7999 and 11999
    EXPECT_EQ(ReadPos(), 14000u);
    EXPECT_TRUE(WasSet(odd));
    EXPECT_TRUE(WasSet(even));
    EXPECT_FALSE(WasSet(even)) << "auto-reset: one wake per set";

    // After Stop the buffer takes no more frames, so its position stays.
    ASSERT_EQ(buffer->Stop(), std::error_code());
    source->AdvanceFrames(1000);
    EXPECT_EQ(ReadPos(), 14000u);
}

TEST_F(VirtualCaptureBufferTest, LockGivesTwoRegionsAcrossTheEndInOrder)
{
    buffer->Start();
    source->AdvanceFrames(5000); // frames 4000..4999 have wrapped to the start of the ring
    EXPECT_EQ(ReadPos(), 4000u);
    void *p1 = nullptr, *p2 = nullptr;
    std::uint32_t n1 = 0, n2 = 0;
    // 5000 frames are 20000 bytes, so the position is 4000, while bytes 12000..15999 still hold
    // frames 3000..3999 from the first lap. The lock from 12000 that wraps to 0 therefore yields
    // frames 3000..4999 in order.
    ASSERT_EQ(buffer->Lock(12000, 8000, p1, n1, p2, n2), std::error_code());
    ASSERT_EQ(n1, 4000u);
    ASSERT_EQ(n2, 4000u);
    std::vector<std::int16_t> joined(4000);
    std::memcpy(joined.data(), p1, n1);
    std::memcpy(joined.data() + 2000, p2, n2);
    for (int k = 0; k < 2000; ++k) {
        ASSERT_EQ(joined[size_t(2 * k)], std::int16_t(3000 + k)) << k;
        ASSERT_EQ(joined[size_t(2 * k + 1)], std::int16_t(-(3000 + k))) << k;
    }
    void *q1, *q2;
    std::uint32_t m1, m2;
    EXPECT_EQ(buffer->Lock(0, 4, q1, m1, q2, m2), SoundError::WrongState) << "one lock at a time";
    ASSERT_EQ(buffer->Unlock(p1, n1, p2, n2), std::error_code());
    EXPECT_EQ(buffer->Unlock(p1, n1, p2, n2), SoundError::InvalidArgument) << "nothing locked any more";

    ASSERT_EQ(buffer->Lock(0, 4000, p1, n1, p2, n2), std::error_code());
    EXPECT_EQ(n1, 4000u);
    // A range that ends inside the ring comes back as one region with an empty second one.
    EXPECT_EQ(p2, nullptr);
    EXPECT_EQ(n2, 0u);
    buffer->Unlock(p1, n1, p2, n2);
}

TEST_F(VirtualCaptureBufferTest, BadRequestsAreRefused)
{
    void *p1, *p2;
    std::uint32_t n1, n2;
    EXPECT_EQ(buffer->Lock(kRing, 4, p1, n1, p2, n2), SoundError::InvalidArgument);
    EXPECT_EQ(buffer->Lock(0, 0, p1, n1, p2, n2), SoundError::InvalidArgument);
    EXPECT_EQ(buffer->Lock(0, kRing + 4, p1, n1, p2, n2), SoundError::InvalidArgument);
    EXPECT_EQ(buffer->SetNotificationPositions({{kRing, &even}}), SoundError::InvalidArgument);
    EXPECT_EQ(buffer->SetNotificationPositions({{0, nullptr}}), SoundError::InvalidArgument);
    buffer->Start();
    EXPECT_EQ(buffer->SetNotificationPositions({{0, &even}}), SoundError::WrongState);

    std::unique_ptr<CaptureDevice> device;
    sound.CreateCapture("", device);
    std::unique_ptr<CaptureBuffer> other;
    // 8-bit samples and six channels are refused, and the size must be a positive whole number of
    // frames: 1602 bytes would be 400.5 frames.
    EXPECT_EQ(device->CreateBuffer(PcmFormat{8000, 2, 8}, 1600, other), SoundError::FormatRefused);
    EXPECT_EQ(device->CreateBuffer(PcmFormat{8000, 6, 16}, 1600, other), SoundError::FormatRefused);
    EXPECT_EQ(device->CreateBuffer(Stereo(8000), 1602, other), SoundError::InvalidArgument);
    EXPECT_EQ(device->CreateBuffer(Stereo(8000), 0, other), SoundError::InvalidArgument);
    EXPECT_EQ(other, nullptr);
}

TEST_F(VirtualCaptureBufferTest, InjectedFailuresAnswerTheirCode)
{
    // The CreateCapture entry goes through the services rather than the buffer, yet still answers
    // with the failure set on this source.
    const std::pair<VirtualCaptureOp, std::function<std::error_code()>> ops[] = {
        {VirtualCaptureOp::Start, [&] { return buffer->Start(); }},
        {VirtualCaptureOp::Stop, [&] { return buffer->Stop(); }},
        {VirtualCaptureOp::GetReadPosition,
         [&] {
             std::uint32_t p;
             return buffer->GetReadPosition(p);
         }},
        {VirtualCaptureOp::Lock,
         [&] {
             void *a, *b;
             std::uint32_t x, y;
             return buffer->Lock(0, 4, a, x, b, y);
         }},
        {VirtualCaptureOp::SetNotificationPositions, [&] { return buffer->SetNotificationPositions({}); }},
        {VirtualCaptureOp::CreateCapture,
         [&] {
             std::unique_ptr<CaptureDevice> d;
             return sound.CreateCapture("", d);
         }},
    };
    for (const auto& [op, call] : ops) {
        source->SetFailure(op, SoundError::Other);
        EXPECT_EQ(call(), SoundError::Other) << int(op);
        // Clearing after each call keeps one injected failure from answering for the next
        // operation.
        source->ClearFailure(op);
    }
}

TEST_F(VirtualCaptureBufferTest, OverrunKeepsTheNewestLap)
{
    buffer->Start();
    // 9500 frames are 38000 bytes, and 38000 % 16000 = 6000. The ring keeps the last 4000 frames,
    // so the byte at the position belongs to frame 9500 - 4000 = 5500 and the last frame is 9499.
    source->AdvanceFrames(4000 * 2 + 1500); // two and a bit laps in one step
    EXPECT_EQ(ReadPos(), 6000u);
    void *p1, *p2;
    std::uint32_t n1, n2;
    ASSERT_EQ(buffer->Lock(6000, kRing, p1, n1, p2, n2), std::error_code());
    std::vector<std::int16_t> lap(kRing / 2);
    std::memcpy(lap.data(), p1, n1);
    std::memcpy(lap.data() + n1 / 2, p2, n2);
    buffer->Unlock(p1, n1, p2, n2);
    EXPECT_EQ(lap.front(), std::int16_t(5500)); // the oldest frame still in the ring
    EXPECT_EQ(lap[lap.size() - 2], std::int16_t(9499));
}

TEST_F(VirtualCaptureBufferTest, MillisecondsCarryTheFractionOfAFrame)
{
    std::unique_ptr<CaptureDevice> device;
    sound.CreateCapture("", device);
    std::unique_ptr<CaptureBuffer> cd;
    ASSERT_EQ(device->CreateBuffer(Stereo(44100), 352768, cd), std::error_code());
    cd->Start();
    for (int i = 0; i < 1000; ++i)
        source->AdvanceMs(1); // 44.1 frames each
    std::uint32_t pos = 0;
    cd->GetReadPosition(pos);
    EXPECT_EQ(pos, 44100u * 4 % 352768u);
}

TEST_F(VirtualCaptureBufferTest, FollowsAManualClock)
{
    sound.FollowClock(clock);
    buffer->Start();
    clock.AdvanceMs(125); // one block at 8000 Hz
    EXPECT_EQ(ReadPos(), 4000u);
    EXPECT_TRUE(WasSet(even));
    sound.StopFollowingClock();
    clock.AdvanceMs(125);
    EXPECT_EQ(ReadPos(), 4000u);
}

// Audio made by a step of the clock was captured during that step: each byte tells its tick.
TEST_F(VirtualCaptureBufferTest, EveryByteTellsWhenItWasCaptured)
{
    sound.FollowClock(clock);
    std::int64_t tick = 0;
    // Asking for a tick before any byte was captured is refused.
    EXPECT_EQ(buffer->GetCaptureTick(0, tick), SoundError::InvalidArgument) << "nothing captured yet";
    buffer->Start();
    const std::int64_t started = clock.TickMs();
    for (int i = 0; i < 3; ++i)
        clock.AdvanceMs(125);
    ASSERT_EQ(buffer->GetCaptureTick(0, tick), std::error_code());
    EXPECT_EQ(tick, started);
    // Byte 4000 is frame 1000, produced by the second clock step, which began 125 ms after the
    // start.
    ASSERT_EQ(buffer->GetCaptureTick(4000, tick), std::error_code()); // one block (125 ms) in
    EXPECT_EQ(tick, started + 125);
    sound.StopFollowingClock();
}

// A fragment is held back until it is whole, but never across a pause of its source: the audio
// before the pause goes out as it is, so the audio after it keeps its own capture time.
TEST_F(VirtualCaptureBufferTest, AHeldFragmentDoesNotJoinTheTwoSidesOfAGap)
{
    // 250 ms at 8000 Hz are 2000 frames, or 8000 bytes, so each 125 ms capture fills half a
    // fragment.
    ASSERT_EQ(buffer->SetFragmentMs(250), std::error_code()); // two blocks
    buffer->Start();
    const std::int64_t started = clock.TickMs();
    const auto capture = [&] {
        clock.AdvanceMs(125);
        source->AdvanceMs(125);
    };
    capture();
    EXPECT_EQ(ReadPos(), 0u) << "half a fragment is held";
    clock.AdvanceMs(1000); // the source delivers nothing
    capture();
    EXPECT_EQ(ReadPos(), 4000u) << "the audio before the gap went out alone";
    capture();
    EXPECT_EQ(ReadPos(), 12000u);
    std::int64_t tick = 0;
    ASSERT_EQ(buffer->GetCaptureTick(0, tick), std::error_code());
    EXPECT_EQ(tick, started);
    ASSERT_EQ(buffer->GetCaptureTick(4000, tick), std::error_code());
    // The second capture step began 125 + 1000 ms after the start, because the clock kept running
    // through the gap.
    EXPECT_EQ(tick, started + 1125) << "after the gap";
}

TEST_F(VirtualCaptureBufferTest, TheSignalContinuesAcrossAStop)
{
    buffer->Start();
    source->AdvanceFrames(10);
    buffer->Stop();
    buffer->Start();
    source->AdvanceFrames(10);
    void *p1, *p2;
    std::uint32_t n1, n2;
    ASSERT_EQ(buffer->Lock(40, 4, p1, n1, p2, n2), std::error_code());
    // Ten frames before the Stop fill bytes 0..39. So frame 10 at byte 40 shows the source's frame
    // count went on rather than restarting.
    EXPECT_EQ(static_cast<std::int16_t*>(p1)[0], 10);
    buffer->Unlock(p1, n1, p2, n2);
}

TEST_F(VirtualCaptureBufferTest, DestroyedBufferIsNoLongerFed)
{
    buffer->Start();
    // Destroying the buffer removes it from its source, so later frames reach no ring and set no
    // event.
    buffer.reset();
    EXPECT_EQ(source->OpenBuffers(), 0);
    source->AdvanceFrames(1000); // must not touch the freed buffer
    EXPECT_FALSE(WasSet(even));
}

} // namespace
