/*
 * Edits one channel entry in a modal dialog. The constructor builds the name row and three groups.
 * SetAddMode or SetEditMode picks the target before the dialog is shown, and showEvent then fills
 * an edited channel's values from the recorder's settings. The device, side, line and volume
 * controls call the recording system at once, while the other controls only feed Entry.
 * acceptChannel checks the fields, the folder and the recorder's own rules in turn, then adds or
 * changes the channel. When NeedsNewFile says a running channel's file must change, it stops and
 * restarts that channel around the change.
 */
#include "config/ui/ChannelDialog.h"

#include "common/ui/FieldCaption.h"
#include "config/ui/ChoiceList.h"
#include "config/ui/NumberField.h"
#include "config/ui/ShellDialogs.h"
#include "shell/ui/HelpTopic.h"
#include "system/RecordingSystem.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace orva::config::ui {

using widgets::Caption;

namespace {
// Sole entry of the line list for a device without a mixer, where that list and the volume bar are
// hidden anyway.
constexpr const char* kNotAssigned = "Not assigned!";
// Side row whose volume is the left one in chooseLine; any other side reads the right volume.
constexpr int kLeft = 0;
constexpr const char* kHelpTopic = "settings.html";
// Appended to the name of a kept device that is no longer present.
constexpr const char* kMissing = " (not connected)";

// What names or feeds a channel's file; the thresholds and the level act on the running file.
bool NeedsNewFile(const ChannelEntry& before, const ChannelEntry& after)
{
    // VOXLevel, VOXTime, DelIfSmaller and Volume are left out, so changing only those never
    // restarts a running channel.
    return before.Name != after.Name || before.Card != after.Card || before.Ch != after.Ch ||
           before.Folder != after.Folder || before.Mode != after.Mode || before.PreRoll != after.PreRoll;
}
} // namespace

