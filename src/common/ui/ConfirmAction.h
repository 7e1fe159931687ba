#pragma once
#include <QString>
#include <QStringList>

class QWidget;

namespace orva::widgets {

// Asks before an action that loses something: text says what will be lost, action is the
// caption of the button that goes ahead ("&Delete", "&Stop"). Cancel is the default button and
// Escape's answer, so Enter pressed by habit loses nothing. True when the user went ahead.
bool ConfirmAction(QWidget* parent, const QString& text, const QString& action);

// The lines of a list for such a question: the first few, then "... and N more".
QString ListedLines(const QStringList& lines);

} // namespace orva::widgets
