#pragma once
#include "common/ChannelTypes.h"
#include "platform/Clock.h"

#include <functional>
#include <string>

namespace orva::common {

// One line of the event log as it travels from any thread to the main thread. The time of
// the line is kept so that the main thread files it into the daily log of its own date.
struct LogLine {
    std::string text; // date " @ " time "; " message
    double when = 0;  // day count of the moment the line was written
};

// The one door from the core to whoever shows the running recorder: the Qt main window, the
// headless runner, the service. Worker threads post through it and never wait for the user.
//
// The notices below the posts come from the recording system on its owner thread (the main
// thread); a sink that does not care about one leaves it as it is.
class EventSink {
public:
    // clock: the one the log lines are stamped with (WriteLog); it outlives the sink.
    explicit EventSink(const platform::Clock& clock) : clock_(clock) {}
    virtual ~EventSink() = default;
    EventSink(const EventSink&) = delete;
    EventSink& operator=(const EventSink&) = delete;

    // The clock of the program that installed this sink: the event log's times and the date
    // in the name of a damaged file kept aside are read from it.
    const platform::Clock& LogClock() const { return clock_; }

    // A channel's status changed. Any thread.
    virtual void PostStatus(int channel, ChannelStatus status) = 0;

    // A log line for the log pane and the daily log file. Throws std::system_error when the
    // line cannot be handed over.
    virtual void PostLog(LogLine line) = 0;

    // A message box with the error icon, shown without blocking the caller.
    virtual void ShowError(const std::string& caption, const std::string& text) = 0;

    // Runs fn on the main thread later; returns at once.
    virtual void Post(std::function<void()> fn) = 0;

    // The settings are loaded: apply the window options and start filing the log into the
    // daily file of the logs folder.
    virtual void SettingsLoaded() {}
    // The channel list was made or changed (count, names, order): rebuild what shows it.
    // Throwing here fails the startup with "Failed to arrange channels".
    virtual void ChannelsChanged() {}
    // A command changed a setting (and has saved it).
    virtual void SettingsChanged() {}
    // The list of sound devices changed: one was plugged in or unplugged.
    virtual void DevicesChanged() {}
    // A recording file was closed and handed to the compression queue. Any thread: the
    // recording writer's, or the main thread when a stop closed the file.
    virtual void FileFinished(int /*channel*/, const std::string& /*sidecarPath*/) {}
    // The compression queue finished a file (message is its log line).
    virtual void CompressionResult(const std::string& /*message*/, const std::string& /*sidecarPath*/) {}

private:
    const platform::Clock& clock_;
};

// The process-wide bridge. Until one is installed, a plain one stands in that writes log lines
// (stamped with the system clock) and messages to standard error and runs posted calls at once.
EventSink& Sink();
void SetSink(EventSink* bridge);

} // namespace orva::common
