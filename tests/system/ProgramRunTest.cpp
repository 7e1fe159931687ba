// End-to-end runs of the real program, windowed (offscreen) and headless, on a machine
// without sound: startup lines in order, the orderly close on SIGTERM, the files it leaves.
#include "platform/SystemClock.h"
#include "common/EventLog.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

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

std::string Binary() { return orva::test::ProgramPath(); }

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
    // No sound server at all: the sound layer says why, the check logs the failed call, and
    // startup takes the no-devices path.
    const std::vector<std::string> expected = {"ORVA System Initialization...",
                                               "Audio Devices Enumeration...",
                                               "Cannot reach the PulseAudio server: Connection refused",
                                               "DirectSound call failed: 88780078\rNo sound driver is available for use",
                                               "Check the audio devices and restart ORVA",
                                               "ORVA Closed."};
    const auto messages = Messages(lines);
    // The no-devices message box also reaches the log when there is no window to show it.
    std::vector<std::string> withoutBox;
    for (const auto& m : messages)
        if (m.rfind("Could not locate", 0) != 0)
            withoutBox.push_back(m);
    EXPECT_EQ(withoutBox, expected);
    struct stat st{};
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
    ASSERT_TRUE(ChildProcess::WaitUntil(
        [&] { return std::filesystem::exists(dir.path() + "/run/ORVA"); }, 20s));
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
