// The real program on a real sound server: `orva --headless` recording 64 channels on 21
// sources at 48000 Hz (the layout of bench_engine: channel i on source i % 21, sides spread by
// (i + i / 21) % 4, every eighth channel voice-activated) on a private PulseAudio server, and
// again on PipeWire (tools/test-sound-server.sh), for 60 s each time:
//   - nobody watching (no window, no console page, no live listener): long capture fragments;
//   - one console page listening to the events (/api/events): short fragments for its meters;
// beside, in the same run and on the same server, 21 `parec --latency-msec=250` and 21
// `parec --latency-msec=50` recording the same sources to files. For each it reads the processor
// time of every process (and of every thread of the recorder) from /proc: the clients', and
// the sound server's processes (PipeWire runs four: a session bus, the daemon, its session
// manager and its PulseAudio service).
//
// Goals: unattended, recorder plus server at most 1.5 times what the 250 ms parecs and the
// server cost; watched, at most what the 50 ms parecs and the server cost.
//
// ORVA_BENCH_SECONDS sets each measurement's length (default 60). Never part of the test suite.
#include "ProcessCpu.h"
#include "config/Config.h"
#include "config/SettingsFile.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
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

using orva::bench::ProcessCpu;
using orva::bench::Run;
using orva::bench::ThreadCpu;

constexpr int kSources = 21;
constexpr int kChannels = 64;
constexpr int kRate = 48000;

std::string Quote(const std::string& s)
{
    return "'" + s + "'";
}

// A private sound server with kSources sources, and what reaches it.
struct Server {
    std::string kind; // pulseaudio or pipewire
    std::string script;
    std::string dir;
    std::string pulse;
    std::string runtime;

    bool Start()
    {
        // "cold": without the test suite's 30 ms loopbacks that keep each sink warm, which would
        // cost the server more than everything measured here.
        std::istringstream lines(Run("ORVA_TEST_SERVER=" + kind + " " + Quote(script) + " start " + Quote(dir) + " " +
                                     std::to_string(kSources) + " cold 2>&1"));
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind("export PULSE_SERVER=", 0) == 0)
                pulse = line.substr(20);
            if (line.rfind("export XDG_RUNTIME_DIR=", 0) == 0)
                runtime = line.substr(23);
        }
        return !pulse.empty();
    }
    void Stop() const { Run("ORVA_TEST_SERVER=" + kind + " " + Quote(script) + " stop " + Quote(dir) + " 2>&1"); }
    std::vector<pid_t> Processes() const
    {
        std::vector<pid_t> pids;
        std::ifstream list(dir + "/server.pids");
        for (long pid; list >> pid; list.ignore(1 << 12, '\n'))
            pids.push_back(static_cast<pid_t>(pid));
        return pids;
    }
    // The environment a client of this server needs.
    void Enter() const
    {
        ::setenv("PULSE_SERVER", pulse.c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    }
};

pid_t Spawn(const Server& server, const std::vector<std::string>& args, const std::string& out,
            const std::map<std::string, std::string>& env = {})
{
    std::fflush(stdout); // or the child's copy of what is buffered would be printed again
    const pid_t pid = ::fork();
    if (pid == 0) {
        server.Enter();
        for (const auto& [name, value] : env)
            ::setenv(name.c_str(), value.c_str(), 1);
        const int output = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int input = ::open("/dev/null", O_RDONLY);
        if (output < 0 || input < 0 || ::dup2(output, 1) < 0 || ::dup2(input, 0) < 0)
            std::_Exit(126);
        std::vector<char*> argv;
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        std::_Exit(127);
    }
    return pid;
}

void End(const std::vector<pid_t>& pids)
{
    for (const pid_t p : pids)
        ::kill(p, SIGTERM);
    for (const pid_t p : pids)
        ::waitpid(p, nullptr, 0);
}

// One measurement: the share of a core of the clients (and of each kind of thread of the
// first client, for the recorder) and of the server's processes.
struct Share {
    double clients = 0;
    double server = 0;
    std::map<std::string, double> threads;
    std::map<std::string, double> serverProcesses;
    double Total() const { return clients + server; }
};

std::string ProcessName(pid_t pid)
{
    std::string name;
    std::getline(std::ifstream("/proc/" + std::to_string(pid) + "/comm"), name);
    return name;
}

