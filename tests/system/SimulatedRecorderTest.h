#pragma once
// A whole recorder (RecordingSystem) over the virtual sound layer in simulated time, for the
// tests of what the running recorder does with commands, reloads and devices that come and go.
// Each test makes its channels, then start()s and lets simulated time run.
#include "config/Config.h"
#include "platform/ManualClock.h"
#include "platform/sound/VirtualSoundServices.h"
#include "support/RecordingEventSink.h"
#include "support/TempDir.h"
#include "support/WaitFor.h"
#include "system/RecordingSystem.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace orva::test {

// The files of one extension (".wav") directly in a folder, sorted by name.
std::vector<std::filesystem::path> FilesIn(const std::string& folder, const std::string& extension);

class SimulatedRecorderTest : public ::testing::Test {
protected:
    TempDir dir;
    // Outlives everything below that reads it.
    platform::ManualClock clock{46000.5};
    RecordingEventSink sink{clock};
    platform::VirtualSoundServices sound{clock};
    std::unique_ptr<config::SettingsRecord> settings = std::make_unique<config::SettingsRecord>();
    std::unique_ptr<system::RecordingSystem> recorder;
    std::string base;   // the settings folder, below the test's own folder
    std::string output; // where every channel records

    // Settings at their defaults with no channel, the output folder made, the clock simulated.
    void SetUp() override;
    void TearDown() override;

    // A channel entry recording into the output folder and keeping even the shortest file.
    config::ChannelEntry entry(const std::string& name, int mode, int card = 0, int side = 0) const;
    void addChannel(const config::ChannelEntry& e);

    // Writes the settings and starts the recorder on them, its devices following the clock.
    void start();

    // Simulated time in blocks of an eighth of a second, as the devices deliver it.
    void runSeconds(int seconds);
    // Simulated time for one fragment of an unattended capture: a device hands over its audio,
    // and meets a failure of the sound layer, only as often as its fragments come.
    void runOneFragment();
};

} // namespace orva::test
