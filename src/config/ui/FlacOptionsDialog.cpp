/*
 * Builds a modal dialog around one number field bounded from 0 to kFlacLevelMax. Prepare loads the
 * stored level into the field and gives it focus. accept closes on OK only once the field accepts
 * its text. Result reads the field into the FlacSettings that the caller stores.
 */
#include "config/ui/FlacOptionsDialog.h"

#include "common/ui/FieldCaption.h"
#include "common/ui/OkCancelRow.h"
#include "config/ui/NumberField.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QVBoxLayout>

namespace orva::config::ui {

using widgets::Caption;

FlacOptionsDialog::FlacOptionsDialog(QWidget* parent) : QDialog(parent)
{
    setWindowTitle("FLAC Compression");
    setModal(true);
    auto* heading = new QLabel("Select compression options\nfor the FLAC codec", this);
    QFont f = heading->font();
    f.setBold(true);
    heading->setFont(f);
    auto* group = new QGroupBox("  Options  ", this);
    level_ = new NumberField("Compression level:", 0, kFlacLevelMax, group);
    auto* form = new QFormLayout(group);
    // The ampersand makes L the mnemonic, which moves focus to level_.
    form->addRow(Caption("Compression &level (0-8):", level_), level_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(heading);
    layout->addWidget(group);
    layout->addLayout(widgets::MakeOkCancelRow(this));
}

void FlacOptionsDialog::Prepare(const SettingsRecord& c)
{
    level_->setValue(c.FlacLevel);
    // Focus lands on the field so the level can be typed as soon as the dialog opens.
    level_->setFocus();
}

FlacSettings FlacOptionsDialog::Result() const
{
    return {level_->Read()};
}

// A text that is no whole number is refused here, not read as some other value.
void FlacOptionsDialog::accept()
{
    if (level_->Accepts(this))
        QDialog::accept();
}

} // namespace orva::config::ui
