// A device that goes away while its channels record (the sound server stopped): the open
// recordings are closed properly, the channels show stopped with a log line each, and once
// the device can be opened again a start records again.
#include "RecordingRig.h"

#include "platform/sound/SoundError.h"

namespace orva::engine {
namespace {

using common::ChannelSide;
using common::RecordMode;

class DeviceLost : public test::RecordingRig {};

TEST_F(DeviceLost, OpenRecordingsAreClosedQueuedAndShownStoppedAndAStartWorksAgainLater)
{
    DeviceCapture& device = AddDevice();
    Channel& manual = AddChannel(device, ChannelSide::Left, RecordMode::Manual, "Desk");
    Channel& voice = AddChannel(device, ChannelSide::Right, RecordMode::Voice, "Radio");
    voice.SetVOXLevel(1);
    manual.Start();
    voice.Start();
    StartDevices();
    Run(2);
    ASSERT_TRUE(manual.Recording());
    ASSERT_TRUE(voice.Recording());

    sources[0]->SetFailure(platform::VirtualCaptureOp::Available, platform::SoundError::Other);
    Step();
    ASSERT_TRUE(test::WaitFor([&] { return queue.Paths().size() == 2; }));
    EXPECT_TRUE(device.Lost());
    for (Channel* ch : {&manual, &voice}) {
        EXPECT_FALSE(ch->SwitchedOn()) << ch->Name();
        EXPECT_FALSE(ch->Recording()) << ch->Name();
        EXPECT_EQ(ch->Status(), common::ChannelStatus::Waiting) << ch->Name();
        EXPECT_TRUE(ui.HasMessage("Recording stopped, the sound device is gone: " + ch->Name())) << ch->Name();
    }
    for (const std::string& p : queue.Paths()) {
        const SidecarRecord r = ReadSidecar(p);
        EXPECT_EQ(r.status, SidecarRecord::kClosed);
        const test::WavFacts wav = test::ReadWav(r.audioPath);
        EXPECT_EQ(wav.dataSize, 2u * test::kRigRate * 2) << "the header holds the data";
        EXPECT_EQ(wav.fileBytes, 44u + wav.dataSize);
        EXPECT_NEAR((r.endTime - r.startTime) * 86400.0, 2.0, 1e-3);
    }

    // The server is back: the device opens again and a start records.
    sources[0]->ClearFailure(platform::VirtualCaptureOp::Available);
    device.Reopen(test::kRigRate, 16);
    EXPECT_FALSE(device.Lost());
    frames[0] = 0;
    passes[0] = device.Passes();
    manual.Start();
    Run(1);
    EXPECT_TRUE(manual.Recording());
    manual.Stop();
    EXPECT_EQ(queue.Paths().size(), 3u);
}

} // namespace
} // namespace orva::engine
