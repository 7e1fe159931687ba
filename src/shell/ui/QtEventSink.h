#pragma once
#include "shell/StatusCoalescer.h"
#include "common/EventSink.h"

#include <QObject>

#include <atomic>

namespace orva::shell::ui {

class FaultNotice;
class MainWindow;

// Carries the core's posts into the Qt main thread: log lines and channel statuses become
// queued calls on the main window (the Linux form of its two window messages); each error is
// logged and shown in the one fault notice, without blocking whoever reported it.
//
// Errors of the close itself (settings or queue lists that cannot be saved) come after the
// window has gone: from BeginClose on, the program ends only once the user has seen them.
class QtEventSink final : public QObject, public common::EventSink {
    Q_OBJECT
public:
    // clock: the log lines' clock (the program's); it outlives the sink.
    QtEventSink(MainWindow* window, const platform::Clock& clock);
    ~QtEventSink() override;

    void PostStatus(int channel, common::ChannelStatus status) override;
    void PostLog(common::LogLine line) override;
    void ShowError(const std::string& caption, const std::string& text) override;
    void Post(std::function<void()> fn) override;
    void SettingsLoaded() override;
    void ChannelsChanged() override;
    void DevicesChanged() override;
    void SettingsChanged() override;
    void FileFinished(int channel, const std::string& sidecarPath) override;

    // The close has begun: error boxes opened from now on keep the program running.
    void BeginClose() { closing_ = true; }
    // Ends the event loop now, or when the notice showing errors of the close is closed.
    void QuitWhenCloseErrorsAreSeen();
    // 1 while the notice shows an error of the close, else 0.
    int OpenCloseErrorBoxes() const;
    FaultNotice* Notice() const { return notice_; }

private:
    void openBox(const std::string& caption, const std::string& text);
    void noticeClosed();

    MainWindow* window_;
    StatusCoalescer statuses_;
    std::atomic<int> channelList_{0}; // counts the changes of the channel list
    bool closing_ = false;
    bool quitRequested_ = false;
    bool closeErrors_ = false; // the notice shows an error of the close
    FaultNotice* notice_;
};

} // namespace orva::shell::ui
