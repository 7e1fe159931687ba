#include "shell/ui/SessionEnd.h"

#include <QCoreApplication>
#include <QEvent>

namespace orva::shell::ui {

SessionEnd::SessionEnd(QCoreApplication& app, std::function<bool()> closeInOrder)
    : closeInOrder_(std::move(closeInOrder))
{
    app.installEventFilter(this);
}

bool SessionEnd::eventFilter(QObject* watched, QEvent* event)
{
    // The window's close quits the program itself once the recordings are closed; until then a
    // quit request would close the windows under it, and ask for the exit password.
    if (watched == QCoreApplication::instance() && event->type() == QEvent::Quit && closeInOrder_())
        return true;
    return QObject::eventFilter(watched, event);
}

} // namespace orva::shell::ui
