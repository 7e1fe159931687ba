#pragma once
#include "shell/StatusCoalescer.h"
#include "common/EventSink.h"

#include <QObject>

namespace orva::shell::ui {

class TMainForm;

// Carries the core's posts into the Qt main thread: log lines and channel statuses become
// queued calls on the main window (the Linux form of its two window messages), message boxes
// open without blocking whoever asked.
class QtEventSink final : public QObject, public common::EventSink {
    Q_OBJECT
public:
    explicit QtEventSink(TMainForm* window);
    ~QtEventSink() override;

    void PostStatus(int channel, common::ChannelStatus status) override;
    void PostLog(common::LogLine line) override;
    void ShowError(const std::string& caption, const std::string& text) override;
    void Post(std::function<void()> fn) override;
    void RunOnMainAndWait(std::function<void()> fn) override;
    void SettingsLoaded() override;
    void ChannelsChanged() override;

private:
    TMainForm* window_;
    StatusCoalescer statuses_;
};

} // namespace orva::shell::ui
