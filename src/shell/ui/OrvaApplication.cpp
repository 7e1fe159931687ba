#include "shell/ui/OrvaApplication.h"

#include "common/EventLog.h"
#include "common/EventSink.h"

#include <clocale>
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
    // Qt sets the C library's whole locale from the session again when it starts, a comma for
    // the decimal point included in many languages: numbers the program writes for other
    // programs and reads back (JSON, listings, log lines) keep the point. The windows format
    // numbers through QLocale, which this leaves alone.
    std::setlocale(LC_NUMERIC, "C");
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
