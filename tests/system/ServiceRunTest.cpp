// The service program (orvad) as systemd runs it, against a private PulseAudio server: what it
// tells the manager through NOTIFY_SOCKET, and SIGHUP reloading the settings while recording.
// The user unit passes systemd's own check.
#include "engine/Sidecar.h"
#include "support/OrvaRun.h"
#include "support/PulseServer.h"
#include "support/TempDir.h"
#include "support/TestPaths.h"
#include "engine/FileAccessMutex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace std::chrono_literals;
using namespace orva;
using orva::test::OrvaRun;
namespace fs = std::filesystem;

namespace {

// The manager's end of NOTIFY_SOCKET: a datagram socket whose messages are collected.
class NotifySocket {
public:
    // Binds a datagram socket at the path. A failed bind leaves Bound() false instead of throwing,
    // so tests check it first. The zeroed address keeps sun_path terminated, because strncpy
    // copies at most one byte less than its size.
    explicit NotifySocket(const std::string& path) : path_(path)
    {
        fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
        bound_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        timeval slice{0, 100 * 1000};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &slice, sizeof slice);
    }
    // Unlinking the socket file lets a later socket bind the same path.
    ~NotifySocket()
    {
        ::close(fd_);
        ::unlink(path_.c_str());
    }

    bool Bound() const { return bound_; }
    const std::string& Path() const { return path_; }

    // Every message so far, each as its "NAME=value" lines.
    std::vector<std::string> Messages()
    {
        // A datagram longer than the buffer is cut to 4096 bytes by recv.
        char buf[4096];
        for (;;) {
            // MSG_DONTWAIT makes recv fail at once on an empty queue, which ends the drain. A
            // zero-length datagram also ends it, and later messages are picked up on the next
            // call.
            const ssize_t n = ::recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
            if (n <= 0)
                break;
            // Messages build up for the life of the socket, so every count is cumulative since
            // construction, not since the last call.
            messages_.emplace_back(buf, static_cast<size_t>(n));
        }
        return messages_;
    }

    // Counts exact line matches across all messages. For example, one datagram
    // "READY=1\nSTATUS=Recording" adds one to each of its two lines, and a second READY=1 datagram
    // raises that count to 2.
    int Count(const std::string& line)
    {
        int n = 0;
        for (const std::string& m : Messages()) {
            std::istringstream lines(m);
            for (std::string l; std::getline(lines, l);)
                n += l == line;
        }
        return n;
    }

    // Because Count is cumulative, waiting for a second ready after a reload needs count 2, not 1.
    bool WaitFor(const std::string& line, int count, std::chrono::milliseconds limit)
    {
        return test::PollUntil([&] { return Count(line) >= count; }, limit);
    }

private:
    std::string path_;
    int fd_ = -1;
    bool bound_ = false;
    std::vector<std::string> messages_;
};

// Returns the audio paths of one channel's recordings, taken from the sidecars and sorted by path
// so the result does not depend on directory order. The folder is set first because sidecars are
// read under its lock.
std::vector<std::string> AudioFilesOf(const std::string& dataFolder, const std::string& channel)
{
    orva::engine::FileAccessMutex::Shared().SetFolder(dataFolder);
    std::vector<std::string> out;
    for (const auto& f : fs::directory_iterator(dataFolder))
        if (f.path().extension() == ".orva") {
            const auto record = engine::ReadSidecar(f.path());
            if (record.channelName == channel)
                out.push_back(record.audioPath);
        }
    std::sort(out.begin(), out.end());
    return out;
}

// Each thread's comm file holds its name followed by a newline, which is why a newline is appended
// before comparing. directory_iterator throws if the process has already gone.
bool HasThread(pid_t pid, const std::string& name)
{
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task"))
        if (test::ReadFile((task.path() / "comm").string()) == name + "\n")
            return true;
    return false;
}

// Channel i takes device index i, so the server must offer at least as many devices as there are
// channels for all of them to record. Autostart starts them without a schedule.
void Continuous(config::SettingsRecord& settings, int channels)
{
    settings.Number = channels;
    settings.Autostart = true;
    for (int i = 0; i < channels; ++i) {
        settings.Channels[i].Card = i;
        settings.Channels[i].Mode = 1;
        settings.Channels[i].DelIfSmaller = 0;
    }
}

} // namespace

