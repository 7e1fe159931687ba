// The startup sequence in-process over the virtual sound layer: which devices are opened into
// which slots, the channel count cap, stopping unused devices, autostart after activation,
// and the no-devices path.
#include "config/Config.h"
#include "config/SettingsFile.h"
#include "engine/Channel.h"
#include "engine/DeviceCapture.h"
#include "platform/SystemClock.h"
#include "platform/sound/VirtualSoundServices.h"
#include "system/RecordingSystem.h"
#include "support/RecordingEventSink.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>

using namespace orva;

namespace {

class RecordingSystemStartup : public ::testing::Test {
protected:
    test::TempDir dir;
    const platform::SystemClock clock;
    test::RecordingEventSink ui{clock};
    platform::VirtualSoundServices sound{clock};
    std::unique_ptr<config::SettingsRecord> settings = std::make_unique<config::SettingsRecord>();

    void SetUp() override
    {
        ::setenv("ORVA_BASE_DIR", dir.path().c_str(), 1);
        const std::string base = dir.path() + "/Quennick/ORVA/2.0/";
        std::filesystem::create_directories(base);
        settings->BaseFolder = base;
        config::SetDefaults(*settings);
        settings->Channels[0].Mode = 0; // voice activation: starting opens no file
    }
    void TearDown() override { ::unsetenv("ORVA_BASE_DIR"); }

    std::unique_ptr<system::RecordingSystem> start()
    {
        config::WriteSettingsFile(*settings);
        auto engine = std::make_unique<system::RecordingSystem>(clock, &sound);
        engine->Startup();
        return engine;
    }
    int indexOf(const std::string& message) const
    {
        const auto m = ui.Messages();
        const auto it = std::find(m.begin(), m.end(), message);
        return it == m.end() ? -1 : static_cast<int>(it - m.begin());
    }
};

} // namespace

// A device that cannot be opened keeps its index: the channels of the next one must not
// record it in its place. It waits, like a device that is missing, to be opened later.
TEST_F(RecordingSystemStartup, ADeviceThatFailsHoldsItsSlotAndTheNextKeepsItsOwn)
{
    sound.AddCaptureDevice("Input A");
    auto broken = sound.AddCaptureDevice("Input B");
    broken->SetFailure(platform::VirtualCaptureOp::CreateCapture, platform::SoundError::Busy);
    sound.AddCaptureDevice("Input C");
    auto engine = start();

    ASSERT_EQ(engine->DeviceCount(), 3);
    EXPECT_EQ(engine->DeviceName(0), "Input A");
    EXPECT_EQ(engine->DeviceName(1), "Input B");
    EXPECT_EQ(engine->DeviceName(2), "Input C");
    ASSERT_NE(engine->Capture(1), nullptr);
    EXPECT_TRUE(engine->Capture(1)->Lost());
    EXPECT_FALSE(engine->Capture(2)->Lost());
    EXPECT_GE(indexOf("Sound device virtual-in-2: the device is in use by another stream"), 0);
    EXPECT_GE(indexOf("Sound card 1: Input B (not available now; its channels wait for it)"), 0);
    // Only device 0 has a channel: the others are stopped again.
    EXPECT_FALSE(engine->Capture(0)->Stopped());
    EXPECT_TRUE(engine->Capture(2)->Stopped());
    engine->Close();
}

// A device that no channel uses is opened but never captured: under load a capturing device
// logs every break in its audio, and nobody records this one. Its Start would fail here, so a
// start at all would show in the log. A channel given to it later starts it.
TEST_F(RecordingSystemStartup, ADeviceNoChannelUsesIsNotStartedUntilAChannelNeedsIt)
{
    auto used = sound.AddCaptureDevice("Input A");
    auto unused = sound.AddCaptureDevice("Input B");
    unused->SetFailure(platform::VirtualCaptureOp::Start, platform::SoundError::Busy);
    auto engine = start();

    ASSERT_EQ(engine->DeviceCount(), 2);
    EXPECT_EQ(used->RunningStreams(), 1);
    EXPECT_EQ(unused->OpenStreams(), 1) << "opened, ready for a channel";
    EXPECT_EQ(unused->RunningStreams(), 0);
    EXPECT_FALSE(engine->Capture(1)->Lost());
    EXPECT_TRUE(engine->Capture(1)->Stopped());
    const auto messages = ui.Messages();
    EXPECT_EQ(std::count_if(messages.begin(), messages.end(),
                            [](const std::string& m) { return m.find("virtual-in-2") != std::string::npos; }),
              0);
    EXPECT_GE(indexOf("Sound card 1: Input B"), 0);

    unused->ClearFailure(platform::VirtualCaptureOp::Start);
    config::ChannelEntry entry = settings->Channels[0];
    entry.Name = "Apron";
    entry.Card = 1;
    ASSERT_TRUE(engine->AddChannel(entry));
    EXPECT_EQ(unused->RunningStreams(), 1);
    EXPECT_FALSE(engine->Capture(1)->Stopped());
    engine->Close();
}

