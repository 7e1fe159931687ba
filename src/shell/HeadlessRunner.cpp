#include "shell/HeadlessRunner.h"

#include "common/EventLog.h"
#include "shell/ErrorText.h"
#include "shell/RecorderApplication.h"
#include "shell/ServiceWatchdog.h"
#include "shell/TerminationSignals.h"
#include "system/RecordingSystem.h"

namespace orva::shell {

using common::WriteLog;

HeadlessRunner::HeadlessRunner(const platform::Clock& clock, std::FILE* out, std::FILE* err)
    : EventSink(clock)
    , clock_(clock)
    , out_(out)
    , err_(err)
{
    common::SetSink(this);
}

HeadlessRunner::~HeadlessRunner()
{
    common::SetSink(nullptr);
}

void HeadlessRunner::takeLine(const common::LogLine& line)
{
    std::fprintf(out_, "%s\n", common::SingleLineText(line.text).c_str());
    std::fflush(out_);
    if (application_)
        application_->TakeLogLine(line);
}

void HeadlessRunner::PostStatus(int channel, common::ChannelStatus status)
{
    if (!statuses_.Changed(channel, common::ToInt(status)))
        return;
    loop_.Post([this, channel, status] {
        std::fprintf(out_, "Channel %d: %s\n", channel, common::StatusText(status));
        std::fflush(out_);
    });
}

void HeadlessRunner::PostLog(common::LogLine line)
{
    loop_.Post([this, line = std::move(line)] { takeLine(line); });
}

void HeadlessRunner::ShowError(const std::string& caption, const std::string& text)
{
    // Without a window the message box becomes a log line and a line on standard error.
    const std::string line = ErrorBoxLogText(caption, text);
    std::fprintf(err_, "%s\n", line.c_str());
    std::fflush(err_);
    WriteLog(line);
}

void HeadlessRunner::Post(std::function<void()> fn)
{
    loop_.Post(std::move(fn));
}

void HeadlessRunner::SettingsLoaded()
{
    if (application_)
        application_->SettingsLoaded();
}

void HeadlessRunner::FileFinished(int channel, const std::string& sidecarPath)
{
    loop_.Post([this, channel, sidecarPath] {
        if (application_)
            application_->RecordingFinished(channel, sidecarPath);
    });
}

void HeadlessRunner::SettingsChanged()
{
    if (application_)
        application_->SettingsChanged();
}

void HeadlessRunner::RequestClose()
{
    loop_.Quit(0);
}

void HeadlessRunner::RequestReload()
{
    loop_.Post([this] { reload(); });
}

void HeadlessRunner::reload()
{
    // A hangup that arrives while the recorder closes has nothing to reload.
    if (!recorder_)
        return;
    service_.Reloading();
    recorder_->ReloadSettings();
    SettingsChanged();
    service_.Ready(readyStatus(*recorder_));
}

// What the service manager shows for the recorder once it is ready.
std::string HeadlessRunner::readyStatus(const system::RecordingSystem& recorder)
{
    if (!recorder.DevicesAvailable())
        return "No active audio devices";
    if (!recorder.AnyChannelCanRecord())
        return "No channel can record: every channel's device is missing";
    return "Recording";
}

// A ping still queued when the close has begun would tell the manager the wrong thing.
void HeadlessRunner::pingWatchdog()
{
    if (recorder_)
        service_.Watchdog();
}

void HeadlessRunner::start(RecorderApplication& application)
{
    application_ = &application;
    application.Start();
    // Ready even when startup failed: the program runs on, and its state is in the log and
    // the status; a manager waiting for readiness would only kill it and start it again.
    service_.Ready(readyStatus(application.Recorder()));
}

int HeadlessRunner::Run()
{
    TerminationSignals signals([this](int) { RequestClose(); }, [this] { RequestReload(); });
    int code = 0;
    {
        RecorderApplication application(clock_, nullptr, [this](const std::string& reason) {
            std::fprintf(err_, "Could not save log file: %s\n", reason.c_str());
        });
        start(application);
        // From here a hangup reloads; one that came during startup is applied now.
        recorder_ = &application.Recorder();
        loop_.Drain();
        {
            ServiceWatchdog watchdog(ServiceNotifier::WatchdogInterval(),
                                     [this] { loop_.Post([this] { pingWatchdog(); }); });
            code = loop_.Run();
        }
        recorder_ = nullptr;
        service_.Stopping();
        if (!application.Close([this] { loop_.Drain(); }))
            code = code ? code : 1;
        application_ = nullptr;
    }
    // Destroying the recorder closes the channels' files; what it reports still reaches
    // standard output.
    loop_.Drain();
    return code;
}

} // namespace orva::shell