TEST(ServiceRun, ReportsReadyOnceRecordingFeedsTheWatchdogAndReportsStopping)
{
    test::PulseServer server(1);
    OrvaRun orva(server.Address());
    Continuous(orva.Settings(), 1);
    orva.WriteSettings();
    NotifySocket manager(orva.Folder() + "/notify");
    ASSERT_TRUE(manager.Bound());

    // 400 ms: the loop pings every 200 ms.
    ASSERT_TRUE(orva.StartDaemon({{"NOTIFY_SOCKET", manager.Path()}, {"WATCHDOG_USEC", "400000"}}))
        << orva.Stdout() << orva.Stderr();
    ASSERT_TRUE(manager.WaitFor("READY=1", 1, 20s)) << orva.Stdout();
    // Ready comes after the channels started, never before.
    EXPECT_NE(orva.Stdout().find("Record started: Channel0"), std::string::npos) << orva.Stdout();
    EXPECT_EQ(manager.Count("STATUS=Recording"), 1);
    // Three pings rather than one show that the pings repeat, not just that one was sent at start.
    EXPECT_TRUE(manager.WaitFor("WATCHDOG=1", 3, 20s));
    // The watchdog thread is found by name. The next test shows it is absent when no WATCHDOG_USEC
    // is given.
    EXPECT_TRUE(HasThread(orva.Pid(), "orva-watchdog"));

    ASSERT_EQ(orva.Stop(), 0) << orva.Stderr();
    EXPECT_EQ(manager.Count("STOPPING=1"), 1);
    // There is still only one READY=1 after the stop, so stopping sends no second ready.
    EXPECT_EQ(manager.Count("READY=1"), 1);
}

TEST(ServiceRun, WithoutAWatchdogNoPingIsSent)
{
    test::PulseServer server(1);
    OrvaRun orva(server.Address());
    NotifySocket manager(orva.Folder() + "/notify");
    ASSERT_TRUE(orva.StartDaemon({{"NOTIFY_SOCKET", manager.Path()}})) << orva.Stderr();
    ASSERT_TRUE(manager.WaitFor("READY=1", 1, 20s));
    EXPECT_FALSE(HasThread(orva.Pid(), "orva-watchdog"));
    ASSERT_EQ(orva.Stop(), 0);
    // Checked after the stop, so the whole run is covered, not just its start.
    EXPECT_EQ(manager.Count("WATCHDOG=1"), 0);
}

// A file of the earlier format names its devices by index only: a channel on an index that no
// device fills waits, the one on a present device records, and the manager hears how it is.
TEST(ServiceRun, AChannelOnAnUnknownDeviceWaitsAndTheStatusSaysWhenNoneCanRecord)
{
    test::PulseServer server(1);
    OrvaRun orva(server.Address());
    Continuous(orva.Settings(), 2);
    // The server has one device, so index 5 has none and the channel named Gone has to wait.
    orva.Settings().Channels[1].Card = 5;
    orva.Settings().Channels[1].Name = "Gone";
    orva.WriteSettings();
    NotifySocket manager(orva.Folder() + "/notify");
    ASSERT_TRUE(orva.StartDaemon({{"NOTIFY_SOCKET", manager.Path()}})) << orva.Stdout() << orva.Stderr();
    ASSERT_TRUE(manager.WaitFor("READY=1", 1, 20s)) << orva.Stdout();
    EXPECT_EQ(manager.Count("STATUS=Recording"), 1);
    EXPECT_NE(orva.Stdout().find("Record started: Channel0"), std::string::npos) << orva.Stdout();
    EXPECT_NE(orva.Stdout().find("Channel 1: Status: Waiting for device"), std::string::npos) << orva.Stdout();
    EXPECT_EQ(orva.Stdout().find("Failed to create channel"), std::string::npos) << orva.Stdout();
    ASSERT_EQ(orva.Stop(), 0) << orva.Stderr();

    // A second run on the same server, whose only channel is on the missing index, so no channel
    // can record at all.
    OrvaRun alone(server.Address());
    Continuous(alone.Settings(), 1);
    alone.Settings().Channels[0].Card = 5;
    alone.WriteSettings();
    NotifySocket manager2(alone.Folder() + "/notify");
    ASSERT_TRUE(alone.StartDaemon({{"NOTIFY_SOCKET", manager2.Path()}})) << alone.Stderr();
    ASSERT_TRUE(manager2.WaitFor("READY=1", 1, 20s)) << alone.Stdout();
    // The manager's status and the log line word the same condition differently, and each is
    // matched in full.
    EXPECT_EQ(manager2.Count("STATUS=No channel can record: every channel's device is missing"), 1);
    EXPECT_NE(alone.Stdout().find("No channel can record: the devices of all channels are missing."), std::string::npos)
        << alone.Stdout();
    ASSERT_EQ(alone.Stop(), 0) << alone.Stderr();
}

