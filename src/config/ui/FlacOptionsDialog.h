#pragma once
#include "config/OutputFormat.h"

#include <QDialog>

namespace orva::config::ui {

class NumberField;

// The FLAC options dialog ("FLAC Compression"): the compression level, 0 (fastest) to 8
// (smallest). Shown with the current settings; the control panel stores Result() on OK.
class FlacOptionsDialog final : public QDialog {
    Q_OBJECT
public:
    explicit FlacOptionsDialog(QWidget* parent = nullptr);

    void Prepare(const SettingsRecord& c);
    FlacSettings Result() const;

    NumberField* Level() const { return level_; }

    void accept() override;

private:
    NumberField* level_ = nullptr;
};

} // namespace orva::config::ui
