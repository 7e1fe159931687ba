/*
 * Builds a private installation inside a TempDir and runs the real program in it as a
 * ChildProcess. The constructor prepares folders and default settings, and WriteSettings saves
 * them. launch points the program's data, runtime and config folders into the TempDir and at the
 * given sound server. WaitFor, Stop and Kill act on that process, so they need a prior Start or
 * StartDaemon.
 */
#include "support/OrvaRun.h"

#include "config/SettingsFile.h"
#include "support/TestPaths.h"

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <sys/stat.h>

namespace orva::test {

OrvaRun::OrvaRun(std::string soundServer)
    : server_(std::move(soundServer))
    , settings_(std::make_unique<config::SettingsRecord>())
{
    // Makes the base folder the settings name, then an owner-only runtime folder, as
    // XDG_RUNTIME_DIR conventionally requires.
    std::filesystem::create_directories(Base());
    ::mkdir((dir_.path() + "/run").c_str(), 0700);
    settings_->BaseFolder = Base();
    settings_->DataFolder = Base() + "Data";
    settings_->LogsFolder = Base() + "Logs";
    config::SetDefaults(*settings_);
    // Runs in parallel would share the console's one default port; a test of the console
    // gives it a port of its own.
    settings_->Web.Port = 0;
}

void OrvaRun::WriteSettings()
{
    config::WriteSettingsFile(*settings_);
}

bool OrvaRun::Start(std::chrono::milliseconds limit)
{
    return launch(ProgramPath(), {"--headless"}, {}, limit);
}

bool OrvaRun::StartDaemon(const std::map<std::string, std::string>& extraEnv, std::chrono::milliseconds limit)
{
    return launch(DaemonPath(), {}, extraEnv, limit);
}

bool OrvaRun::launch(const std::string& program, const std::vector<std::string>& args,
                     const std::map<std::string, std::string>& extraEnv, std::chrono::milliseconds limit)
{
    std::map<std::string, std::string> env{{"ORVA_BASE_DIR", dir_.path() + "/data"},
                                           {"XDG_RUNTIME_DIR", dir_.path() + "/run"},
                                           {"XDG_CONFIG_HOME", dir_.path() + "/config"},
                                           {"PULSE_SERVER", server_},
                                           {"LC_ALL", "C"}};
    // Extra variables go in last, so one with a fixed name, such as PULSE_SERVER, replaces the
    // default.
    for (const auto& [name, value] : extraEnv)
        env[name] = value;
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), args.begin(), args.end());
    // Replacing process_ destroys any earlier ChildProcess, which kills it if it is still running.
    process_ = std::make_unique<ChildProcess>(argv, env, dir_.path());
    return WaitFor("ORVA System Activated.", 1, limit);
}

bool OrvaRun::WaitFor(const std::string& text, int count, std::chrono::milliseconds limit)
{
    // Rereads the whole captured output on each poll, so a count of 2 waits for the second
    // occurrence of the text.
    return ChildProcess::WaitUntil([&] { return Count(Stdout(), text) >= count; }, limit);
}

int OrvaRun::Stop()
{
    process_->Signal(SIGTERM);
    return process_->Wait(std::chrono::seconds(30));
}

void OrvaRun::Kill()
{
    process_->Signal(SIGKILL);
    process_->Wait(std::chrono::seconds(10));
}

int OrvaRun::Count(const std::string& text, const std::string& what)
{
    int n = 0;
    // Resumes at pos + 1, so matches may overlap: Count("aaa", "aa") finds 0, then 1, then npos,
    // giving 2.
    for (size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1))
        ++n;
    return n;
}

std::string Shell(const std::string& command)
{
    std::string out;
    // Unlike RunShell, standard error is not captured, a failed popen gives an empty string, and
    // the exit status is ignored.
    FILE* p = ::popen(command.c_str(), "r");
    if (!p)
        return out;
    char buf[512];
    while (std::fgets(buf, sizeof buf, p))
        out += buf;
    ::pclose(p);
    return out;
}

} // namespace orva::test
