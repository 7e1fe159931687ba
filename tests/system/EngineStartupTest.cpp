// The startup sequence in-process over the virtual sound layer: which devices are opened into
// which slots, the channel count cap, stopping unused devices, autostart after activation,
// and the no-devices path.
#include "config/Config.h"
#include "config/SettingsFile.h"
#include "engine/TChannel.h"
#include "engine/TSCapture.h"
#include "platform/sound/VirtualSoundServices.h"
#include "shell/system/Engine.h"
#include "support/RecordingUiBridge.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>

using namespace orva;

namespace {

// Records what the sequence asks of the window.
class ViewLog final : public shell::EngineView {
public:
    // Each request from the sequence is appended in order, so tests can count entries such as
    // "arrange" or check which came last.
    std::vector<std::string> calls;
    // Set by start() before Startup runs, because PressStartButton dereferences it during the
    // sequence.
    shell::Engine* engine = nullptr;
    void OnSettingsLoaded() override { calls.push_back("settings"); }
    void AddPanel(int index, engine::TChannel&, const std::string&) override
    {
        calls.push_back("panel " + std::to_string(index));
    }
    void ArrangePanels() override { calls.push_back("arrange"); }
    // Acts as the pressed button: it logs the index, then starts that channel on the engine
    // directly.
    void PressStartButton(int index) override
    {
        calls.push_back("start " + std::to_string(index));
        engine->Channel(index)->Start();
    }
    void StartDrawTimer() override { calls.push_back("timer on"); }
    void StopDrawTimer() override { calls.push_back("timer off"); }
};

class EngineStartup : public ::testing::Test {
protected:
    test::TempDir dir;
    test::RecordingUiBridge ui;
    platform::VirtualSoundServices sound;
    ViewLog view;
    std::unique_ptr<config::TConfig> settings = std::make_unique<config::TConfig>();

    // Points ORVA_BASE_DIR at the temporary folder and fills in default settings; channel 0 is
    // switched to mode 0 so starting it opens no file.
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

    // Writes the settings file first so Startup finds this test's settings, and links the view to
    // the engine before Startup because autostart calls back into PressStartButton.
    std::unique_ptr<shell::Engine> start()
    {
        config::WriteSettingsFile(*settings);
        auto engine = std::make_unique<shell::Engine>(view, &sound);
        view.engine = engine.get();
        engine->Startup();
        return engine;
    }
    // Position of the first exactly matching UI message, or -1 when it is absent; comparing two
    // positions checks their order.
    int indexOf(const std::string& message) const
    {
        const auto m = ui.Messages();
        const auto it = std::find(m.begin(), m.end(), message);
        return it == m.end() ? -1 : static_cast<int>(it - m.begin());
    }
};

} // namespace

TEST_F(EngineStartup, ADeviceThatFailsIsSkippedAndTheNextTakesItsSlot)
{
    sound.AddCaptureDevice("Input A");
    auto broken = sound.AddCaptureDevice("Input B");
    // Creating the capture on Input B fails with DSERR_ALLOCATED, whose text the log check below
    // expects.
    broken->SetFailure(platform::VirtualCaptureOp::CreateCapture, platform::DSERR_ALLOCATED);
    sound.AddCaptureDevice("Input C");
    auto engine = start();

    // B is skipped, so C moves into slot 1 and only two slots are filled.
    ASSERT_EQ(config::ActiveCards.Count, 2);
    EXPECT_EQ(config::ActiveCards.names[0], "Input A");
    EXPECT_EQ(config::ActiveCards.names[1], "Input C");
    EXPECT_NE(engine->Capture(1), nullptr);
    EXPECT_EQ(engine->Capture(2), nullptr);
    EXPECT_GE(indexOf("DirectSound call failed: 8878000A\rThe call failed because resources (such as a priority level) "
                      "were already being used by another caller."),
              0);
    // Only device 0 has a channel: device 1 is stopped again.
    EXPECT_FALSE(engine->Capture(0)->Stopped());
    EXPECT_TRUE(engine->Capture(1)->Stopped());
    engine->Close();
}

TEST_F(EngineStartup, SeventyChannelsStartSixtyFourAndAutostartComesAfterActivation)
{
    sound.AddCaptureDevice("Input A");
    // Asks for 70 channels, above the cap of 64.
    settings->Number = 70;
    settings->Autostart = true;
    // Every channel uses voice activation, so autostarting all of them opens no files.
    for (auto& e : settings->Channels)
        e.Mode = 0;
    auto engine = start();

    EXPECT_EQ(config::config.Number, 64);
    EXPECT_EQ(engine->ChannelCount(), 64);
    const int activated = indexOf("ORVA System Activated.");
    ASSERT_GE(activated, 0);
    // A larger index means the VOX line was logged after the activation message; channels 0 and 63
    // are the first and last of the capped range.
    EXPECT_GT(indexOf("VOX Activated for: Channel0"), activated);
    EXPECT_GT(indexOf("VOX Activated for: Channel63"), activated);
    EXPECT_EQ(std::count(view.calls.begin(), view.calls.end(), "arrange"), 1);
    // The draw timer is switched on as the last step of the sequence.
    EXPECT_EQ(view.calls.back(), "timer on");
    engine->Close();
    // The close saved the capped number.
    auto reread = std::make_unique<config::TConfig>();
    // Reads the file back to check that Close wrote the capped count of 64, not the 70 asked for.
    config::ReadSettingsFile(settings->BaseFolder.get(), *reread);
    EXPECT_EQ(reread->Number, 64);
}

TEST_F(EngineStartup, OnlyThePrimarySlotMeansNoDevices)
{
    auto engine = start(); // the virtual layer lists its primary driver and nothing else
    EXPECT_FALSE(engine->DevicesAvailable());
    EXPECT_GE(indexOf("Check the audio devices and restart ORVA"), 0);
    ASSERT_EQ(ui.Errors().size(), 1u);
    EXPECT_EQ(ui.Errors()[0].first, "Could not locate active audio devices.");
    EXPECT_EQ(engine->ChannelCount(), 0);
    // -1 shows that starting the sound cards was never begun on this path.
    EXPECT_EQ(indexOf("Starting Sound Cards..."), -1);
    engine->Close();
    // Close still runs and logs its final message even with no devices.
    EXPECT_EQ(ui.Messages().back(), "ORVA Closed.");
}
