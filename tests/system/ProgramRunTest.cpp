// End-to-end runs of the real program, windowed (offscreen) and headless, on a machine
// without sound: startup lines in order, the orderly close on SIGTERM, the files it leaves.
#include "platform/SystemClock.h"
#include "common/EventLog.h"
#include "support/ChildProcess.h"
#include "support/OrvaRun.h"
#include "support/PulseServer.h"
#include "support/TempDir.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <sys/stat.h>

using namespace std::chrono_literals;
using orva::test::ChildProcess;
using orva::test::ReadFile;
using orva::test::TempDir;

namespace {

std::string Binary()
{
    return orva::test::ProgramPath();
}

std::vector<std::string> SplitCrLf(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find("\r\n", start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start) + "<no CR LF>");
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

size_t count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1))
        ++n;
    return n;
}

std::vector<std::string> Messages(const std::vector<std::string>& lines)
{
    std::vector<std::string> out;
    for (const auto& l : lines) {
        const auto pos = l.find("; ");
        out.push_back(pos == std::string::npos ? l : l.substr(pos + 2));
    }
    return out;
}

class ProgramRun : public ::testing::TestWithParam<bool> {
protected:
    TempDir dir;
    std::string base() const { return dir.path() + "/data/Quennick/ORVA/2.0/"; }
    std::map<std::string, std::string> env() const
    {
        ::mkdir((dir.path() + "/run").c_str(), 0700);
        return {{"ORVA_BASE_DIR", dir.path() + "/data"},
                {"XDG_RUNTIME_DIR", dir.path() + "/run"},
                {"XDG_CONFIG_HOME", dir.path() + "/config"},
                {"PULSE_SERVER", "unix:" + dir.path() + "/no-sound-server"},
                {"QT_QPA_PLATFORM", "offscreen"},
                {"LC_ALL", "C"}};
    }
    std::vector<std::string> args() const
    {
        if (GetParam())
            return {Binary(), "--headless"};
        return {Binary()};
    }
    std::map<std::string, std::string> envWithRuntime(const std::string& runtime) const
    {
        auto e = env();
        ::mkdir(runtime.c_str(), 0700);
        e["XDG_RUNTIME_DIR"] = runtime;
        return e;
    }
    bool waitForStartup(size_t runs) const
    {
        return ChildProcess::WaitUntil(
            [&] { return count(ReadFile(todaysLog()), "Check the audio devices and restart ORVA") >= runs; }, 20s);
    }
    // Closes a run with SIGTERM and waits until the log has its closing line.
    bool closeAndWaitForTheLog(ChildProcess& p, size_t closings) const
    {
        p.Signal(SIGTERM);
        return ChildProcess::WaitUntil([&] { return count(ReadFile(todaysLog()), "ORVA Closed.") >= closings; }, 20s);
    }
    std::string todaysLog() const
    {
        const orva::platform::SystemClock clock;
        return base() + "Logs/" + orva::common::LogDateText(clock.Now()) + ".log";
    }
    // Starts the program, waits until the startup has run, closes it with SIGTERM.
    std::vector<std::string> runOnce()
    {
        const size_t before = count(ReadFile(todaysLog()), "ORVA System Initialization...");
        ChildProcess p(args(), env(), dir.path());
        // The last startup line of a machine without sound, from this run.
        const bool started = ChildProcess::WaitUntil(
            [&] { return count(ReadFile(todaysLog()), "Check the audio devices and restart ORVA") > before; }, 20s);
        EXPECT_TRUE(started) << "stdout:\n" << p.Stdout() << "\nstderr:\n" << p.Stderr();
        p.Signal(SIGTERM);
        EXPECT_EQ(p.Wait(20s), 0) << p.Stderr();
        return SplitCrLf(ReadFile(todaysLog()));
    }
};

} // namespace

