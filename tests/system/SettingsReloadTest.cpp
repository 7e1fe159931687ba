// Reloading config.xml and scheduler.xml into a running recorder (SIGHUP to the service), over
// the virtual sound layer in simulated time: only the channels whose entries changed are
// stopped and started again; the others keep writing the file they had open.
#include "SimulatedRecorderTest.h"
#include "config/Config.h"
#include "config/SettingsFile.h"
#include "platform/ManualClock.h"
#include "platform/sound/VirtualSoundServices.h"
#include "support/RecordingEventSink.h"
#include "support/TempDir.h"
#include "system/RecordingSystem.h"
#include "system/PasswordCheck.h"
#include "system/SettingsReload.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>

using namespace orva;
namespace fs = std::filesystem;

namespace {

std::vector<std::string> WavNames(const std::string& folder)
{
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().extension() == ".wav")
            out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

int CountContaining(const std::vector<std::string>& names, const std::string& part)
{
    return static_cast<int>(std::count_if(names.begin(), names.end(),
                                          [&](const std::string& n) { return n.find(part) != std::string::npos; }));
}

class SettingsReloadTest : public test::SimulatedRecorderTest {
protected:
    void SetUp() override
    {
        SimulatedRecorderTest::SetUp();
        settings->DataFolder = base + "Data";
        settings->LogsFolder = base + "Logs";
        settings->Autostart = true;
        // Continuous: a running channel always has a file open.
        const char* names[] = {"Alpha", "Bravo", "Charlie"};
        for (int i = 0; i < 3; ++i)
            addChannel(entry(names[i], 1, i % 2));
        sound.AddCaptureDevice("Input A");
        sound.AddCaptureDevice("Input B");
    }

    // What an operator does: edit the file, then signal the service.
    bool editAndReload()
    {
        config::WriteSettingsFile(*settings);
        clock.AdvanceMs(1000); // a new second, so a restarted channel's file has a name of its own
        return recorder->ReloadSettings();
    }
};

} // namespace

TEST_F(SettingsReloadTest, OnlyTheChangedChannelStopsTheOthersKeepTheirOpenFiles)
{
    start();
    runSeconds(2);
    // The writer opens the files on its own thread: wait for them, not for a moment.
    ASSERT_TRUE(test::WaitFor([&] { return WavNames(output).size() == 3u; }));

    settings->Channels[1].VOXLevel = 9; // Bravo changes; Alpha and Charlie do not
    settings->Channels[1].Volume = 20000;
    ASSERT_TRUE(editAndReload());
    runSeconds(2);
    ASSERT_TRUE(test::WaitFor([&] { return CountContaining(WavNames(output), "Bravo") == 2; }));

    const auto names = WavNames(output);
    EXPECT_EQ(CountContaining(names, "Alpha"), 1) << "Alpha was restarted";
    EXPECT_EQ(CountContaining(names, "Charlie"), 1) << "Charlie was restarted";
    EXPECT_EQ(CountContaining(names, "Bravo"), 2) << "Bravo was not restarted";
    EXPECT_TRUE(sink.HasMessage("Record complete: Bravo"));
    EXPECT_FALSE(sink.HasMessage("Record complete: Alpha"));
    EXPECT_FALSE(sink.HasMessage("Record complete: Charlie"));
    EXPECT_TRUE(sink.HasMessage("Channel Bravo restarted with new settings."));
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(recorder->ChannelStateOf(i).switchedOn) << i;
    EXPECT_EQ(recorder->Settings().Channels[1].VOXLevel, 9);
}

TEST_F(SettingsReloadTest, AReloadOfTheSameFilesTouchesNoChannel)
{
    start();
    runSeconds(1);
    ASSERT_TRUE(editAndReload());
    runSeconds(1);
    EXPECT_EQ(WavNames(output).size(), 3u);
    EXPECT_FALSE(sink.HasMessage("Record complete: Alpha"));
    EXPECT_TRUE(sink.HasMessage("Settings reloaded."));
}

TEST_F(SettingsReloadTest, ChannelsAddedAndRemovedAtTheEndOfTheList)
{
    start();
    runSeconds(1);

    settings->Number = 2; // Charlie goes
    ASSERT_TRUE(editAndReload());
    EXPECT_EQ(recorder->ChannelCount(), 2);
    EXPECT_TRUE(sink.HasMessage("Record complete: Charlie"));
    EXPECT_TRUE(sink.HasMessage("Channel Charlie removed."));

    settings->Number = 3;
    settings->Channels[2].Name = "Delta";
    ASSERT_TRUE(editAndReload());
    runSeconds(1);
    ASSERT_EQ(recorder->ChannelCount(), 3);
    EXPECT_EQ(recorder->ChannelStateOf(2).name, "Delta");
    EXPECT_TRUE(recorder->ChannelStateOf(2).switchedOn) << "settings that start recording start a new channel";
    EXPECT_EQ(CountContaining(WavNames(output), "Delta"), 1);
    EXPECT_FALSE(sink.HasMessage("Record complete: Alpha"));
}

