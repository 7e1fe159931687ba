#pragma once
#include <QGroupBox>

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace orva::system {
class RecordingSystem;
}

namespace orva::config::ui {

class NumberField;

// The web console's fields of the control panel: where it listens (port 0: off), the TLS
// certificate and key, and whether it may listen on the network without them. The fields
// depend on each other (an address needs a certificate or Insecure), so they act together on
// "Apply", checked by the recorder as the settings file is; a refusal says why and leaves the
// console as it was.
class WebSettingsPage final : public QGroupBox {
    Q_OBJECT
public:
    WebSettingsPage(system::RecordingSystem& recorder, QWidget* parent);

    // Shows the settings in force, dropping what was typed and not applied.
    void Fill();
    // Applies the fields; false when a field or the recorder refused them.
    bool Apply();

private:
    system::RecordingSystem& recorder_;
    QLineEdit* address_ = nullptr;
    NumberField* port_ = nullptr;
    QLineEdit* certificate_ = nullptr;
    QLineEdit* key_ = nullptr;
    QCheckBox* insecure_ = nullptr;
    QPushButton* apply_ = nullptr;
};

} // namespace orva::config::ui
