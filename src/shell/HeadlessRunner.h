#pragma once
#include "shell/MainLoop.h"
#include "shell/ServiceNotifier.h"
#include "shell/StatusCoalescer.h"
#include "common/EventSink.h"
#include "platform/Clock.h"

#include <cstdio>
#include <memory>
#include <string>

namespace orva::system {
class RecordingSystem;
}

namespace orva::shell {

class RecorderApplication;

// Runs the recorder without any window (`orva --headless`): the same startup and close, log
// lines and channel statuses on standard output as well as in the daily log, message-box
// texts in the log and on standard error. SIGTERM and SIGINT close it in order; SIGHUP
// reloads config.xml and scheduler.xml. Under a service manager it reports ready, reloading
// and stopping, and feeds the watchdog from the message loop (shell/ServiceNotifier.h).
class HeadlessRunner final : public common::EventSink {
public:
    // clock: the program's one clock; it outlives the runner.
    explicit HeadlessRunner(const platform::Clock& clock, std::FILE* out = stdout, std::FILE* err = stderr);
    ~HeadlessRunner() override;

    // Startup, message loop until a termination signal or RequestClose, orderly close.
    int Run();

    // Asks the loop to close in order (any thread).
    void RequestClose();
    // Asks the loop to reload the settings files (any thread).
    void RequestReload();

    // EventSink
    void PostStatus(int channel, common::ChannelStatus status) override;
    void PostLog(common::LogLine line) override;
    void ShowError(const std::string& caption, const std::string& text) override;
    void Post(std::function<void()> fn) override;

    void SettingsLoaded() override;
    void SettingsChanged() override;
    void FileFinished(int channel, const std::string& sidecarPath) override;

private:
    void takeLine(const common::LogLine& line);
    void reload();
    void pingWatchdog();
    static std::string readyStatus(const system::RecordingSystem& recorder);
    void start(RecorderApplication& application);

    const platform::Clock& clock_;
    std::FILE* out_;
    std::FILE* err_;
    MainLoop loop_;
    StatusCoalescer statuses_;
    ServiceNotifier service_;
    // The program from its start until its close has ended; loop's thread only.
    RecorderApplication* application_ = nullptr;
    // The running recorder while the loop runs; touched on the loop's thread only.
    system::RecordingSystem* recorder_ = nullptr;
};

} // namespace orva::shell
