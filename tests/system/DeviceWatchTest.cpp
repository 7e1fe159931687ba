// Devices that go away and come back, over the virtual sound layer in simulated time: a
// sound server that stops takes every device with it, a device missing at startup holds only
// its own channels, and the watch brings them back without anyone pressing Start.
#include "SimulatedRecorderTest.h"
#include "config/Config.h"
#include "config/SettingsFile.h"
#include "engine/Channel.h"
#include "engine/DeviceCapture.h"
#include "platform/ManualClock.h"
#include "platform/sound/VirtualSoundServices.h"
#include "support/RecordingEventSink.h"
#include "support/TempDir.h"
#include "system/CardArrangement.h"
#include "system/RecordingSystem.h"
#include "system/RetryBackoff.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

using namespace orva;
namespace fs = std::filesystem;

namespace {

using test::WaitFor;

int Count(const std::vector<std::string>& lines, const std::string& prefix)
{
    return static_cast<int>(
        std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
}

class DeviceWatch : public test::SimulatedRecorderTest {
protected:
    void SetUp() override
    {
        SimulatedRecorderTest::SetUp();
        settings->Autostart = true;
    }

    // Manual mode: records as soon as it is on.
    void addChannel(const std::string& name, int card) { SimulatedRecorderTest::addChannel(entry(name, 1, card)); }

    // Simulated time in blocks of an eighth of a second, with a round of the watch after each
    // second, as the recorder's own ticks would run it.
    void runSeconds(int seconds)
    {
        for (int s = 0; s < seconds; ++s) {
            for (int i = 0; i < 8; ++i)
                clock.AdvanceMs(125);
            recorder->WatchDevices();
        }
    }

    common::ChannelStatus status(int i) const { return recorder->ChannelStateOf(i).status; }

    int finishedFiles() const { return Count(sink.Notices(), "file "); }
};

// The server stops: every device ends its capture on the failure.
void ServerGone(platform::VirtualSoundServices& sound,
                const std::vector<std::shared_ptr<platform::VirtualCaptureSource>>& inputs, bool gone)
{
    sound.SetEnumerateResult(gone ? platform::SoundError::ServerUnreachable : std::error_code());
    for (const auto& input : inputs) {
        for (const platform::VirtualCaptureOp op :
             {platform::VirtualCaptureOp::Available, platform::VirtualCaptureOp::CreateCapture}) {
            if (gone)
                input->SetFailure(op, platform::SoundError::ServerUnreachable);
            else
                input->ClearFailure(op);
        }
    }
}

} // namespace

TEST_F(DeviceWatch, AfterTheServerReturnsTheChannelsThatWereRecordingStartAgainAndAStoppedOneStaysOff)
{
    addChannel("A", 0);
    addChannel("B", 1);
    addChannel("C", 1);
    auto inA = sound.AddCaptureDevice("Input A");
    auto inB = sound.AddCaptureDevice("Input B");
    start();
    ASSERT_EQ(status(0), common::ChannelStatus::Recording);
    runSeconds(2);

    ServerGone(sound, {inA, inB}, true);
    runOneFragment();
    ASSERT_TRUE(WaitFor([&] { return recorder->Capture(0)->Lost() && recorder->Capture(1)->Lost(); }));
    ASSERT_TRUE(WaitFor([&] { return finishedFiles() == 3; })) << "every open recording is closed and queued";
    EXPECT_EQ(status(0), common::ChannelStatus::Waiting);

    // While the server stays away the watch keeps asking, and says so only once per device.
    const auto before = sink.Messages();
    EXPECT_TRUE(recorder->StopChannel(2)); // the user switches C off meanwhile
    runSeconds(40);
    const auto during = sink.Messages();
    EXPECT_EQ(Count(during, "Waiting for the sound device to return: "), 2);
    EXPECT_EQ(Count(during, "the sound server is not reachable") - Count(before, "the sound server is not reachable"),
              0);
    EXPECT_EQ(Count(during, "Cannot reach"), 0);

    ServerGone(sound, {inA, inB}, false);
    runSeconds(9); // the longest wait between tries is 8 s
    EXPECT_EQ(status(0), common::ChannelStatus::Recording);
    EXPECT_EQ(status(1), common::ChannelStatus::Recording);
    EXPECT_EQ(status(2), common::ChannelStatus::Idle);
    const auto after = sink.Messages();
    EXPECT_EQ(Count(after, "Recording resumed, the sound device is back: A"), 1);
    EXPECT_EQ(Count(after, "Recording resumed, the sound device is back: B"), 1);
    EXPECT_EQ(Count(after, "Recording resumed, the sound device is back: C"), 0);
    EXPECT_EQ(Count(after, "Sound device back: "), 2);

    // The new recordings hold audio from after the return.
    runSeconds(2);
    recorder->StopAll();
    EXPECT_EQ(finishedFiles(), 5);
}

TEST_F(DeviceWatch, OneDeviceGoneStopsOnlyItsChannelsUntilItReturns)
{
    addChannel("A", 0);
    addChannel("B", 1);
    auto inA = sound.AddCaptureDevice("Input A");
    auto inB = sound.AddCaptureDevice("Input B");
    start();
    runSeconds(1);

    inA->SetFailure(platform::VirtualCaptureOp::Available, platform::SoundError::ServerUnreachable);
    inA->SetFailure(platform::VirtualCaptureOp::CreateCapture, platform::SoundError::ServerUnreachable);
    runOneFragment();
    ASSERT_TRUE(WaitFor([&] { return recorder->Capture(0)->Lost(); }));
    ASSERT_TRUE(WaitFor([&] { return finishedFiles() == 1; }));
    runSeconds(3);
    EXPECT_EQ(status(0), common::ChannelStatus::Waiting);
    EXPECT_EQ(status(1), common::ChannelStatus::Recording);
    EXPECT_FALSE(recorder->Capture(1)->Lost());

    inA->ClearFailure(platform::VirtualCaptureOp::Available);
    inA->ClearFailure(platform::VirtualCaptureOp::CreateCapture);
    runSeconds(9);
    EXPECT_EQ(status(0), common::ChannelStatus::Recording);
    EXPECT_EQ(status(1), common::ChannelStatus::Recording);
    EXPECT_EQ(Count(sink.Messages(), "Recording resumed, the sound device is back: "), 1);
    EXPECT_EQ(finishedFiles(), 1) << "B's recording went on without a break";
}

TEST_F(DeviceWatch, StopAllWhileTheDeviceIsGoneKeepsItsChannelsOffWhenItReturns)
{
    addChannel("A", 0);
    auto inA = sound.AddCaptureDevice("Input A");
    start();
    runSeconds(1);
    ServerGone(sound, {inA}, true);
    runOneFragment();
    ASSERT_TRUE(WaitFor([&] { return recorder->Capture(0)->Lost(); }));
    ASSERT_TRUE(WaitFor([&] { return status(0) == common::ChannelStatus::Waiting; }));
    recorder->StopAll();
    EXPECT_EQ(status(0), common::ChannelStatus::Idle) << "switched off, it waits no more";
    ServerGone(sound, {inA}, false);
    runSeconds(9);
    EXPECT_FALSE(recorder->Capture(0)->Lost()) << "the device itself is back";
    EXPECT_EQ(status(0), common::ChannelStatus::Idle);
    EXPECT_FALSE(recorder->ChannelStateOf(0).switchedOn);
}

// The settings remember which device each index stood for; the device saved at index 0 is
// not there when the program starts. Until now that stopped the whole startup.
TEST_F(DeviceWatch, ADeviceMissingAtStartupHoldsOnlyItsOwnChannelsAndTheyStartWhenItAppears)
{
    addChannel("Late", 0);
    addChannel("Here", 1);
    settings->CardDevice[0] = "virtual-in-2";
    settings->CardDevice[1] = "virtual-in-1";
    sound.AddCaptureDevice("Input here"); // virtual-in-1
    start();
    EXPECT_TRUE(recorder->DevicesAvailable());
    EXPECT_EQ(recorder->Capture(1)->DeviceId(), "virtual-in-1");
    EXPECT_EQ(status(1), common::ChannelStatus::Recording);
    EXPECT_EQ(status(0), common::ChannelStatus::Waiting);
    EXPECT_TRUE(recorder->Channel(0)->AwaitingDevice());
    runSeconds(5);
    EXPECT_EQ(status(0), common::ChannelStatus::Waiting);

    sound.AddCaptureDevice("Input late"); // virtual-in-2
    runSeconds(9);
    EXPECT_EQ(recorder->Capture(0)->DeviceId(), "virtual-in-2");
    EXPECT_EQ(status(0), common::ChannelStatus::Recording);
    EXPECT_EQ(Count(sink.Messages(), "Recording resumed, the sound device is back: Late"), 1);

    recorder->Close();
    auto saved = std::make_unique<config::SettingsRecord>();
    saved->BaseFolder = base;
    config::LoadSettings(*saved);
    EXPECT_EQ(saved->CardDevice[0], "virtual-in-2");
    EXPECT_EQ(saved->CardDevice[1], "virtual-in-1");
}

TEST(RetryBackoff, WaitsLongerAfterEachFailureUpToTheLongestWait)
{
    system::RetryBackoff b;
    b.Begin(10000);
    EXPECT_FALSE(b.Due(10999));
    EXPECT_TRUE(b.Due(11000));
    const std::int64_t expected[] = {2000, 4000, 8000, 8000, 8000};
    std::int64_t now = 11000;
    for (std::int64_t delay : expected) {
        b.Failed(now);
        EXPECT_EQ(b.DueMs(), now + delay);
        now += delay;
    }
    b.Begin(now);
    EXPECT_EQ(b.DelayMs(), 1000) << "a new loss starts from the short wait again";
}

TEST(ArrangeCards, SavedDevicesKeepTheirIndicesAndOthersFollowInListedOrder)
{
    struct Case {
        const char* what;
        std::vector<std::string> found; // listed devices after the primary slot
        std::vector<std::string> saved;
        std::vector<int> expected;
    };
    const Case cases[] = {
        {"no ids saved: listed order", {"a", "b"}, {}, {1, 2}},
        {"ids saved: found where listed", {"b", "a"}, {"a", "b"}, {2, 1}},
        {"a saved device missing keeps its index", {"b"}, {"a", "b"}, {0, 1}},
        {"a new device follows the saved ones", {"c", "a"}, {"a"}, {2, 1}},
        {"an index saved without id takes an unclaimed device", {"a", "c"}, {"", "a"}, {2, 1}},
        {"nothing listed: every saved index waits", {}, {"a", "b"}, {0, 0}},
    };
    for (const Case& c : cases) {
        config::DeviceList found;
        found.Count = 1 + static_cast<int>(c.found.size());
        for (size_t i = 0; i < c.found.size(); ++i)
            found.ids[i + 1] = c.found[i];
        std::array<std::string, config::kMaxChannels> saved{};
        for (size_t i = 0; i < c.saved.size(); ++i)
            saved[i] = c.saved[i];
        EXPECT_EQ(system::ArrangeCards(found, saved), c.expected) << c.what;
    }
}

// A microphone plugged in while the recorder runs takes the next device index, is opened and
// named, and a channel given it records; the list is told once, and a round that finds the
// same devices changes nothing.
TEST_F(DeviceWatch, ADevicePluggedInLaterCanBeGivenAChannelThatRecords)
{
    addChannel("A", 0);
    sound.AddCaptureDevice("Input A");
    start();
    ASSERT_EQ(recorder->DeviceCount(), 1);
    runSeconds(1);
    sink.Clear();

    sound.AddCaptureDevice("USB Microphone");
    runSeconds(1);
    ASSERT_EQ(recorder->DeviceCount(), 2);
    EXPECT_EQ(recorder->DeviceName(1), "USB Microphone");
    EXPECT_TRUE(recorder->DevicePresent(0));
    EXPECT_TRUE(recorder->DevicePresent(1));
    EXPECT_EQ(Count(sink.Notices(), "devices"), 1);
    EXPECT_EQ(Count(sink.Messages(), "Sound card 1: USB Microphone"), 1);

    runSeconds(2);
    EXPECT_EQ(recorder->DeviceCount(), 2) << "the same device is not taken twice";
    EXPECT_EQ(Count(sink.Notices(), "devices"), 1);

    ASSERT_TRUE(recorder->AddChannel(entry("Mic", 1, 1)));
    ASSERT_TRUE(recorder->StartChannel(1));
    runSeconds(1);
    EXPECT_EQ(status(1), common::ChannelStatus::Recording);
}
