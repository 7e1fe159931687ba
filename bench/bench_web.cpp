// The web console's speed:
//   - GET /api/recordings over a generated catalogue of 1 000 000 recordings (64 channels, one
//     file a minute, eleven days): a page of 100 rows for the queries the page and scripts ask
//     (goal: under 50 ms each), answered by the recordings index beside the catalogue's own scan
//     (the way every request was answered before the index), in the same run, with the check
//     that both answers are the same; and the index's build and its upkeep when a recording
//     is added;
//   - ten pages listening to the events (/api/events) of a running recorder with 16 channels
//     for 30 seconds: the CPU of each of the recorder's threads without them, with them and
//     without them again (goal: under 1 % of a core for what the pages wake).
#include "ProcessCpu.h"
#include "browser/CatalogueEntry.h"
#include "config/Config.h"
#include "config/SettingsFile.h"
#include "platform/DateTime.h"
#include "web/RecordingIndex.h"
#include "web/RecordingQuery.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using orva::bench::ProcessCpu;
using orva::bench::Run;
using orva::bench::ThreadCpu;
using orva::browser::CatalogueEntry;
using orva::web::RecordingQuery;

double msSince(Clock::time_point from)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - from).count();
}

constexpr int kChannels = 64;
constexpr std::size_t kRecordings = 1'000'000;

// Sorted by sidecar name, as the catalogue keeps them: "Channel07 2026-12-03 14-05-00.orva".
std::vector<CatalogueEntry> GeneratedCatalogue()
{
    std::vector<CatalogueEntry> entries;
    entries.reserve(kRecordings);
    const double first = orva::platform::EncodeDate(2026, 12, 1);
    const std::size_t perChannel = kRecordings / kChannels;
    char name[96], channel[32], path[160];
    for (int c = 0; c < kChannels; ++c) {
        std::snprintf(channel, sizeof channel, "Channel%02d", c);
        for (std::size_t i = 0; i < perChannel + (c < int(kRecordings % kChannels) ? 1 : 0); ++i) {
            const double start = first + double(i) / (24 * 60) + c / 86400.0;
            const auto t = orva::platform::DecodeDateTime(start);
            std::snprintf(name, sizeof name, "%s %04d-%02d-%02d %02d-%02d-%02d.orva", channel, t.year, t.month, t.day,
                          t.hour, t.minute, t.second);
            std::snprintf(path, sizeof path, "/srv/rec/%s %04d-%02d-%02d %02d-%02d-%02d.mp3", channel, t.year, t.month,
                          t.day, t.hour, t.minute, t.second);
            CatalogueEntry e(name, channel, path);
            e.start = start;
            e.end = start + 59.5 / 86400;
            e.status = (i % 97 == 0) ? 5 : 3;
            e.outputKind = 1;
            entries.push_back(std::move(e));
        }
    }
    std::sort(entries.begin(), entries.end(),
              [](const CatalogueEntry& a, const CatalogueEntry& b) { return a.Name() < b.Name(); });
    return entries;
}

struct Case {
    const char* what;
    RecordingQuery query;
};

std::vector<Case> Cases()
{
    const auto day = [](int d) { return orva::platform::EncodeDate(2026, 12, d); };
    RecordingQuery all;
    RecordingQuery deep;
    deep.offset = 600'000;
    RecordingQuery channel;
    channel.channel = "Channel33";
    RecordingQuery dayView; // the page's day view: a day and the one before
    dayView.from = day(5);
    dayView.to = day(7);
    dayView.limit = 1000;
    RecordingQuery channelDay;
    channelDay.channel = "Channel12";
    channelDay.from = day(8);
    channelDay.to = day(9);
    RecordingQuery hour;
    hour.from = day(3) + 10.0 / 24;
    hour.to = day(3) + 11.0 / 24;
    RecordingQuery status;
    status.status = 5;
    RecordingQuery lateFrom; // from a day on, a deep page
    lateFrom.from = day(4);
    lateFrom.offset = 300'000;
    return {{"no filter, first page", all},
            {"no filter, page at 600 000", deep},
            {"one channel", channel},
            {"status", status},
            {"two days (day view, 1000 rows)", dayView},
            {"one channel, one day", channelDay},
            {"one hour", hour},
            {"from a day on, page at 300 000", lateFrom}};
}

// The best of a few runs, in milliseconds.
template <typename Fn>
double Best(int runs, Fn fn)
{
    double best = 1e18;
    for (int i = 0; i < runs; ++i) {
        const auto t = Clock::now();
        fn();
        best = std::min(best, msSince(t));
    }
    return best;
}

void QueryBench()
{
    std::printf("## GET /api/recordings over 1 000 000 recordings (page of 100 rows)\n\n");
    auto t = Clock::now();
    const std::vector<CatalogueEntry> entries = GeneratedCatalogue();
    std::printf("Catalogue generated in %.0f ms.\n\n", msSince(t));
    orva::web::RecordingIndex index;
    const double build = Best(1, [&] { index.Update(entries, 1); });
    std::printf("| query | rows | catalogue scan ms | index ms | same answer |\n|---|---|---|---|---|\n");
    for (const Case& c : Cases()) {
        std::string scanned, indexed;
        const double scan = Best(3, [&] { scanned = orva::web::RecordingsJson(entries, c.query); });
        const double fast = Best(3, [&] { indexed = index.Json(entries, c.query); });
        const auto total = scanned.substr(9, scanned.find(',') - 9);
        std::printf("| %s | %s | %.2f | %.3f | %s |\n", c.what, total.c_str(), scan, fast,
                    scanned == indexed ? "yes" : "NO");
    }
    std::printf("\nIndex built in %.0f ms.\n", build);
}