TEST_F(SettingsReloadTest, AnUnreadableFileKeepsTheRunningSettingsAndChannels)
{
    start();
    runSeconds(1);
    {
        std::ofstream broken(recorder->Settings().BaseFolder + "config.xml", std::ios::trunc);
        broken << "<ORVA><General";
    }
    EXPECT_FALSE(recorder->ReloadSettings());
    runSeconds(1);
    EXPECT_EQ(recorder->ChannelCount(), 3);
    EXPECT_EQ(recorder->Settings().Channels[0].Name, "Alpha");
    EXPECT_TRUE(recorder->ChannelStateOf(0).switchedOn);
    EXPECT_EQ(WavNames(output).size(), 3u);
    const auto messages = sink.Messages();
    EXPECT_TRUE(std::any_of(messages.begin(), messages.end(),
                            [](const std::string& m) { return m.rfind("Settings not reloaded: ", 0) == 0; }));
}

TEST_F(SettingsReloadTest, ANewSampleRateReopensTheDevicesOnlyWhenItChanged)
{
    settings->SamplingRate = 5;
    start();
    runSeconds(1);
    settings->SplitInterval = 2; // read by the next file only
    ASSERT_TRUE(editAndReload());
    EXPECT_FALSE(sink.HasMessage("Record complete: Alpha"));
    EXPECT_EQ(recorder->Settings().SplitInterval, 2);

    settings->SamplingRate = 2;
    ASSERT_TRUE(editAndReload());
    runSeconds(1);
    EXPECT_EQ(config::SampleRateFromIndex(recorder->Settings().SamplingRate), 16000);
    EXPECT_EQ(CountContaining(WavNames(output), "Alpha"), 2);
}

// A hand-edited file may hold values outside their ranges: at the start and at a reload each is
// moved into its range with one log line, and the next save writes what is in force. The
// overlap has no bounds and stays as the file has it. A codec no version knows, and Opus and
// FLAC settings no encoder takes, get their defaults rather than the nearest end.
TEST_F(SettingsReloadTest, ValuesOutOfRangeAreClampedWithALogLineAtStartAndReload)
{
    settings->Days = 5000;
    start();
    EXPECT_EQ(recorder->Settings().Days, 1095);
    EXPECT_TRUE(sink.HasMessage("Setting Cleanup/Days=\"5000\" is out of range (0..1095); 1095 is used instead."));

    settings->SplitInterval = 99;
    settings->Overlap = -3;
    settings->Codec = 5;
    settings->OpusBitrate = 300;
    settings->OpusComplexity = -1;
    settings->FlacLevel = 9;
    settings->Channels[1].Volume = -5;
    ASSERT_TRUE(editAndReload());
    EXPECT_EQ(recorder->Settings().SplitInterval, 7);
    EXPECT_EQ(recorder->Settings().Overlap, -3);
    EXPECT_EQ(recorder->Settings().Codec, 0);
    EXPECT_EQ(recorder->Settings().OpusBitrate, 24);
    EXPECT_EQ(recorder->Settings().OpusComplexity, 10);
    EXPECT_EQ(recorder->Settings().FlacLevel, 5);
    EXPECT_EQ(recorder->Settings().Channels[1].Volume, 0);
    for (const char* line : {"Setting Recording/SplitInterval=\"99\" is out of range (0..7); 7 is used instead.",
                             "Setting Recording/Codec=\"5\" is out of range (0..3); 0 is used instead.",
                             "Setting Opus/Bitrate=\"300\" is out of range (6..256); 24 is used instead.",
                             "Setting Opus/Complexity=\"-1\" is out of range (0..10); 10 is used instead.",
                             "Setting Flac/Level=\"9\" is out of range (0..8); 5 is used instead.",
                             "Setting Channel \"Bravo\" Volume=\"-5\" is out of range (0..65536); 0 is used instead."})
        EXPECT_TRUE(sink.HasMessage(line)) << line;
    EXPECT_TRUE(sink.Errors().empty());
    recorder->Close();
    auto saved = std::make_unique<config::SettingsRecord>();
    config::ReadSettingsFile(base, *saved);
    EXPECT_EQ(saved->SplitInterval, 7);
    EXPECT_EQ(saved->Codec, 0);
    EXPECT_EQ(saved->OpusBitrate, 24);
    EXPECT_EQ(saved->FlacLevel, 5);
    EXPECT_EQ(saved->Overlap, -3);
    EXPECT_EQ(saved->Channels[1].Volume, 0);
}

