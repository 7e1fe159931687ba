#pragma once
#include <QDialog>

class QCheckBox;
class QLineEdit;

namespace orva::system {
class RecordingSystem;
}

namespace orva::shell::ui {

// "Password Settings": the password and the three groups of actions it guards. Filled from
// the settings once, when it is made; Cancel keeps what was typed for the next opening.
class Tpassword final : public QDialog {
    Q_OBJECT
public:
    explicit Tpassword(system::RecordingSystem& recorder, QWidget* parent = nullptr);

    void OkClick();
    void CancelClick();

private:
    system::RecordingSystem& recorder_;
    QLineEdit* key_ = nullptr;
    QCheckBox* settings_ = nullptr;
    QCheckBox* browser_ = nullptr;
    QCheckBox* exit_ = nullptr;
};

} // namespace orva::shell::ui
