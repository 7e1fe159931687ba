/*
 * Runs the engine with no window: while alive it is the UI bridge, so log lines and channel
 * statuses posted from any thread become lines on the output stream, printed by its own main loop,
 * and error boxes become standard-error lines plus log lines. Run takes an Engine through startup,
 * the loop, the close and its destruction, draining the loop between the steps so that queued
 * output is written before the daily log is sealed and flushed.
 */
#include "shell/system/HeadlessRunner.h"

#include "config/Config.h"
#include "engine/TChannel.h"
#include "shell/EventLog.h"
#include "shell/TerminationSignals.h"
#include "shell/system/Engine.h"

#include <stdexcept>

namespace orva::shell {

namespace {
// Only 1 and 2 have their own text; any other value, 0 included, reads as idle.
const char* StatusText(int status)
{
    switch (status) {
    case 1: return "Status: Recording";
    case 2: return "Status: Listen...";
    default: return "Status: Idle";
    }
}
} // namespace

HeadlessRunner::HeadlessRunner(std::FILE* out, std::FILE* err)
    : out_(out), err_(err), daily_([this](const std::string& reason) {
          std::fprintf(err_, "Could not save log file: %s\n", reason.c_str());
      })
{
    SetUi(this);
}

HeadlessRunner::~HeadlessRunner() { SetUi(nullptr); }

void HeadlessRunner::takeLine(const LogLine& line)
{
    std::fprintf(out_, "%s\n", line.text.c_str());
    std::fflush(out_);
    daily_.Append(line);
}

void HeadlessRunner::PostStatus(int channel, int status)
{
    // A status the coalescer reports as unchanged is dropped here, so repeats never reach the
    // loop.
    if (!statuses_.Changed(channel, status))
        return;
    loop_.Post([this, channel, status] {
        std::fprintf(out_, "Channel %d: %s\n", channel, StatusText(status));
        std::fflush(out_);
    });
}

void HeadlessRunner::PostLog(LogLine line)
{
    loop_.Post([this, line = std::move(line)] { takeLine(line); });
}

void HeadlessRunner::ShowError(const std::string& caption, const std::string& text)
{
    // Without a window the message box becomes a log line and a line on standard error.
    std::fprintf(err_, "%s: %s\n", caption.c_str(), text.c_str());
    std::fflush(err_);
    std::string oneLine = caption + " " + text;
    // Line breaks become spaces, so the message stays a single log line.
    for (char& c : oneLine)
        if (c == '\r' || c == '\n')
            c = ' ';
    WriteLog(oneLine);
}

void HeadlessRunner::Post(std::function<void()> fn) { loop_.Post(std::move(fn)); }

void HeadlessRunner::RunOnMainAndWait(std::function<void()> fn) { loop_.RunOnMainAndWait(std::move(fn)); }

void HeadlessRunner::OnSettingsLoaded() { daily_.SetFolder(config::config.LogsFolder.get()); }

void HeadlessRunner::RequestClose() { loop_.Quit(0); }

void HeadlessRunner::PressStartButton(int index)
{
    // Before Run sets engine_, or after it clears it, a press does nothing.
    engine::TChannel* channel = engine_ ? engine_->Channel(index) : nullptr;
    if (!channel)
        return;
    // Start errors are shown and swallowed, as EngineView asks.
    try {
        channel->Start();
    } catch (const std::exception& e) {
        ShowError("ORVA", e.what());
    }
}

int HeadlessRunner::Run()
{
    TerminationSignals signals([this](int) { RequestClose(); });
    int code = 0;
    {
        Engine engine(*this);
        engine_ = &engine;
        try {
            engine.Startup();
        } catch (const std::exception& e) {
            // The application's standard error box: shown, and the program goes on running
            // until it is told to close, as the windowed program does.
            ShowError("ORVA", e.what());
        }
        // Lines posted during startup are written before the loop waits for a close.
        loop_.Drain();
        code = loop_.Run();
        engine.Close();
        // Lines posted during the close reach the daily log before it is sealed.
        loop_.Drain();
        daily_.Seal();
        engine_ = nullptr;
    }
    // Destroying the engine closes the channels' files; what it reports still reaches
    // standard output.
    loop_.Drain();
    // A failed flush turns a zero exit code into 1; a nonzero code from the loop is kept.
    if (!daily_.Flush())
        code = code ? code : 1;
    return code;
}

} // namespace orva::shell
