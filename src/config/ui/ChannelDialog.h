#pragma once
#include "config/Config.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSlider;
class QToolButton;

namespace orva::system {
class RecordingSystem;
}

namespace orva::config::ui {

class ChoiceList;
class NumberField;

// "Channel Properties": adds a channel or edits one. The line and level controls act on the
// device's mixer at once, while the dialog is open; OK stores the entry and brings the
// running channel and its panel into line through the recording system.
class ChannelDialog final : public QDialog {
    Q_OBJECT
public:
    ChannelDialog(system::RecordingSystem& recorder, QWidget* parent = nullptr);

    // Add mode keeps what the controls held when the dialog last closed; edit mode fills
    // them from the channel's entry.
    void SetAddMode();
    void SetEditMode(int index);
    bool AddMode() const { return editIndex_ < 0; }

    // The entry the controls describe now.
    ChannelEntry Entry() const;

    QLineEdit* Name() const { return name_; }
    ChoiceList* Devices() const { return devices_; }
    ChoiceList* Sides() const { return sides_; }
    ChoiceList* Lines() const { return lines_; }
    QSlider* Volume() const { return volume_; }
    QRadioButton* Voice() const { return voice_; }
    QRadioButton* Manual() const { return manual_; }
    QSlider* DetectLevel() const { return level_; }
    NumberField* DetectTime() const { return time_; }
    NumberField* DeleteShorter() const { return shorter_; }
    NumberField* PreRoll() const { return preRoll_; }
    QRadioButton* DefaultFolder() const { return defaultFolder_; }
    QRadioButton* SeparateFolder() const { return separateFolder_; }
    QLineEdit* Folder() const { return folder_; }
    QToolButton* Browse() const { return browse_; }

public slots:
    void chooseDevice(int device);
    // The recorder's device list changed: the list follows, keeping the chosen device.
    void DevicesChanged();
    void chooseSide(int side);
    void chooseLine(int line);
    void setRecordingLevel(int level);
    void acceptChannel();
    void browseForFolder();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* makeDeviceGroup();
    QWidget* makeStartGroup();
    QWidget* makeFolderGroup();
    void showNewEntry();
    void showModeOptions();
    void checkFolder();
    void fillDevices(int keep);
    void showLevel();
    bool refuse(const QString& message);

    system::RecordingSystem& recorder_;
    int editIndex_ = -1;
    QLineEdit* name_ = nullptr;
    ChoiceList* devices_ = nullptr;
    ChoiceList* sides_ = nullptr;
    ChoiceList* lines_ = nullptr;
    QLabel* linesCaption_ = nullptr;
    QLabel* volumeCaption_ = nullptr;
    QSlider* volume_ = nullptr;
    QRadioButton* voice_ = nullptr;
    QRadioButton* manual_ = nullptr;
    QSlider* level_ = nullptr;
    NumberField* time_ = nullptr;
    NumberField* shorter_ = nullptr;
    NumberField* preRoll_ = nullptr;
    QRadioButton* defaultFolder_ = nullptr;
    QRadioButton* separateFolder_ = nullptr;
    QLineEdit* folder_ = nullptr;
    QToolButton* browse_ = nullptr;
};

} // namespace orva::config::ui
