// The program object both programs build: the web console goes before the recorder's close,
// the daily log ends with the close's last line, and a second close does nothing.
#include "common/EventSink.h"
#include "config/Config.h"
#include "config/SettingsFile.h"
#include "platform/sound/VirtualSoundServices.h"
#include "shell/RecorderApplication.h"
#include "support/FreePort.h"
#include "support/TempDir.h"
#include "system/RecordingSystem.h"
#include "platform/SystemClock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

using namespace orva;

namespace {

// The owner's sink as a program has it: log lines wait in a queue until the owner takes them.
class QueueingSink final : public common::EventSink {
public:
    explicit QueueingSink(const platform::Clock& clock) : EventSink(clock) { common::SetSink(this); }
    ~QueueingSink() override { common::SetSink(nullptr); }

    void PostStatus(int, common::ChannelStatus) override {}
    void PostLog(common::LogLine line) override
    {
        // What the program looks like while the recorder closes.
        if (line.text.ends_with("; ORVA Closed.") && program)
            consoleAtClose = program->Console() != nullptr;
        lines.push_back(std::move(line));
    }
    void ShowError(const std::string& caption, const std::string& text) override { errors += caption + ": " + text; }
    void Post(std::function<void()> fn) override { fn(); }
    void SettingsLoaded() override
    {
        if (program)
            program->SettingsLoaded();
    }

    // The owner's turn of its loop: every queued line goes to the program.
    void Drain()
    {
        while (!lines.empty()) {
            program->TakeLogLine(lines.front());
            lines.pop_front();
        }
    }

    shell::RecorderApplication* program = nullptr;
    std::deque<common::LogLine> lines;
    std::string errors;
    bool consoleAtClose = true;
};

std::string dailyLogText(const std::string& folder)
{
    std::string text;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream all;
        all << in.rdbuf();
        text += all.str();
    }
    return text;
}

class RecorderApplicationTest : public ::testing::Test {
protected:
    test::TempDir dir;
    const platform::SystemClock clock;
    platform::VirtualSoundServices sound{clock};
    QueueingSink sink{clock};

    void SetUp() override
    {
        ::setenv("ORVA_BASE_DIR", dir.path().c_str(), 1);
        auto settings = std::make_unique<config::SettingsRecord>();
        settings->BaseFolder = dir.path() + "/Quennick/ORVA/2.0/";
        std::filesystem::create_directories(settings->BaseFolder);
        config::SetDefaults(*settings);
        settings->Number = 1;
        settings->Channels[0].Mode = 0; // voice activation: starting opens no file
        settings->Web.Port = test::FreePort();
        config::WriteSettingsFile(*settings);
    }
    void TearDown() override { ::unsetenv("ORVA_BASE_DIR"); }
};

} // namespace

TEST_F(RecorderApplicationTest, ClosesTheConsoleBeforeTheRecorderAndEndsTheLogWithTheClose)
{
    sound.AddCaptureDevice("Input A");
    shell::RecorderApplication program(clock, &sound);
    sink.program = &program;
    program.Start();
    ASSERT_EQ(sink.errors, "");
    ASSERT_NE(program.Console(), nullptr);
    sink.Drain();

    EXPECT_TRUE(program.Close([this] { sink.Drain(); }));
    EXPECT_FALSE(sink.consoleAtClose);
    EXPECT_TRUE(program.Closed());
    EXPECT_TRUE(program.Recorder().Closed());

    // What the teardown reports after the close stays out of the run's file.
    program.TakeLogLine(common::LogLine{"Reported after the close"});
    EXPECT_TRUE(program.Close([this] { sink.Drain(); }));
    const std::string log = dailyLogText(program.Recorder().Settings().LogsFolder);
    EXPECT_NE(log.find("ORVA System Initialization..."), std::string::npos) << log;
    const std::string last = "ORVA Closed.\r\n";
    ASSERT_GE(log.size(), last.size()) << log;
    EXPECT_EQ(log.substr(log.size() - last.size()), last) << log;
    EXPECT_EQ(log.find("Reported after the close"), std::string::npos) << log;
}

// Without any sound device the recorder cannot record, but the program runs on: its console
// answers and its close is as orderly as any other.
TEST_F(RecorderApplicationTest, WithoutDevicesTheConsoleStillRunsAndTheProgramCloses)
{
    shell::RecorderApplication program(clock, &sound);
    sink.program = &program;
    program.Start();
    EXPECT_NE(sink.errors.find("Could not locate active audio devices."), std::string::npos) << sink.errors;
    EXPECT_FALSE(program.Recorder().DevicesAvailable());
    EXPECT_NE(program.Console(), nullptr);
    EXPECT_TRUE(program.Close([this] { sink.Drain(); }));
    EXPECT_EQ(program.Console(), nullptr);
    const std::string log = dailyLogText(program.Recorder().Settings().LogsFolder);
    EXPECT_NE(log.find("ORVA Closed."), std::string::npos) << log;
}
