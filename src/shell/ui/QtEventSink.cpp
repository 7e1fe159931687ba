/*
 * Carries the core's event sink into the Qt main thread. Posts from any thread become queued calls
 * on the main window or on the sink itself. Channel statuses are first filtered by the
 * StatusCoalescer, then tagged with a count of channel-list changes so stale ones are dropped.
 * Errors are logged and added to one FaultNotice. closing_, closeErrors_ and quitRequested_
 * together keep the event loop alive while the notice shows errors raised during the close. The
 * constructor registers the sink with common::SetSink, and the destructor clears it.
 */
#include "shell/ui/QtEventSink.h"

#include "common/EventLog.h"
#include "shell/ErrorText.h"
#include "config/ui/ChannelDialog.h"
#include "config/ui/ControlPanel.h"
#include "shell/ui/FaultNotice.h"
#include "shell/ui/ChannelPanel.h"
#include "shell/ui/MainWindow.h"

#include <QCoreApplication>

#include <system_error>

namespace orva::shell::ui {

QtEventSink::QtEventSink(MainWindow* window, const platform::Clock& clock)
    : EventSink(clock)
    , window_(window)
    , notice_(new FaultNotice(this))
{
    // noticeClosed clears the close-error mark and ends the loop if a quit was already asked for.
    connect(notice_, &FaultNotice::Closed, this, &QtEventSink::noticeClosed);
    common::SetSink(this);
}

QtEventSink::~QtEventSink()
{
    common::SetSink(nullptr);
}

void QtEventSink::PostStatus(int channel, common::ChannelStatus status)
{
    // Posts the coalescer rejects are dropped on the calling thread, before any queued call is
    // made.
    if (!statuses_.Changed(channel, common::ToInt(status)))
        return;
    // A status names its channel by its place in the list; one posted before the list changed
    // may name another channel now, and the new panels read their channels' statuses anyway.
    const int list = channelList_.load();
    QMetaObject::invokeMethod(
        window_,
        [this, channel, status, list] {
            // Example: a status queued with list 3 reaches the main thread after ChannelsChanged
            // raised the count to 4, so it is dropped here rather than drawn on the wrong panel.
            if (list == channelList_.load())
                window_->ShowChannelStatus(channel, status);
        },
        Qt::QueuedConnection);
}

void QtEventSink::PostLog(common::LogLine line)
{
    const bool posted = QMetaObject::invokeMethod(
        window_, [w = window_, line = std::move(line)] { w->ShowLogLine(line); }, Qt::QueuedConnection);
    // invokeMethod returns false when the call could not be queued; the throw tells the caller the
    // line never reached the window.
    if (!posted)
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again),
                                "The log line could not be posted to the main window");
}

void QtEventSink::ShowError(const std::string& caption, const std::string& text)
{
    try {
        // Logged on the reporting thread before the notice is queued, so the log holds the error
        // whether or not the notice is ever seen.
        common::WriteLog(ErrorBoxLogText(caption, text));
    } catch (const std::exception&) {
        // The box still shows it.
    }
    // Queued on the sink's own thread, so the reporter returns at once instead of waiting for the
    // notice.
    QMetaObject::invokeMethod(
        this, [this, caption, text] { openBox(caption, text); }, Qt::QueuedConnection);
}

void QtEventSink::openBox(const std::string& caption, const std::string& text)
{
    // An error arriving after BeginClose marks the notice as showing a close error;
    // OpenCloseErrorBoxes then returns 1 and holds off the quit.
    if (closing_)
        closeErrors_ = true;
    notice_->Add(QString::fromStdString(caption), QString::fromStdString(text));
}

int QtEventSink::OpenCloseErrorBoxes() const
{
    return closeErrors_ && notice_->IsOpen() ? 1 : 0;
}

void QtEventSink::noticeClosed()
{
    closeErrors_ = false;
    // This is where a quit deferred by QuitWhenCloseErrorsAreSeen finally happens.
    if (quitRequested_)
        QCoreApplication::quit();
}

void QtEventSink::QuitWhenCloseErrorsAreSeen()
{
    quitRequested_ = true;
    // With no close error showing, the loop ends now; otherwise noticeClosed ends it when the user
    // closes the notice.
    if (OpenCloseErrorBoxes() == 0)
        QCoreApplication::quit();
}

void QtEventSink::Post(std::function<void()> fn)
{
    QMetaObject::invokeMethod(this, std::move(fn), Qt::QueuedConnection);
}

void QtEventSink::SettingsLoaded()
{
    window_->ShowLoadedSettings();
}

void QtEventSink::ChannelsChanged()
{
    // The last statuses let through belong to the channels' old places.
    ++channelList_;
    statuses_.Reset();
    // Unlike the posted calls, this calls the window directly, on whichever thread runs
    // ChannelsChanged.
    window_->RebuildPanels();
}

void QtEventSink::FileFinished(int channel, const std::string& sidecarPath)
{
    // Posted rather than called directly, so the announcement runs on the main thread after the
    // caller has returned.
    Post([this, channel, sidecarPath] { window_->AnnounceRecording(channel, sidecarPath); });
}

void QtEventSink::SettingsChanged()
{
    window_->FollowSettings();
}

void QtEventSink::DevicesChanged()
{
    // Every panel follows its channel again; then, if the settings form is open, its channel form
    // learns of the device change.
    for (int i = 0; i < window_->PanelCount(); ++i)
        window_->Panel(i)->FollowChannel();
    if (config::ui::ControlPanel* settings = window_->SettingsForm())
        settings->ChannelForm()->DevicesChanged();
}

} // namespace orva::shell::ui
