/*
 * Settings window with a tree of five pages over a stack in the same order. Most controls write to
 * the recording system as soon as they change, and a PanelSnapshot taken when a session begins
 * lets Cancel put the settings back through undoSession. The day, free-space and overlap fields,
 * the sample rate and the archive page wait for OK, where applyAndClose checks them in turn,
 * applies them and drops the snapshot. The channel, codec and naming dialogs are created once and
 * opened from the pages, and the channel list is rebuilt after each channel dialog.
 */
#include "config/ui/ControlPanel.h"

#include "Version.h"
#include "common/ui/ConfirmAction.h"
#include "compress/FormatDescription.h"
#include "compress/Mp3Settings.h"
#include "config/Config.h"
#include "config/OutputFormat.h"
#include "config/Splitting.h"
#include "config/ui/ArchiveSettingsPage.h"
#include "config/ui/ChoiceList.h"
#include "common/ui/FieldCaption.h"
#include "config/ui/NumberField.h"
#include "config/ui/PanelSnapshot.h"
#include "config/ui/RowList.h"
#include "config/ui/ShellDialogs.h"
#include "config/ui/ChannelDialog.h"
#include "config/ui/CodecChooserDialog.h"
#include "config/ui/FlacOptionsDialog.h"
#include "config/ui/Mp3OptionsDialog.h"
#include "config/ui/OpusOptionsDialog.h"
#include "config/ui/NamingRulesDialog.h"
#include "config/ui/WebSettingsPage.h"
#include "shell/ui/HelpTopic.h"
#include "shell/Autostart.h"
#include "system/RecordingSystem.h"

#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <array>
#include <chrono>
#include <climits>
#include <cstdint>
#include <utility>

