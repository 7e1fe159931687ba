#include "shell/ui/PasswordPrompt.h"

#include "common/ui/OkCancelRow.h"
#include "shell/ui/HelpTopic.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace orva::shell::ui {

namespace {
// A star for each character, whatever the style would draw.
constexpr const char* kStarStyle = "lineedit-password-character: 42;";
} // namespace

PasswordPrompt::PasswordPrompt(QWidget* parent) : QDialog(parent)
{
    setWindowTitle("Password");
    AddHelpKey(this, "password.html");
    setModal(true);
    auto* group = new QGroupBox("  Please enter your password  ", this);
    edit_ = new QLineEdit(group);
    edit_->setEchoMode(QLineEdit::Password);
    edit_->setStyleSheet(kStarStyle);
    edit_->setAccessibleName("Password");
    auto* groupLayout = new QVBoxLayout(group);
    groupLayout->addWidget(edit_);

    // Both buttons hand back what was typed: the answer decides, not the button.
    auto* buttons = widgets::MakeOkCancelRow(this);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addLayout(buttons);
    setFixedWidth(260);
}

QString PasswordPrompt::AskText()
{
    edit_->clear();
    edit_->setFocus();
    exec();
    return edit_->text();
}

} // namespace orva::shell::ui
