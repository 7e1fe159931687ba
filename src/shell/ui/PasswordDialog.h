#pragma once
#include <QDialog>

class QCheckBox;
class QLineEdit;

namespace orva::system {
class RecordingSystem;
}

namespace orva::shell::ui {

// "Password Settings": the password and the three groups of actions it guards. The stored
// password is a hash and is never shown: an empty field reads "(unchanged)" and keeps it. A
// new one is typed twice; "No password" switches it off. Filled from the settings at each
// opening (Refill), so Cancel leaves nothing behind.
class PasswordDialog final : public QDialog {
    Q_OBJECT
public:
    explicit PasswordDialog(system::RecordingSystem& recorder, QWidget* parent = nullptr);

    void Refill();
    void applyPasswords();

private:
    void lockPasswordFields(bool on);

    system::RecordingSystem& recorder_;
    QLineEdit* key_ = nullptr;
    QLineEdit* confirm_ = nullptr;
    QCheckBox* remove_ = nullptr;
    QCheckBox* settings_ = nullptr;
    QCheckBox* browser_ = nullptr;
    QCheckBox* exit_ = nullptr;
};

} // namespace orva::shell::ui
