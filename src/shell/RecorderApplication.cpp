#include "shell/RecorderApplication.h"

#include "common/EventSink.h"
#include "system/RecordingSystem.h"
#include "web/WebConsole.h"

#include <stdexcept>

namespace orva::shell {

RecorderApplication::RecorderApplication(const platform::Clock& clock, platform::SoundServices* sound,
                                         Reporter logFailure)
    : daily_(std::move(logFailure))
    , recorder_(std::make_unique<system::RecordingSystem>(clock, sound))
{
}

RecorderApplication::~RecorderApplication()
{
    // Without a close (a window torn down in a test) the recorder still goes in order: the
    // console first, then the channels, which close their files and hand them on.
    StopWebConsole();
    recorder_.reset();
}

void RecorderApplication::Start()
{
    try {
        recorder_->Startup();
    } catch (const std::exception& e) {
        common::Sink().ShowError("ORVA", e.what());
    }
    // The console reaches the recorder through the sink in force now, the owner's.
    common::EventSink& owner = common::Sink();
    console_ = std::make_unique<web::WebConsole>(*recorder_,
                                                 [&owner](std::function<void()> fn) { owner.Post(std::move(fn)); });
    console_->Start();
}

bool RecorderApplication::Close(const std::function<void()>& drain)
{
    if (closed_)
        return true;
    closed_ = true;
    StopWebConsole();
    recorder_->Close();
    // Lines posted during the close (the last one is "ORVA Closed.") reach the log first.
    if (drain)
        drain();
    const bool written = daily_.Flush();
    daily_.Seal();
    return written;
}

void RecorderApplication::StopWebConsole()
{
    console_.reset();
}

void RecorderApplication::TakeLogLine(const common::LogLine& line)
{
    daily_.Append(line);
    if (console_)
        console_->LogLine(common::SingleLineText(line.text));
}

void RecorderApplication::SettingsLoaded()
{
    daily_.SetFolder(recorder_->Settings().LogsFolder);
}

void RecorderApplication::SettingsChanged()
{
    if (console_)
        console_->SettingsChanged();
}

void RecorderApplication::RecordingFinished(int channel, const std::string& sidecarPath)
{
    if (console_)
        console_->RecordingFinished(channel, sidecarPath);
}

} // namespace orva::shell
