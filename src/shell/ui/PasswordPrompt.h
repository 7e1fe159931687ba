#pragma once
#include <QDialog>

class QLineEdit;

namespace orva::shell::ui {

// The "Password" prompt: one field that shows a "*" for each typed character, Ok and Cancel.
// Either button closes it; the caller takes what was typed.
class PasswordPrompt final : public QDialog {
    Q_OBJECT
public:
    explicit PasswordPrompt(QWidget* parent = nullptr);

    // Shows the prompt modally with an empty field; returns what was typed.
    QString AskText();

private:
    QLineEdit* edit_ = nullptr;
};

} // namespace orva::shell::ui
