// A sound server that stalls: its streams stay open and deliver nothing, and no call fails.
// Over the virtual sound layer in simulated time a device stops delivering while the clock
// goes on; the recorder must say so once, show it on the channels that record from it, and
// log the return with the length of the gap.
#include "SimulatedRecorderTest.h"
#include "common/ChannelTypes.h"
#include "engine/DeviceCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using namespace orva;

namespace {

int Count(const std::vector<std::string>& lines, const std::string& prefix)
{
    return static_cast<int>(
        std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
}

class AudioStall : public test::SimulatedRecorderTest {
protected:
    void SetUp() override
    {
        SimulatedRecorderTest::SetUp();
        settings->Autostart = true;
    }

    // Simulated time with a round of the device watch after each second, as the recorder's own
    // ticks would run it. Only the inputs given deliver audio meanwhile.
    void runSeconds(int seconds, const std::vector<std::shared_ptr<platform::VirtualCaptureSource>>& delivering)
    {
        sound.StopFollowingClock();
        for (int s = 0; s < seconds; ++s)
            step(1000, delivering);
        sound.FollowClock(clock);
    }

    // The watch's round comes after the capture threads have taken what the step brought, as
    // it does a second apart in the running recorder.
    void step(int ms, const std::vector<std::shared_ptr<platform::VirtualCaptureSource>>& delivering)
    {
        const std::vector<std::uint64_t> before = passes();
        for (int done = 0; done < ms; done += 125) {
            clock.AdvanceMs(125);
            for (const auto& input : delivering)
                input->AdvanceMs(125);
        }
        if (ms >= engine::DeviceCapture::kUnwatchedFragmentMs)
            for (const auto& input : delivering)
                waitForPass(input->Id(), before);
        recorder->WatchDevices();
    }

    std::vector<std::uint64_t> passes() const
    {
        std::vector<std::uint64_t> counts;
        for (int k = 0; k < recorder->DeviceCount(); ++k)
            counts.push_back(recorder->Capture(k) ? recorder->Capture(k)->Passes() : 0);
        return counts;
    }

    void waitForPass(const std::string& deviceId, const std::vector<std::uint64_t>& before) const
    {
        for (int k = 0; k < static_cast<int>(before.size()); ++k) {
            engine::DeviceCapture* capture = recorder->Capture(k);
            if (capture && capture->DeviceId() == deviceId && !capture->Stopped() && !capture->Lost()) {
                ASSERT_TRUE(test::WaitFor([&] { return capture->Passes() > before[k]; }));
            }
        }
    }

    common::ChannelStatus status(int i) const { return recorder->ChannelStateOf(i).status; }

    // The last status the panel of channel i was sent.
    int panelStatus(int i) const
    {
        int last = -1;
        for (const auto& [channel, status] : sink.Statuses())
            if (channel == i)
                last = status;
        return last;
    }

    std::shared_ptr<platform::VirtualCaptureSource> inA;
    std::shared_ptr<platform::VirtualCaptureSource> inB;
};

TEST_F(AudioStall, ADeviceThatStopsDeliveringIsLoggedOnceShownOnItsChannelsAndItsReturnLogged)
{
    addChannel(entry("Tower", 1, 0));
    addChannel(entry("Ground", 0, 0)); // voice-activated: listening
    addChannel(entry("Apron", 1, 1));
    inA = sound.AddCaptureDevice("Input A");
    inB = sound.AddCaptureDevice("Input B");
    start();
    runSeconds(2, {inA, inB});
    ASSERT_EQ(status(0), common::ChannelStatus::Recording);
    ASSERT_EQ(status(1), common::ChannelStatus::Listening);

    runSeconds(4, {inB});
    EXPECT_EQ(Count(sink.Messages(), "No audio from "), 0) << "4 s is not yet a stall";
    EXPECT_EQ(status(0), common::ChannelStatus::Recording);

    runSeconds(2, {inB});
    EXPECT_EQ(Count(sink.Messages(), "No audio from 'Input A' for 5 s"), 1);
    EXPECT_EQ(status(0), common::ChannelStatus::NoAudio);
    EXPECT_EQ(status(1), common::ChannelStatus::NoAudio);
    EXPECT_TRUE(recorder->ChannelStateOf(0).noAudio);
    EXPECT_EQ(panelStatus(0), common::ToInt(common::ChannelStatus::NoAudio));
    EXPECT_EQ(panelStatus(1), common::ToInt(common::ChannelStatus::NoAudio));
    EXPECT_EQ(status(2), common::ChannelStatus::Recording) << "the other device delivers";
    EXPECT_STREQ(common::StatusText(status(0)), "Status: No audio");

    runSeconds(9, {inB});
    EXPECT_EQ(Count(sink.Messages(), "No audio from "), 1) << "one line per gap";
    EXPECT_EQ(Count(sink.Messages(), "Audio from "), 0);

    step(engine::DeviceCapture::kUnwatchedFragmentMs, {inA, inB});
    EXPECT_EQ(Count(sink.Messages(), "Audio from 'Input A' again after 15 s"), 1);
    EXPECT_EQ(status(0), common::ChannelStatus::Recording);
    EXPECT_EQ(status(1), common::ChannelStatus::Listening);
    EXPECT_FALSE(recorder->ChannelStateOf(0).noAudio);
    EXPECT_EQ(panelStatus(0), common::ToInt(common::ChannelStatus::Recording));
    EXPECT_EQ(panelStatus(1), common::ToInt(common::ChannelStatus::Listening));

    // A second gap is news again.
    runSeconds(6, {inB});
    EXPECT_EQ(Count(sink.Messages(), "No audio from 'Input A' for 5 s"), 2);
    EXPECT_EQ(status(0), common::ChannelStatus::NoAudio);
}

TEST_F(AudioStall, SilenceOfADeviceNobodyRecordsFromIsNotLogged)
{
    addChannel(entry("Tower", 1, 0));
    inA = sound.AddCaptureDevice("Input A");
    start();
    runSeconds(1, {inA});
    ASSERT_TRUE(recorder->StopChannel(0));
    runSeconds(8, {});
    EXPECT_EQ(Count(sink.Messages(), "No audio from "), 0);
    EXPECT_EQ(status(0), common::ChannelStatus::Idle);

    // Switched on during the gap: the silence is its news from then on, and it shows.
    ASSERT_TRUE(recorder->StartChannel(0));
    runSeconds(1, {});
    EXPECT_EQ(Count(sink.Messages(), "No audio from 'Input A' for 5 s"), 1);
    EXPECT_EQ(status(0), common::ChannelStatus::NoAudio);
}

TEST_F(AudioStall, ADeviceLostDuringTheGapEndsItWithoutAReturnLine)
{
    addChannel(entry("Tower", 1, 0));
    inA = sound.AddCaptureDevice("Input A");
    start();
    runSeconds(6, {});
    ASSERT_EQ(Count(sink.Messages(), "No audio from 'Input A' for 5 s"), 1);

    inA->SetFailure(platform::VirtualCaptureOp::Available, platform::SoundError::ServerUnreachable);
    inA->SetFailure(platform::VirtualCaptureOp::CreateCapture, platform::SoundError::ServerUnreachable);
    runOneFragment();
    ASSERT_TRUE(test::WaitFor([&] { return recorder->Capture(0)->Lost(); }));
    ASSERT_TRUE(test::WaitFor([&] { return status(0) == common::ChannelStatus::Waiting; }));
    recorder->WatchDevices();
    EXPECT_EQ(status(0), common::ChannelStatus::Waiting);
    EXPECT_FALSE(recorder->ChannelStateOf(0).noAudio);

    inA->ClearFailure(platform::VirtualCaptureOp::Available);
    inA->ClearFailure(platform::VirtualCaptureOp::CreateCapture);
    runSeconds(9, {inA});
    EXPECT_EQ(status(0), common::ChannelStatus::Recording);
    EXPECT_EQ(Count(sink.Messages(), "Audio from "), 0);
    EXPECT_EQ(Count(sink.Messages(), "No audio from "), 1);
}

// A device that opened but cannot start captures nothing; a channel given to it and switched on
// must not show "Recording" over an empty file without a word.
TEST_F(AudioStall, ADeviceThatCouldNotStartUnderARecordingChannelIsToldAsNoAudio)
{
    addChannel(entry("Tower", 1, 0));
    inA = sound.AddCaptureDevice("Input A");
    inB = sound.AddCaptureDevice("Input B");
    inB->SetFailure(platform::VirtualCaptureOp::Start, platform::SoundError::Busy);
    start();
    ASSERT_TRUE(recorder->AddChannel(entry("Apron", 1, 1)));
    ASSERT_TRUE(recorder->Capture(1)->Stopped());
    ASSERT_TRUE(recorder->StartChannel(1));
    runSeconds(5, {inA, inB});
    EXPECT_EQ(Count(sink.Messages(), "No audio from 'Input B' for 5 s"), 1);
    EXPECT_EQ(Count(sink.Messages(), "No audio from 'Input A'"), 0);
    EXPECT_EQ(status(1), common::ChannelStatus::NoAudio);
}

} // namespace
