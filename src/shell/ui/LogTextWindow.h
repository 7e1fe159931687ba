#pragma once
#include <QDialog>
#include <QStringList>

class QPlainTextEdit;

namespace orva::shell::ui {

// A daily log shown in a read-only text view of its own, for desktops without a program to
// open text files: the log browser's View then still shows the log.
class LogTextWindow final : public QDialog {
    Q_OBJECT
public:
    // name: the file's name, shown in the title; lines: its lines.
    LogTextWindow(const QString& name, const QStringList& lines, QWidget* parent);

    QPlainTextEdit* Text() const { return text_; }

private:
    QPlainTextEdit* text_ = nullptr;
};

} // namespace orva::shell::ui