// With more devices than places, the device saved for card 0 keeps it although the server lists
// it last, and the rest are inputs before monitors; each device left out is logged.
TEST_F(RecordingSystemStartup, BeyondTwentyDevicesTheSavedOneKeepsItsPlaceAndTheRestAreLogged)
{
    for (int i = 1; i <= 24; ++i) {
        auto source = sound.AddCaptureDevice("Source " + std::to_string(i));
        if (i % 2 == 0)
            source->MarkAsMonitor();
    }
    settings->CardDevice[0] = "virtual-in-24";
    auto engine = start();

    ASSERT_EQ(engine->DeviceCount(), 20);
    EXPECT_EQ(engine->DeviceName(0), "Source 24");
    ASSERT_NE(engine->Capture(0), nullptr);
    EXPECT_FALSE(engine->Capture(0)->Lost());
    EXPECT_EQ(engine->DeviceName(1), "Source 1");
    EXPECT_EQ(engine->DeviceName(12), "Source 23") << "all twelve inputs before any other monitor";
    EXPECT_EQ(engine->DeviceName(13), "Source 2");
    for (const char* left : {"Source 16 (virtual-in-16)", "Source 18 (virtual-in-18)", "Source 20 (virtual-in-20)",
                             "Source 22 (virtual-in-22)"})
        EXPECT_GE(indexOf(std::string("Sound device left out, all 20 device places are taken: ") + left), 0) << left;
    engine->Close();
}

TEST_F(RecordingSystemStartup, SeventyChannelsStartSixtyFourAndAutostartComesAfterActivation)
{
    sound.AddCaptureDevice("Input A");
    settings->Number = 70;
    settings->Autostart = true;
    for (auto& e : settings->Channels)
        e.Mode = 0;
    auto engine = start();

    EXPECT_EQ(engine->Settings().Number, 64);
    EXPECT_EQ(engine->ChannelCount(), 64);
    const int activated = indexOf("ORVA System Activated.");
    ASSERT_GE(activated, 0);
    EXPECT_GT(indexOf("VOX Activated for: Channel0"), activated);
    EXPECT_GT(indexOf("VOX Activated for: Channel63"), activated);
    const auto notices = ui.Notices();
    EXPECT_EQ(notices, (std::vector<std::string>{"settings", "channels"}));
    engine->Close();
    // The close saved the capped number.
    auto reread = std::make_unique<config::SettingsRecord>();
    config::ReadSettingsFile(settings->BaseFolder, *reread);
    EXPECT_EQ(reread->Number, 64);
}

TEST_F(RecordingSystemStartup, OnlyThePrimarySlotMeansNoDevices)
{
    auto engine = start(); // the virtual layer lists its primary driver and nothing else
    EXPECT_FALSE(engine->DevicesAvailable());
    EXPECT_GE(indexOf("Check the audio devices and restart ORVA"), 0);
    ASSERT_EQ(ui.Errors().size(), 1u);
    EXPECT_EQ(ui.Errors()[0].first, "Could not locate active audio devices.");
    EXPECT_EQ(engine->ChannelCount(), 0);
    EXPECT_EQ(indexOf("Starting Sound Cards..."), -1);
    engine->Close();
    EXPECT_EQ(ui.Messages().back(), "ORVA Closed.");
}

// A file from before devices were saved by id may name a device index that nothing fills:
// that channel waits for it, the others record, and nothing else stops.
TEST_F(RecordingSystemStartup, AChannelOnAnUnknownDeviceWaitsAndTheOthersRecord)
{
    for (const char* name : {"Input A", "Input B", "Input C"})
        sound.AddCaptureDevice(name);
    settings->Number = 4;
    settings->Autostart = true;
    for (int i = 0; i < 4; ++i) {
        settings->Channels[i].Card = i < 3 ? i : 5;
        settings->Channels[i].Mode = 0;
    }
    settings->Channels[3].Name = "Gone";
    auto engine = start();

    ASSERT_EQ(engine->ChannelCount(), 4);
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(engine->ChannelStateOf(i).switchedOn) << i;
        EXPECT_FALSE(engine->Capture(i)->Lost()) << i;
    }
    EXPECT_FALSE(engine->ChannelStateOf(3).switchedOn);
    EXPECT_EQ(engine->ChannelStateOf(3).status, common::ChannelStatus::Waiting);
    EXPECT_TRUE(engine->AnyChannelCanRecord());
    EXPECT_EQ(indexOf("Failed to create channel Gone: no opened device 5"), -1);
    EXPECT_GE(indexOf("Sound card 5: no such device; its channels wait for it and the others record"), 0);
    EXPECT_EQ(ui.Errors(), (std::vector<std::pair<std::string, std::string>>{
                               {"ORVA", "Could not start Gone: sound card 5 is not there"}}));
    EXPECT_EQ(indexOf("No channel can record: the devices of all channels are missing."), -1);

    // Nothing can tell which device it was: the watch never opens another one in its place.
    for (int round = 0; round < 3; ++round)
        engine->WatchDevices();
    EXPECT_EQ(engine->ChannelStateOf(3).status, common::ChannelStatus::Waiting);
    EXPECT_TRUE(engine->Capture(5)->Lost());
    engine->Close();
}

TEST_F(RecordingSystemStartup, WhenNoChannelCanRecordTheLogSaysSo)
{
    sound.AddCaptureDevice("Input A");
    settings->Number = 1;
    settings->Autostart = true;
    settings->Channels[0].Card = 5;
    auto engine = start();

    EXPECT_EQ(engine->ChannelCount(), 1);
    EXPECT_FALSE(engine->AnyChannelCanRecord());
    EXPECT_GE(indexOf("No channel can record: the devices of all channels are missing."), 0);
    engine->Close();
}
