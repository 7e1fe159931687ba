/*
 * Builds the Password Settings dialog and turns its fields into one SetPasswords request to the
 * recording system. Refill copies the stored state into the controls at construction and at each
 * reopening by the caller. The No password box disables both key fields through
 * lockPasswordFields. applyPasswords reads the fields and closes the dialog only when the
 * recording system accepts the request.
 */
#include "shell/ui/PasswordDialog.h"

#include "config/Config.h"
#include "shell/ui/HelpTopic.h"
#include "system/RecordingSystem.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include <optional>
#include <string>

namespace orva::shell::ui {

PasswordDialog::PasswordDialog(system::RecordingSystem& recorder, QWidget* parent)
    : QDialog(parent)
    , recorder_(recorder)
{
    setWindowTitle("Password Settings");
    auto* heading = new QLabel("Set password protection for program\noptions and recording browser", this);
    auto* keyLabel = new QLabel("Password:", this);
    key_ = new QLineEdit(this);
    key_->setEchoMode(QLineEdit::Password);
    key_->setStyleSheet("lineedit-password-character: 42;");
    key_->setAccessibleName("Password:");
    keyLabel->setBuddy(key_);
    auto* confirmLabel = new QLabel("Confirm:", this);
    confirm_ = new QLineEdit(this);
    confirm_->setEchoMode(QLineEdit::Password);
    // Both fields use the same star style as the Password prompt's field.
    confirm_->setStyleSheet("lineedit-password-character: 42;");
    confirm_->setAccessibleName("Confirm:");
    confirmLabel->setBuddy(confirm_);
    remove_ = new QCheckBox("No password", this);
    connect(remove_, &QCheckBox::toggled, this, &PasswordDialog::lockPasswordFields);

    auto* group = new QGroupBox("  Required for:  ", this);
    settings_ = new QCheckBox("Settings", group);
    browser_ = new QCheckBox("Recordings and Logs Browser", group);
    exit_ = new QCheckBox("Exit or Stop", group);
    auto* groupLayout = new QVBoxLayout(group);
    groupLayout->addWidget(settings_);
    groupLayout->addWidget(browser_);
    groupLayout->addWidget(exit_);

    auto* ok = new QPushButton("&Ok", this);
    auto* cancel = new QPushButton("&Cancel", this);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &PasswordDialog::applyPasswords);
    // Cancel saves nothing, and the next Refill throws away whatever was typed.
    connect(cancel, &QPushButton::clicked, this, &QDialog::close);

    auto* keyRows = new QGridLayout;
    keyRows->addWidget(keyLabel, 0, 0);
    keyRows->addWidget(key_, 0, 1);
    keyRows->addWidget(confirmLabel, 1, 0);
    keyRows->addWidget(confirm_, 1, 1);
    keyRows->addWidget(remove_, 2, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(heading);
    layout->addLayout(keyRows);
    layout->addWidget(group);
    layout->addLayout(buttons);
    setFixedWidth(300);
    AddHelpKey(this, "password.html");
    Refill();
}

void PasswordDialog::Refill()
{
    const config::SettingsRecord& settings = recorder_.Settings();
    // A non-empty PasswordKey means a password is stored; only then does the field read
    // (unchanged) and can No password be ticked.
    const bool stored = !settings.PasswordKey.empty();
    key_->clear();
    confirm_->clear();
    key_->setPlaceholderText(stored ? "(unchanged)" : "");
    // If the box was ticked, unticking it emits toggled, which enables the key fields again
    // through lockPasswordFields.
    remove_->setChecked(false);
    remove_->setEnabled(stored);
    settings_->setChecked(settings.PasswordSettings);
    browser_->setChecked(settings.PasswordBrowser);
    exit_->setChecked(settings.PasswordExit);
    key_->setFocus();
}

void PasswordDialog::lockPasswordFields(bool on)
{
    key_->setEnabled(!on);
    confirm_->setEnabled(!on);
}

void PasswordDialog::applyPasswords()
{
    // There are three outcomes: no value keeps the stored password, an empty string removes it,
    // and any text becomes the new password. For example, both fields empty with the box unticked
    // sends no key at all.
    std::optional<std::string> key;
    if (remove_->isChecked()) {
        key = std::string();
    } else if (!key_->text().isEmpty() || !confirm_->text().isEmpty()) {
        if (key_->text() != confirm_->text()) {
            QMessageBox::warning(this, "Password Settings",
                                 "The two passwords differ. Type the new password in both fields.");
            confirm_->clear();
            confirm_->setFocus();
            return;
        }
        key = key_->text().toStdString();
    }
    // If the request is refused, the dialog stays open with its fields as typed.
    if (recorder_.SetPasswords({key, settings_->isChecked(), browser_->isChecked(), exit_->isChecked()}))
        close();
}

} // namespace orva::shell::ui
