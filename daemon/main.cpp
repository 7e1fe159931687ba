// orvad: the recorder as a service, without Qt. It runs what `orva --headless` runs (the
// schedule and the cleanup included) and speaks to systemd: ready once recording has started,
// the watchdog fed from the message loop, SIGHUP to reload the settings, stopping at the close.
#include "shell/CommandLine.h"
#include "shell/HeadlessProgram.h"
#include "shell/TerminationSignals.h"
#include "Version.h"

#include <clocale>
#include <cstdio>

namespace {

constexpr const char* kUsage = "Usage: orvad [--help | --version]\n"
                               "\n"
                               "The ORVA recorder as a service: records every configured channel without any\n"
                               "window, runs the schedule and the cleanup of old recordings. Log lines and channel\n"
                               "states go to standard output (the journal under systemd) and to the daily logs.\n"
                               "\n"
                               "  SIGTERM, SIGINT  close in order (every open recording finished and queued)\n"
                               "  SIGHUP           reload config.xml and scheduler.xml; channels whose settings\n"
                               "                   did not change keep recording\n"
                               "\n"
                               "Under systemd (orva.service, Type=notify) it reports READY=1 once recording has\n"
                               "started and feeds the watchdog at half of WatchdogSec.\n"
                               "\n"
                               "Settings, recordings data and daily logs live in $ORVA_BASE_DIR, or else\n"
                               "$XDG_DATA_HOME (~/.local/share), below Quennick/ORVA/2.0/.\n";

} // namespace

int main(int argc, char** argv)
{
    using orva::shell::CommandLine;
    const CommandLine line = CommandLine::Read(CommandLine::Program::Service, argc, argv);
    switch (line.action) {
    case CommandLine::Action::Help: std::fputs(kUsage, stdout); return 0;
    case CommandLine::Action::Version: std::printf("orvad %s\n", orva::platform::kVersionText); return 0;
    case CommandLine::Action::Refused: std::fprintf(stderr, "%s\n", line.problem.c_str()); return 2;
    default: break;
    }
    // The user's date and time formats for the log lines come from the locale.
    std::setlocale(LC_ALL, "");
    std::setlocale(LC_NUMERIC, "C");
    // Before any thread starts, so every thread inherits the mask and only the signal
    // watcher takes SIGTERM, SIGINT and SIGHUP.
    orva::shell::TerminationSignals::BlockInThisThread();
    return orva::shell::RunHeadlessProgram();
}
