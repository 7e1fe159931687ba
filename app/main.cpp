// ORVA entry: one instance per user and per data folder, then either the main window or,
// with --headless, the engine alone.
#include "archive/ArchiveListing.h"
#include "browser/RecordingListing.h"
#include "common/AppFolders.h"
#include "config/Config.h"
#include "config/SettingsFile.h"
#include "shell/CommandLine.h"
#include "shell/DataFolderLock.h"
#include "shell/HeadlessProgram.h"
#include "shell/RecorderApplication.h"
#include "shell/TerminationSignals.h"
#include "shell/ui/OrvaApplication.h"
#include "shell/ui/SessionEnd.h"
#include "shell/ui/SingleInstance.h"
#include "shell/ui/MainWindow.h"
#include "platform/SystemClock.h"
#include "web/WebUrl.h"
#include "Version.h"

#include <QMessageBox>
#include <QApplication>
#include <QMetaObject>
#include <QPointer>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <memory>
#include <string>

namespace {

constexpr const char* kUsage = "Usage: orva [--headless]\n"
                               "       orva --list-recordings [--json]\n"
                               "       orva --list-recordings --archive [--recorder NAME] [--channel NAME]\n"
                               "                                        [--from ISO] [--to ISO] [--json]\n"
                               "       orva --web-url\n"
                               "\n"
                               "ORVA records every configured channel of the machine's capture devices.\n"
                               "\n"
                               "  (no option)   open the main window (needs a graphical display)\n"
                               "  --headless    record without any window: log lines and channel states go to\n"
                               "                standard output; SIGTERM or Ctrl+C closes in order\n"
                               "  --list-recordings\n"
                               "                print every recording of the data folder, one per line (channel,\n"
                               "                start, duration in seconds, format, status, audio file), tab-\n"
                               "                separated under a header line; works beside a running recorder;\n"
                               "                exit status 3 when some sidecar files could not be read\n"
                               "  --json        with --list-recordings: the same as a JSON array\n"
                               "  --archive     with --list-recordings: every recorder's recordings in the shared\n"
                               "                archive instead (recorder, channel, start in UTC, duration,\n"
                               "                format, file in the archive folder), narrowed by --recorder,\n"
                               "                --channel and the start times --from (inclusive) and --to\n"
                               "                (ISO 8601, UTC unless a zone is given); exit status 1 when the\n"
                               "                archive is not set up or cannot be reached\n"
                               "  --web-url     print the web console's address with the access token, a link\n"
                               "                that logs the browser in; exit status 1 when the console is off\n"
                               "                or has not made its token yet\n"
                               "  --help, -h    show this text\n"
                               "\n"
                               "A value follows its option as the next word or after \"=\" (--channel=Desk); one\n"
                               "that begins with a dash only after \"=\".\n"
                               "\n"
                               "Settings, recordings data and daily logs live in $ORVA_BASE_DIR, or else\n"
                               "$XDG_DATA_HOME (~/.local/share), below Quennick/ORVA/2.0/.\n";

int listArchive(const orva::shell::CommandLine& line)
{
    orva::archive::ArchiveQuery query;
    query.recorder = line.recorder;
    query.channel = line.channel;
    query.from = line.from;
    query.to = line.to;
    try {
        return orva::archive::ListOwnArchive(query, line.json, std::cout, std::cerr);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "orva: %s\n", e.what());
        return 1;
    }
}

bool envSet(const char* name)
{
    const char* v = std::getenv(name);
    return v && *v;
}

// Qt aborts with its platform-plugin error when it finds no display; say what to do instead.
bool displayAvailable(const orva::shell::CommandLine& line)
{
    const auto& qt = line.toolkitOptions;
    return envSet("DISPLAY") || envSet("WAYLAND_DISPLAY") || envSet("QT_QPA_PLATFORM") ||
           std::any_of(qt.begin(), qt.end(), [](const std::string& o) { return o.rfind("-platform", 0) == 0; });
}

// Needs no display and no instance lock: it only reads sidecars, under the same file-access
// lock as the running recorder. A list with sidecars left out is not the whole list, and a
// script must be able to tell without reading standard error.
int listRecordings(bool json)
{
    constexpr int kSomeUnreadable = 3;
    try {
        return orva::browser::ListOwnRecordings(json, std::cout, std::cerr) > 0 ? kSomeUnreadable : 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "orva: %s\n", e.what());
        return 1;
    }
}

