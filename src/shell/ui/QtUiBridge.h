#pragma once
#include "shell/StatusCoalescer.h"
#include "shell/UiBridge.h"

#include <QObject>

namespace orva::shell::ui {

class TMainForm;

// Carries the core's posts into the Qt main thread: log lines and channel statuses become
// queued calls on the main window (the Linux form of its two window messages), message boxes
// open without blocking whoever asked.
class QtUiBridge final : public QObject, public UiBridge {
    Q_OBJECT
public:
    explicit QtUiBridge(TMainForm* window);
    ~QtUiBridge() override;

    void PostStatus(int channel, int status) override;
    void PostLog(LogLine line) override;
    void ShowError(const std::string& caption, const std::string& text) override;
    void Post(std::function<void()> fn) override;
    void RunOnMainAndWait(std::function<void()> fn) override;

private:
    TMainForm* window_;
    StatusCoalescer statuses_;
};

} // namespace orva::shell::ui
