/*
 * Builds a standalone read-only window for lines of a log already read by the caller. It uses a
 * fixed-width, non-wrapping text view and a Close button, and it does no file access of its own.
 */
#include "shell/ui/LogTextWindow.h"

#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace orva::shell::ui {

LogTextWindow::LogTextWindow(const QString& name, const QStringList& lines, QWidget* parent)
    : QDialog(parent, Qt::Window)
{
    setWindowTitle("ORVA Log " + name);
    // The window deletes itself when closed, so a caller can create it with new and show it
    // without keeping it.
    setAttribute(Qt::WA_DeleteOnClose);
    text_ = new QPlainTextEdit(this);
    text_->setAccessibleName("Log " + name);
    text_->setReadOnly(true);
    text_->setLineWrapMode(QPlainTextEdit::NoWrap); // one log line a row, as the file has them
    text_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    text_->setPlainText(lines.join('\n'));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(text_, 1);
    layout->addWidget(buttons);
    resize(640, 420);
}

} // namespace orva::shell::ui
