#include "support/PulseServer.h"
#include "support/ShellCommand.h"
#include "support/TestPaths.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>

namespace orva::test {

namespace {

std::string scriptPath()
{
    return SourceDir() + "/tools/test-sound-server.sh";
}

} // namespace

PulseServer::PulseServer(int sources, Sinks sinks) : script_(scriptPath())
{
    // The server and the players outlive the script that starts them; as their subreaper we
    // can collect them when they end instead of leaving them to a parent that may not.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    startArguments_ =
        ShellQuote(dir_.path() + "/server") + " " + std::to_string(sources) + (sinks == Sinks::Cold ? " cold" : "");
    const std::string output = RunShell("bash " + ShellQuote(script_) + " start " + startArguments_);
    address_ = ExportedValue(output, "PULSE_SERVER");
    pid_ = static_cast<pid_t>(std::stol(ExportedValue(output, "ORVA_SOUND_PID")));
    running_ = true;
    if (const char* previous = std::getenv("PULSE_SERVER")) {
        hadServerVariable_ = true;
        previousServerVariable_ = previous;
    }
    setenv("PULSE_SERVER", address_.c_str(), 1);
}

PulseServer::~PulseServer()
{
    try {
        Stop();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "PulseServer: %s\n", e.what());
    }
}

void PulseServer::Play(int source, const std::string& file, bool loop)
{
    const std::string output = RunShell("bash " + ShellQuote(script_) + " play " + ShellQuote(dir_.path() + "/server") +
                                        " " + std::to_string(source) + " " + ShellQuote(file) + (loop ? " loop" : ""));
    players_.push_back(static_cast<pid_t>(std::stol(output)));
}

void PulseServer::StopPlayers()
{
    for (pid_t player : players_) {
        if (!ProcessGone(player))
            kill(-player, SIGTERM); // each player runs in a process group of its own
        reap(player);
    }
    players_.clear();
}

std::string PulseServer::Pactl(const std::string& arguments) const
{
    return RunShell("PULSE_SERVER=" + ShellQuote(address_) + " pactl " + arguments);
}

void PulseServer::Kill()
{
    if (pid_ > 0 && !ProcessGone(pid_)) {
        kill(pid_, SIGKILL);
        reap(pid_);
    }
}

std::vector<pid_t> PulseServer::Processes() const
{
    std::vector<pid_t> processes;
    std::ifstream list(dir_.path() + "/server/server.pids");
    for (long pid; list >> pid; list.ignore(1 << 12, '\n'))
        processes.push_back(static_cast<pid_t>(pid));
    return processes;
}

void PulseServer::Restart()
{
    Kill();
    StopPlayers();
    // On PipeWire the killed PulseAudio service leaves PipeWire, wireplumber and their session
    // bus behind. A second set started beside them cannot take PipeWire's socket and would hand
    // the new service to the old daemon; a desktop restarts the three together, so they all go
    // first and the whole set starts afresh.
    endServerProcesses();
    const std::string output = RunShell("bash " + ShellQuote(script_) + " start " + startArguments_);
    pid_ = static_cast<pid_t>(std::stol(ExportedValue(output, "ORVA_SOUND_PID")));
}

void PulseServer::Stop()
{
    if (!running_)
        return;
    running_ = false;
    restoreEnvironment();
    endServerProcesses();
    players_.clear();
}

void PulseServer::endServerProcesses()
{
    // Read before the script forgets them.
    const std::vector<pid_t> processes = Processes();
    RunShell("bash " + ShellQuote(script_) + " stop " + ShellQuote(dir_.path() + "/server"));
    for (pid_t player : players_)
        reap(player);
    reap(pid_);
    for (pid_t process : processes)
        if (process != pid_)
            reap(process);
}

void PulseServer::restoreEnvironment()
{
    if (hadServerVariable_)
        setenv("PULSE_SERVER", previousServerVariable_.c_str(), 1);
    else
        unsetenv("PULSE_SERVER");
}

void PulseServer::reap(pid_t pid)
{
    // Waits for the process to end (at most a few seconds) and collects it if it is ours.
    for (int i = 0; i < 100; ++i) {
        const pid_t done = waitpid(pid, nullptr, WNOHANG);
        if (done == pid || (done < 0 && ProcessGone(pid)))
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
}

bool ProcessGone(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    if (!stat)
        return true;
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    return close == std::string::npos || close + 2 >= text.size() || text[close + 2] == 'Z' || text[close + 2] == 'X';
}

void MakeToneWav(const std::string& path, int sampleRate, double seconds, int frequency, double leftAmplitude,
                 double rightAmplitude)
{
    // No dither: a silent side must stay exactly zero.
    const auto side = [](double amplitude) {
        return amplitude == 0 ? std::string("0") : "1v" + std::to_string(amplitude);
    };
    std::ostringstream command;
    command << "sox -D -n -r " << sampleRate << " -c 2 -b 16 " << ShellQuote(path) << " synth " << seconds << " sine "
            << frequency << " remix " << side(leftAmplitude) << " " << side(rightAmplitude);
    RunShell(command.str());
}

} // namespace orva::test