Share Measure(const std::vector<pid_t>& clients, const std::vector<pid_t>& server, int seconds, bool threads)
{
    const auto sum = [](const std::vector<pid_t>& pids, std::map<std::string, double>* byName) {
        double total = 0;
        for (const pid_t p : pids) {
            const double cpu = ProcessCpu(p);
            total += cpu;
            if (byName)
                (*byName)[ProcessName(p)] += cpu;
        }
        return total;
    };
    Share share;
    std::map<std::string, double> serverBefore, serverAfter;
    const double clientsBefore = sum(clients, nullptr);
    const double serverStart = sum(server, &serverBefore);
    threads = threads && !clients.empty();
    const std::map<std::string, double> before = threads ? ThreadCpu(clients.front()) : std::map<std::string, double>{};
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    share.clients = (sum(clients, nullptr) - clientsBefore) / seconds;
    share.server = (sum(server, &serverAfter) - serverStart) / seconds;
    if (threads)
        for (const auto& [name, cpu] : ThreadCpu(clients.front()))
            share.threads[name] = (cpu - (before.count(name) ? before.at(name) : 0.0)) / seconds;
    for (const auto& [name, cpu] : serverAfter)
        share.serverProcesses[name] = (cpu - serverBefore[name]) / seconds;
    return share;
}

Share Parecs(const Server& server, const std::string& dir, int latencyMs, int seconds)
{
    std::vector<pid_t> pids;
    for (int s = 0; s < kSources; ++s)
        pids.push_back(Spawn(server,
                             {"parec", "--latency-msec=" + std::to_string(latencyMs), "-d", "mic" + std::to_string(s),
                              "--rate=" + std::to_string(kRate), "--channels=2", "--format=s16le", "--file-format=wav",
                              dir + "/parec" + std::to_string(s) + ".wav"},
                             "/dev/null"));
    std::this_thread::sleep_for(std::chrono::seconds(3)); // connected, running
    const Share share = Measure(pids, server.Processes(), seconds, false);
    End(pids);
    for (int s = 0; s < kSources; ++s)
        std::filesystem::remove(dir + "/parec" + std::to_string(s) + ".wav");
    return share;
}

void WriteSettings(const std::string& base, int port)
{
    orva::config::SettingsRecord settings;
    settings.BaseFolder = base;
    settings.DataFolder = base + "Data";
    settings.LogsFolder = base + "Logs";
    orva::config::SetDefaults(settings);
    settings.SamplingRate = 6; // 48000 Hz
    settings.Number = kChannels;
    for (int k = 0; k < kSources; ++k)
        settings.CardDevice[k] = "mic" + std::to_string(k);
    for (int i = 0; i < kChannels; ++i) {
        orva::config::ChannelEntry& c = settings.Channels[i];
        c.Card = i % kSources;
        c.Ch = (i + i / kSources) % 4;
        c.Name = "Channel" + std::to_string(i + 1);
        c.Mode = i % 8 == 7 ? 0 : 1; // voice-activated : manual
        c.VOXLevel = 10;
        c.VOXTime = 2;
    }
    // Every manual channel records from the start, as an unattended logger does.
    settings.Autostart = true;
    settings.Web.Port = port;
    std::filesystem::create_directories(base);
    orva::config::WriteSettingsFile(settings);
}