TEST(ServiceRun, HangupRestartsOnlyTheChannelWhoseSettingsChanged)
{
    test::PulseServer server(2);
    OrvaRun orva(server.Address());
    Continuous(orva.Settings(), 2);
    orva.WriteSettings();
    NotifySocket manager(orva.Folder() + "/notify");
    ASSERT_TRUE(orva.StartDaemon({{"NOTIFY_SOCKET", manager.Path()}})) << orva.Stdout() << orva.Stderr();
    ASSERT_TRUE(orva.WaitFor("Record started: Channel1", 1, 20s)) << orva.Stdout();
    std::this_thread::sleep_for(1500ms); // the restarted file must get a name of its own

    // After this edit only channel 1's entry differs, so only that channel should restart.
    orva.Settings().Channels[1].Volume = 20000;
    orva.Settings().Channels[1].VOXLevel = 7;
    orva.WriteSettings();
    orva.Signal(SIGHUP);
    ASSERT_TRUE(orva.WaitFor("Settings reloaded.", 1, 20s)) << orva.Stdout();
    // The second start of Channel1 is the restart; the first came from the launch.
    ASSERT_TRUE(orva.WaitFor("Record started: Channel1", 2, 20s)) << orva.Stdout();
    EXPECT_TRUE(manager.WaitFor("READY=1", 2, 10s)) << "ready again after the reload";
    EXPECT_EQ(manager.Count("RELOADING=1"), 1);
    std::this_thread::sleep_for(1s);
    ASSERT_EQ(orva.Stop(), 0) << orva.Stderr();

    const std::string out = orva.Stdout();
    EXPECT_EQ(OrvaRun::Count(out, "Record started: Channel0"), 1) << out;
    EXPECT_NE(out.find("Channel Channel1 restarted with new settings."), std::string::npos) << out;
    // Channel0 wrote one file through the reload; Channel1 one before and one after it.
    const std::string data = orva.DataFolder();
    EXPECT_EQ(AudioFilesOf(data, "Channel0").size(), 1u) << out;
    EXPECT_EQ(AudioFilesOf(data, "Channel1").size(), 2u) << out;
}

TEST(ServiceUnit, PassesSystemdsCheck)
{
    // Without systemd-analyze the check cannot run, so the test is skipped rather than failed.
    if (test::Shell("command -v systemd-analyze").empty())
        GTEST_SKIP() << "systemd-analyze is not installed";
    test::TempDir dir;
    // The unit as built names the installed program; the check wants an executable there.
    std::ifstream in(test::BinaryDir() + "/packaging/orva.service");
    ASSERT_TRUE(in) << "the build has no packaging/orva.service";
    std::stringstream unit;
    for (std::string line; std::getline(in, line);)
        unit << (line.rfind("ExecStart=", 0) == 0 ? "ExecStart=" + test::DaemonPath() : line) << '\n';
    const std::string path = dir.path() + "/orva.service";
    std::ofstream(path) << unit.str();
    ::mkdir((dir.path() + "/run").c_str(), 0700);

    // XDG_RUNTIME_DIR points at a private directory so --user verify can run outside a login
    // session. Because stderr is merged and rc= is echoed afterwards, any warning text makes the
    // exact comparison below fail.
    const std::string out =
        test::Shell("XDG_RUNTIME_DIR='" + dir.path() + "/run' systemd-analyze --user verify --man=no '" + path +
                    "' 2>&1; echo \"rc=$?\"");
    EXPECT_EQ(out, "rc=0\n") << out;
    // Besides passing the check, the unit must be a notify service with a watchdog that restarts
    // on failure, which is what the notify tests above exercise.
    EXPECT_NE(unit.str().find("Type=notify"), std::string::npos);
    EXPECT_NE(unit.str().find("WatchdogSec="), std::string::npos);
    EXPECT_NE(unit.str().find("Restart=on-failure"), std::string::npos);
}

TEST(ServiceRun, TheHeadlessProgramReloadsOnHangupToo)
{
    test::PulseServer server(1);
    OrvaRun orva(server.Address());
    Continuous(orva.Settings(), 1);
    orva.WriteSettings();
    // Start runs the headless program rather than the service that StartDaemon launches.
    ASSERT_TRUE(orva.Start()) << orva.Stderr();
    ASSERT_TRUE(orva.WaitFor("Record started: Channel0", 1, 20s)) << orva.Stdout();
    orva.Signal(SIGHUP);
    ASSERT_TRUE(orva.WaitFor("Settings reloaded.", 1, 20s)) << orva.Stdout();
    ASSERT_EQ(orva.Stop(), 0) << orva.Stderr();
    // Only one start: a reload with unchanged settings leaves the channel recording.
    EXPECT_EQ(OrvaRun::Count(orva.Stdout(), "Record started: Channel0"), 1) << orva.Stdout();
}
