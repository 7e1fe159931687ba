/*
 * Builds the modal Opus options dialog: a bold heading, then a form with two NumberFields bounded
 * by the Opus limits, then an OK/Cancel row. Prepare loads the stored bitrate and complexity
 * before the dialog is shown. accept refuses text that is no number, one field at a time, and
 * Result reads both fields clamped into their bounds for the caller to store.
 */
#include "config/ui/OpusOptionsDialog.h"

#include "common/ui/FieldCaption.h"
#include "common/ui/OkCancelRow.h"
#include "config/ui/NumberField.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QVBoxLayout>

namespace orva::config::ui {

using widgets::Caption;

OpusOptionsDialog::OpusOptionsDialog(QWidget* parent) : QDialog(parent)
{
    setWindowTitle("Opus Compression");
    setModal(true);
    auto* heading = new QLabel("Select compression options\nfor the Opus codec", this);
    QFont f = heading->font();
    f.setBold(true);
    heading->setFont(f);
    auto* group = new QGroupBox("  Options  ", this);
    // The accessible name differs from the visible caption. It is the name Refusal puts in its
    // message, with the trailing colon removed.
    bitrate_ = new NumberField("Bitrate per channel (Kb/s):", kOpusBitrateMin, kOpusBitrateMax, group);
    complexity_ = new NumberField("Complexity:", 0, kOpusComplexityMax, group);
    auto* form = new QFormLayout(group);
    form->addRow(Caption("&Bitrate per channel (Kb/s):", bitrate_), bitrate_);
    form->addRow(Caption("&Complexity (0-10):", complexity_), complexity_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(heading);
    layout->addWidget(group);
    layout->addLayout(widgets::MakeOkCancelRow(this));
}

void OpusOptionsDialog::Prepare(const SettingsRecord& c)
{
    bitrate_->setValue(c.OpusBitrate);
    complexity_->setValue(c.OpusComplexity);
    // The focus lands on the first field each time the dialog is prepared.
    bitrate_->setFocus();
}

OpusSettings OpusOptionsDialog::Result() const
{
    return {bitrate_->Read(), complexity_->Read()};
}

// A text that is no whole number is refused here, not read as some other value.
void OpusOptionsDialog::accept()
{
    // The && stops at the first refusal: when the bitrate is refused, complexity is not checked,
    // so only one error box appears.
    if (bitrate_->Accepts(this) && complexity_->Accepts(this))
        QDialog::accept();
}

} // namespace orva::config::ui
