#pragma once
#include <QString>
#include <QStringList>

namespace orva::shell::ui {

// Handing things to the desktop: documents (a daily log file) open in the program the desktop
// associates with them, addresses in the browser, and programs (an external editor) start
// with an argument list, never through a shell. Each returns false when the desktop refused.
bool OpenDocument(const QString& path);
bool OpenAddress(const QString& url);
bool StartProgram(const QString& program, const QStringList& arguments);

} // namespace orva::shell::ui