TEST_P(ProgramRun, StartsLogsInOrderClosesOnSigtermAndLeavesItsFiles)
{
    const auto lines = runOnce();
    // No sound server at all: the sound layer says why, the check logs the failed call (the
    // device and what happened), and startup takes the no-devices path.
    const std::vector<std::string> expected = {"ORVA System Initialization...",
                                               "Audio Devices Enumeration...",
                                               "Cannot reach the PulseAudio server: Connection refused",
                                               "Sound devices: the sound server is not reachable",
                                               "Check the audio devices and restart ORVA",
                                               "<web console>",
                                               "ORVA Closed."};
    const auto messages = Messages(lines);
    // The no-devices message box also reaches the log when there is no window to show it.
    // A new installation's web console listens on its default port, unless another run of
    // these tests holds it just then.
    std::vector<std::string> withoutBox;
    for (const auto& m : messages)
        if (m == "Web console: http://127.0.0.1:8347/" ||
            m.rfind("Web console off: cannot listen on 127.0.0.1 port 8347 (", 0) == 0)
            withoutBox.push_back("<web console>");
        else if (m.rfind("Could not locate", 0) != 0)
            withoutBox.push_back(m);
    EXPECT_EQ(withoutBox, expected);
    struct stat st {};
    ASSERT_EQ(::stat((base() + "config.xml").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat((base() + "format.dat").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 531);
    for (const char* folder : {"Logs", "Data", "Recordings"})
        EXPECT_TRUE(std::filesystem::is_directory(base() + folder)) << folder;
}

TEST_P(ProgramRun, ASecondRunAppendsAfterTheFirstAndLoadsTheSavedSettings)
{
    const auto first = runOnce();
    const auto both = runOnce();
    ASSERT_GT(both.size(), first.size());
    EXPECT_TRUE(std::equal(first.begin(), first.end(), both.begin()));
    const auto second = Messages(std::vector<std::string>(both.begin() + first.size(), both.end()));
    ASSERT_GE(second.size(), 2u);
    EXPECT_EQ(second[0], "ORVA System Initialization...");
    EXPECT_EQ(second[1], "Loading settings...");
    EXPECT_EQ(second.back(), "ORVA Closed.");
}

TEST_P(ProgramRun, AKilledRunKeepsEveryLineLoggedBeforeTheKill)
{
    ChildProcess p(args(), env(), dir.path());
    ASSERT_TRUE(ChildProcess::WaitUntil(
        [&] { return ReadFile(todaysLog()).find("Check the audio devices and restart ORVA") != std::string::npos; },
        20s));
    p.Signal(SIGKILL);
    p.Wait(10s);
    const auto messages = Messages(SplitCrLf(ReadFile(todaysLog())));
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.front(), "ORVA System Initialization...");
    EXPECT_NE(std::find(messages.begin(), messages.end(), "Audio Devices Enumeration..."), messages.end());
}

INSTANTIATE_TEST_SUITE_P(WindowedAndHeadless, ProgramRun, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Headless" : "Offscreen"; });

TEST(ProgramInstance, ASecondStartShowsTheFirstWindowAndEndsWithoutCreatingAnything)
{
    TempDir dir;
    ::mkdir((dir.path() + "/run").c_str(), 0700);
    const std::map<std::string, std::string> env = {{"ORVA_BASE_DIR", dir.path() + "/data"},
                                                    {"XDG_RUNTIME_DIR", dir.path() + "/run"},
                                                    {"XDG_CONFIG_HOME", dir.path() + "/config"},
                                                    {"PULSE_SERVER", "unix:" + dir.path() + "/none"},
                                                    {"QT_QPA_PLATFORM", "offscreen"},
                                                    {"LC_ALL", "C"}};
    ChildProcess first({Binary()}, env, dir.path());
    // The window's socket: named after the data folder, beside its ".lock" file.
    const auto listening = [&] {
        for (const auto& f : std::filesystem::directory_iterator(dir.path() + "/run"))
            if (f.is_socket() && f.path().filename().string().rfind("ORVA-", 0) == 0)
                return true;
        return false;
    };
    ASSERT_TRUE(ChildProcess::WaitUntil(listening, 20s));
    const auto logDir = dir.path() + "/data/Quennick/ORVA/2.0/Logs";
    ChildProcess second({Binary()}, env, dir.path());
    EXPECT_EQ(second.Wait(20s), 0);
    EXPECT_TRUE(ChildProcess::WaitUntil(
        [&] { return first.Stderr().find("a second start asked for this window") != std::string::npos; }, 10s));
    EXPECT_TRUE(first.Running());
    first.Signal(SIGTERM);
    EXPECT_EQ(first.Wait(20s), 0);
    // Only one run wrote its lines.
    std::string all;
    for (const auto& f : std::filesystem::directory_iterator(logDir))
        all += ReadFile(f.path());
    EXPECT_EQ(count(all, "ORVA System Initialization..."), 1u);
}

// Two starts that do not share a runtime folder (another login, su, cron) but do share the
// data folder: the second must not run, or it would take the first one's live recordings for
// crashed ones and both would write one settings file and one daily log.
TEST_P(ProgramRun, ASecondStartOnTheSameDataFolderIsRefusedWithTheFirstOnesProcessId)
{
    ChildProcess first(args(), envWithRuntime(dir.path() + "/run-a"), dir.path());
    ASSERT_TRUE(waitForStartup(1)) << first.Stderr();
    ChildProcess second(args(), envWithRuntime(dir.path() + "/run-b"), dir.path());
    const std::string expected =
        "ORVA is already running with this data folder (process " + std::to_string(first.pid()) + ")";
    ASSERT_TRUE(ChildProcess::WaitUntil([&] { return second.Stderr().find(expected) != std::string::npos; }, 20s))
        << "second stderr:\n"
        << second.Stderr() << "\nsecond stdout:\n"
        << second.Stdout();
    // The windowed start shows the same text in a box until it is dismissed or told to end.
    if (!GetParam())
        second.Signal(SIGTERM);
    EXPECT_EQ(second.Wait(20s), 1);
    EXPECT_TRUE(first.Running());
    ASSERT_TRUE(closeAndWaitForTheLog(first, 1));
    EXPECT_EQ(first.Wait(20s), 0);
    const std::string log = ReadFile(todaysLog());
    EXPECT_EQ(count(log, "ORVA System Initialization..."), 1u) << log;

    // Once the first has ended, the folder is free again.
    ChildProcess third(args(), envWithRuntime(dir.path() + "/run-b"), dir.path());
    EXPECT_TRUE(waitForStartup(2)) << third.Stderr();
    third.Signal(SIGTERM);
    EXPECT_EQ(third.Wait(20s), 0);
}

// One user, one runtime folder, two data folders (two services with their own ORVA_BASE_DIR):
// both record; only a start on the same data folder is refused.
TEST_P(ProgramRun, TwoDataFoldersOfOneUserRunSideBySide)
{
    ChildProcess first(args(), env(), dir.path());
    ASSERT_TRUE(waitForStartup(1)) << first.Stderr();
    auto otherEnv = env();
    otherEnv["ORVA_BASE_DIR"] = dir.path() + "/other";
    ChildProcess second(args(), otherEnv, dir.path());
    const std::string otherLog = dir.path() + "/other/Quennick/ORVA/2.0/Logs/" +
                                 orva::common::LogDateText(orva::platform::SystemClock().Now()) + ".log";
    EXPECT_TRUE(ChildProcess::WaitUntil(
        [&] { return count(ReadFile(otherLog), "Check the audio devices and restart ORVA") == 1; }, 20s))
        << "second stderr:\n"
        << second.Stderr();
    EXPECT_TRUE(second.Running());
    EXPECT_TRUE(first.Running());
    for (ChildProcess* p : {&first, &second}) {
        p->Signal(SIGTERM);
        EXPECT_EQ(p->Wait(20s), 0) << p->Stderr();
    }
    EXPECT_EQ(count(ReadFile(otherLog), "ORVA Closed."), 1u);
}

// Settings that cannot be saved at the close: the reason reaches the daily log before the
// closing line, and the window program shows it before it ends (it keeps running until the
// box is dismissed; a second request to end ends it at once).
TEST_P(ProgramRun, SettingsThatCannotBeSavedAreLoggedBeforeTheClosingLineAndShown)
{
    ChildProcess p(args(), env(), dir.path());
    ASSERT_TRUE(waitForStartup(1)) << p.Stderr();
    // Made once the settings were read: a folder there at the start would be set aside.
    std::filesystem::remove(base() + "config.xml");
    std::filesystem::create_directories(base() + "config.xml"); // a folder where the file must go
    ASSERT_TRUE(closeAndWaitForTheLog(p, 1)) << p.Stderr();
    if (!GetParam()) {
        // Still running: the error box of the close is on the screen.
        EXPECT_EQ(p.Wait(1s), -1);
        p.Signal(SIGTERM);
    }
    EXPECT_EQ(p.Wait(20s), 0);
    const auto messages = Messages(SplitCrLf(ReadFile(todaysLog())));
    const auto failure = std::find_if(messages.begin(), messages.end(), [](const std::string& m) {
        return m.rfind("Could not save settings: ", 0) == 0;
    });
    ASSERT_NE(failure, messages.end());
    EXPECT_NE(failure->find("config.xml"), std::string::npos) << *failure;
    EXPECT_EQ(messages.back(), "ORVA Closed.");
}

// A config.xml that cannot be read is set aside before the defaults are written over it.
TEST_P(ProgramRun, ACorruptSettingsFileIsKeptAsBadBeforeTheDefaultsReplaceIt)
{
    std::filesystem::create_directories(base());
    const std::string garbage = "<ORVA Version=\"3\"><Channels Number=\"12\">one typo";
    orva::test::WriteFile(base() + "config.xml", garbage);
    orva::test::WriteFile(base() + "format.dat", std::string(531, '\0'));
    runOnce();
    const orva::platform::SystemClock clock;
    const std::string kept = base() + "config.xml.bad-" + orva::common::LogDateText(clock.Now());
    EXPECT_EQ(ReadFile(kept), garbage);
    EXPECT_NE(ReadFile(base() + "config.xml").find("<Channels Number=\"1\">"), std::string::npos);
    const std::string log = ReadFile(todaysLog());
    EXPECT_NE(log.find("The unreadable file was kept as " + kept), std::string::npos) << log;
}

// A format.dat that no codec can produce is not kept in use: logged, set aside, and the
// default format takes its place at once.
TEST_P(ProgramRun, AnUnusableFormatFileIsLoggedKeptAsBadAndReplacedByTheDefault)
{
    runOnce(); // a complete pair of settings files
    std::string garbage(531, '\0');
    const unsigned char head[18] = {0xEF, 0xBE, 7, 0, 0x44, 0xAC, 0, 0, 1, 0, 0, 0, 9, 0, 3, 0, 0, 0};
    std::copy(std::begin(head), std::end(head), garbage.begin());
    orva::test::WriteFile(base() + "format.dat", garbage);
    runOnce();
    const orva::platform::SystemClock clock;
    const std::string kept = base() + "format.dat.bad-" + orva::common::LogDateText(clock.Now());
    EXPECT_EQ(ReadFile(kept), garbage);
    const std::string format = ReadFile(base() + "format.dat");
    ASSERT_EQ(format.size(), 531u);
    // 16-bit mono PCM at 44100 Hz (the default rate).
    EXPECT_EQ(format.substr(0, 16),
              std::string("\x01\x00\x01\x00\x44\xAC\x00\x00\x88\x58\x01\x00\x02\x00\x10\x00", 16));
    const auto messages = Messages(SplitCrLf(ReadFile(todaysLog())));
    EXPECT_NE(std::find_if(messages.begin(), messages.end(),
                           [](const std::string& m) {
                               return m.rfind("The recording format in format.dat cannot be used", 0) == 0;
                           }),
              messages.end());
}

TEST(ProgramCommandLine, HelpPrintsTheUsageAndANoDisplayStartPointsToHeadless)
{
    TempDir dir;
    std::map<std::string, std::string> env = {{"ORVA_BASE_DIR", dir.path() + "/data"},
                                              {"XDG_RUNTIME_DIR", dir.path()},
                                              {"DISPLAY", ""},
                                              {"WAYLAND_DISPLAY", ""},
                                              {"QT_QPA_PLATFORM", ""}};
    ChildProcess help({Binary(), "--help"}, env, dir.path());
    EXPECT_EQ(help.Wait(20s), 0);
    EXPECT_NE(help.Stdout().find("Usage: orva [--headless]"), std::string::npos) << help.Stderr();

    ChildProcess noDisplay({Binary()}, env, dir.path());
    EXPECT_EQ(noDisplay.Wait(20s), 1);
    EXPECT_NE(noDisplay.Stderr().find("orva --headless"), std::string::npos) << noDisplay.Stderr();
    EXPECT_EQ(noDisplay.Stderr().find("qt.qpa"), std::string::npos) << noDisplay.Stderr();
    // Nothing was started: no data folder, no log.
    EXPECT_FALSE(std::filesystem::exists(dir.path() + "/data"));
}

// With sound: the startup names every opened capture device with the index a channel's Card
// takes, and a queue list that cannot be saved at the close is in the daily log before the
// closing line (the queue saves its lists while the log still takes lines).
TEST(ProgramRunWithSound, NamesTheDevicesAndLogsAQueueListThatCannotBeSaved)
{
    orva::test::PulseServer server(2);
    orva::test::OrvaRun orva(server.Address());
    orva.WriteSettings();
    // The schedule is read after the queue list; its line says the list was read. A folder in
    // the list's place at the start would be set aside then, so it is made afterwards.
    orva::test::WriteFile(orva.Base() + "scheduler.xml", "not a schedule");
    ASSERT_TRUE(orva.Start()) << orva.Stdout() << orva.Stderr();
    ASSERT_TRUE(orva.WaitFor("The schedule file", 1, 20s)) << orva.Stdout();
    // A folder where the list must go (the queue keeps its list file current, so one is there).
    std::filesystem::remove(orva.Base() + "audiotask.orvd");
    std::filesystem::create_directories(orva.Base() + "audiotask.orvd");
    ASSERT_EQ(orva.Stop(), 0) << orva.Stderr();
    const orva::platform::SystemClock clock;
    const auto messages =
        Messages(SplitCrLf(ReadFile(orva.Base() + "Logs/" + orva::common::LogDateText(clock.Now()) + ".log")));
    const auto cards = std::find(messages.begin(), messages.end(), "Starting Sound Cards...");
    ASSERT_NE(cards, messages.end());
    ASSERT_GE(messages.end() - cards, 3);
    EXPECT_EQ(cards[1].rfind("Sound card 0: ", 0), 0u) << cards[1];
    EXPECT_EQ(cards[2].rfind("Sound card 1: ", 0), 0u) << cards[2];
    EXPECT_GT(cards[1].size(), std::string("Sound card 0: ").size());
    const auto failure = std::find_if(messages.begin(), messages.end(), [](const std::string& m) {
        return m.find("audiotask.orvd") != std::string::npos && m.rfind("ORVA: ", 0) == 0;
    });
    EXPECT_NE(failure, messages.end()) << orva.Stdout();
    EXPECT_EQ(messages.back(), "ORVA Closed.");
}
