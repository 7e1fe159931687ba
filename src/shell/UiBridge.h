#pragma once
#include <functional>
#include <string>

namespace orva::shell {

// One line of the event log as it travels from any thread to the main thread. The time of
// the line is kept so that the main thread files it into the daily log of its own date.
struct LogLine {
    std::string text;   // date " @ " time "; " message
    double when = 0;    // day count of the moment the line was written
};

// The only door from the core to the user interface. The Qt main window implements it, and
// so does the headless runner. Worker threads post through it and never wait for the user,
// except in RunOnMainAndWait, which only the few places that must hand over a call use.
class UiBridge {
public:
    virtual ~UiBridge() = default;

    // A channel's status changed (0 idle, 1 recording, 2 listening).
    virtual void PostStatus(int channel, int status) = 0;

    // A log line for the log pane and the daily log file. Throws std::system_error when the
    // line cannot be handed over.
    virtual void PostLog(LogLine line) = 0;

    // A message box with the error icon, shown without blocking the caller.
    virtual void ShowError(const std::string& caption, const std::string& text) = 0;

    // Runs fn on the main thread later; returns at once.
    virtual void Post(std::function<void()> fn) = 0;

    // Runs fn on the main thread and returns when it has run (inline when called there).
    virtual void RunOnMainAndWait(std::function<void()> fn) = 0;
};

// The process-wide bridge. Until one is installed, a plain one stands in that writes log lines
// and messages to standard error and runs posted calls at once.
UiBridge& Ui();
void SetUi(UiBridge* bridge);

} // namespace orva::shell