namespace orva::config::ui {

using widgets::Caption;

namespace {

// Per page: the tree label, the bold line shown above the page once the user has moved between
// pages, and its help topic.
struct PageInfo {
    const char* node;
    const char* title;
    const char* help;
};
// The order must match the pages added to the stack and the Page values, since ShowPage,
// showChosenPage and helpTopic use one index for the tree, the stack and this table; the About
// page has an empty topic.
constexpr std::array<PageInfo, 5> kPages = {{
    {"General", "Select common program options", "defaults.html"},
    {"Channels", "Add, remove or change channel properties", "channels.html"},
    {"Recording", "Select recording format and compression options", "mp3options.html"},
    {"About", "About Quennick ORVA System", ""},
    {"Archive", "Archive recordings in a catalogue shared by many recorders", "archive.html"},
}};
constexpr const char* kFirstTitle = "ORVA Settings";
constexpr const char* kWebSite = "https://www.quennick.com/";
constexpr const char* kMail = "support@quennick.com";

// Only the caption is escaped; text and target go into the markup as given.
QLabel* Link(const QString& caption, const QString& text, const QString& target, QWidget* parent)
{
    auto* label = new QLabel(QString("%1<a href=\"%2\">%3</a>").arg(caption.toHtmlEscaped(), target, text), parent);
    label->setTextFormat(Qt::RichText);
    label->setOpenExternalLinks(true);
    return label;
}

} // namespace

ControlPanel::ControlPanel(system::RecordingSystem& recorder, QWidget* mainWindow, std::function<void()> arrangePanels)
    : QDialog(mainWindow, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
    , recorder_(recorder)
    , mainWindow_(mainWindow)
    , arrangePanels_(std::move(arrangePanels))
{
    setWindowTitle("Settings");
    tree_ = new QTreeWidget(this);
    tree_->setAccessibleName("Pages");
    tree_->setHeaderHidden(true);
    tree_->setRootIsDecorated(false);
    tree_->setItemsExpandable(false);
    tree_->setFixedWidth(120);
    for (const PageInfo& p : kPages)
        tree_->addTopLevelItem(new QTreeWidgetItem(QStringList{p.node}));
    // The first title stays until the user moves to another page; see showChosenPage.
    title_ = new QLabel(kFirstTitle, this);
    QFont f = title_->font();
    f.setBold(true);
    title_->setFont(f);
    pages_ = new QStackedWidget(this);
    pages_->addWidget(makeGeneralPage());
    pages_->addWidget(makeChannelsPage());
    pages_->addWidget(makeRecordingPage());
    pages_->addWidget(makeAboutPage());
    // Added fifth, matching the Archive entry of kPages.
    pages_->addWidget(archive_ = new ArchiveSettingsPage(recorder_, this));
    connect(tree_, &QTreeWidget::itemSelectionChanged, this, &ControlPanel::showChosenPage);

    auto* ok = new QPushButton("&Ok", this);
    auto* cancel = new QPushButton("&Cancel", this);
    auto* help = new QPushButton("&Help", this);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &ControlPanel::applyAndClose);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(help, &QPushButton::clicked, this, &ControlPanel::showHelp);
    // The help key asks helpTopic at each press, so it follows the current page and focus.
    shell::ui::AddHelpKey(this, [this] { return helpTopic(); });
    auto* right = new QVBoxLayout;
    right->addWidget(title_);
    right->addWidget(pages_, 1);
    auto* body = new QHBoxLayout;
    body->addWidget(tree_);
    body->addLayout(right, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    buttons->addWidget(help);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(body, 1);
    layout->addLayout(buttons);

    // Child dialogs are created once and reused, so each keeps its state between openings.
    channelForm_ = new ChannelDialog(recorder_, this);
    mp3_ = new Mp3OptionsDialog(this);
    chooser_ = new CodecChooserDialog(this);
    opus_ = new OpusOptionsDialog(this);
    flac_ = new FlacOptionsDialog(this);
    naming_ = new NamingRulesDialog(recorder_.Settings(), recorder_.Clock(), this);
    // A new mask is applied at once, like the other live controls, and mirrored in the page's
    // label.
    connect(naming_, &NamingRulesDialog::maskChanged, this, [this](const QString& mask) {
        recorder_.SetNamingRule(mask.toStdString());
        mask_->setText(mask);
    });

    // Fills the controls before the first show; showEvent fills them again when a session begins.
    fillFromSettings();
    if (mainWindow_)
        mainWindow_->setWindowTitle(QString("Quennick ORVA ") + platform::kVersionText);
}

ControlPanel::~ControlPanel() = default;

QWidget* ControlPanel::makeGeneralPage()
{
    auto* page = new QWidget(this);
    auto* folderGroup = new QGroupBox("  Output Folder  ", page);
    outputPath_ = new QLineEdit(folderGroup);
    outputPath_->setReadOnly(true);
    outputPath_->setAccessibleName("Output Folder");
    auto* browse = new QToolButton(folderGroup);
    browse->setText("...");
    browse->setToolTip("Browse...");
    browse->setAccessibleName("Browse...");
    connect(browse, &QToolButton::clicked, this, &ControlPanel::browseForOutputFolder);
    auto* folderRow = new QHBoxLayout(folderGroup);
    folderRow->addWidget(Caption("&Folder:", outputPath_));
    folderRow->addWidget(outputPath_);
    folderRow->addWidget(browse);

    runAtLogin_ = new QCheckBox("Run ORVA automatically on startup", page);
    startRecording_ = new QCheckBox("Start recording immediately on startup", page);
    agc_ = new QCheckBox("Use Automatic Gain Control (AGC)", page);
    stayOnTop_ = new QCheckBox("Always stay on top", page);
    // The login entry changes as soon as the box is toggled; fillFromSettings leaves this box
    // alone, and changeEvent reads it from the system.
    connect(runAtLogin_, &QCheckBox::toggled, this, &ControlPanel::setAutostart);
    connect(agc_, &QCheckBox::toggled, this, [this](bool on) { recorder_.SetGainControl(on); });
    connect(stayOnTop_, &QCheckBox::toggled, this, &ControlPanel::setStayOnTop);

    // Accepts 0 to 1095 days; the value reaches the recorder only on OK.
    days_ = new NumberField("Auto-delete recordings from hard drive after :", 0, 1095, page);
    auto* daysRow = new QHBoxLayout;
    daysRow->addWidget(Caption("&Auto-delete recordings from hard drive after :", days_));
    daysRow->addWidget(days_);
    daysRow->addWidget(new QLabel("days.", page));
    daysRow->addStretch();

    // The lowest value stands for the default, shown as a word rather than as -1.
    minFree_ = new NumberField("Keep free on each recording disk (MB)", kMinFreeDefault, 1 << 24, page);
    minFree_->setSpecialValueText("Default");
    minFree_->setToolTip("Oldest compressed recordings are deleted when a disk has less free space. "
                         "Default: 2 % of the disk, at most 1024 MB. 0: never.");
    auto* minFreeRow = new QHBoxLayout;
    minFreeRow->addWidget(Caption("&Keep free on each recording disk :", minFree_));
    minFreeRow->addWidget(minFree_);
    minFreeRow->addWidget(new QLabel("MB.", page));
    minFreeRow->addStretch();

    columns_ = new ChoiceList("Arrange channels in:  ", page);
    QStringList names;
    for (const char* c : kColumnNames)
        names << c;
    columns_->SetItems(names);
    // Rows count from 0 and columns from 1, so row 2 sets three columns; the main window's panels
    // are then rearranged.
    connect(columns_, &ChoiceList::Chosen, this, [this](int position) {
        recorder_.SetColumns(position + 1);
        if (arrangePanels_)
            arrangePanels_();
    });
    auto* columnsRow = new QHBoxLayout;
    columnsRow->addWidget(Caption("A&rrange channels in:  ", columns_));
    columnsRow->addWidget(columns_);
    columnsRow->addStretch();

    auto* layout = new QVBoxLayout(page);
    layout->addWidget(folderGroup);
    layout->addWidget(runAtLogin_);
    layout->addWidget(startRecording_);
    layout->addWidget(agc_);
    layout->addWidget(stayOnTop_);
    layout->addLayout(daysRow);
    layout->addLayout(minFreeRow);
    layout->addLayout(columnsRow);
    // The web console settings sit inside the General page, which helpTopic takes into account.
    layout->addWidget(web_ = new WebSettingsPage(recorder_, page));
    layout->addStretch();
    return page;
}

QWidget* ControlPanel::makeChannelsPage()
{
    auto* page = new QWidget(this);
    channels_ = new RowList("Channels", page);
    // add_ keeps the Add button so updateButtons can disable it at the channel limit.
    auto* add = add_ = new QPushButton("&Add...", page);
    remove_ = new QPushButton("&Remove", page);
    properties_ = new QPushButton("&Properties...", page);
    connect(add, &QPushButton::clicked, this, &ControlPanel::addChannel);
    connect(remove_, &QPushButton::clicked, this, &ControlPanel::removeChannel);
    connect(properties_, &QPushButton::clicked, this, &ControlPanel::editChannel);
    connect(channels_, &RowList::Chosen, this, &ControlPanel::updateButtons);
    // A double click opens the chosen channel's properties, as the button does.
    connect(channels_, &QListWidget::itemDoubleClicked, this, &ControlPanel::editChannel);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(add);
    buttons->addWidget(remove_);
    buttons->addWidget(properties_);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(Caption("Cha&nnels:", channels_));
    layout->addWidget(channels_, 1);
    layout->addLayout(buttons);
    return page;
}

QWidget* ControlPanel::makeRecordingPage()
{
    auto* page = new QWidget(this);
    rates_ = new ChoiceList("Hardware Record Samplerate: ", page);
    QStringList rates;
    for (int r : kSampleRates)
        rates << QString::number(r);
    // Rows follow kSampleRates, and the stored setting is the row, not the rate in hertz.
    rates_->SetItems(rates);

    split_ = new ChoiceList("Split recordings by:", page);
    QStringList splits;
    for (const char* s : kSplitIntervalNames)
        splits << s;
    split_->SetItems(splits);
    // Only the interval changes; the overlap and clock alignment in the settings are kept.
    connect(split_, &ChoiceList::Chosen, this, [this](int position) {
        Splitting splitting = Splitting::From(recorder_.Settings());
        splitting.interval = std::chrono::minutes(SplitMinutesFromIndex(position));
        recorder_.SetSplitting(splitting);
    });
    // Any int is accepted here; the recorder gets the value only on OK.
    overlap_ = new NumberField("Splitter overlap time (seconds):", INT_MIN, INT_MAX, page);
    timeAlign_ = new QCheckBox("Align splitter with time of day", page);
    connect(timeAlign_, &QCheckBox::toggled, this, [this](bool on) {
        Splitting splitting = Splitting::From(recorder_.Settings());
        splitting.alignToClock = on;
        recorder_.SetSplitting(splitting);
    });

    auto* maskGroup = new QGroupBox("  Record File Name Format:  ", page);
    mask_ = new QLabel(maskGroup);
    mask_->setTextFormat(Qt::PlainText);
    auto* changeMask = new QPushButton("Change Format...", maskGroup);
    connect(changeMask, &QPushButton::clicked, this, [this] {
        // Shown without exec, so the panel stays usable while the rules dialog is open; raise
        // brings it forward when it is already open.
        naming_->show();
        naming_->raise();
    });
    auto* maskRow = new QHBoxLayout(maskGroup);
    maskRow->addWidget(mask_, 1);
    maskRow->addWidget(changeMask);

    auto* codecGroup = new QGroupBox("  Audio Compression  ", page);
    codecs_ = new ChoiceList("Audio Compression", codecGroup);
    // Row order matches OutputCodec, since the handler casts the row to it.
    codecs_->SetItems({"WAV ", "MP3", "Opus", "FLAC"});
    connect(codecs_, &ChoiceList::Chosen, this, [this](int position) {
        // The codec changes while the wave format block stored with it is kept.
        recorder_.SetOutputFormat({static_cast<OutputCodec>(position), recorder_.Settings().Format});
        updateformatstring();
    });
    auto* codecSettings = new QPushButton("Codec Settings...", codecGroup);
    connect(codecSettings, &QPushButton::clicked, this, &ControlPanel::chooseCodec);
    format_ = new QLabel(codecGroup);
    format_->setTextFormat(Qt::PlainText);
    format_->setWordWrap(true);
    auto* codecLayout = new QGridLayout(codecGroup);
    codecLayout->addWidget(Caption("Audio &format:", codecs_), 0, 0);
    codecLayout->addWidget(codecs_, 0, 1);
    codecLayout->addWidget(codecSettings, 0, 2);
    codecLayout->setColumnStretch(3, 1);
    codecLayout->addWidget(format_, 1, 0, 1, 4);

    auto* form = new QFormLayout;
    form->addRow(Caption("Hardware Record &Samplerate: ", rates_), rates_);
    form->addRow(Caption("S&plit recordings by:", split_), split_);
    form->addRow(Caption("Splitter o&verlap time (seconds):", overlap_), overlap_);
    auto* layout = new QVBoxLayout(page);
    layout->addLayout(form);
    layout->addWidget(timeAlign_);
    layout->addWidget(maskGroup);
    layout->addWidget(codecGroup);
    layout->addStretch();
    return page;
}

QWidget* ControlPanel::makeAboutPage()
{
    auto* page = new QWidget(this);
    auto* name = new QLabel("Quennick ORVA System", page);
    QFont f = name->font();
    f.setBold(true);
    f.setPointSize(f.pointSize() + 4);
    name->setFont(f);
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(name);
    layout->addWidget(new QLabel("Multi-channel audio logging recorder", page));
    layout->addWidget(new QLabel(QString("Version: ") + platform::kVersionText, page));
    layout->addWidget(new QLabel("Quennick Software", page));
    layout->addWidget(Link("Web-site: ", kWebSite, kWebSite, page));
    layout->addWidget(Link("E-Mail: ", kMail, QString("mailto:") + kMail, page));
    layout->addStretch();
    return page;
}

// At every opening: afterwards every change goes from a control to the settings, and fields
// that wait for OK keep what was typed in them until OK or Cancel.
void ControlPanel::fillFromSettings()
{
    const SettingsRecord& settings = recorder_.Settings();
    // SetChoice fills without running handlers, so filling writes nothing back; the same holds for
    // the blocked check boxes below.
    split_->SetChoice(ClampIndex(settings.SplitInterval, static_cast<int>(kSplitMinutes.size())));
    {
        const QSignalBlocker block(agc_);
        agc_->setChecked(settings.AGCEnabled);
    }
    {
        const QSignalBlocker block(stayOnTop_);
        stayOnTop_->setChecked(settings.Stayontop);
    }
    // The blocked toggle skipped the handler, so the main window's stay-on-top flag is applied
    // here.
    setStayOnTop(settings.Stayontop);
    RefreshChannels();
    rates_->SetChoice(ClampIndex(settings.SamplingRate, static_cast<int>(kSampleRates.size())));
    outputPath_->setText(QString::fromStdString(settings.OutputPath));
    mask_->setText(QString::fromStdString(settings.Mask));
    updateformatstring();
    days_->setValue(settings.Days);
    minFree_->setValue(settings.MinFreeMB);
    // Example: a setting of 3 columns chooses row 2.
    columns_->SetChoice(ColumnsClamped(settings.Columns) - 1);
    {
        const QSignalBlocker block(timeAlign_);
        timeAlign_->setChecked(settings.TimeAlign);
    }
    // The codec setting is kept within the list's rows.
    codecs_->SetChoice(ClampIndex(settings.Codec, kLastCodec + 1));
    overlap_->setValue(settings.Overlap);
    {
        const QSignalBlocker block(startRecording_);
        startRecording_->setChecked(settings.Autostart);
    }
    web_->Fill();
    archive_->Refresh();
}

void ControlPanel::RefreshChannels()
{
    // The chosen row is kept across the rebuild when it still exists.
    const int chosen = channels_->Choice();
    QStringList lines;
    for (int i = 0; i < recorder_.ChannelCount(); ++i)
        lines << QString::fromStdString(ChannelListLine(recorder_.Settings(), i, recorder_.ActiveDevices()));
    channels_->SetItems(lines);
    if (chosen >= 0 && chosen < lines.size())
        channels_->SetChoice(chosen);
    updateButtons();
}

void ControlPanel::updateButtons()
{
    const bool chosen = channels_->Choice() >= 0;
    // Add follows the channel limit, and the other two buttons follow whether a row is chosen.
    add_->setEnabled(recorder_.ChannelCount() < kMaxChannels);
    remove_->setEnabled(chosen);
    properties_->setEnabled(chosen);
}

void ControlPanel::ShowPage(Page page)
{
    // The stack is also set directly, so the page shows even when the tree's selection does not
    // change.
    tree_->setCurrentItem(tree_->topLevelItem(page));
    pages_->setCurrentIndex(page);
}

ControlPanel::Page ControlPanel::CurrentPage() const
{
    return static_cast<Page>(pages_->currentIndex());
}

QString ControlPanel::TitleLine() const
{
    return title_->text();
}

QString ControlPanel::FormatLabel() const
{
    return format_->text();
}

void ControlPanel::showChosenPage()
{
    const QList<QTreeWidgetItem*> chosen = tree_->selectedItems();
    if (chosen.isEmpty())
        return;
    const int page = tree_->indexOfTopLevelItem(chosen.first());
    if (page < 0)
        return;
    // pageChanged_ latches once the user leaves the shown page; until then the first title stays,
    // for example when ShowPage(General) picks the page already shown.
    if (page != pages_->currentIndex())
        pageChanged_ = true;
    pages_->setCurrentIndex(page);
    if (pageChanged_)
        title_->setText(kPages[page].title);
}

void ControlPanel::ShowControlPanel()
{
    // Without a guard the panel is unguarded and modal; any answer other than Denied or Unguarded
    // shows it non-modal.
    const Access access = guard_ ? guard_() : Access::Unguarded;
    if (access == Access::Denied)
        return;
    showWithModality(access == Access::Unguarded);
    // Each opening starts on the General page.
    ShowPage(General);
    show();
    raise();
    activateWindow();
}

void ControlPanel::showWithModality(bool modal)
{
    // A window already on screen takes a new modality only when it is shown again.
    if (isVisible() && isModal() != modal)
        hide();
    // The modality itself, not only the flag: a window once shown modally stays so otherwise.
    setWindowModality(modal ? Qt::ApplicationModal : Qt::NonModal);
}

void ControlPanel::ShowAbout()
{
    // About is always shown non-modal.
    showWithModality(false);
    ShowPage(About);
    show();
    raise();
    activateWindow();
}

// The list is rebuilt first, so the index is checked against the current channels.
void ControlPanel::EditChannel(int index)
{
    RefreshChannels();
    if (index < 0 || index >= channels_->count())
        return;
    channels_->SetChoice(index);
    updateButtons();
    editChannel();
}

void ControlPanel::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // A snapshot left from an open session means this show is only a re-show for a new modality.
    if (!snapshot_)
        beginSession();
    // Rebuilt on every show, re-shows included.
    RefreshChannels();
}

// A hide and show for a new modality is no new opening: the snapshot stays until OK or Cancel.
void ControlPanel::beginSession()
{
    snapshot_ = std::make_unique<PanelSnapshot>(recorder_);
    // The login entry is not part of the snapshot; its state here is what undoSession sets back.
    runAtLoginWas_ = shell::AutostartEnabled();
    fillFromSettings();
}

void ControlPanel::undoSession()
{
    // The program closing with the panel open is no Cancel: what was applied stays.
    if (!snapshot_ || recorder_.Closed()) {
        snapshot_.reset();
        return;
    }
    // Restore puts the settings back but not the window state, which the lines below redo.
    snapshot_->Restore();
    snapshot_.reset();
    // The window side of what the snapshot put back.
    setStayOnTop(recorder_.Settings().Stayontop);
    if (arrangePanels_)
        arrangePanels_();
    if (shell::AutostartEnabled() != runAtLoginWas_)
        setAutostart(runAtLoginWas_);
}

void ControlPanel::changeEvent(QEvent* event)
{
    QDialog::changeEvent(event);
    // Only an activation of this window counts, so autostart changes made elsewhere show when the
    // user returns.
    if (event->type() != QEvent::ActivationChange || !isActiveWindow())
        return;
    // Blocked so that showing the system state does not call setAutostart.
    const QSignalBlocker block(runAtLogin_);
    runAtLogin_->setChecked(shell::AutostartEnabled());
    startRecording_->setChecked(recorder_.Settings().Autostart);
}

void ControlPanel::applyAndClose()
{
    // Fields are checked in this order, each with the page it sits on; the first refused one is
    // brought into view and its message given through Accepts.
    const std::pair<NumberField*, Page> fields[] = {{days_, General}, {minFree_, General}, {overlap_, Recording}};
    for (const auto& [field, page] : fields) {
        if (field->Refusal().isEmpty())
            continue;
        ShowPage(page);
        field->Accepts(this);
        return;
    }
    // A refused sample rate or archive page keeps the panel open, with nothing below applied.
    if (!applySampleRate())
        return;
    if (!archive_->Apply()) {
        ShowPage(Archive);
        return;
    }
    recorder_.SetDays(days_->Read());
    // Shows the value the recorder kept.
    days_->setValue(recorder_.Settings().Days);
    recorder_.SetMinFreeMB(minFree_->Read());
    minFree_->setValue(recorder_.Settings().MinFreeMB);
    Splitting splitting = Splitting::From(recorder_.Settings());
    // Only the overlap changes here; the interval and alignment were applied live.
    splitting.overlap = std::chrono::duration<std::int32_t>(overlap_->Read());
    recorder_.SetSplitting(splitting);
    recorder_.SetAutostartRecording(startRecording_->isChecked());
    // Dropped before accept, so the next show starts a new session and nothing applied is undone.
    snapshot_.reset();
    accept();
}

void ControlPanel::setAutostart(bool on)
{
    try {
        shell::SetAutostart(on, QCoreApplication::applicationFilePath().toStdString());
    } catch (const std::exception& e) {
        // On failure the error is shown and the box is set back to the state the system reports.
        QMessageBox::critical(this, "ORVA", QString::fromStdString(e.what()));
        const QSignalBlocker block(runAtLogin_);
        runAtLogin_->setChecked(shell::AutostartEnabled());
    }
}

void ControlPanel::setStayOnTop(bool on)
{
    // Skips the write when the setting already matches, as when fillFromSettings or undoSession
    // apply the stored value.
    if (recorder_.Settings().Stayontop != on)
        recorder_.SetStayOnTop(on);
    // With no main window, or its flag already as wanted, there is nothing to do.
    if (!mainWindow_ || mainWindow_->windowFlags().testFlag(Qt::WindowStaysOnTopHint) == on)
        return;
    const bool visible = mainWindow_->isVisible();
    mainWindow_->setWindowFlag(Qt::WindowStaysOnTopHint, on);
    // Changing a window's flags hides it; it comes back as it was.
    if (visible)
        mainWindow_->show();
}

void ControlPanel::browseForOutputFolder()
{
    // The browser starts in the folder shown.
    const QString chosen = BrowseForFolder(this, outputPath_->text());
    if (chosen.isEmpty())
        return;
    // The field shows the path the recorder stored, and only when it accepted the folder.
    if (recorder_.SetOutputFolder(chosen.toStdString()))
        outputPath_->setText(QString::fromStdString(recorder_.Settings().OutputPath));
}

void ControlPanel::addChannel()
{
    // Guards the limit even when the slot is reached without the button.
    if (recorder_.ChannelCount() >= kMaxChannels)
        return;
    channelForm_->SetAddMode();
    channelForm_->exec();
    // Rebuilt whether or not the dialog saved, so the list shows what the recorder holds.
    RefreshChannels();
}

void ControlPanel::editChannel()
{
    const int k = channels_->Choice();
    if (k < 0)
        return;
    channelForm_->SetEditMode(k);
    channelForm_->exec();
    RefreshChannels();
}

void ControlPanel::removeChannel()
{
    const int k = channels_->Choice();
    if (k < 0)
        return;
    const system::ChannelState state = recorder_.ChannelStateOf(k);
    const QString question = QString("Remove the channel \"%1\"?").arg(QString::fromStdString(state.name)) +
                             (state.switchedOn ? " It is recording now: its recording stops." : "") +
                             "\n\nIts settings and schedule entries are removed; its recordings stay on the disk."
                             "\n\nThis cannot be undone: Cancel does not bring the channel back.";
    if (!widgets::ConfirmAction(this, question, "&Remove"))
        return;
    // The snapshot is told of the removal only when it happened and a session is open, in line
    // with the question's note that Cancel does not bring the channel back.
    if (recorder_.RemoveChannel(k) && snapshot_)
        snapshot_->ChannelRemoved(k);
    // Clearing the choice keeps RefreshChannels from choosing the row that now holds the next
    // channel.
    channels_->SetChoice(-1);
    RefreshChannels();
}

bool ControlPanel::applySampleRate()
{
    const int position = rates_->Choice();
    // No choice, or the rate already in force, needs nothing and passes.
    if (position < 0 || position == recorder_.Settings().SamplingRate)
        return true;
    const int hertz = SampleRateFromIndex(position);
    // The description names the mode and the bitrate the user chose: it changes only when
    // the recorder had to start the MP3 settings over for the new rate.
    const std::string mp3Before = compress::getmp3string(recorder_.Settings());
    if (!recorder_.SetSampleRate(hertz))
        return false;
    updateformatstring();
    // Example: a bitrate the new rate cannot use makes the recorder start the MP3 settings over;
    // the strings then differ, and the user is told the old and new settings.
    if (compress::getmp3string(recorder_.Settings()) != mp3Before)
        QMessageBox::information(
            this, "ORVA",
            QString("The MP3 settings \"%1\" cannot be used at %2 Hz. They are now \"%3\".")
                .arg(QString::fromStdString(mp3Before).trimmed())
                .arg(hertz)
                .arg(QString::fromStdString(compress::getmp3string(recorder_.Settings())).trimmed()));
    return true;
}

void ControlPanel::reject()
{
    // Settings are restored first, then the controls are refilled from them.
    undoSession();
    // What waited for OK is dropped: the fields show the settings in force.
    fillFromSettings();
    QDialog::reject();
}

void ControlPanel::chooseCodec()
{
    // The codec's choices depend on the rate: a rate chosen on the page takes effect first.
    if (!applySampleRate())
        return;
    const SettingsRecord& settings = recorder_.Settings();
    if (settings.Codec == int(OutputCodec::Opus)) {
        opus_->Prepare(settings);
        if (opus_->exec() == QDialog::Accepted)
            recorder_.SetOpusSettings(opus_->Result());
    } else if (settings.Codec == int(OutputCodec::Flac)) {
        flac_->Prepare(settings);
        if (flac_->exec() == QDialog::Accepted)
            recorder_.SetFlacSettings(flac_->Result());
    } else if (settings.Codec != 0) {
        // Any codec other than WAV, Opus and FLAC opens the MP3 options; the codec list's second
        // row is MP3.
        mp3_->Prepare(settings);
        if (mp3_->exec() != QDialog::Accepted)
            return;
        const Mp3Choice r = mp3_->Result(settings);
        recorder_.SetMp3Settings(compress::Mp3Settings{r.Mode, r.VBRMax, r.Bitrate, r.AvgBitrate, r.VBRQuality, r.CRC});
    } else {
        // WAV picks a wave format block for PCM at the rate in hertz, starting from the stored
        // block.
        chooser_->Prepare(SampleRateFromIndex(settings.SamplingRate), settings.Format);
        if (chooser_->exec() != QDialog::Accepted)
            return;
        recorder_.SetOutputFormat({OutputCodec::Wav, chooser_->Chosen()});
    }
    // Reached only after an accepted dialog in the MP3 and WAV branches, but after any Opus or
    // FLAC dialog.
    updateformatstring();
}

void ControlPanel::updateformatstring()
{
    format_->setText(QString::fromStdString(compress::updateformatstring(recorder_.Settings())));
}

// Walks from the focused widget up through its parents; isAncestorOf skips a web settings page
// that is not inside this panel.
QString ControlPanel::helpTopic() const
{
    // F1 in the web console's fields (on the General page) opens their own page.
    for (QWidget* w = QApplication::focusWidget(); w; w = w->parentWidget())
        if (qobject_cast<WebSettingsPage*>(w) && isAncestorOf(w))
            return "web.html";
    // The index is clamped, and an empty topic, as on the About page, is returned as it is.
    return kPages[ClampIndex(pages_->currentIndex(), static_cast<int>(kPages.size()))].help;
}

void ControlPanel::showHelp()
{
    shell::ui::ShowHelpTopic(this, helpTopic());
}

} // namespace orva::config::ui
