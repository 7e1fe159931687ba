// A recording's times come from the capture time of its audio: the sidecar's start is when
// the file's first sample was captured and its end when the last one was, whatever the moment
// the channel was switched on, the device started delivering, a split fell due or the voice
// activation decided. Simulated time makes these exact, so the checks are to the millisecond
// (one block is 125 ms).
#include "RecordingRig.h"

namespace orva::engine {
namespace {

using common::ChannelSide;
using common::RecordMode;
using test::kRigRate;

constexpr double kSecond = 1.0 / 86400.0;
constexpr double kTolerance = test::kRigMs; // 1 ms

// Loud on the left for one second from device frame loudFrom, the ramp on the right telling the
// frame.
auto LoudSecondFrom(std::int64_t loudFrom)
{
    return [loudFrom](std::int64_t first, int n, const platform::PcmFormat&, std::int16_t* out) {
        for (int i = 0; i < n; ++i) {
            const std::int64_t k = first + i;
            out[2 * i] = k >= loudFrom && k < loudFrom + kRigRate ? 20000 : 0;
            out[2 * i + 1] = static_cast<std::int16_t>(k);
        }
    };
}

// The one voice recording, its times in seconds after the device's start and its length.
void ExpectOneVoiceRecord(const std::vector<SidecarRecord>& records, double start, double from, double to,
                          double seconds)
{
    ASSERT_EQ(records.size(), 1u);
    EXPECT_NEAR(records[0].startTime, start + from * kSecond, kTolerance)
        << "off by " << (records[0].startTime - start) * 86400.0 - from << " s";
    EXPECT_NEAR(records[0].endTime, start + to * kSecond, kTolerance);
    EXPECT_DOUBLE_EQ(test::SoxDuration(records[0].audioPath), seconds);
}

// A rig that makes voice channels.
class VoiceRig : public test::RecordingRig {
protected:
    // A voice channel on the left that opens at the first loud block and closes a second after
    // the last one.
    Channel& AddVoiceChannel(DeviceCapture& device)
    {
        Channel& voice = AddChannel(device, ChannelSide::Left, RecordMode::Voice, "Voice");
        voice.SetVOXLevel(10);
        voice.SetVOXTime(1);
        return voice;
    }
};

class CaptureTime : public VoiceRig {
protected:
    // The device frame a left-side file's sample holds (the ramp, well below its wrap here).
    static std::int64_t FrameOf(std::int16_t leftSample) { return leftSample; }