ChannelDialog::ChannelDialog(system::RecordingSystem& recorder, QWidget* parent) : QDialog(parent), recorder_(recorder)
{
    setWindowTitle("Channel Properties");
    setModal(true);
    name_ = new QLineEdit(this);
    name_->setAccessibleName("Name");
    name_->setMaxLength(static_cast<int>(kShortTextMax));

    auto* ok = new QPushButton("&Ok", this);
    auto* cancel = new QPushButton("&Cancel", this);
    auto* help = new QPushButton("&Help", this);
    ok->setDefault(true);
    // OK runs the checks in acceptChannel, which calls accept only when every check passes; Cancel
    // just closes.
    connect(ok, &QPushButton::clicked, this, &ChannelDialog::acceptChannel);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(help, &QPushButton::clicked, this, [this] { shell::ui::ShowHelpTopic(this, kHelpTopic); });
    // The help key opens the same topic as the Help button.
    shell::ui::AddHelpKey(this, kHelpTopic);

    auto* nameRow = new QFormLayout;
    nameRow->addRow(Caption("&Name", name_), name_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    buttons->addWidget(help);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(nameRow);
    layout->addWidget(makeDeviceGroup());
    layout->addWidget(makeStartGroup());
    layout->addWidget(makeFolderGroup());
    layout->addLayout(buttons);
    // Tab goes through the fields in the order they are shown, the buttons last.
    QWidget::setTabOrder(browse_, ok);
    QWidget::setTabOrder(ok, cancel);
    QWidget::setTabOrder(cancel, help);

    // -1 keeps no absent device, so the list starts with only the connected ones; showNewEntry
    // then picks the first.
    fillDevices(-1);
    showNewEntry();
}

// What Add starts from: a new channel's values, whatever was edited before.
void ChannelDialog::showNewEntry()
{
    // A default-constructed entry supplies every default, so the add form always starts from the
    // same values.
    const ChannelEntry fresh;
    name_->clear();
    if (devices_->count() > 0) {
        // SetChoice runs no handler, so chooseDevice is called by hand to refill the lines and
        // show the level for this device.
        devices_->SetChoice(0);
        chooseDevice(devices_->Value());
    }
    // The entry's side value is used directly as the row in the side list.
    sides_->SetChoice(fresh.Ch);
    level_->setValue(fresh.VOXLevel);
    time_->setValue(fresh.VOXTime);
    shorter_->setValue(fresh.DelIfSmaller);
    preRoll_->setValue(fresh.PreRoll);
    (fresh.Mode != 0 ? manual_ : voice_)->setChecked(true);
    defaultFolder_->setChecked(true);
    folder_->clear();
    // setChecked emits toggled only on a change, so the enabled states are set explicitly in case
    // the button was already checked.
    showModeOptions();
    checkFolder();
}

QWidget* ChannelDialog::makeDeviceGroup()
{
    auto* group = new QGroupBox("  Record Device  ", this);
    devices_ = new ChoiceList("Record Device", group);
    sides_ = new ChoiceList("Channel Mode", group);
    QStringList sides;
    for (const char* s : kChannelModeNames)
        sides << s;
    sides_->SetItems(sides);
    sides_->SetChoice(0);
    lines_ = new ChoiceList("Recording Line", group);
    volume_ = new QSlider(Qt::Horizontal, group);
    // The bar's values go straight to and from the recorder's device volume calls.
    volume_->setRange(0, 65536);
    volume_->setAccessibleName("Volume:");
    // Chosen carries a row, but the device list's rows stand for device indexes, so the handler
    // reads Value instead.
    connect(devices_, &ChoiceList::Chosen, this, [this] { chooseDevice(devices_->Value()); });
    connect(sides_, &ChoiceList::Chosen, this, &ChannelDialog::chooseSide);
    connect(lines_, &ChoiceList::Chosen, this, &ChannelDialog::chooseLine);
    // Every move of the bar writes the device's volume at once; code that only shows a volume
    // blocks the bar's signals first.
    connect(volume_, &QSlider::valueChanged, this, &ChannelDialog::setRecordingLevel);
    auto* layout = new QFormLayout(group);
    layout->addRow(Caption("&Device:", devices_), devices_);
    layout->addRow(Caption("&Side:", sides_), sides_);
    // Captions are kept so chooseDevice can hide them together with their controls.
    linesCaption_ = Caption("&Recording line:", lines_);
    layout->addRow(linesCaption_, lines_);
    volumeCaption_ = Caption("&Volume:", volume_);
    layout->addRow(volumeCaption_, volume_);
    return group;
}

QWidget* ChannelDialog::makeStartGroup()
{
    auto* group = new QGroupBox("  Record Start/Stop Control  ", this);
    voice_ = new QRadioButton("Voice Activation ", group);
    manual_ = new QRadioButton("Manual Recording", group);
    level_ = new QSlider(Qt::Horizontal, group);
    level_->setRange(1, 100);
    level_->setAccessibleName("Detect Level:");
    time_ = new NumberField("Detect Time:", 1, 100, group);
    shorter_ = new NumberField("Delete files shorter than (sec):", 0, 100, group);
    preRoll_ = new NumberField("Pre-roll (ms):", 0, kMaxPreRollMs, group);
    // Each arrow step moves the pre-roll by 100 ms.
    preRoll_->setSingleStep(100);
    preRoll_->setToolTip("How much of the sound before the first loud moment a voice-activated file begins with");
    // The two radio buttons share a parent and so exclude each other; voice_ toggles whenever
    // either is picked, so one connection covers both.
    connect(voice_, &QRadioButton::toggled, this, &ChannelDialog::showModeOptions);
    auto* layout = new QFormLayout(group);
    auto* radios = new QHBoxLayout;
    radios->addWidget(voice_);
    radios->addWidget(manual_);
    layout->addRow(radios);
    layout->addRow(Caption("Detect &Level:", level_), level_);
    layout->addRow(Caption("Detect &Time:", time_), time_);
    layout->addRow(Caption("Delete &files shorter than (sec):", shorter_), shorter_);
    layout->addRow(Caption("&Pre-roll (ms):", preRoll_), preRoll_);
    return group;
}

QWidget* ChannelDialog::makeFolderGroup()
{
    auto* group = new QGroupBox(" Output File Folder ", this);
    defaultFolder_ = new QRadioButton("Use default folder (shared with other channels)", group);
    separateFolder_ = new QRadioButton("Use separated folder for this channel:", group);
    folder_ = new QLineEdit(group);
    // Read only: the text changes only through browseForFolder or from the stored entry.
    folder_->setReadOnly(true);
    folder_->setAccessibleName("Channel Folder");
    browse_ = new QToolButton(group);
    browse_->setText("...");
    browse_->setToolTip("Browse...");
    browse_->setAccessibleName("Browse...");
    // Only the separate-folder button is connected; being exclusive with the default one, it
    // toggles on either choice.
    connect(separateFolder_, &QRadioButton::toggled, this, &ChannelDialog::checkFolder);
    connect(browse_, &QToolButton::clicked, this, &ChannelDialog::browseForFolder);
    auto* row = new QHBoxLayout;
    row->addWidget(Caption("Fold&er:", folder_));
    row->addWidget(folder_);
    row->addWidget(browse_);
    auto* layout = new QVBoxLayout(group);
    layout->addWidget(defaultFolder_);
    layout->addWidget(separateFolder_);
    layout->addLayout(row);
    return group;
}

// The devices connected now, and the one to keep even when it is not: the channel's own, or
// the one chosen before it was unplugged, marked so the user sees why it records nothing.
void ChannelDialog::fillDevices(int keep)
{
    // Each entry pairs the shown name with the device index, so rows can skip absent devices while
    // Value still returns the index.
    QList<std::pair<QString, int>> entries;
    for (int k = 0; k < recorder_.DeviceCount(); ++k) {
        const QString name = QString::fromStdString(recorder_.DeviceName(k));
        // Example: with devices 0 and 2 present, 1 unplugged and keep 1, the rows are device 0,
        // device 1 with the not-connected mark, and device 2; with keep -1, device 1 is left out.
        if (recorder_.DevicePresent(k))
            entries.push_back({name, k});
        else if (k == keep)
            entries.push_back({name + kMissing, k});
    }
    devices_->SetEntries(entries);
    // When keep is -1 or not in the list, nothing is chosen and Value returns -1. The deferred
    // resize below runs after the pending layout pass, and expandedTo never shrinks the dialog.
    devices_->SetValue(keep);
    // A longer name than before widens the dialog rather than being cut, once the layout has
    // taken in the list's new width.
    if (isVisible())
        QTimer::singleShot(0, this, [this] { resize(size().expandedTo(sizeHint())); });
}

void ChannelDialog::DevicesChanged()
{
    // Read before refilling, because fillDevices clears the list.
    const int chosen = devices_->Value();
    fillDevices(chosen);
    // A dialog that had no device to offer takes the first one that came.
    if (devices_->Value() < 0 && devices_->count() > 0) {
        devices_->SetChoice(0);
        chooseDevice(devices_->Value());
    }
}

void ChannelDialog::SetAddMode()
{
    // -1 is what AddMode tests.
    editIndex_ = -1;
    showNewEntry();
}

void ChannelDialog::SetEditMode(int index)
{
    // Only the index is stored; showEvent fills the controls from that channel, so this must be
    // called before the dialog is shown.
    editIndex_ = index;
}

void ChannelDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Without devices no values are filled, and the form keeps what it had.
    if (recorder_.DeviceCount() == 0)
        return;
    if (!AddMode()) {
        // ClampIndex keeps even a stale index within the channel table.
        const ChannelEntry& e = recorder_.Settings().Channels[ClampIndex(editIndex_, kMaxChannels)];
        name_->setText(QString::fromStdString(e.Name));
        // The card is clamped to the devices open now, and kept in the list even when unplugged so
        // the user sees which one it was.
        const int card = ClampIndex(e.Card, recorder_.DeviceCount());
        fillDevices(card);
        // chooseDevice rebuilds the line list for this card before the stored line is chosen from
        // it.
        chooseDevice(card);
        sides_->SetChoice(ClampIndex(e.Ch, 4));
        // The line is stored per device, not per channel; a line outside the list leaves the first
        // line that chooseDevice chose.
        const int line = recorder_.Settings().MixerLine[card];
        if (line >= 0 && line < lines_->count())
            lines_->SetChoice(line);
        // A folder equal to the shared output path checks the default button, any other the
        // separate one, whose toggled slot enables the path field.
        folder_->setText(QString::fromStdString(e.Folder));
        (e.Folder != recorder_.Settings().OutputPath ? separateFolder_ : defaultFolder_)->setChecked(true);
        (e.Mode != 0 ? manual_ : voice_)->setChecked(true);
        level_->setValue(e.VOXLevel);
        time_->setValue(e.VOXTime);
        shorter_->setValue(e.DelIfSmaller);
        preRoll_->setValue(e.PreRoll);
    }
    // Runs in both modes, so the bar shows the device's current volume for the chosen side.
    showLevel();
}

