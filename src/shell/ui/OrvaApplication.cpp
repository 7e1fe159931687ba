#include "shell/ui/OrvaApplication.h"

#include "common/EventLog.h"
#include "common/EventSink.h"

#include <cstdio>
#include <exception>
#include <string>

namespace orva::shell::ui {

namespace {

// Reporting must not throw in its turn: a failing log post still leaves standard error.
void report(const std::string& text)
{
    try {
        common::WriteLog(text);
        common::Sink().ShowError("ORVA", text);
    } catch (...) {
        std::fprintf(stderr, "ORVA: %s\n", text.c_str());
    }
}

} // namespace

OrvaApplication::OrvaApplication(int& argc, char** argv) : QApplication(argc, argv)
{
}

std::string OrvaApplication::EscapedText(const char* what)
{
    return std::string("Unexpected error: ") + (what && *what ? what : "unknown exception");
}

bool OrvaApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        report(EscapedText(e.what()));
    } catch (...) {
        report(EscapedText(nullptr));
    }
    return false;
}

} // namespace orva::shell::ui