    // Sidecar start = capture time of the first sample; sidecar length = audio length.
    // firstFrame: the device frame of the file's first sample, when the ramp has wrapped.
    void ExpectTrueTimes(const SidecarRecord& r, double deviceStart, std::int64_t firstFrame = -1)
    {
        const std::vector<std::int16_t> samples = Samples(r.audioPath);
        ASSERT_FALSE(samples.empty());
        if (firstFrame < 0)
            firstFrame = FrameOf(samples.front());
        const double firstCaptured = deviceStart + static_cast<double>(firstFrame) / kRigRate * kSecond;
        EXPECT_NEAR(r.startTime, firstCaptured, kTolerance)
            << "start off by " << (r.startTime - firstCaptured) * 86400.0 << " s";
        EXPECT_NEAR((r.endTime - r.startTime) * 86400.0, static_cast<double>(samples.size()) / kRigRate, 1e-3);
    }
};

TEST_F(CaptureTime, AChannelStartedByThePanelBeginsAtItsFirstCapturedSample)
{
    DeviceCapture& device = AddDevice();
    Channel& ch = AddChannel(device, ChannelSide::Left, RecordMode::Manual, "Desk");
    StartDevices();
    Run(1);
    Step(60); // in the middle of a block
    ch.Start();
    Step(65);
    Run(2);
    ch.Stop();
    const auto records = RecordsOf("Desk");
    ASSERT_EQ(records.size(), 1u);
    ExpectTrueTimes(records[0], start);
}

// A device that delivers nothing for its first two seconds (a sound server slow to start the
// stream): the file and its sidecar both begin when the audio does.
TEST_F(CaptureTime, AChannelStartedWithTheProgramBeginsWhenTheDeviceDelivers)
{
    DeviceCapture& device = AddDevice();
    Channel& ch = AddChannel(device, ChannelSide::Left, RecordMode::Manual, "Desk");
    StartDevices();
    ch.Start();
    sound.StopFollowingClock();
    clock.AdvanceMs(2000); // the device delivers nothing meanwhile
    sound.FollowClock(clock);
    Run(3);
    ch.Stop();
    const auto records = RecordsOf("Desk");
    ASSERT_EQ(records.size(), 1u);
    ExpectTrueTimes(records[0], start + 2 * kSecond);
    EXPECT_NEAR(records[0].startTime, start + 2 * kSecond, kTolerance);
}

TEST_F(CaptureTime, TheFileAfterASplitBeginsAtTheCaptureTimeOfItsFirstSample)
{
    DeviceCapture& device = AddDevice();
    Channel& ch = AddChannel(device, ChannelSide::Left, RecordMode::Manual, "Desk");
    StartDevices();
    Step(60);
    ch.Start();
    Step(65);
    Run(62);
    ch.Stop();
    const auto records = RecordsOf("Desk");
    ASSERT_EQ(records.size(), 2u);
    ExpectTrueTimes(records[0], start);
    const std::int64_t firstOfSecond = FrameOf(Samples(records[0].audioPath).front()) +
                                       static_cast<std::int64_t>(Samples(records[0].audioPath).size());
    EXPECT_EQ(Samples(records[1].audioPath).front(), test::RigLeft(firstOfSecond)) << "no sample lost at the split";
    ExpectTrueTimes(records[1], start, firstOfSecond);
    EXPECT_NEAR(records[1].startTime, records[0].endTime, kTolerance) << "the files follow each other without a hole";
}

TEST_F(CaptureTime, AVoiceRecordingBeginsAtItsFirstLoudBlock)
{
    // Loud from 1 s to 2 s of the device's stream.
    DeviceCapture& device = AddDevice(LoudSecondFrom(kRigRate));
    Channel& voice = AddVoiceChannel(device);
    Channel& probe = AddChannel(device, ChannelSide::Right, RecordMode::Manual, "Probe");
    voice.Start();
    probe.Start();
    StartDevices();
    Run(4);
    voice.Stop();
    probe.Stop();
    // The loud second and the detect time of silence after its last loud block.
    ExpectOneVoiceRecord(RecordsOf("Voice"), start, 1, 2.875, 1.875);
}

// However long the pieces the sound layer hands over (short while a meter is watched, long
// while nobody watches), the voice decision falls on the block where the sound begins, and the
// pre-roll and the end follow from it: a pass that takes four blocks decides on each of them.
class VoiceAtAnyFragment : public VoiceRig, public ::testing::WithParamInterface<bool> {};

TEST_P(VoiceAtAnyFragment, TheStartPreRollAndEndFollowTheBlocksNotThePasses)
{
    const bool watched = GetParam();
    // Loud from 1.375 s to 2.375 s, which is not where a half-second piece begins.
    DeviceCapture& device = AddDevice(LoudSecondFrom(kRigRate * 11 / 8));
    MeterWatchers watchers;
    MeterWatchers::Watch watch;
    if (watched)
        watch = watchers.Take();
    device.FollowWatchers(watchers);
    fragmentMs = watched ? DeviceCapture::kWatchedFragmentMs : DeviceCapture::kUnwatchedFragmentMs;
    Channel& voice = AddVoiceChannel(device);
    voice.SetPreRoll(500);
    voice.Start();
    StartDevices();
    EXPECT_EQ(device.FragmentMs(), fragmentMs);
    Run(5);
    voice.Stop();
    // The pre-roll before 1.375 s; the last loud block begins at 2.25 s and a second of silence
    // after it ends the file.
    ExpectOneVoiceRecord(RecordsOf("Voice"), start, 0.875, 3.25, 2.375);
}

INSTANTIATE_TEST_SUITE_P(Fragments, VoiceAtAnyFragment, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Watched" : "Unwatched"; });

} // namespace
} // namespace orva::engine