// The level bar shows the device's volume for the chosen side; filling it must not write it
// back, which would turn a stereo line's unequal sides into one value.
void ChannelDialog::showLevel()
{
    const QSignalBlocker block(volume_);
    // With no device or side chosen, device 0 and side 0 are read.
    volume_->setValue(recorder_.DeviceVolume(std::max(devices_->Value(), 0), std::max(sides_->Choice(), 0)));
}

void ChannelDialog::chooseDevice(int device)
{
    // Choosing a device unmutes it before its mixer is read.
    recorder_.UnmuteDevice(device);
    const bool mixer = recorder_.DeviceHasMixer(device);
    QStringList lines;
    if (mixer)
        for (const std::string& name : recorder_.DeviceLines(device))
            lines << QString::fromStdString(name);
    else
        lines << kNotAssigned;
    lines_->SetItems(lines);
    lines_->SetChoice(lines.isEmpty() ? -1 : 0);
    for (QWidget* w : std::initializer_list<QWidget*>{lines_, volume_, linesCaption_, volumeCaption_})
        w->setVisible(mixer);
    // Without a mixer there is no level to show.
    if (mixer)
        showLevel();
}

void ChannelDialog::chooseSide(int)
{
    showLevel();
}

void ChannelDialog::chooseLine(int line)
{
    const int device = std::max(devices_->Value(), 0);
    // The line is selected on the device at once, before OK; acceptChannel later stores the list's
    // choice as the device's mixer line.
    recorder_.SelectDeviceLine(device, line);
    int left = 0, right = 0;
    // When the volumes cannot be read, the bar keeps its value.
    if (!recorder_.DeviceLineVolumes(device, left, right))
        return;
    const QSignalBlocker block(volume_);
    // Blocked so that showing the new line's volume is not written back through setRecordingLevel.
    volume_->setValue(sides_->Choice() == kLeft ? left : right);
}