// A plain password in config.xml, at start or at a reload, keeps opening what it guards and
// leaves the file at once: the file holds its hash, and the log says so.
TEST_F(SettingsReloadTest, APlainPasswordInTheFileIsReplacedByItsHashAtStartAndReload)
{
    const auto fileText = [this] {
        std::ifstream in(base + "config.xml");
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const auto stored = [this] {
        auto saved = std::make_unique<config::SettingsRecord>();
        config::ReadSettingsFile(base, *saved);
        return saved->PasswordKey;
    };
    const std::string line = "The password in config.xml was plain text: it is now kept as a salted hash.";
    settings->PasswordKey = "Old secret";
    start();
    EXPECT_TRUE(system::IsPasswordHash(recorder->Settings().PasswordKey));
    EXPECT_TRUE(system::PasswordMatches("Old secret", recorder->Settings().PasswordKey));
    EXPECT_EQ(stored(), recorder->Settings().PasswordKey);
    EXPECT_EQ(fileText().find("Old secret"), std::string::npos);
    EXPECT_TRUE(sink.HasMessage(line));
    EXPECT_TRUE(sink.Errors().empty());

    sink.Clear();
    settings->PasswordKey = "New secret";
    ASSERT_TRUE(editAndReload());
    EXPECT_TRUE(system::PasswordMatches("New secret", recorder->Settings().PasswordKey));
    EXPECT_FALSE(system::PasswordMatches("Old secret", recorder->Settings().PasswordKey));
    EXPECT_EQ(stored(), recorder->Settings().PasswordKey);
    EXPECT_EQ(fileText().find("New secret"), std::string::npos);
    EXPECT_TRUE(sink.HasMessage(line));

    // A hashed password is read as it is: nothing to log, the same hash kept.
    sink.Clear();
    const std::string hash = recorder->Settings().PasswordKey;
    settings->PasswordKey = hash;
    ASSERT_TRUE(editAndReload());
    EXPECT_EQ(recorder->Settings().PasswordKey, hash);
    EXPECT_FALSE(sink.HasMessage(line));
}

// The Password Settings window's command: a new password is kept as its hash, no new one
// keeps the one stored, an empty one switches the password off.
TEST_F(SettingsReloadTest, SetPasswordsKeepsAHashAndCanLeaveThePasswordAlone)
{
    start();
    ASSERT_TRUE(recorder->SetPasswords({std::string("First"), true, false, true}));
    const std::string first = recorder->Settings().PasswordKey;
    EXPECT_TRUE(system::IsPasswordHash(first));
    EXPECT_TRUE(system::PasswordMatches("First", first));
    ASSERT_TRUE(recorder->SetPasswords({std::nullopt, false, true, false}));
    EXPECT_EQ(recorder->Settings().PasswordKey, first);
    EXPECT_FALSE(recorder->Settings().PasswordSettings);
    EXPECT_TRUE(recorder->Settings().PasswordBrowser);
    auto saved = std::make_unique<config::SettingsRecord>();
    config::ReadSettingsFile(base, *saved);
    EXPECT_EQ(saved->PasswordKey, first);
    EXPECT_TRUE(saved->PasswordBrowser);
    ASSERT_TRUE(recorder->SetPasswords({std::string(), false, true, false}));
    EXPECT_TRUE(recorder->Settings().PasswordKey.empty());
}

TEST(SettingsReloadCompare, FindsChangedAddedAndRemovedEntries)
{
    struct Case {
        const char* what;
        int before, after;
        int changeIndex; // -1: none
        std::vector<int> changed, added, removed;
    };
    const Case cases[] = {
        {"same", 3, 3, -1, {}, {}, {}},
        {"one changed", 3, 3, 1, {1}, {}, {}},
        {"two added", 1, 3, -1, {}, {1, 2}, {}},
        {"two removed, last first", 3, 1, -1, {}, {}, {2, 1}},
        {"changed and added", 2, 3, 0, {0}, {2}, {}},
        {"change beyond the new count is a removal", 3, 2, 2, {}, {}, {2}},
    };
    for (const Case& c : cases) {
        config::SettingsRecord running, fresh;
        running.Number = c.before;
        fresh.Number = c.after;
        for (int i = 0; i < 3; ++i)
            running.Channels[i].Name = fresh.Channels[i].Name = "ch" + std::to_string(i);
        if (c.changeIndex >= 0)
            fresh.Channels[c.changeIndex].Folder = "/elsewhere";
        const auto diff = system::SettingsReload::Compare(running, fresh);
        EXPECT_EQ(diff.changed, c.changed) << c.what;
        EXPECT_EQ(diff.added, c.added) << c.what;
        EXPECT_EQ(diff.removed, c.removed) << c.what;
    }
}