bool WaitForText(const std::string& file, const std::string& text, int seconds)
{
    for (int i = 0; i < seconds * 10; ++i) {
        std::ifstream in(file);
        const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (all.find(text) != std::string::npos)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

// The recorder for `seconds`, with one console page listening to the events when watched.
Share Recorder(const Server& server, const std::string& program, const std::string& dir, bool watched, int seconds)
{
    const std::string data = dir + "/orva-" + (watched ? "watched" : "alone");
    const std::string base = data + "/Quennick/ORVA/2.0/";
    const int port = 20000 + (::getpid() + (watched ? 1 : 0)) % 20000;
    WriteSettings(base, port);
    const pid_t orva = Spawn(server, {program, "--headless"}, data + ".out", {{"ORVA_BASE_DIR", data}});
    if (!WaitForText(data + ".out", "ORVA System Activated.", 30)) {
        std::fprintf(stderr, "bench_server: the recorder did not start (%s.out)\n", data.c_str());
        End({orva});
        return {};
    }
    std::vector<pid_t> page;
    if (watched) {
        std::string token;
        std::ifstream(base + "web-token") >> token;
        page.push_back(Spawn(server,
                             {"curl", "-s", "-N", "-o", "/dev/null", "-H", "Authorization: Bearer " + token,
                              "http://127.0.0.1:" + std::to_string(port) + "/api/events"},
                             "/dev/null"));
    }
    std::this_thread::sleep_for(std::chrono::seconds(3)); // every device open, the fragments settled
    const std::string streams = Run("PULSE_SERVER=" + Quote(server.pulse) + " pactl list short source-outputs | wc -l");
    Share share = Measure({orva}, server.Processes(), seconds, true);
    const bool pageListened = watched && ::kill(page.front(), 0) == 0;
    End(page);
    End({orva});
    // What was written, so that a run in which the channels did not record shows as such.
    int files = 0;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(data, ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        files += it->path().extension() == ".orva" ? 1 : 0; // one sidecar a recording
    std::filesystem::remove_all(data);
    std::printf("  (recorder %s: %s capture streams on the server, %d recording files%s)\n",
                watched ? "watched" : "alone", streams.substr(0, streams.find('\n')).c_str(), files,
                watched ? (pageListened ? ", the page listened throughout" : ", THE PAGE WAS REFUSED OR ENDED") : "");
    return share;
}

void PrintServer(const std::string& kind, const Share& idle, const Share& p250, const Share& p50, const Share& alone,
                 const Share& watched)
{
    const auto pct = [](double share) { return 100.0 * share; };
    std::printf("\n## %s: 21 sources, 64 channels, 48000 Hz\n\n", kind.c_str());
    std::printf("Share of a core (%%):\n\n");
    std::printf("| | clients | server | total |\n|---|---|---|---|\n");
    std::printf("| the server alone, no client | - | %.2f | %.2f |\n", pct(idle.server), pct(idle.Total()));
    std::printf("| 21 parec --latency-msec=250 | %.2f | %.2f | %.2f |\n", pct(p250.clients), pct(p250.server),
                pct(p250.Total()));
    std::printf("| 21 parec --latency-msec=50 | %.2f | %.2f | %.2f |\n", pct(p50.clients), pct(p50.server),
                pct(p50.Total()));
    std::printf("| orva, nobody watching | %.2f | %.2f | %.2f |\n", pct(alone.clients), pct(alone.server),
                pct(alone.Total()));
    std::printf("| orva, a page listening to the events | %.2f | %.2f | %.2f |\n", pct(watched.clients),
                pct(watched.server), pct(watched.Total()));
    std::printf("\nThe recorder's threads (%%):\n\n| thread | nobody watching | page listening |\n|---|---|---|\n");
    std::map<std::string, double> names = alone.threads;
    names.insert(watched.threads.begin(), watched.threads.end());
    for (const auto& [name, unused] : names) {
        const double a = alone.threads.count(name) ? alone.threads.at(name) : 0.0;
        const double w = watched.threads.count(name) ? watched.threads.at(name) : 0.0;
        if (a >= 0.00005 || w >= 0.00005)
            std::printf("| %s | %.3f | %.3f |\n", name.c_str(), pct(a), pct(w));
    }
    std::printf("\nThe server's processes (%%):\n\n| process | parec 250 | parec 50 | orva alone | orva watched "
                "|\n|---|---|---|---|---|\n");
    for (const auto& [name, cpu] : p250.serverProcesses) {
        const auto of = [&](const Share& s) {
            return s.serverProcesses.count(name) ? s.serverProcesses.at(name) : 0.0;
        };
        std::printf("| %s | %.2f | %.2f | %.2f | %.2f |\n", name.c_str(), pct(cpu), pct(of(p50)), pct(of(alone)),
                    pct(of(watched)));
    }
    const double unattended = alone.Total() / p250.Total();
    const double attended = watched.Total() / p50.Total();
    std::printf("\nUnattended: %.2fx the 250 ms parecs (goal at most 1.5x): %s\n", unattended,
                unattended <= 1.5 ? "met" : "NOT MET");
    std::printf("Watched: %.2fx the 50 ms parecs (goal at most 1x): %s\n", attended,
                attended <= 1.0 ? "met" : "NOT MET");
}

} // namespace

int main()
{
    const char* env = std::getenv("ORVA_BENCH_SECONDS");
    const int seconds = env && std::atoi(env) > 0 ? std::atoi(env) : 60;
    const std::filesystem::path here = std::filesystem::read_symlink("/proc/self/exe").parent_path();
    // This file's name as the compiler was given it, relative to the bench's build folder.
    const std::string source = std::filesystem::weakly_canonical(here / __FILE__).parent_path().parent_path();
    const std::string program = here.parent_path() / "orva";
    std::printf("bench_server: %d s per measurement, %ld processors\n", seconds, ::sysconf(_SC_NPROCESSORS_ONLN));
    for (const std::string kind : {"pulseaudio", "pipewire"}) {
        if (Run("command -v " + std::string(kind == "pulseaudio" ? "pulseaudio" : "pipewire-pulse")).empty()) {
            std::printf("\n## %s: not installed, skipped\n", kind.c_str());
            continue;
        }
        char pattern[] = "/tmp/orva-bench-server.XXXXXX";
        const std::string dir = ::mkdtemp(pattern);
        Server server{kind, source + "/tools/test-sound-server.sh", dir + "/sound", "", ""};
        if (!server.Start()) {
            std::fprintf(stderr, "bench_server: the %s server did not start\n", kind.c_str());
            std::filesystem::remove_all(dir);
            return 1;
        }
        std::printf("\n%s:\n", kind.c_str());
        const Share idle = Measure({}, server.Processes(), seconds, false);
        const Share p250 = Parecs(server, dir, 250, seconds);
        const Share p50 = Parecs(server, dir, 50, seconds);
        const Share alone = Recorder(server, program, dir, false, seconds);
        const Share watched = Recorder(server, program, dir, true, seconds);
        server.Stop();
        std::filesystem::remove_all(dir);
        PrintServer(kind, idle, p250, p50, alone, watched);
    }
    return 0;
}
