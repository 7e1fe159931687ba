// The virtual input's capture stream: audio only while started and only as time moves, the
// failures a test can inject, the fraction of a frame carried between steps, the ticks of a step
// and of a held fragment, and a stream that is gone no longer fed.
#include "platform/Clock.h"
#include "platform/ManualClock.h"
#include "platform/sound/VirtualSoundServices.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>

using namespace orva::platform;
using namespace std::chrono_literals;

namespace {

// Frame k carries left = k, right = -k.
void Ramp(std::int64_t first, int frames, const PcmFormat&, std::int16_t* out)
{
    for (int i = 0; i < frames; ++i) {
        out[2 * i] = static_cast<std::int16_t>(first + i);
        out[2 * i + 1] = static_cast<std::int16_t>(-(first + i));
    }
}

PcmFormat Stereo(int rate)
{
    return PcmFormat{rate, 2, 16};
}

// A stream at 8000 Hz that keeps four 1000-frame blocks and wakes once a block waits.
class VirtualCaptureStreamTest : public ::testing::Test {
protected:
    static constexpr std::uint32_t kBlock = 4000;
    static constexpr std::uint32_t kRing = 4 * kBlock;

    void SetUp() override
    {
        source = sound.AddCaptureDevice("Line", Ramp);
        ASSERT_EQ(sound.CreateCapture(source->Id(), device), std::error_code());
        ASSERT_EQ(device->OpenStream(Stereo(8000), CaptureStreamSetup{kRing, kBlock, &wake}, stream),
                  std::error_code());
    }

    std::uint32_t available()
    {
        std::uint32_t bytes = 99;
        EXPECT_EQ(stream->Available(bytes), std::error_code());
        return bytes;
    }

    // Reads bytes; the first frame's left sample, and the ticks in ticks.
    std::int16_t read(std::uint32_t bytes, CaptureTicks& ticks)
    {
        std::vector<std::int16_t> out(bytes / 2);
        EXPECT_EQ(stream->Read(reinterpret_cast<std::uint8_t*>(out.data()), bytes, ticks), std::error_code());
        return out.empty() ? 0 : out[0];
    }

