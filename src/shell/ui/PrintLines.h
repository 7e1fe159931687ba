#pragma once
#include <QFont>
#include <QString>
#include <QStringList>

class QPrinter;

namespace orva::shell::ui {

// Prints lines of text in the given font, half an inch from the left and top edges, one and a
// half lines apart, as many to a page as fit; a line wider than the page less its margins goes
// on over the next lines. The job carries the title. False when the
// printer could not be started.
bool PrintLines(QPrinter& printer, const QStringList& lines, const QFont& font, const QString& title);

} // namespace orva::shell::ui
