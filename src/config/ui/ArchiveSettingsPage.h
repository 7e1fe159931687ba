#pragma once
#include <QWidget>

class QLabel;
class QLineEdit;

namespace orva::system {
class RecordingSystem;
}

namespace orva::config::ui {

class NumberField;

// The control panel's page for the shared archive of many recorders: the catalogue's
// connection string, the archive folder, this recorder's name there and how long archived
// recordings stay on this recorder. Nothing acts while typing (a half-typed connection string
// is no catalogue to try): "Apply" or the panel's OK hands the four values to the recorder,
// which checks them; a bad one is refused with its reason in a message box.
class ArchiveSettingsPage final : public QWidget {
    Q_OBJECT
public:
    ArchiveSettingsPage(system::RecordingSystem& recorder, QWidget* parent);

    // The values in force, into the fields.
    void Refresh();
    // Hands the fields to the recorder when they differ from the values in force; false when
    // it refused them (the fields keep what was typed, to be mended).
    bool Apply();

private:
    system::RecordingSystem& recorder_;
    QLineEdit* database_ = nullptr;
    QLineEdit* folder_ = nullptr;
    QLineEdit* recorderName_ = nullptr;
    NumberField* keepLocalDays_ = nullptr;
    QLabel* state_ = nullptr;
};

} // namespace orva::config::ui
