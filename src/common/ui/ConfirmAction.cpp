/*
 * Two helpers for questions asked before an action that loses something: a modal box that only the
 * action button answers yes, and a shortened list of what is affected.
 */
#include "common/ui/ConfirmAction.h"

#include <QMessageBox>
#include <QPushButton>

namespace orva::widgets {

namespace {
constexpr int kListedLines = 10; // enough to recognise the choice, few enough to fit a screen
}

bool ConfirmAction(QWidget* parent, const QString& text, const QString& action)
{
    QMessageBox box(QMessageBox::Question, "ORVA", text, QMessageBox::NoButton, parent);
    QPushButton* goAhead = box.addButton(action, QMessageBox::DestructiveRole);
    QPushButton* cancel = box.addButton(QMessageBox::Cancel);
    box.setDefaultButton(cancel);
    box.setEscapeButton(cancel);
    box.exec();
    // Escape is routed to Cancel, so only a click on the action button gives true.
    return box.clickedButton() == goAhead;
}

QString ListedLines(const QStringList& lines)
{
    QString s;
    for (int i = 0; i < lines.size() && i < kListedLines; ++i)
        s += "\n" + lines[i];
    // With 13 lines, the first 10 are listed and then "... and 3 more". Each line starts with a
    // break, so the result can follow the question text directly.
    if (lines.size() > kListedLines)
        s += QString("\n... and %1 more").arg(lines.size() - kListedLines);
    return s;
}

} // namespace orva::widgets