// ---- ten pages listening to the events ------------------------------------------------------

void EventsBench()
{
    constexpr int kSources = 8, kChannelCount = 16, kListeners = 10, kSeconds = 30;
    // This file's name as the compiler was given it, relative to the bench's build folder.
    const std::filesystem::path here = std::filesystem::read_symlink("/proc/self/exe").parent_path();
    const std::string source = std::filesystem::weakly_canonical(here / __FILE__).parent_path().parent_path();
    const std::string program = here.parent_path() / "orva";
    char pattern[] = "/tmp/orva-bench-web.XXXXXX";
    const std::string dir = ::mkdtemp(pattern);
    const std::string sound = source + "/tools/test-sound-server.sh";
    std::string pulse;
    std::istringstream lines(Run("'" + sound + "' start '" + dir + "/sound' " + std::to_string(kSources)));
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("export PULSE_SERVER=", 0) == 0)
            pulse = line.substr(20);
    orva::config::SettingsRecord settings;
    settings.BaseFolder = dir + "/data/Quennick/ORVA/2.0/";
    settings.DataFolder = settings.BaseFolder + "Data";
    settings.LogsFolder = settings.BaseFolder + "Logs";
    orva::config::SetDefaults(settings);
    settings.Number = kChannelCount;
    for (int i = 0; i < kChannelCount; ++i)
        settings.Channels[i].Card = i % kSources;
    const int port = 20000 + ::getpid() % 20000;
    settings.Web.Port = port;
    std::filesystem::create_directories(settings.BaseFolder);
    orva::config::WriteSettingsFile(settings);
    const pid_t orva = ::fork();
    if (orva == 0) {
        ::setenv("ORVA_BASE_DIR", (dir + "/data").c_str(), 1);
        ::setenv("PULSE_SERVER", pulse.c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", (dir + "/sound/runtime").c_str(), 1);
        std::freopen("/dev/null", "w", stdout);
        ::execl(program.c_str(), program.c_str(), "--headless", static_cast<char*>(nullptr));
        std::_Exit(127);
    }
    std::this_thread::sleep_for(std::chrono::seconds(5)); // started, devices open
    std::string token;
    std::ifstream(settings.BaseFolder + "web-token") >> token;
    // The whole process's share of a core over `seconds`, and each kind of thread's in `threads`.
    const auto cpuOver = [&](int seconds, std::map<std::string, double>& threads) {
        const double start = ProcessCpu(orva);
        threads = ThreadCpu(orva);
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        for (const auto& [name, cpu] : ThreadCpu(orva))
            threads[name] = (cpu - threads[name]) / seconds;
        return (ProcessCpu(orva) - start) / seconds;
    };
    // Before, with and after the pages: the recorder's own use of a core drifts with what the
    // sound server sends it, so the phase after the pages shows how much of a difference is drift.
    std::map<std::string, double> before, with, after;
    const double alone = cpuOver(kSeconds, before);
    const std::string listeners =
        Run("for i in $(seq " + std::to_string(kListeners) +
            "); do curl -s -N -o /dev/null -H 'Authorization: Bearer " + token +
            "' http://127.0.0.1:" + std::to_string(port) + "/api/events </dev/null >/dev/null 2>&1 & echo $!; done");
    std::this_thread::sleep_for(std::chrono::seconds(2));
    // The console keeps a few streams at most and refuses the others: count who still listens.
    std::vector<pid_t> pids;
    std::istringstream pidLines(listeners);
    for (std::string pid; std::getline(pidLines, pid);)
        if (!pid.empty())
            pids.push_back(std::stoi(pid));
    const auto listening = std::count_if(pids.begin(), pids.end(), [](pid_t p) { return ::kill(p, 0) == 0; });
    const double listened = cpuOver(kSeconds, with);
    for (const pid_t p : pids)
        ::kill(p, SIGTERM);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const double again = cpuOver(kSeconds, after);
    ::kill(orva, SIGTERM);
    ::waitpid(orva, nullptr, 0);
    Run("'" + sound + "' stop '" + dir + "/sound'");
    std::filesystem::remove_all(dir);
    std::printf("\n## Ten pages listening to the events (%d channels, %d s each)\n\n", kChannelCount, kSeconds);
    std::printf("%d of the %d pages were let listen. Share of a core:\n\n", int(listening), kListeners);
    std::printf("| threads | no page | %d pages | no page again |\n|---|---|---|---|\n", kListeners);
    for (const auto& [name, cpu] : with)
        if (cpu >= 0.0005 || before[name] >= 0.0005 || after[name] >= 0.0005)
            std::printf("| %s | %.2f | %.2f | %.2f |\n", name.c_str(), 100 * before[name], 100 * cpu,
                        100 * after[name]);
    std::printf("| whole recorder | %.2f | %.2f | %.2f |\n", 100 * alone, 100 * listened, 100 * again);
}

} // namespace

int main()
{
    QueryBench();
    EventsBench();
    return 0;
}
