// ORVA entry: one instance per user, then either the main window or, with --headless, the
// engine alone.
#include "shell/InstanceLock.h"
#include "shell/TerminationSignals.h"
#include "shell/HeadlessRunner.h"
#include "shell/ui/SingleInstance.h"
#include "shell/ui/TMainForm.h"
#include "Version.h"

#include <QApplication>
#include <QMetaObject>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

bool hasArg(int argc, char** argv, const char* arg)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], arg) == 0)
            return true;
    return false;
}

int runHeadless()
{
    orva::shell::InstanceLock lock;
    if (lock.TryAcquire() == orva::shell::InstanceLock::Result::HeldByOther) {
        std::fprintf(stderr, "ORVA is already running.\n");
        return 1;
    }
    orva::shell::HeadlessRunner runner;
    return runner.Run();
}

int runWindowed(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName("ORVA");
    orva::shell::ui::SingleInstance instance;
    if (!instance.Claim())
        return 0;

    auto window = std::make_unique<orva::shell::ui::TMainForm>();
    instance.OnShowRequest([w = window.get()] { w->ShowFromOtherInstance(); });
    window->FormCreate();
    // The caption carries the version from here on, as it will when the control panel (the
    // next window created) sets it.
    window->setWindowTitle(QString("Quennick ORVA ") + orva::platform::kVersionText);
    window->show();

    orva::shell::TerminationSignals terminationWatch([w = window.get()](int) {
        QMetaObject::invokeMethod(w, [w] { w->close(); }, Qt::QueuedConnection);
    });
    QObject::connect(&app, &QGuiApplication::commitDataRequest, window.get(), [w = window.get()] { w->close(); });
    const int code = app.exec();
    window.reset();
    return code;
}

} // namespace

int main(int argc, char** argv)
{
    // The user's date and time formats for the log lines come from the locale.
    std::setlocale(LC_ALL, "");
    std::setlocale(LC_NUMERIC, "C");
    // Before any thread starts, so every thread inherits the mask and only the signal
    // watcher takes SIGTERM and SIGINT.
    orva::shell::TerminationSignals::BlockInThisThread();
    if (hasArg(argc, argv, "--headless"))
        return runHeadless();
    return runWindowed(argc, argv);
}
