#pragma once
#include "config/OutputFormat.h"

#include <QDialog>

namespace orva::config::ui {

class NumberField;

// The Opus options dialog ("Opus Compression"): the bitrate of each channel and the encoder's
// complexity. Shown with the current settings; the control panel stores Result() on OK.
class OpusOptionsDialog final : public QDialog {
    Q_OBJECT
public:
    explicit OpusOptionsDialog(QWidget* parent = nullptr);

    void Prepare(const SettingsRecord& c);
    OpusSettings Result() const;

    NumberField* Bitrate() const { return bitrate_; }
    NumberField* Complexity() const { return complexity_; }

    void accept() override;

private:
    NumberField* bitrate_ = nullptr;
    NumberField* complexity_ = nullptr;
};

} // namespace orva::config::ui
