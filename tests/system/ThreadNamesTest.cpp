// Every thread of the running program carries a name an operator can tell apart in `top -H`
// (and the service's watchdog check relies on): the capture thread of each running device, the
// writer, the compression worker and the cleanup thread.
#include "support/ChildProcess.h"
#include "support/FreePort.h"
#include "support/OrvaRun.h"
#include "support/PulseServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>

namespace {

#if defined(__SANITIZE_THREAD__)
constexpr std::size_t kSanitizerThreads = 1;
#else
constexpr std::size_t kSanitizerThreads = 0;
#endif

// Thread id -> name of every thread of a process.
std::map<std::string, std::string> ThreadsOf(pid_t pid)
{
    std::map<std::string, std::string> threads;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    for (const auto& task : std::filesystem::directory_iterator(tasks)) {
        std::ifstream in(task.path() / "comm");
        std::string name;
        std::getline(in, name);
        threads[task.path().filename().string()] = name;
    }
    return threads;
}

} // namespace

TEST(ThreadNames, EveryThreadOfTheRecorderIsNamed)
{
    orva::test::PulseServer server(2);
    orva::test::OrvaRun orva(server.Address());
    orva.Settings().Autostart = true;
    orva.Settings().Number = 1;
    orva.Settings().Channels[0].Mode = 1; // manual: records from the start
    orva.Settings().Web.Port = orva::test::FreePort();
    orva.WriteSettings();
    ASSERT_TRUE(orva.Start()) << orva.Stdout() << orva.Stderr();
    ASSERT_TRUE(orva.WaitFor("Record started", 1, std::chrono::seconds(10))) << orva.Stdout();
    ASSERT_TRUE(orva.WaitFor("Web console: ", 1, std::chrono::seconds(10))) << orva.Stdout();
    // The console's request threads start one after another once it listens: the last of them
    // may come a moment after its line, much later under a sanitizer.
    const std::initializer_list<const char*> wanted = {"orva-cap0", "orva-writer", "orva-compress", "orva-cleanup",
                                                       "orva-web",  "orva-web1",   "orva-web4",     "orva-web26"};
    const auto allThere = [&] {
        std::set<std::string> now;
        for (const auto& [tid, name] : ThreadsOf(orva.Pid()))
            now.insert(name);
        return std::all_of(wanted.begin(), wanted.end(), [&](const char* w) { return now.count(w) == 1; });
    };
    orva::test::ChildProcess::WaitUntil(allThere, std::chrono::seconds(10));

    const auto threads = ThreadsOf(orva.Pid());
    std::set<std::string> names;
    for (const auto& [tid, name] : threads)
        names.insert(name);
    // Only the main thread keeps the program's own name; any other thread of that name was
    // started without one. The sound library's threads name themselves as they start, so one caught
    // in that instant is looked at again a moment later: a thread that never names itself still has
    // no name then.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const auto later = ThreadsOf(orva.Pid());
    std::string unnamed;
    std::size_t unnamedCount = 0;
    for (const auto& [tid, name] : threads) {
        const auto now = later.find(tid);
        if (tid != std::to_string(orva.Pid()) && name == "orva" && now != later.end() && now->second == "orva") {
            unnamed += tid + " ";
            ++unnamedCount;
        }
    }
    // ThreadSanitizer adds a background thread of its own to the program, which (built the
    // same way as this test) carries it unnamed; every thread of ours still needs a name.
    EXPECT_LE(unnamedCount, kSanitizerThreads) << "threads without a name of their own: " << unnamed;
    std::string all;
    for (const auto& name : names)
        all += name + " ";
    SCOPED_TRACE("threads: " + all);
    for (const char* name : wanted)
        EXPECT_EQ(names.count(name), 1u) << name << " is missing";
    // The second device has no channel, so it is stopped and has no capture thread.
    EXPECT_EQ(names.count("orva-cap1"), 0u);
    EXPECT_EQ(orva.Stop(), 0) << orva.Stderr();
}
