#pragma once
#include "shell/DailyLog.h"
#include "shell/MainLoop.h"
#include "shell/StatusCoalescer.h"
#include "shell/UiBridge.h"
#include "shell/system/EngineView.h"

#include <cstdio>

namespace orva::shell {

// Runs the engine without any window (`orva --headless`): the same startup and close, log
// lines and channel statuses on standard output as well as in the daily log, message-box
// texts in the log and on standard error. SIGTERM and SIGINT close it in order.
class HeadlessRunner final : public UiBridge, public EngineView {
public:
    HeadlessRunner(std::FILE* out = stdout, std::FILE* err = stderr);
    ~HeadlessRunner() override;

    // Startup, message loop until a termination signal or RequestClose, orderly close.
    int Run();

    // Asks the loop to close in order (any thread).
    void RequestClose();

    // UiBridge
    void PostStatus(int channel, int status) override;
    void PostLog(LogLine line) override;
    void ShowError(const std::string& caption, const std::string& text) override;
    void Post(std::function<void()> fn) override;
    void RunOnMainAndWait(std::function<void()> fn) override;

    // EngineView
    void OnSettingsLoaded() override;
    void AddPanel(int, engine::TChannel&, const std::string&) override {}
    void ArrangePanels() override {}
    void PressStartButton(int index) override;
    void StartDrawTimer() override {}
    void StopDrawTimer() override {}

private:
    void takeLine(const LogLine& line);

    std::FILE* out_;
    std::FILE* err_;
    MainLoop loop_;
    class Engine* engine_ = nullptr;
    StatusCoalescer statuses_;
    DailyLog daily_;
};

} // namespace orva::shell
