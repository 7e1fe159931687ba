#pragma once
#include "config/Config.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace orva::test {

// One installation of the real program for end-to-end tests: its own data folder, runtime
// folder and settings, run headless against a given sound server (or none).
class OrvaRun {
public:
    explicit OrvaRun(std::string soundServer);

    const std::string& Folder() const { return dir_.path(); }
    // BaseFolder of this installation, ending in "/".
    std::string Base() const { return dir_.path() + "/data/Quennick/ORVA/2.0/"; }
    std::string DataFolder() const { return Base() + "Data"; }

    // The settings the next start reads; the folders are this installation's.
    config::SettingsRecord& Settings() { return *settings_; }
    void WriteSettings();

    // Starts the program headless; returns once it logged "ORVA System Activated." (false on
    // time-out).
    bool Start(std::chrono::milliseconds limit = std::chrono::seconds(20));
    // The same with the service program (orvad) and extra environment (NOTIFY_SOCKET, ...).
    bool StartDaemon(const std::map<std::string, std::string>& extraEnv,
                     std::chrono::milliseconds limit = std::chrono::seconds(20));
    // Sends a signal to the running program (SIGHUP: reload the settings).
    void Signal(int sig) { process_->Signal(sig); }
    // Waits until standard output holds text at least count times.
    bool WaitFor(const std::string& text, int count, std::chrono::milliseconds limit);
    // SIGTERM and the exit code of the orderly close.
    int Stop();
    // SIGKILL, as a crash or a power cut would end it.
    void Kill();

    // The running program's process id (-1 before Start).
    pid_t Pid() const { return process_ ? process_->pid() : -1; }
    std::string Stdout() const { return process_ ? process_->Stdout() : std::string(); }
    std::string Stderr() const { return process_ ? process_->Stderr() : std::string(); }

    static int Count(const std::string& text, const std::string& what);

private:
    bool launch(const std::string& program, const std::vector<std::string>& args,
                const std::map<std::string, std::string>& extraEnv, std::chrono::milliseconds limit);

    TempDir dir_;
    std::string server_;
    std::unique_ptr<config::SettingsRecord> settings_;
    std::unique_ptr<ChildProcess> process_;
};

// Runs a shell command and returns its standard output.
std::string Shell(const std::string& command);

} // namespace orva::test
