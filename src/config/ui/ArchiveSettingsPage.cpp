/*
 * Builds the archive settings page: four fields in a form, above a status line and an Apply
 * button. Refresh copies the recorder's current archive settings into the fields and says whether
 * the archive is on. Apply checks the days field, gathers the trimmed texts and passes them to the
 * recorder only when they differ from what it holds, refreshing after success. The constructor
 * ends with Refresh, so the page opens showing the values in force.
 */
#include "config/ui/ArchiveSettingsPage.h"

#include "archive/ArchiveSettings.h"
#include "common/ui/FieldCaption.h"
#include "config/Config.h"
#include "config/ui/NumberField.h"
#include "system/RecordingSystem.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace orva::config::ui {

using widgets::Caption;

namespace {

// Sets the accessible name for assistive tools; the placeholder shows as a hint while the field is
// empty.
QLineEdit* Field(const QString& name, const QString& placeholder, QWidget* parent)
{
    auto* field = new QLineEdit(parent);
    field->setAccessibleName(name);
    field->setPlaceholderText(placeholder);
    return field;
}

} // namespace

ArchiveSettingsPage::ArchiveSettingsPage(system::RecordingSystem& recorder, QWidget* parent)
    : QWidget(parent)
    , recorder_(recorder)
{
    database_ = Field("Database", "host=archive dbname=orva user=orva (empty: no archive)", this);
    database_->setToolTip("A PostgreSQL connection string. Passwords belong in ~/.pgpass, never here.");
    folder_ = Field("Archive folder", "/mnt/archive", this);
    // The placeholder is the host name, which the tooltip says stands for an empty field.
    recorderName_ = Field("Recorder name", QString::fromStdString(archive::HostName()), this);
    recorderName_->setToolTip("This recorder's name in the archive; empty: the host name.");
    keepLocalDays_ = new NumberField("Keep archived recordings here for", 0, kMaxKeepLocalDays, this);
    keepLocalDays_->setToolTip("Archived recordings are deleted from this recorder after this many days; "
                               "0 keeps them.");
    auto* daysRow = new QHBoxLayout;
    daysRow->addWidget(keepLocalDays_);
    daysRow->addWidget(new QLabel("days (0: kept)", this));
    daysRow->addStretch();

    auto* form = new QFormLayout;
    form->addRow(Caption("&Database:", database_), database_);
    form->addRow(Caption("Archive &folder:", folder_), folder_);
    form->addRow(Caption("Recorder &name:", recorderName_), recorderName_);
    form->addRow(Caption("&Keep archived recordings here for:", keepLocalDays_), daysRow);

    auto* apply = new QPushButton("&Apply", this);
    // The button ignores Apply's result; a refusal shows in the status line instead.
    connect(apply, &QPushButton::clicked, this, [this] { Apply(); });
    state_ = new QLabel(this);
    auto* applyRow = new QHBoxLayout;
    applyRow->addWidget(state_, 1);
    applyRow->addWidget(apply);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(applyRow);
    layout->addStretch();
    Refresh();
}

void ArchiveSettingsPage::Refresh()
{
    const archive::ArchiveSettings s = archive::ArchiveSettingsOf(recorder_.Settings());
    database_->setText(QString::fromStdString(s.database));
    folder_->setText(QString::fromStdString(s.folder));
    recorderName_->setText(QString::fromStdString(s.recorder));
    keepLocalDays_->setValue(s.keepLocalDays);
    state_->setText(s.Enabled() ? "The archive is on." : "The archive is off.");
}

bool ArchiveSettingsPage::Apply()
{
    // When the days field holds no acceptable number, nothing is sent and the page reports
    // failure.
    if (!keepLocalDays_->Accepts(window()))
        return false;
    const archive::ArchiveSettings wanted{database_->text().trimmed().toStdString(),
                                          folder_->text().trimmed().toStdString(),
                                          recorderName_->text().trimmed().toStdString(), keepLocalDays_->Read()};
    // Unchanged values never reach SetArchive, so pressing OK on an untouched page does nothing
    // and succeeds.
    if (wanted == archive::ArchiveSettingsOf(recorder_.Settings()))
        return true;
    // On refusal there is no Refresh, so the fields keep what was typed for the user to correct.
    if (!recorder_.SetArchive(wanted)) {
        state_->setText("Not applied: the recorder refused these values.");
        return false;
    }
    // Reloads from the recorder so the fields and the on/off line show what it now holds.
    Refresh();
    return true;
}

} // namespace orva::config::ui
