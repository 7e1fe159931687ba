/*
 * Builds the "Password Settings" dialog from the recorder's settings: a masked password field and
 * three check boxes for settings, the recordings browser, and exit or stop. Ok passes all four
 * values to RecordingSystem::SetPasswords in one call and closes the dialog; Cancel only closes
 * it. The widgets are read from the settings only in the constructor, so a dialog that is kept and
 * reopened shows what was last typed, not what was saved.
 */
#include "shell/ui/Tpassword.h"

#include "config/Config.h"
#include "shell/ui/HelpTopic.h"
#include "system/RecordingSystem.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace orva::shell::ui {

Tpassword::Tpassword(system::RecordingSystem& recorder, QWidget* parent) : QDialog(parent), recorder_(recorder)
{
    setWindowTitle("Password Settings");
    auto* heading = new QLabel("Set password protection for program\noptions and recording browser", this);
    auto* keyLabel = new QLabel("Password:", this);
    key_ = new QLineEdit(QString::fromStdString(recorder_.Settings().PasswordKey), this);
    key_->setEchoMode(QLineEdit::Password);
    key_->setStyleSheet("lineedit-password-character: 42;");
    key_->setAccessibleName("Password:");
    // The buddy ties the label to the field it names.
    keyLabel->setBuddy(key_);

    auto* group = new QGroupBox("  Required for:  ", this);
    settings_ = new QCheckBox("Settings", group);
    browser_ = new QCheckBox("Recordings and Logs Browser", group);
    exit_ = new QCheckBox("Exit or Stop", group);
    settings_->setChecked(recorder_.Settings().PasswordSettings);
    browser_->setChecked(recorder_.Settings().PasswordBrowser);
    exit_->setChecked(recorder_.Settings().PasswordExit);
    auto* groupLayout = new QVBoxLayout(group);
    groupLayout->addWidget(settings_);
    groupLayout->addWidget(browser_);
    groupLayout->addWidget(exit_);

    auto* ok = new QPushButton("&Ok", this);
    auto* cancel = new QPushButton("&Cancel", this);
    ok->setDefault(true);
    // OkClick and CancelClick are public, so they can run without a click on the buttons.
    connect(ok, &QPushButton::clicked, this, &Tpassword::OkClick);
    connect(cancel, &QPushButton::clicked, this, &Tpassword::CancelClick);

    auto* keyRow = new QHBoxLayout;
    keyRow->addWidget(keyLabel);
    keyRow->addWidget(key_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(heading);
    layout->addLayout(keyRow);
    layout->addWidget(group);
    layout->addLayout(buttons);
    // Only the width is fixed; the height follows the layout.
    setFixedWidth(300);
    AddHelpKey(this, "password.html");
}

void Tpassword::OkClick()
{
    // Kept in config.xml (mode 0600).
    recorder_.SetPasswords(
        {key_->text().toStdString(), settings_->isChecked(), browser_->isChecked(), exit_->isChecked()});
    // close hides the dialog without deleting it, since WA_DeleteOnClose is not set.
    close();
}

void Tpassword::CancelClick()
{
    // Nothing is saved, and the widgets keep their edits for the next showing.
    close();
}

} // namespace orva::shell::ui