    ManualClock clock;
    VirtualSoundServices sound{clock};
    std::shared_ptr<VirtualCaptureSource> source;
    std::unique_ptr<CaptureDevice> device;
    std::unique_ptr<CaptureStream> stream;
    AutoResetEvent wake;
};

TEST_F(VirtualCaptureStreamTest, AudioArrivesOnlyWhileStartedAndWakesTheReaderPerBlock)
{
    source->AdvanceFrames(1000);
    EXPECT_EQ(available(), 0u);
    EXPECT_FALSE(wake.WaitFor(0ms));

    ASSERT_EQ(stream->Start(), std::error_code());
    EXPECT_EQ(source->RunningStreams(), 1);
    source->AdvanceFrames(999);
    EXPECT_EQ(available(), 3996u);
    EXPECT_FALSE(wake.WaitFor(0ms)) << "less than a block";
    source->AdvanceFrames(1);
    EXPECT_TRUE(wake.WaitFor(0ms));
    CaptureTicks ticks;
    EXPECT_EQ(read(kBlock, ticks), 0) << "the signal from its first frame";

    ASSERT_EQ(stream->Stop(), std::error_code());
    source->AdvanceFrames(1000);
    EXPECT_EQ(available(), 0u);
    EXPECT_EQ(stream->CapturedBytes(), kBlock);
}

TEST_F(VirtualCaptureStreamTest, AReaderThatFallsBehindFindsTheNewestLap)
{
    stream->Start();
    source->AdvanceFrames(4000 * 2 + 1500); // two and a bit laps in one step
    EXPECT_EQ(available(), kRing);
    CaptureTicks ticks;
    EXPECT_EQ(read(kRing, ticks), 5500) << "the oldest frame still kept";
}

TEST_F(VirtualCaptureStreamTest, BadSetupsAndFormatsAreRefused)
{
    std::unique_ptr<CaptureStream> other;
    const struct {
        PcmFormat format;
        CaptureStreamSetup setup;
        SoundError error;
    } cases[] = {
        {PcmFormat{8000, 2, 8}, {1600, 1600, &wake}, SoundError::FormatRefused},
        {PcmFormat{8000, 6, 16}, {1600, 1600, &wake}, SoundError::FormatRefused},
        {Stereo(8000), {1602, 1600, &wake}, SoundError::InvalidArgument},
        {Stereo(8000), {0, 0, &wake}, SoundError::InvalidArgument},
        {Stereo(8000), {1600, 1600, nullptr}, SoundError::InvalidArgument},
    };
    for (const auto& c : cases)
        EXPECT_EQ(device->OpenStream(c.format, c.setup, other), c.error) << c.setup.ringBytes;
    EXPECT_EQ(other, nullptr);
}

TEST_F(VirtualCaptureStreamTest, InjectedFailuresAnswerTheirCode)
{
    std::vector<std::uint8_t> out(kBlock);
    CaptureTicks ticks;
    const std::pair<VirtualCaptureOp, std::function<std::error_code()>> ops[] = {
        {VirtualCaptureOp::Start, [&] { return stream->Start(); }},
        {VirtualCaptureOp::Stop, [&] { return stream->Stop(); }},
        {VirtualCaptureOp::Available,
         [&] {
             std::uint32_t bytes;
             return stream->Available(bytes);
         }},
        {VirtualCaptureOp::Read, [&] { return stream->Read(out.data(), 4, ticks); }},
        {VirtualCaptureOp::OpenStream,
         [&] {
             std::unique_ptr<CaptureStream> s;
             return device->OpenStream(Stereo(8000), CaptureStreamSetup{kRing, kBlock, &wake}, s);
         }},
        {VirtualCaptureOp::CreateCapture,
         [&] {
             std::unique_ptr<CaptureDevice> d;
             return sound.CreateCapture("", d);
         }},
    };
    for (const auto& [op, call] : ops) {
        source->SetFailure(op, SoundError::Other);
        EXPECT_EQ(call(), SoundError::Other) << int(op);
        source->ClearFailure(op);
    }
}

TEST_F(VirtualCaptureStreamTest, MillisecondsCarryTheFractionOfAFrame)
{
    AutoResetEvent cdWake;
    std::unique_ptr<CaptureStream> cd;
    ASSERT_EQ(device->OpenStream(Stereo(44100), CaptureStreamSetup{352800, 17640, &cdWake}, cd), std::error_code());
    cd->Start();
    for (int i = 0; i < 1000; ++i)
        source->AdvanceMs(1); // 44.1 frames each
    std::uint32_t bytes = 0;
    cd->Available(bytes);
    EXPECT_EQ(bytes, 44100u * 4);
}

// Audio made by a step of the clock was captured during that step, and a stream that follows
// the clock stops being fed when it stops following.
TEST_F(VirtualCaptureStreamTest, FollowsAManualClockAndTellsWhenEachStepWasCaptured)
{
    sound.FollowClock(clock);
    stream->Start();
    const std::int64_t started = clock.TickMs();
    for (int i = 0; i < 3; ++i)
        clock.AdvanceMs(125); // a block at 8000 Hz
    EXPECT_EQ(available(), 3 * kBlock);
    CaptureTicks ticks;
    read(kBlock, ticks);
    EXPECT_EQ(ticks.firstMs, started);
    read(kBlock, ticks);
    EXPECT_EQ(ticks.firstMs, started + 125);
    sound.StopFollowingClock();
    clock.AdvanceMs(125);
    EXPECT_EQ(available(), kBlock);
}

// A fragment is held back until it is whole, but never across a pause of its source: the audio
// before the pause goes out as it is, so the audio after it keeps its own capture time.
TEST_F(VirtualCaptureStreamTest, AHeldFragmentDoesNotJoinTheTwoSidesOfAGap)
{
    ASSERT_EQ(stream->SetFragmentMs(250), std::error_code()); // two blocks
    stream->Start();
    const std::int64_t started = clock.TickMs();
    const auto capture = [&] {
        clock.AdvanceMs(125);
        source->AdvanceMs(125);
    };
    capture();
    EXPECT_EQ(available(), 0u) << "half a fragment is held";
    clock.AdvanceMs(1000); // the source delivers nothing
    capture();
    EXPECT_EQ(available(), kBlock) << "the audio before the gap went out alone";
    capture();
    EXPECT_EQ(available(), 3 * kBlock);
    CaptureTicks ticks;
    read(kBlock, ticks);
    EXPECT_EQ(ticks.firstMs, started);
    read(2 * kBlock, ticks);
    EXPECT_EQ(ticks.firstMs, started + 1125) << "after the gap";
}

TEST_F(VirtualCaptureStreamTest, TheSignalContinuesAcrossAStop)
{
    stream->Start();
    source->AdvanceFrames(10);
    stream->Stop();
    stream->Start();
    source->AdvanceFrames(10);
    EXPECT_EQ(available(), 40u) << "what was not read before the stop is dropped at the start";
    CaptureTicks ticks;
    EXPECT_EQ(read(4, ticks), 10);
}

TEST_F(VirtualCaptureStreamTest, AClosedStreamIsNoLongerFed)
{
    stream->Start();
    stream.reset();
    EXPECT_EQ(source->OpenStreams(), 0);
    source->AdvanceFrames(1000); // must not touch the freed stream
    EXPECT_FALSE(wake.WaitFor(0ms));
}

} // namespace
