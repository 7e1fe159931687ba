/*
 * Drives DeviceCapture against a virtual capture source that plays a ramp, checking block and ring
 * sizing, how passes hand audio to channel sinks, per-block timing, the channel list lock, the
 * start/stop/reopen life cycle and how failures are logged and reported. Each test builds a device
 * with the empty id, which opens its stream on the fixture's "Line" source, and adds TestSinks
 * through Channels(). It then calls Start, pushes frames with AdvanceFrames and polls with
 * WaitFor, because passes run on the device's own thread. Tests call Stop before assertions that
 * must see no further passes.
 */
#include "CaptureTestKit.h"
#include "engine/DeviceCapture.h"
#include "platform/ManualClock.h"
#include "platform/sound/SoundFailure.h"

#include <gtest/gtest.h>

#include <future>

using namespace orva;
using namespace orva::engine;
using orva::test::CaptureFixture;
using orva::test::TestSink;
using orva::test::WaitFor;

namespace {

// At 8000 Hz a block is 1000 frames (4000 bytes) and the ring 16 blocks.
constexpr int kRate = 8000;
// 1000 frames of two 16-bit channels are 1000 * 2 * 2 = 4000 bytes, and at 8000 Hz they span 125
// ms, the step used by the timing test.
constexpr int kBlockFrames = 1000;
constexpr int kBlockBytes = 4000;

class CaptureTest : public CaptureFixture {
protected:
    // Every device below opens with the empty id and streams from this source, so
    // LastStreamFormat, LastStreamSetup, RunningStreams and OpenStreams read back what the device
    // asked of it.
    std::shared_ptr<platform::VirtualCaptureSource> source = sound.AddCaptureDevice("Line", test::RampSignal());
};

// Samples [from, from + frames) of the ramp as a stereo sink receives them.
std::vector<std::int16_t> RampStereo(std::int64_t from, int frames)
{
    std::vector<std::int16_t> v;
    // Interleaves left then right for each frame, so a call gives 2 * frames samples, the layout a
    // mode-3 sink collects.
    for (std::int64_t k = from; k < from + frames; ++k) {
        v.push_back(test::RampLeft(k));
        v.push_back(test::RampRight(k));
    }
    return v;
}

std::vector<std::int16_t> Tail(const std::vector<std::int16_t>& v, size_t n)
{
    // n must not exceed v.size(). Used to compare only the newest blocks once earlier ones have
    // piled up in the sink.
    return std::vector<std::int16_t>(v.end() - static_cast<std::ptrdiff_t>(n), v.end());
}

TEST_F(CaptureTest, BlockIsAnEighthOfASecondInWholeFramesAtEveryRate)
{
    // Block = floor(rate / 8) frames * 4 bytes. For example, 11025 / 8 = 1378.125 gives 1378
    // frames and 5512 bytes, and 44100 / 8 = 5512.5 gives 5512 frames and 22048 bytes. Rounding
    // down keeps each block a whole number of frames.
    const std::pair<int, int> cases[] = {{8000, 4000},   {11025, 5512},  {16000, 8000}, {22050, 11024},
                                         {32000, 16000}, {44100, 22048}, {48000, 24000}};
    for (auto [rate, block] : cases) {
        DeviceCapture device(sound, clock, "", -1, rate, 2, 16);
        EXPECT_EQ(device.BlockSize(), block) << rate;
        EXPECT_EQ(device.BufferSize(), 16 * block) << rate;
        // The source keeps the format of the last stream opened, so each iteration reads back the
        // stream this device has just made.
        const platform::PcmFormat f = source->LastStreamFormat();
        EXPECT_EQ(f.sampleRate, rate);
        EXPECT_EQ(f.channels, 2);
        EXPECT_EQ(f.bitsPerSample, 16);
        // The stream keeps the whole ring and wakes the capture once a block waits.
        const platform::CaptureStreamSetup setup = source->LastStreamSetup();
        EXPECT_EQ(setup.ringBytes, std::uint32_t(16 * block)) << rate;
        EXPECT_EQ(setup.wakeBytes, std::uint32_t(block)) << rate;
        // A newly built device is stopped and has AGC off.
        EXPECT_TRUE(device.Stopped());
        EXPECT_FALSE(device.AGC());
    }
    // The ring is 16 blocks: 16 * 22048 = 352768 and 16 * 11024 = 176384, the two rates whose
    // eighth of a second is not a whole number of frames.
    EXPECT_EQ(DeviceCapture(sound, clock, "", -1, 44100, 2, 16).BufferSize(), 352768);
    EXPECT_EQ(DeviceCapture(sound, clock, "", -1, 22050, 2, 16).BufferSize(), 176384);
}

TEST_F(CaptureTest, PassTakesWholeBlocksAndLeavesTheRestForTheNext)
{
    DeviceCapture device(sound, clock, "", -1, kRate, 2, 16);
    TestSink sink(3);
    device.Channels().Add(&sink);
    device.Start();

    // 1500 frames: one whole block of 1000 frames (4000 bytes) is handed on, and the other 500
    // stay in the ring.
    source->AdvanceFrames(kBlockFrames * 3 / 2);
    ASSERT_TRUE(WaitFor([&] { return sink.Calls() == 1; }));
    EXPECT_EQ(sink.LastBytes(), kBlockBytes);
    // DataLength and ReadBytes both count only the 4000 bytes taken so far, not the 6000 captured.
    EXPECT_EQ(device.DataLength(), kBlockBytes);
    EXPECT_EQ(device.ReadBytes(), std::uint32_t(kBlockBytes));
    EXPECT_EQ(sink.Samples(), RampStereo(0, kBlockFrames));

    // The 500 new frames join the 500 left over to make the second block. The cumulative check
    // shows it continues exactly at frame 1000.
    source->AdvanceFrames(kBlockFrames / 2);
    ASSERT_TRUE(WaitFor([&] { return sink.Calls() == 2; }));
    EXPECT_EQ(sink.LastBytes(), kBlockBytes);
    EXPECT_EQ(sink.Samples(), RampStereo(0, 2 * kBlockFrames));
    device.Stop();
    // There is no third call, because the two halves were used up completely.
    EXPECT_EQ(sink.Calls(), 2);
}

TEST_F(CaptureTest, ALatePassTakesEverythingInOrderAcrossTheEndOfTheRing)
{
    DeviceCapture device(sound, clock, "", -1, kRate, 2, 16);
    TestSink sink(3);
    device.Channels().Add(&sink);
    device.Start();

    // 15 of the ring's 16 blocks wait at once, and one pass must hand all of them on.
    source->AdvanceFrames(15 * kBlockFrames); // a late thread: 15 blocks in one pass
    ASSERT_TRUE(WaitFor([&] { return sink.TotalBytes() == 15 * kBlockBytes; }));
    EXPECT_EQ(device.ReadBytes(), std::uint32_t(15 * kBlockBytes));

    // Blocks 15 and 16 fill the ring's last slot and, after wrapping, its first. The pass must
    // read across the end without reordering.
    source->AdvanceFrames(2 * kBlockFrames); // the last block of the ring and the first
    ASSERT_TRUE(WaitFor([&] { return sink.TotalBytes() == 17 * kBlockBytes; }));
    EXPECT_EQ(sink.Calls(), 17) << "a pass hands its audio on block by block";
    EXPECT_EQ(sink.LastBytes(), kBlockBytes);
    EXPECT_EQ(device.ReadBytes(), std::uint32_t(17 * kBlockBytes));
    // Tail keeps 2 blocks * 1000 frames * 2 samples = 4000 samples, which must equal ramp frames
    // 15000 to 16999.
    EXPECT_EQ(Tail(sink.Samples(), 2 * 2 * kBlockFrames), RampStereo(15 * kBlockFrames, 2 * kBlockFrames));
    device.Stop();
}

// The sound thread may refill the ring the moment a pass has read it (a server handing over
// audio it kept while the program was held up). The pass's time must still be that of the
// audio it read, not of the audio that now lies at the same offset a ring later.
TEST_F(CaptureTest, APassIsTimedByTheAudioItReadEvenWhenTheRingIsRefilledAtOnce)
{
    // Starting the clock at 10000 ms keeps the expected block times, counted back in 125 ms steps,
    // above zero.
    clock.AdvanceMs(10000);
    // onTime runs on the capture thread while the test thread reads ticks at the end, so both
    // sides take this mutex.
    std::mutex mutex;
    std::vector<std::int64_t> ticks;
    // Overrides the timed entry point to record each block's tickMs, then passes the audio to
    // TestSink's own counting.
    struct TimedSink : TestSink {
        using TestSink::TestSink;
        std::function<void(std::int64_t)> onTime;
        void ProcessAt(const short* signal, int stereoBytes, int peak, const CaptureTime& time) override
        {
            onTime(time.tickMs);
            Process(signal, stereoBytes, peak);
        }
    } sink(3);
    sink.onTime = [&](std::int64_t tick) {
        std::lock_guard lock(mutex);
        ticks.push_back(tick);
    };
    DeviceCapture device(sound, clock, "", -1, kRate, 2, 16);
    device.Channels().Add(&sink);
    bool refilled = false;
    // Runs right after each read from the source. std::exchange returns the old flag, so the
    // 15-block refill happens after the first read only.
    source->SetAfterRead([&] {
        // Fifteen blocks ending now, wrapping past the cursor just read.
        if (!std::exchange(refilled, true))
            source->AdvanceFrames(kBlockFrames * 15);
    });
    device.Start();
    source->AdvanceFrames(kBlockFrames * 2);
    // Three calls are the two blocks of the first pass and then the first block of the refill.
    ASSERT_TRUE(WaitFor([&] { return sink.Calls() >= 3; }));
    device.Stop();
    source->SetAfterRead(nullptr);
    std::lock_guard lock(mutex);
    ASSERT_GE(ticks.size(), 3u);
    // Each block spans 125 ms, so the two blocks read before the refill are stamped 10000 - 250 =
    // 9750 and 9875. The refill's first block, 15 blocks back, gets 10000 - 1875 = 8125 rather
    // than the time of newer audio at the same ring offset.
    EXPECT_EQ(ticks[0], 10000 - 2 * 125) << "the first pass read the two blocks captured before the refill";
    EXPECT_EQ(ticks[1], 10000 - 1 * 125) << "each block handed on with its own time";
    EXPECT_EQ(ticks[2], 10000 - 15 * 125);
}

TEST_F(CaptureTest, EachModeGetsItsSignalAndPeakWithTheStereoByteCount)
{
    // Every frame is left 1000 and right -3000.
    source->SetSignal(test::ConstantSignal(1000, -3000)); // mono (500 + -1500) = -1000
    DeviceCapture device(sound, clock, "", -1, kRate, 2, 16);
    // Modes 0 to 3 are left, right, mono and stereo, as the expectations show. Mode 7 matches none
    // of them, and its sink must never be fed.
    TestSink left(0), right(1), mono(2), stereo(3), unknown(7);
    for (TestSink* s : {&left, &right, &mono, &stereo, &unknown})
        device.Channels().Add(s);
    device.Start();
    source->AdvanceFrames(kBlockFrames);
    ASSERT_TRUE(WaitFor([&] { return device.Passes() >= 1; }));
    device.Stop();

    struct Expect {
        TestSink* sink;
        std::vector<std::int16_t> samples;
        int peak;
    };
    std::vector<std::int16_t> interleaved;
    for (int i = 0; i < kBlockFrames; ++i) {
        interleaved.push_back(1000);
        interleaved.push_back(-3000);
    }
    // Single-channel sinks get 1000 samples and the absolute peak of their channel (|-3000| = 3000
    // for right). Mono gets -1000 per frame with peak 1000. Stereo gets the interleaved pairs.
    const Expect expects[] = {{&left, std::vector<std::int16_t>(kBlockFrames, 1000), 1000},
                              {&right, std::vector<std::int16_t>(kBlockFrames, -3000), 3000},
                              {&mono, std::vector<std::int16_t>(kBlockFrames, -1000), 1000},
                              {&stereo, interleaved, 1000}};
    for (const Expect& e : expects) {
        EXPECT_EQ(e.sink->Calls(), 1) << "mode " << e.sink->ChannelMode();
        // Every mode is given the stereo byte count, 4000, even when it receives only 1000
        // samples.
        EXPECT_EQ(e.sink->LastBytes(), kBlockBytes) << "mode " << e.sink->ChannelMode();
        EXPECT_EQ(e.sink->LastPeak(), e.peak) << "mode " << e.sink->ChannelMode();
        EXPECT_EQ(e.sink->Samples(), e.samples) << "mode " << e.sink->ChannelMode();
    }
    EXPECT_EQ(unknown.Calls(), 0);
    // The device's own peak readings agree with the peaks the sinks were given.
    EXPECT_EQ(device.LeftPeak(), 1000);
    EXPECT_EQ(device.RightPeak(), 3000);
    EXPECT_EQ(device.MonoPeak(), 1000);
}

TEST_F(CaptureTest, ChannelsAreFedUnderTheListLock)
{
    DeviceCapture device(sound, clock, "", -1, kRate, 2, 16);
    TestSink probe(2);
    // Starts at -1 so that a probe that never ran can be told apart from a refused TryLock (0).
    std::atomic<int> otherThreadGotLock{-1};
    probe.onProcess = [&] {
        // TryLock is tried from a separate thread while the capture thread sits inside Process.
        // get() waits, so the result is stored before Process returns.
        otherThreadGotLock = std::async(std::launch::async, [&] {
                                 const bool got = device.Channels().TryLock();
                                 if (got)
                                     device.Channels().Unlock();
                                 return got;
                             }).get();
    };
    device.Channels().Add(&probe);
    device.Start();
    source->AdvanceFrames(kBlockFrames);
    ASSERT_TRUE(WaitFor([&] { return probe.Calls() == 1; }));
    device.Stop();
    // 0 means the capture thread held the list lock for the whole Process call.
    EXPECT_EQ(otherThreadGotLock.load(), 0);
}

TEST_F(CaptureTest, DetachedChannelIsNotFed)
{
    DeviceCapture device(sound, clock, "", -1, kRate, 2, 16);
    TestSink a(0), b(1);
    device.Channels().Add(&a);
    device.Channels().Add(&b);
    device.Start();
    source->AdvanceFrames(kBlockFrames);
    ASSERT_TRUE(WaitFor([&] { return b.Calls() == 1; }));
    // Once Remove has returned, a gets no further blocks, and its count stays at the 1 from
    // before.
    device.Channels().Remove(&a);
    source->AdvanceFrames(kBlockFrames);
    ASSERT_TRUE(WaitFor([&] { return b.Calls() == 2; }));
    device.Stop();
    EXPECT_EQ(a.Calls(), 1);
}

TEST_F(CaptureTest, StopNeedsNoFurtherAudioAndEndsTheThread)
{
    DeviceCapture device(sound, clock, "", -1, kRate, 2, 16);
    TestSink sink(0);
    device.Channels().Add(&sink);
    device.Start();
    // A second Start on a running device still leaves a single running stream.
    device.Start(); // running already: nothing
    EXPECT_FALSE(device.Stopped());
    EXPECT_EQ(source->RunningStreams(), 1);

    // No audio arrives, so no block ever wakes the thread: Stop must wake it.
    device.Stop();
    EXPECT_TRUE(device.Stopped());
    EXPECT_EQ(source->RunningStreams(), 0);
    // Frames captured while stopped cause no passes and reach no sink.
    const std::uint64_t passes = device.Passes();
    source->AdvanceFrames(4 * kBlockFrames);
    EXPECT_EQ(device.Passes(), passes);
    EXPECT_EQ(sink.Calls(), 0);
    device.Stop(); // stopped already: nothing

    // A stopped device can be started again and feeds the same sinks.
    device.Start();
    source->AdvanceFrames(kBlockFrames);
    ASSERT_TRUE(WaitFor([&] { return sink.Calls() == 1; }));
    device.Stop();
}

TEST_F(CaptureTest, StopWaitsForThePassInProgress)
{
    DeviceCapture device(sound, clock, "", -1, kRate, 2, 16);
    TestSink sink(0);
    // entered tells the test that the capture thread is inside Process. release, shared as go,
    // holds the thread there.
    std::promise<void> entered, release;
    std::shared_future<void> go = release.get_future().share();
    sink.onProcess = [&] {
        entered.set_value();
        go.wait();
    };
    device.Channels().Add(&sink);
    device.Start();
    source->AdvanceFrames(kBlockFrames);
    entered.get_future().wait();
    // Stop runs on its own thread so that the test can release the held pass while Stop is in
    // progress.
    auto stopping = std::async(std::launch::async, [&] { device.Stop(); });
    release.set_value();
    // After Stop has returned, the held pass has made its one call and no stream runs.
    stopping.get();
    EXPECT_EQ(sink.Calls(), 1);
    EXPECT_EQ(source->RunningStreams(), 0);
}

TEST_F(CaptureTest, DestructorStopsARunningDevice)
{
    {
        DeviceCapture device(sound, clock, "", -1, kRate, 2, 16);
        // Leaving the scope while started must close the stream.
        device.Start();
    }
    EXPECT_EQ(source->OpenStreams(), 0);
}

TEST_F(CaptureTest, ReopenRunsAtTheNewRateAndResumesTheChannels)
{
    DeviceCapture device(sound, clock, "", -1, kRate, 2, 16);
    TestSink sink(3);
    device.Channels().Add(&sink);
    // Release closes the stream but keeps the sinks. Start then throws SoundFailure because there
    // is no stream to start.
    device.Release();
    EXPECT_EQ(source->OpenStreams(), 0);
    EXPECT_TRUE(device.Stopped());
    EXPECT_THROW(device.Start(), platform::SoundFailure) << "nothing to start while released";

    // At 16000 Hz a block is 2000 frames * 4 = 8000 bytes. The sinks are told the new format
    // before they are resumed, and the device runs even though it was never started.
    device.Reopen(16000, 16);
    EXPECT_FALSE(device.Stopped()) << "runs afterwards even though it was stopped before";
    EXPECT_EQ(device.BlockSize(), 8000);
    EXPECT_EQ(device.Format().sampleRate, 16000);
    EXPECT_EQ(source->LastStreamFormat().sampleRate, 16000);
    EXPECT_EQ(sink.Events(), (std::vector<std::string>{"format 16000 2 16", "resume"}));

    // 2000 frames are exactly one block at the new rate.
    source->AdvanceFrames(2000);
    ASSERT_TRUE(WaitFor([&] { return sink.Calls() == 1; }));
    EXPECT_EQ(sink.LastBytes(), 8000);
    EXPECT_EQ(device.ReadBytes(), 8000u);
    device.Stop();
}

TEST_F(CaptureTest, ReopenOfARunningDeviceReleasesItFirst)
{
    DeviceCapture device(sound, clock, "", -1, kRate, 2, 16);
    device.Start();
    // Reopening a started device releases the old stream first, so only one stream is open and
    // running. The ring is 48000 / 8 * 4 = 24000 bytes * 16 = 384000.
    device.Reopen(48000, 16);
    EXPECT_EQ(source->OpenStreams(), 1);
    EXPECT_EQ(source->RunningStreams(), 1);
    EXPECT_EQ(device.BufferSize(), 384000);
    device.Stop();
}

TEST_F(CaptureTest, FailingConstructionLogsAndThrows)
{
    // Each case arranges one failure and gives the id, channel count, error code and text it must
    // produce.
    struct Case {
        const char* what;
        std::function<void()> arrange;
        std::string deviceId;
        int channels;
        std::error_code code;
        const char* text; // logged and raised
    };
    const Case cases[] = {
        {"device busy",
         [&] { source->SetFailure(platform::VirtualCaptureOp::CreateCapture, platform::SoundError::Busy); }, "", 2,
         platform::SoundError::Busy, "Sound device default: the device is in use by another stream"},
        {"stream refused",
         [&] { source->SetFailure(platform::VirtualCaptureOp::OpenStream, platform::SoundError::OutOfMemory); }, "", 2,
         platform::SoundError::OutOfMemory, "Sound device default: out of memory"},
        {"unknown device", [] {}, "no-such-device", 2, platform::SoundError::DeviceGone,
         "Sound device no-such-device: the sound server has no such device"},
        {"mono asked for", [] {}, "", 1, platform::SoundError::FormatRefused,
         "Sound device default: the sample format was refused"},
    };
    for (const Case& c : cases) {
        // The log and every injected failure are cleared, so each case sees only its own
        // arrangement.
        ui.Clear();
        for (int op = 0; op < int(platform::VirtualCaptureOp::Count); ++op)
            source->ClearFailure(platform::VirtualCaptureOp(op));
        c.arrange();
        try {
            // The constructor opens the stream, so each failure comes out of construction. The
            // empty id appears as "default" in the text.
            DeviceCapture device(sound, clock, c.deviceId, -1, kRate, c.channels, 16);
            ADD_FAILURE() << c.what << ": no exception";
        } catch (const platform::SoundFailure& e) {
            EXPECT_EQ(e.code(), c.code) << c.what;
            EXPECT_STREQ(e.what(), c.text);
            // The same text is logged once and carried by the exception.
            EXPECT_EQ(ui.Messages(), std::vector<std::string>{c.text}) << c.what;
        }
        // A failed construction leaves no stream open.
        EXPECT_EQ(source->OpenStreams(), 0) << c.what;
    }
}

TEST_F(CaptureTest, FailingPassEndsTheThreadAndIsReportedWithoutWaiting)
{
    DeviceCapture device(sound, clock, "", -1, kRate, 2, 16);
    TestSink sink(0);
    device.Channels().Add(&sink);
    device.Start();
    // The next pass fails on the capture thread. The error reaches the ui under the ORVA title and
    // is logged twice: plain, and prefixed with "Audio capture stopped: ".
    source->SetFailure(platform::VirtualCaptureOp::Available, platform::SoundError::Other);
    source->AdvanceFrames(kBlockFrames);
    ASSERT_TRUE(WaitFor([&] { return !ui.Errors().empty(); }));
    const std::string message = "Sound device default: the sound server reported an error";
    EXPECT_EQ(ui.Errors(), (std::vector<std::pair<std::string, std::string>>{{"ORVA", message}}));
    ASSERT_TRUE(WaitFor([&] { return ui.Messages().size() == 2; }));
    EXPECT_EQ(ui.Messages(), (std::vector<std::string>{message, "Audio capture stopped: " + message}));

    // The device still counts as started, but nothing arrives any more.
    EXPECT_FALSE(device.Stopped());
    source->ClearFailure(platform::VirtualCaptureOp::Available);
    // With the failure cleared, the ended thread still runs no passes until the device is stopped
    // and started again.
    const std::uint64_t passes = device.Passes();
    source->AdvanceFrames(kBlockFrames);
    device.Stop();
    EXPECT_EQ(device.Passes(), passes);
    EXPECT_EQ(sink.Calls(), 0);

    // Stopping and starting brings it back, from the audio captured after the start: what
    // waited from before the stop belongs to recordings that were closed.
    device.Start();
    source->AdvanceFrames(kBlockFrames);
    ASSERT_TRUE(WaitFor([&] { return sink.Calls() == 1; }));
    // The stream was stopped through the block after the failure: the signal goes on from there.
    ASSERT_EQ(sink.Samples().size(), std::size_t(kBlockFrames));
    // Frames 0 to 999 arrived when the pass failed and frames 1000 to 1999 while the thread was
    // gone. Both are dropped, so the mode-0 sink starts at the left ramp of frame 2000.
    EXPECT_EQ(sink.Samples().front(), test::RampLeft(2 * kBlockFrames));
    device.Stop();
}

TEST_F(CaptureTest, FailingSinkEndsTheThreadWithItsMessage)
{
    DeviceCapture device(sound, clock, "", -1, kRate, 2, 16);
    TestSink sink(0);
    // The sink throws from Process, and its own message, not a sound error, is what the ui shows.
    sink.onProcess = [] { throw std::runtime_error("Error writing audio data"); };
    device.Channels().Add(&sink);
    device.Start();
    source->AdvanceFrames(kBlockFrames);
    ASSERT_TRUE(WaitFor([&] { return !ui.Errors().empty(); }));
    EXPECT_EQ(ui.Errors().front().second, "Error writing audio data");
    device.Stop();
}

} // namespace
