#pragma once
#include <QString>

class QDialog;
class QHBoxLayout;

namespace orva::widgets {

// The row of buttons at the foot of the small dialogs: OK (the default button) accepts the
// dialog, Cancel rejects it, both right-aligned. The dialog's own accept and reject run, so a
// dialog that checks its input on accept keeps doing so.
QHBoxLayout* MakeOkCancelRow(QDialog* dialog, const QString& okText = "&Ok", const QString& cancelText = "&Cancel");

} // namespace orva::widgets
