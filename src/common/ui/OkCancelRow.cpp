/*
 * Builds a right-aligned OK and Cancel row wired to the dialog's own accept and reject.
 */
#include "common/ui/OkCancelRow.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QPushButton>

namespace orva::widgets {

QHBoxLayout* MakeOkCancelRow(QDialog* dialog, const QString& okText, const QString& cancelText)
{
    auto* ok = new QPushButton(okText, dialog);
    auto* cancel = new QPushButton(cancelText, dialog);
    ok->setDefault(true);
    QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    // The row has no parent. Once the caller adds it to a layout, that layout owns it.
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(ok);
    row->addWidget(cancel);
    return row;
}

} // namespace orva::widgets
