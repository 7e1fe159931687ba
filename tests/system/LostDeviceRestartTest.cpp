// A device whose sound server goes away while its channel records, through the recording
// system: the recording is closed and handed on, the channel shows stopped, and once the
// server is back a start from the panel opens the device again and records.
#include "config/Config.h"
#include "config/SettingsFile.h"
#include "engine/DeviceCapture.h"
#include "platform/SystemClock.h"
#include "platform/sound/VirtualSoundServices.h"
#include "system/RecordingSystem.h"
#include "support/RecordingEventSink.h"
#include "support/TempDir.h"
#include "support/WaitFor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

using namespace orva;

namespace {

using test::WaitFor;

std::size_t FinishedFiles(const test::RecordingEventSink& ui)
{
    std::size_t n = 0;
    for (const std::string& notice : ui.Notices())
        n += notice.rfind("file ", 0) == 0;
    return n;
}

} // namespace

TEST(LostDeviceRestart, TheChannelStopsWithItsFileClosedAndStartsAgainOnceTheServerIsBack)
{
    test::TempDir dir;
    const platform::SystemClock clock;
    test::RecordingEventSink ui{clock};
    platform::VirtualSoundServices sound{clock};
    ::setenv("ORVA_BASE_DIR", dir.path().c_str(), 1);
    struct Unset {
        ~Unset() { ::unsetenv("ORVA_BASE_DIR"); }
    } unset;
    const std::string base = dir.path() + "/Quennick/ORVA/2.0/";
    std::filesystem::create_directories(base);
    auto settings = std::make_unique<config::SettingsRecord>();
    settings->BaseFolder = base;
    config::SetDefaults(*settings);
    settings->Number = 1;
    settings->Autostart = true;
    settings->Channels[0].Mode = 1; // manual: records at once
    config::WriteSettingsFile(*settings);
    auto input = sound.AddCaptureDevice("Input A");

    system::RecordingSystem recorder(clock, &sound);
    recorder.Startup();
    ASSERT_EQ(recorder.ChannelStateOf(0).status, common::ChannelStatus::Recording);
    sound.AdvanceMs(1000);

    input->SetFailure(platform::VirtualCaptureOp::Available, platform::SoundError::Other);
    sound.AdvanceMs(engine::DeviceCapture::kUnwatchedFragmentMs); // met at the next fragment
    ASSERT_TRUE(WaitFor([&] { return FinishedFiles(ui) == 1; }));
    EXPECT_TRUE(recorder.Capture(0)->Lost());
    EXPECT_FALSE(recorder.ChannelStateOf(0).switchedOn);
    EXPECT_EQ(recorder.ChannelStateOf(0).status, common::ChannelStatus::Waiting);

    // Still gone: the start is refused and says why; the channel waits on.
    input->SetFailure(platform::VirtualCaptureOp::CreateCapture, platform::SoundError::ServerUnreachable);
    EXPECT_FALSE(recorder.StartChannel(0));
    EXPECT_TRUE(recorder.Capture(0)->Lost());
    EXPECT_EQ(recorder.ChannelStateOf(0).status, common::ChannelStatus::Waiting);
    EXPECT_EQ(FinishedFiles(ui), 1u);

    input->ClearFailure(platform::VirtualCaptureOp::CreateCapture);
    input->ClearFailure(platform::VirtualCaptureOp::Available);
    EXPECT_TRUE(recorder.StartChannel(0));
    EXPECT_FALSE(recorder.Capture(0)->Lost());
    EXPECT_EQ(recorder.ChannelStateOf(0).status, common::ChannelStatus::Recording);
    EXPECT_TRUE(recorder.StopChannel(0));
    EXPECT_EQ(FinishedFiles(ui), 2u);
    recorder.Close();
}
