#pragma once
#include "config/Config.h"

#include <QDialog>

#include <array>

class QCheckBox;
class QSlider;
class QStackedWidget;

namespace orva::config::ui {

class ChoiceList;

// The MP3 group of the settings as the MP3 options dialog returns it.
struct Mp3Choice {
    int Mode = 0;
    int Bitrate = 5;
    int VBRMax = 0;
    int AvgBitrate = 5;
    int VBRQuality = 5;
    bool CRC = true;
};

// The MP3 options dialog ("MP3 Compression"): bitrate mode, the bitrates the mode needs, the
// VBR quality and CRC. Shown with the current settings; the control panel stores Result() on OK.
class Mp3OptionsDialog final : public QDialog {
    Q_OBJECT
public:
    enum BitrateList { Cbr, VbrMin, VbrMax, AbrMin, AbrTarget, AbrMax, kLists };

    explicit Mp3OptionsDialog(QWidget* parent = nullptr);

    // Fills the lists for the current sample rate and shows the stored choice.
    void Prepare(const SettingsRecord& c);
    // The settings after OK: the fields the chosen mode uses come from its page, the others
    // stay as in c.
    Mp3Choice Result(const SettingsRecord& c) const;

    ChoiceList* ModeList() const { return mode_; }
    ChoiceList* List(BitrateList which) const { return lists_[which]; }
    QSlider* Quality() const { return quality_; }
    QCheckBox* Crc() const { return crc_; }
    QStackedWidget* Pages() const { return pages_; }

private:
    QWidget* makeOptions();
    QWidget* makePage(std::initializer_list<std::pair<BitrateList, const char*>> lists, bool quality);
    void selectStored(BitrateList which, int index);

    ChoiceList* mode_ = nullptr;
    std::array<ChoiceList*, kLists> lists_{};
    QSlider* quality_ = nullptr;
    QCheckBox* crc_ = nullptr;
    QStackedWidget* pages_ = nullptr;
};

} // namespace orva::config::ui