int runWindowed(int argc, char** argv)
{
    orva::shell::ui::OrvaApplication app(argc, argv);
    QApplication::setApplicationName("ORVA");
    QPointer<orva::shell::ui::MainWindow> mainWindow;
    // From here on SIGTERM and SIGINT close in order: the main window once it exists, the
    // event loop (and a message box waiting in it) before.
    orva::shell::TerminationSignals terminationWatch([&mainWindow](int) {
        QMetaObject::invokeMethod(
            qApp,
            [&mainWindow] {
                if (mainWindow) {
                    mainWindow->RequestClose();
                } else {
                    QApplication::closeAllWindows();
                    QCoreApplication::quit();
                }
            },
            Qt::QueuedConnection);
    });
    const std::string dataFolder = orva::config::CreateSettingsFolders();
    orva::shell::ui::SingleInstance instance(dataFolder);
    if (!instance.Claim())
        return 0;
    orva::shell::DataFolderLock folderLock(dataFolder);
    const bool ours = orva::shell::LockDataFolderOrTell(folderLock, [](const std::string& m) {
        std::fprintf(stderr, "%s\n", m.c_str());
        QMessageBox box(QMessageBox::Critical, "ORVA", QString::fromStdString(m), QMessageBox::Ok);
        box.exec();
    });
    if (!ours)
        return 1;

    // The one clock of the program, which outlives everything that reads it; the program
    // outlives its window; the window is its event sink from the start on.
    const orva::platform::SystemClock clock;
    orva::shell::RecorderApplication program(clock, nullptr, [](const std::string& reason) {
        orva::common::Sink().ShowError("Could not save log file", reason);
    });
    auto window = std::make_unique<orva::shell::ui::MainWindow>(program);
    mainWindow = window.get();
    instance.OnShowRequest([w = window.get()] { w->ShowFromOtherInstance(); });
    program.Start();
    window->CreateWindows();
    // The caption carries the version from here on, as it will when the control panel (the
    // next window created) sets it.
    window->setWindowTitle(QString("Quennick ORVA ") + orva::platform::kVersionText);
    window->show();

    // The session's save request (a logout the user may still cancel) leaves recording alone;
    // its end closes in order.
    const orva::shell::ui::SessionEnd sessionEnd(
        app, [&mainWindow] { return mainWindow && mainWindow->CloseForSessionEnd(); });
    const int code = app.exec();
    window.reset();
    return code;
}

} // namespace

int main(int argc, char** argv)
{
    using Action = orva::shell::CommandLine::Action;
    const auto line = orva::shell::CommandLine::Read(orva::shell::CommandLine::Program::Recorder, argc, argv);
    switch (line.action) {
    case Action::Help: std::fputs(kUsage, stdout); return 0;
    case Action::Refused: std::fprintf(stderr, "%s\n", line.problem.c_str()); return 2;
    case Action::WebUrl: return orva::web::PrintWebUrl(orva::common::BaseFolderPath(), std::cout, std::cerr);
    case Action::ListArchive: return listArchive(line);
    case Action::ListRecordings: return listRecordings(line.json);
    case Action::Headless:
    case Action::Windows:
    case Action::Version: break;
    }
    const bool headless = line.action == Action::Headless;
    if (!headless && !displayAvailable(line)) {
        std::fputs("orva: no graphical display (neither DISPLAY nor WAYLAND_DISPLAY is set).\n"
                   "Start it as `orva --headless` to record without windows, or see `orva --help`.\n",
                   stderr);
        return 1;
    }
    // The user's date and time formats for the log lines come from the locale; numbers keep the
    // decimal point (the windows' application object sets this again after Qt's own start).
    std::setlocale(LC_ALL, "");
    std::setlocale(LC_NUMERIC, "C");
    // Before any thread starts, so every thread inherits the mask and only the signal
    // watcher takes SIGTERM and SIGINT.
    orva::shell::TerminationSignals::BlockInThisThread();
    if (headless)
        return orva::shell::RunHeadlessProgram();
    return runWindowed(argc, argv);
}