void ChannelDialog::setRecordingLevel(int level)
{
    recorder_.SetDeviceVolume(std::max(devices_->Value(), 0), std::max(sides_->Choice(), 0), level);
}

void ChannelDialog::showModeOptions()
{
    const bool voice = voice_->isChecked();
    level_->setEnabled(voice);
    time_->setEnabled(voice);
    preRoll_->setEnabled(voice);
}

void ChannelDialog::checkFolder()
{
    const bool separate = separateFolder_->isChecked();
    folder_->setEnabled(separate);
    browse_->setEnabled(separate);
}

void ChannelDialog::browseForFolder()
{
    // The browser starts in the shared output path, not in the channel's current folder.
    const QString chosen = BrowseForFolder(this, QString::fromStdString(recorder_.Settings().OutputPath));
    // Empty means the browser was cancelled.
    if (chosen.isEmpty())
        return;
    // A folder that fails the check is never shown, so the field holds only folders that passed
    // when they were chosen.
    const std::string problem = system::RecordingSystem::FolderProblem(chosen.toStdString());
    if (!problem.empty()) {
        refuse(QString::fromStdString(problem));
        return;
    }
    folder_->setText(chosen);
}

ChannelEntry ChannelDialog::Entry() const
{
    ChannelEntry e;
    e.Name = ShortText(name_->text().toStdString());
    // With no choice, device 0 and side 0 are stored.
    e.Card = std::max(devices_->Value(), 0);
    e.Ch = std::max(sides_->Choice(), 0);
    // Volume is the bar's value, which showLevel and chooseLine read from the device.
    e.Volume = volume_->value();
    e.VOXLevel = level_->value();
    e.VOXTime = time_->Read();
    e.DelIfSmaller = shorter_->Read();
    e.PreRoll = preRoll_->Read();
    // Zero is voice activation and any other mode is manual, as showNewEntry and showEvent read
    // it.
    e.Mode = voice_->isChecked() ? 0 : 1;
    const std::string outputPath = recorder_.Settings().OutputPath;
    // The default folder is stored as the output path itself, which is how showEvent later
    // recognises it.
    e.Folder = defaultFolder_->isChecked() ? outputPath : StoredFolder(folder_->text().toStdString(), outputPath);
    return e;
}

