#pragma once
#include "common/DailyLog.h"

#include <functional>
#include <memory>
#include <string>

namespace orva::platform {
class Clock;
class SoundServices;
} // namespace orva::platform
namespace orva::system {
class RecordingSystem;
}
namespace orva::web {
class WebConsole;
}

namespace orva::shell {

// The running program, whatever shows it: the recorder (and with it the archive, the queue
// and the cleanup), the web console and the daily log, started and stopped in one order for
// the windowed program and the headless one alike. The main window and the headless runner
// only show it: they hand it the lines, notices and finished recordings their event sink
// receives, and ask for the close.
//
// Start: the recorder's startup (the daily log takes its folder once the settings are
// loaded), then the web console. Close: the web console first (no request reaches the
// recorder once its close has begun), the recorder, the lines still queued, then the log
// flushed and sealed so "ORVA Closed." ends the run's file.
//
// Thread: the owner thread (the Qt GUI thread or the headless loop); the event sink set up
// before Start must stay until the web console has stopped, since the console posts through it.
class RecorderApplication {
public:
    using Reporter = std::function<void(const std::string& reason)>;

    // clock: the program's one clock, made at its top; it outlives the program object and
    // every thread it starts. sound: the sound layer to record from; nullptr connects to
    // PulseAudio. logFailure: how the first failure to write the daily log is told.
    explicit RecorderApplication(const platform::Clock& clock, platform::SoundServices* sound = nullptr,
                                 Reporter logFailure = {});
    ~RecorderApplication();
    RecorderApplication(const RecorderApplication&) = delete;
    RecorderApplication& operator=(const RecorderApplication&) = delete;

    // A startup that fails is shown in the application's error box ("ORVA" and why), and the
    // program goes on running until it is told to close.
    void Start();
    // The orderly close; drain runs the lines and notices the close queued on the owner
    // thread. Safe to call more than once. False when the log still holds lines it could not
    // write.
    bool Close(const std::function<void()>& drain);
    bool Closed() const { return closed_; }
    // Ends the web console alone, before whatever it posts through goes away.
    void StopWebConsole();

    system::RecordingSystem& Recorder() const { return *recorder_; }
    web::WebConsole* Console() const { return console_.get(); }

    // What the event sink receives, on the owner thread.
    void TakeLogLine(const common::LogLine& line);
    void SettingsLoaded();
    void SettingsChanged();
    void RecordingFinished(int channel, const std::string& sidecarPath);

private:
    common::DailyLog daily_;
    std::unique_ptr<system::RecordingSystem> recorder_;
    // The web console while the recorder runs; gone before the recorder closes.
    std::unique_ptr<web::WebConsole> console_;
    bool closed_ = false;
};

} // namespace orva::shell