bool ChannelDialog::refuse(const QString& message)
{
    // Always returns false, so a check can end with the refusal as its result.
    QMessageBox::critical(this, "Input error!", message);
    return false;
}

void ChannelDialog::acceptChannel()
{
    // With no device open no channel can be attached anywhere.
    if (recorder_.DeviceCount() == 0) {
        refuse("No recording device is open, so no channel can record.");
        return;
    }
    // Each field shows its own refusal through Accepts; the first value out of range stops the
    // save.
    for (NumberField* field : {time_, shorter_, preRoll_})
        if (!field->Accepts(this))
            return;
    const ChannelEntry entry = Entry();
    // The default folder is the shared output path and is not checked here.
    if (separateFolder_->isChecked()) {
        const std::string problem = system::RecordingSystem::FolderProblem(entry.Folder);
        if (!problem.empty()) {
            refuse(QString::fromStdString(problem));
            return;
        }
    }
    // A new channel is checked against the index it would take, one past the last.
    const int index = AddMode() ? recorder_.ChannelCount() : editIndex_;
    const std::string problem = recorder_.ChannelEntryProblem(entry, index);
    if (!problem.empty()) {
        refuse(QString::fromStdString(problem));
        return;
    }
    recorder_.SetMixerLine(entry.Card, std::max(lines_->Choice(), 0));
    if (AddMode()) {
        if (recorder_.ChannelCount() < kMaxChannels && !recorder_.AddChannel(entry))
            return; // the recorder said why; the dialog stays for another try
        accept();
        return;
    }
    // An edited channel that is on goes on in a new file when what names or feeds its file
    // changed: the old one ends with the old name, side and device, the new one starts with
    // the new ones. Anything else (or nothing) changed leaves the recording alone.
    const bool restart = recorder_.ChannelStateOf(editIndex_).switchedOn &&
                         NeedsNewFile(recorder_.Settings().Channels[editIndex_], entry);
    // Stop, change, start in this order, so the old file closes under the old entry and the new
    // one opens under the new entry.
    if (restart)
        recorder_.StopChannel(editIndex_);
    const bool changed = recorder_.ChangeChannel(editIndex_, entry);
    if (restart)
        recorder_.StartChannel(editIndex_);
    // When the recorder refuses the change, the dialog stays open.
    if (changed)
        accept();
}

} // namespace orva::config::ui
