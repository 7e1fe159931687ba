/*
 * The recordings browser window lists this recorder's recordings from a catalogue scanned on a
 * worker thread, or the shared archive through ArchiveList. It plays the chosen recording through
 * FilePlayer, with a spectrum display, a position slider and a volume slider. A scan hides the
 * table model, runs catalogue_.Refresh off the window's thread, and posts its progress and result
 * back through queued invocations. scanDone then rebuilds the filtered rows and watches the
 * catalogue's change descriptor, whose notices lead to a settled rescan. scanning_ guards the
 * commands that read the catalogue, and settingPosition_ marks slider moves made by code so that
 * they do not seek.
 */
#include "browser/ui/RecordingsBrowser.h"

#include "browser/playback/PlaybackOutput.h"
#include "browser/playback/FilePlayer.h"
#include "browser/spectrum/SpectrumView.h"
#include "browser/ui/ArchiveList.h"
#include "browser/ui/ArchiveTableModel.h"
#include "browser/ui/RecordingTableModel.h"
#include "browser/ui/SpectrumWidget.h"
#include "browser/ui/ScanProgressWindow.h"
#include "common/AppFolders.h"
#include "common/ui/ConfirmAction.h"
#include "common/ui/DateDisplayFormat.h"
#include "common/ui/ElapsedText.h"
#include "common/ui/FieldCaption.h"
#include "compress/SidecarRebuild.h"
#include "config/Config.h"
#include "engine/Sidecar.h"
#include "system/RecordingSystem.h"
#include "platform/DateTime.h"
#include "platform/NamedValueStore.h"
#include "platform/WorkerThread.h"
#include "shell/ui/HelpTopic.h"
#include "shell/ui/ShellOpen.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QSlider>
#include <QSocketNotifier>
#include <QStackedWidget>
#include <QStyle>
#include <QTableView>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>
#include <unistd.h>

namespace orva::browser::ui {

namespace {

// The period of the position timer, which is also passed to the spectrum as the interval between
// its updates.
constexpr int kTimerMs = 50;
constexpr const char* kEditorPage = "https://www.quennick.com/sonoplane/?ref=ORVA";
// A recording that ends changes its sidecar several times within moments (closed, queued,
// compressed): one refresh after the changes have settled, not one per change.
constexpr int kNoticeSettleMs = 700;
constexpr const char* kHelpTopic = "browser.html";
// The length timer polls once a second, so the durations of recordings still being made grow in
// the list.
constexpr int kLengthTickMs = 1000;

// The player's volume (hundredths of a dB, 0 full) as the slider's label shows it.
QString VolumeText(int hundredthsDb)
{
    // For example, -2350 hundredths gives -23.5 and so "-23.5 dB", with the locale's decimal mark.
    return QLocale().toString(hundredthsDb / 100.0, 'f', 1) + " dB";
}

std::int64_t dayOf(const QDate& d)
{
    // Turns a calendar date into the day number that the catalogue filter compares against.
    return DayOf(platform::EncodeDate(d.year(), d.month(), d.day()));
}

} // namespace

RecordingsBrowser::RecordingsBrowser(system::RecordingSystem& recorder, QWidget* parent)
    : QWidget(parent, Qt::Window)
    , recorder_(recorder)
    , output_(std::make_unique<PlaybackOutput>(recorder.SoundLayer()))
    , spectrum_(std::make_unique<SpectrumView>())
    , catalogue_(recorder.Settings().DataFolder)
{
    FilePlayer::Options options;
    // The player's callbacks are posted to the window's event loop, so OnEnd and anything else it
    // posts run on the window's thread and can touch widgets.
    options.post = [this](std::function<void()> fn) {
        QMetaObject::invokeMethod(this, std::move(fn), Qt::QueuedConnection);
    };
    player_ = std::make_unique<FilePlayer>(*output_, recorder.Clock(), options);
    // When playback runs to its end, the slider, the time labels and the spectrum are reset
    // exactly as Stop resets them.
    player_->OnEnd = [this](FilePlayer&) { playbackEnded(); };
    setWindowTitle("ORVA Recordings Browser");
    setAccessibleName("ORVA Recordings Browser");
    QFont f("Tahoma");
    f.setPointSize(8);
    setFont(f);
    buildWindow();
    resize(638, 471);
    for (int i = 0; i < output_->DeviceCount(); ++i)
        outputBox_->addItem(QString::fromStdString(output_->DeviceName(i)));
    // The first device is a placeholder; showEvent picks the saved playback card each time the
    // window opens.
    outputBox_->setCurrentIndex(0);
    connect(outputBox_, &QComboBox::activated, this, &RecordingsBrowser::chooseOutput);
    positionTimer_ = new QTimer(this);
    positionTimer_->setInterval(kTimerMs);
    connect(positionTimer_, &QTimer::timeout, this, &RecordingsBrowser::showPlayPosition);
    progress_ = new ScanProgressWindow(this);
    // Cancel only raises the flag; the scan thread sees it through the pointer given to Refresh.
    progress_->onCancel = [this] { cancelScan_ = true; };
    settleTimer_ = new QTimer(this);
    // Single-shot and restarted on each notice, so a burst of changes gives one refresh 700 ms
    // after the last of them.
    settleTimer_->setSingleShot(true);
    settleTimer_->setInterval(kNoticeSettleMs);
    connect(settleTimer_, &QTimer::timeout, this, &RecordingsBrowser::refreshOnNotice);
    lengthTimer_ = new QTimer(this);
    lengthTimer_->setInterval(kLengthTickMs);
    connect(lengthTimer_, &QTimer::timeout, this, &RecordingsBrowser::showRecordingLengths);
    // This timer runs for the window's whole life; showRecordingLengths itself does nothing while
    // the window is hidden or a scan runs.
    lengthTimer_->start();
}

RecordingsBrowser::~RecordingsBrowser()
{
    // The worker captures this and catalogue_, so it is cancelled and joined before the destructor
    // body ends and the members are destroyed.
    cancelScan_ = true;
    if (scanThread_)
        scanThread_->Join();
    positionTimer_->stop();
    // The player is released here, in the body, while output_, the device it plays into, still
    // exists.
    player_.reset();
}

void RecordingsBrowser::buildWindow()
{
    auto* top = new QVBoxLayout(this);
    top->setContentsMargins(8, 0, 8, 0);
    top->addWidget(buildToolArea());

    // The model keeps references to catalogue_ and view_, which live as long as the window does.
    model_ = new RecordingTableModel(catalogue_, view_, this);
    files_ = new QTableView(this);
    files_->setModel(model_);
    files_->setAccessibleName("Recordings");
    files_->setSelectionBehavior(QAbstractItemView::SelectRows);
    files_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    files_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    files_->verticalHeader()->hide();
    files_->verticalHeader()->setDefaultSectionSize(18);
    files_->setShowGrid(false);
    files_->setWordWrap(false);
    const int widths[kColumnCount] = {190, 80, 80, 80, 80, 80};
    for (int i = 0; i < kColumnCount; ++i)
        files_->setColumnWidth(i, widths[i]);
    files_->horizontalHeader()->setSectionsClickable(true);
    files_->horizontalHeader()->setSortIndicatorShown(false); // no arrow before the first click
    // Sorting is done by view_ rather than by the table's own sorting, so a header click goes to
    // sortByColumn.
    connect(files_->horizontalHeader(), &QHeaderView::sectionClicked, this, &RecordingsBrowser::sortByColumn);
    connect(files_, &QTableView::doubleClicked, this, [this] { play(); });
    // The filter catches Delete and Enter on the table (see eventFilter).
    files_->installEventFilter(this);
    popup_ = new QMenu(this);
    connect(popup_->addAction("Save as..."), &QAction::triggered, this, &RecordingsBrowser::saveCopy);
    connect(popup_->addAction("Play"), &QAction::triggered, this, &RecordingsBrowser::play);
    // Queued, so the confirmation question opens after the menu's trigger has returned rather than
    // inside it.
    connect(popup_->addAction("Delete"), &QAction::triggered, this, &RecordingsBrowser::deletefiles,
            Qt::QueuedConnection);
    files_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(files_, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { popup_->popup(files_->viewport()->mapToGlobal(p)); });
    archive_ = new ArchiveList(this);
    connect(archive_, &ArchiveList::Loaded, this, &RecordingsBrowser::archiveLoaded);
    connect(archive_, &ArchiveList::PlayRequested, this, &RecordingsBrowser::play);
    archive_->installEventFilter(this); // its table passes Enter on
    // Page order matters: the local table is shown first, and chooseSource shows the archive for
    // source index 1.
    lists_ = new QStackedWidget(this);
    lists_->addWidget(files_);
    lists_->addWidget(archive_);
    top->addWidget(lists_, 1);

    auto* groups = new QHBoxLayout;
    groups->addWidget(buildPlayer());
    groups->addWidget(buildFilters(), 1);
    top->addLayout(groups);

    auto* buttons = new QHBoxLayout;
    // A helper that makes a 75×25 push button, connects it to the slot and adds it to the button
    // row.
    auto button = [&](const char* caption, auto slot) {
        auto* b = new QPushButton(caption, this);
        b->setFixedSize(75, 25);
        connect(b, &QPushButton::clicked, this, slot);
        buttons->addWidget(b);
        return b;
    };
    button("Play", &RecordingsBrowser::play);
    button("Pause", &RecordingsBrowser::pause);
    button("Stop", &RecordingsBrowser::stopPlaying);
    buttons->addStretch(1);
    button("Help", [this] { shell::ui::ShowHelpTopic(this, kHelpTopic); });
    button("Close", &QWidget::close);
    shell::ui::AddHelpKey(this, kHelpTopic);
    top->addLayout(buttons);

    auto* status = new QHBoxLayout;
    const int panelWidths[3] = {200, 200, 200};
    // Three status panels; only the last one stretches with the window.
    for (int i = 0; i < 3; ++i) {
        panels_[i] = new QLabel(this);
        panels_[i]->setFrameShape(QFrame::Panel);
        panels_[i]->setFrameShadow(QFrame::Sunken);
        panels_[i]->setMinimumWidth(panelWidths[i]);
        status->addWidget(panels_[i], i == 2 ? 1 : 0);
    }
    top->addLayout(status);
    // The counts are shown at once, with zeros, before the first scan has run.
    updateCounts();
}

QWidget* RecordingsBrowser::buildToolArea()
{
    auto* area = new QWidget(this);
    auto* layout = new QVBoxLayout(area);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* bar = new QToolBar(area);
    bar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    QStyle* st = style();
    // Queued: the commands may open a question or a message, which must not run inside the
    // press of an accessibility tool (it would wait for as long as the box stays open).
    auto tool = [&](const char* caption, const char* hint, QStyle::StandardPixmap icon, auto slot) {
        QAction* a = bar->addAction(st->standardIcon(icon), caption);
        a->setToolTip(hint);
        connect(a, &QAction::triggered, this, slot, Qt::QueuedConnection);
    };
    tool("Save As...", "Save As...", QStyle::SP_DialogSaveButton, &RecordingsBrowser::saveCopy);
    tool("Delete", "Delete File", QStyle::SP_TrashIcon, &RecordingsBrowser::deletefiles);
    tool("Edit", "Edit recording in Sonoplane", QStyle::SP_FileDialogContentsView,
         &RecordingsBrowser::editInExternalEditor);
    bar->addSeparator();
    tool("Refresh", "Refresh Files List", QStyle::SP_BrowserReload, &RecordingsBrowser::prescan);
    layout->addWidget(bar);

    auto* panel = new QHBoxLayout;
    panel->addWidget(new QLabel("Playback Device:", area));
    outputBox_ = new QComboBox(area);
    outputBox_->setEditable(false);
    outputBox_->setFixedWidth(169);
    outputBox_->setAccessibleName("Playback Device:");
    panel->addWidget(outputBox_);
    panel->addWidget(new QLabel("Volume:", area));
    trackVolume_ = new QSlider(Qt::Horizontal, area);
    // Hundredths of a dB, from -100 dB at the left to 0 dB (full) at the right.
    trackVolume_->setRange(-10000, 0);
    trackVolume_->setValue(0);
    trackVolume_->setSingleStep(20);
    trackVolume_->setPageStep(50);
    trackVolume_->setTickInterval(500);
    trackVolume_->setTickPosition(QSlider::TicksBothSides);
    trackVolume_->setFixedSize(169, 33);
    trackVolume_->setToolTip("Volume Level");
    trackVolume_->setAccessibleName("Volume:");
    connect(trackVolume_, &QSlider::valueChanged, this, &RecordingsBrowser::setPlaybackVolume);
    panel->addWidget(trackVolume_);
    volumeLevel_ = new QLabel(VolumeText(0), area);
    // Wide enough for "-100.0 dB", so the row does not move while the slider does.
    volumeLevel_->setMinimumWidth(volumeLevel_->fontMetrics().horizontalAdvance(VolumeText(-10000)));
    panel->addWidget(volumeLevel_);
    panel->addSpacing(16);
    source_ = new QComboBox(area);
    // Item order matters: chooseSource and the stacked pages take index 1 to mean the archive.
    source_->addItems({"This recorder", "The archive"});
    connect(source_, &QComboBox::currentIndexChanged, this, &RecordingsBrowser::chooseSource);
    panel->addWidget(widgets::Caption("&Source:", source_));
    panel->addWidget(source_);
    panel->addStretch(1);
    layout->addLayout(panel);
    return area;
}

QWidget* RecordingsBrowser::buildPlayer()
{
    auto* group = new QGroupBox("  Player  ", this);
    group->setFixedSize(241, 112);
    spectrum_->SetBackColor(16230240);
    spectrum_->SetForeColor(8388608);
    spectrum_->SetVisualMode(SpectrumView::vmFFT2);
    disp_ = new SpectrumWidget(*spectrum_, group);
    disp_->move(10, 24);
    auto* caption = new QLabel("Recording time", group);
    caption->move(152, 22);
    caption->setStyleSheet("color: grey");
    timelabel_ = new QLabel("00:00:00", group);
    timelabel_->setGeometry(146, 36, 93, 25);
    QFont impact("Impact");
    impact.setPixelSize(24);
    // QFontInfo reports the family that was actually matched, so a missing Impact shows up as
    // another name.
    if (QFontInfo(impact).family() != "Impact") {
        // Without Impact, a bold face small enough for the eight characters to fit.
        impact.setBold(true);
        impact.setPixelSize(18);
    }
    timelabel_->setFont(impact);
    elapsedLabel_ = new QLabel(group);
    elapsedLabel_->setGeometry(146, 62, 93, 16);
    elapsedLabel_->setToolTip("Played / length");
    positionSlider_ = new QSlider(Qt::Horizontal, group);
    positionSlider_->setGeometry(8, 84, 225, 20);
    positionSlider_->setRange(0, 100);
    positionSlider_->setSingleStep(10);
    positionSlider_->setPageStep(0); // a click seeks to the place clicked, not by a page
    positionSlider_->setToolTip("Position");
    positionSlider_->setAccessibleName("Position");
    positionSlider_->installEventFilter(this);
    connect(positionSlider_, &QSlider::valueChanged, this, [this](int v) {
        // Keyboard steps and clicks seek at once. A drag seeks only on release, code-made moves
        // never seek, and nothing seeks without an open file. A value of 25 on a 200000 ms file
        // seeks to 50000 ms.
        if (!settingPosition_ && !positionSlider_->isSliderDown() && !player_->FileName().empty())
            seekTo(std::int64_t(v) * player_->Duration() / 100);
    });
    // The end of a drag seeks once to where the handle was let go.
    connect(positionSlider_, &QSlider::sliderReleased, this, [this] {
        if (!player_->FileName().empty())
            seekTo(std::int64_t(positionSlider_->value()) * player_->Duration() / 100);
    });
    return group;
}

QWidget* RecordingsBrowser::buildFilters()
{
    auto* group = new QGroupBox("  Filters  ", this);
    group->setMinimumHeight(112);
    auto* grid = new QVBoxLayout(group);
    auto* row1 = new QHBoxLayout;
    enablefilterstring_ = new QCheckBox("Show only channels that contains:", group);
    filterstring_ = new QLineEdit(group);
    filterstring_->setAccessibleName("Show only channels that contains:");
    row1->addWidget(enablefilterstring_);
    row1->addWidget(filterstring_, 1);
    auto* row2 = new QHBoxLayout;
    enabledatefilter_ = new QCheckBox("Show records from:", group);
    const QDate today = QDate::currentDate();
    filterstart_ = new QDateEdit(today, group);
    filterstart_->setDisplayFormat(widgets::ShortDateDisplayFormat());
    filterstart_->setAccessibleName("Show records from:");
    filterstop_ = new QDateEdit(today, group);
    filterstop_->setDisplayFormat(widgets::ShortDateDisplayFormat());
    filterstop_->setAccessibleName("to:");
    row2->addWidget(enabledatefilter_);
    row2->addWidget(filterstart_);
    row2->addWidget(new QLabel("to:", group));
    row2->addWidget(filterstop_);
    grid->addLayout(row1);
    grid->addLayout(row2);
    // Editing the texts or dates alone does not filter; a click on a box does.
    connect(enablefilterstring_, &QCheckBox::toggled, this, &RecordingsBrowser::prescan);
    connect(enabledatefilter_, &QCheckBox::toggled, this, &RecordingsBrowser::prescan);
    return group;
}

void RecordingsBrowser::OpenFromMainWindow(QWidget* owner)
{
    // With a guard installed, a refusal leaves the window closed, and an approval shows it
    // application-modal. That path has no centring and no scan.
    if (accessGuard) {
        if (!accessGuard(owner))
            return;
        setWindowModality(Qt::ApplicationModal);
        show();
        return;
    }
    setWindowModality(Qt::NonModal);
    if (owner) {
        const QRect r = owner->frameGeometry();
        const QPoint corner = r.center() - QPoint(width() / 2, height() / 2);
        move(std::max(corner.x(), 0), std::max(corner.y(), 0)); // never off the screen's top or left
    }
    show();
    raise();
    activateWindow();
    // Every ordinary opening rescans, so the list matches the disk.
    prescan();
}

void RecordingsBrowser::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    // An out-of-range saved card leaves the combo box as it was, but SelectDevice is still given
    // the saved value.
    const int card = recorder_.Settings().PlaybackCard;
    if (card >= 0 && card < outputBox_->count())
        outputBox_->setCurrentIndex(card);
    output_->SelectDevice(card);
    trackVolume_->setValue(recorder_.Settings().PlaybackVolume);
    // Called directly because setValue emits valueChanged only when the value changes. Without
    // this call, a saved volume equal to the slider's value would leave the label and the player
    // unset.
    setPlaybackVolume(trackVolume_->value());
    try {
        // An empty name closes whatever file was open; a failure to close is ignored, so the
        // window still opens.
        player_->OpenFile("");
    } catch (const std::exception&) {
    }
    // The flag keeps this reset of the slider from being taken as a seek.
    settingPosition_ = true;
    positionSlider_->setValue(0);
    settingPosition_ = false;
}

void RecordingsBrowser::closeEvent(QCloseEvent* e)
{
    positionTimer_->stop();
    try {
        player_->Stop();
    } catch (const std::exception&) {
    }
    // Only the flag is raised; the scan thread ends on its own and is joined in scanDone or in the
    // destructor.
    cancelScan_ = true;
    QWidget::closeEvent(e);
}

bool RecordingsBrowser::eventFilter(QObject* watched, QEvent* event)
{
    // Delete on the table deletes the selected recordings, and the key goes no further.
    if (watched == files_ && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
        deletefiles();
        return true;
    }
    // Enter plays the row, as a double click does.
    if (event->type() == QEvent::KeyPress && (watched == files_ || watched == archive_) &&
        (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Return ||
         static_cast<QKeyEvent*>(event)->key() == Qt::Key_Enter)) {
        QTimer::singleShot(0, this, &RecordingsBrowser::play); // its message must not run inside the key
        return true;
    }
    // A press on the slider seeks in proportion to where it landed: x = 90 on a 225-pixel slider
    // over 200000 ms gives 80000 ms. The event is not consumed, so the slider still handles the
    // press.
    if (watched == positionSlider_ && event->type() == QEvent::MouseButtonPress && !player_->FileName().empty()) {
        const int x = static_cast<QMouseEvent*>(event)->position().toPoint().x();
        const int width = std::max(positionSlider_->width(), 1);
        seekTo(std::int64_t(player_->Duration()) * x / width);
    }
    return QWidget::eventFilter(watched, event);
}

// --- catalogue ---------------------------------------------------------------------------------

void RecordingsBrowser::prescan()
{
    // In archive mode, Refresh and the filter boxes ask the archive again instead of scanning the
    // disk.
    if (archiveShown()) {
        loadArchive();
        return;
    }
    scan(true);
}

void RecordingsBrowser::scan(bool showProgress)
{
    if (scanning_)
        return; // one task at a time; the running one shows the result
    scanning_ = true;
    cancelScan_ = false;
    // Change notices rest during the scan; followNotices turns them back on afterwards.
    if (notices_)
        notices_->setEnabled(false);
    // The selection is kept by name, because row numbers mean nothing once the rows are rebuilt.
    keptSelection_ = selectedNames();
    // Hidden before the thread starts, so the table never reads entries that Refresh is rewriting.
    model_->SetHidden(true);
    if (showProgress)
        progress_->ShowOver(this);
    // The thread's own stop flag is not used; cancellation goes through cancelScan_, which Refresh
    // receives.
    scanThread_ = std::make_unique<platform::WorkerThread>("orva-catalogue", [this](const std::atomic<bool>&) {
        RecordingCatalogue::ScanStats stats;
        std::string error;
        try {
            // Each progress report is posted to the window's thread, because progress_ is a
            // widget.
            stats = catalogue_.Refresh(&cancelScan_, [this](std::size_t done, std::size_t total) {
                QMetaObject::invokeMethod(
                    this, [this, done, total] { progress_->SetCount(done, total); }, Qt::QueuedConnection);
            });
        } catch (const std::exception& e) {
            error = e.what();
        }
        // The statistics and the error text are captured by value, because this lambda runs after
        // the worker's locals have gone.
        QMetaObject::invokeMethod(
            this,
            [this, stats, error] {
                scanDone(stats);
                if (!error.empty())
                    showError(QString::fromStdString(error));
            },
            Qt::QueuedConnection);
    });
}

void RecordingsBrowser::scanDone(RecordingCatalogue::ScanStats)
{
    // This runs from the worker's last posted call. The worker has finished posting, so the join
    // waits only for its lambda to return.
    if (scanThread_) {
        scanThread_->Join();
        scanThread_.reset();
    }
    scanning_ = false;
    progress_->hide();
    model_->SetHidden(false);
    // The rows are rebuilt only once the table is visible again; followNotices then resumes
    // watching for changes.
    rebuildRows();
    followNotices();
}

void RecordingsBrowser::followNotices()
{
    // The descriptor can differ after each refresh; a negative value means there are no notices to
    // watch.
    const int fd = catalogue_.ChangeNotices();
    // The notifier is rebuilt only when the descriptor has changed; otherwise the existing one is
    // simply enabled again.
    if (!notices_ || notices_->socket() != fd) {
        delete notices_;
        notices_ = nullptr;
        if (fd < 0)
            return;
        notices_ = new QSocketNotifier(fd, QSocketNotifier::Read, this);
        // Level-triggered: it fires until the next refresh reads the notices, so it rests
        // until then.
        connect(notices_, &QSocketNotifier::activated, this, [this] {
            notices_->setEnabled(false);
            settleTimer_->start();
        });
    }
    // Enabled only while the window is visible, so a hidden window takes no notices and the next
    // opening rescans instead.
    notices_->setEnabled(isVisible());
}

void RecordingsBrowser::refreshOnNotice()
{
    if (!isVisible())
        return; // the next opening refreshes; the notices wait for it
    if (scanning_ || holdRefresh_ || QApplication::activeModalWidget()) {
        settleTimer_->start(); // a command is asking the user; its rows must stay as they are
        return;
    }
    // A silent rescan, with no progress window, because the user did not ask for it.
    scan(false);
}

void RecordingsBrowser::showRecordingLengths()
{
    // The scan thread owns the catalogue while it runs; its result shows the lengths anyway.
    if (!isVisible() || scanning_)
        return;
    // UpdateRecordingLengths reports whether any length changed; only then is the duration column
    // repainted.
    if (catalogue_.UpdateRecordingLengths())
        model_->DurationsChanged();
}

CatalogueFilter RecordingsBrowser::currentFilter() const
{
    CatalogueFilter f;
    // The filter is built from the widgets' current state. The texts and dates count even if they
    // were edited after the box was ticked.
    f.byName = enablefilterstring_->isChecked();
    f.text = filterstring_->text().toStdString();
    f.byDate = enabledatefilter_->isChecked();
    f.fromDay = dayOf(filterstart_->date());
    f.toDay = dayOf(filterstop_->date());
    return f;
}

void RecordingsBrowser::rebuildRows()
{
    // The view is rebuilt from every entry under the filter, and only then is the model reset, so
    // the row count it reports is the new one.
    view_.Rebuild(catalogue_.Entries(), currentFilter());
    model_->Reset();
    updateCounts();
    // A refresh keeps the rows the user had chosen, where they are still listed.
    for (int row = 0; row < model_->rowCount() && !keptSelection_.empty(); ++row)
        if (keptSelection_.count(std::string(model_->Entry(row).Name())))
            files_->selectionModel()->select(model_->index(row, 0),
                                             QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // Cleared, so a later rebuild, such as the one after a delete, does not bring back an old
    // selection.
    keptSelection_.clear();
}

std::set<std::string> RecordingsBrowser::selectedNames() const
{
    std::set<std::string> names;
    for (const QModelIndex& i : files_->selectionModel()->selectedRows())
        names.emplace(model_->Entry(i.row()).Name());
    return names;
}

void RecordingsBrowser::updateCounts()
{
    // This recorder's list goes on refreshing behind the archive's; its counts wait until shown.
    if (archiveShown())
        return;
    panels_[0]->setText(QString("Total Records: %1").arg(catalogue_.Listed()));
    panels_[1]->setText(QString("Filtered Records: %1").arg(view_.Size()));
    // The unreadable count appears only when it is not zero; otherwise the panel is blank.
    panels_[2]->setText(catalogue_.Unreadable() ? QString("Unreadable: %1").arg(catalogue_.Unreadable()) : QString());
}

void RecordingsBrowser::sortByColumn(int column)
{
    // While a scan runs, the catalogue belongs to the worker, so sorting waits.
    if (scanning_)
        return;
    // The view chooses the direction; the header arrow is then set to match whatever it chose.
    view_.SortByColumn(catalogue_.Entries(), column);
    const bool ascending = view_.SortAscending();
    QHeaderView* header = files_->horizontalHeader();
    header->setSortIndicatorShown(true);
    header->setSortIndicator(column, ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
    model_->Reordered();
}

int RecordingsBrowser::selectedRow() const
{
    const auto rows = files_->selectionModel()->selectedRows();
    // Gives the lowest selected row, or -1 when nothing is selected: a selection of rows 7, 3 and
    // 5 gives 3.
    int best = -1;
    for (const QModelIndex& i : rows)
        if (best < 0 || i.row() < best)
            best = i.row();
    return best;
}

void RecordingsBrowser::deletefiles()
{
    // In archive mode the command is refused with a message; during a scan it is ignored.
    if (scanning_ || refusedInArchive())
        return;
    const auto selected = files_->selectionModel()->selectedRows();
    if (selected.isEmpty())
        return;
    std::vector<std::string> names;
    QStringList labels;
    int lastIndex = -1;
    bool playingGoes = false;
    // The open file's name is compared with each entry's audio path, to learn whether the
    // recording being played is among those to delete.
    const std::string playing = player_->FileName();
    for (const QModelIndex& i : selected) {
        const CatalogueEntry& e = model_->Entry(i.row());
        names.emplace_back(e.Name());
        labels << QString::fromStdString(EntryLabel(e));
        // The lowest selected row is kept, so that after the delete the selection can land where
        // the deleted block began.
        if (lastIndex < 0 || i.row() < lastIndex)
            lastIndex = i.row();
        playingGoes = playingGoes || (!playing.empty() && e.AudioPath() == playing);
    }
    const QString question = (labels.size() == 1 ? "Delete the recording " + labels.first() + "?"
                                                 : QString("Delete these %1 recordings?").arg(labels.size()) +
                                                       widgets::ListedLines(labels)) +
                             "\n\nThe audio files are removed from the disk and cannot be brought back.";
    // holdRefresh_ keeps a notice from rescanning while the question is open, so the selected rows
    // stay as shown. scanning_ is checked again afterwards because a scan may have started
    // meanwhile.
    holdRefresh_ = true;
    const bool confirmed = widgets::ConfirmAction(this, question, "&Delete");
    holdRefresh_ = false;
    if (!confirmed || scanning_)
        return;
    // The file being deleted is stopped and closed first, so the player no longer holds it.
    if (playingGoes) {
        stopPlaying();
        player_->OpenFile("");
    }
    // Names rather than rows are passed, because the rows are rebuilt right afterwards.
    const auto report = catalogue_.Delete(names, compress::RecordingFolders(recorder_.Settings()));
    rebuildRows();
    if (model_->rowCount() > 0 && lastIndex >= 0)
        files_->selectRow(std::min(lastIndex, model_->rowCount() - 1));
    auto list = [](const std::vector<std::string>& lines) {
        QString s;
        for (const auto& l : lines)
            s += "\n" + QString::fromStdString(l);
        return s;
    };
    if (!report.busy.empty()) {
        // Non-blocking, and deleted when closed, so the delete's failures can be reported in a
        // second box at the same time.
        auto* box = new QMessageBox(QMessageBox::Warning, "ORVA",
                                    "These recordings are still being recorded or compressed and were not deleted:" +
                                        list(report.busy),
                                    QMessageBox::Ok, this);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
    }
    if (!report.failed.empty())
        showError("These recordings could not be deleted:" + list(report.failed));
}

// --- player ------------------------------------------------------------------------------------

void RecordingsBrowser::showError(const QString& text)
{
    // open() does not block, and the box deletes itself, so showError can be called from queued
    // callbacks without waiting.
    auto* box = new QMessageBox(QMessageBox::Critical, "ORVA", text, QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

bool RecordingsBrowser::selectedIsReady(const char* action)
{
    const int row = selectedRow();
    if (row < 0)
        return false;
    const CatalogueEntry& e = model_->Entry(row);
    // Only a compressed recording counts as ready for playing, saving or editing.
    if (e.status == engine::SidecarRecord::kCompressed)
        return true;
    // A status with no text is shown as "unknown" rather than as empty quotes.
    const QString status = *StatusText(e.status) ? QString("\"%1\"").arg(StatusText(e.status)) : "unknown";
    auto* box = new QMessageBox(QMessageBox::Information, "ORVA",
                                QString("The recording %1 cannot be %2: its status is %3. Only recordings that "
                                        "are \"Ready\" can be played, saved or edited.")
                                    .arg(QString::fromStdString(EntryLabel(e)), action, status),
                                QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
    return false;
}

bool RecordingsBrowser::readSelectedReady(const char* action, std::string& audioPath, double& start, bool& mp3)
{
    if (!selectedIsReady(action))
        return false;
    const int row = selectedRow();
    try {
        // The sidecar is read afresh, so the audio path and start time are those on disk at the
        // moment of the command, and a read failure is reported in a box.
        const auto record = engine::ReadSidecar(catalogue_.SidecarPath(model_->Entry(row)));
        audioPath = record.audioPath;
        start = record.startTime;
        mp3 = record.outputKind != 0;
        return true;
    } catch (const std::exception& e) {
        showError(QString::fromStdString(e.what()));
        return false;
    }
}

void RecordingsBrowser::play()
{
    if (archiveShown()) {
        // Archive entries play straight from their path, with the start taken from their Unix
        // time; there is no readiness check.
        if (const archive::ArchiveEntry* entry = archive_->Selected())
            playFile(entry->path, ArchiveTableModel::LocalStart(*entry));
        return;
    }
    std::string path;
    double start = 0;
    bool mp3 = false;
    if (readSelectedReady("played", path, start, mp3))
        playFile(path, start);
}

void RecordingsBrowser::playFile(const std::string& path, double start)
{
    try {
        // Play on the paused recording goes on from where it stopped.
        if (player_->GetState() == FilePlayer::Paused && player_->FileName() == path) {
            player_->Play();
            positionTimer_->start();
            return;
        }
        // The previous file is closed before the new one opens.
        player_->OpenFile("");
        player_->OpenFile(path);
        // The slider's volume is applied to each newly opened file.
        player_->SetVolume(trackVolume_->value());
        // The start, as a local day count, is the base that showPlayPosition adds the played time
        // to for the clock label.
        playBaseTime_ = start;
        settingPosition_ = true;
        positionSlider_->setValue(0);
        settingPosition_ = false;
        player_->Play();
        positionTimer_->start();
        showElapsed(0);
    } catch (const std::exception& e) {
        showError(QString::fromStdString(e.what()));
    }
}

void RecordingsBrowser::showElapsed(std::int64_t position)
{
    const bool open = !player_->FileName().empty();
    // Played and total time, e.g. "position / duration", or blank when no file is open.
    elapsedLabel_->setText(open ? widgets::ElapsedText(position) + " / " + widgets::ElapsedText(player_->Duration())
                                : QString());
}

void RecordingsBrowser::pause()
{
    try {
        // Pause toggles: playing pauses, paused resumes, and any other state does nothing.
        if (player_->GetState() == FilePlayer::Playing) {
            player_->Pause();
            positionTimer_->stop();
        } else if (player_->GetState() == FilePlayer::Paused) {
            player_->Play();
            positionTimer_->start();
        }
    } catch (const std::exception& e) {
        showError(QString::fromStdString(e.what()));
    }
}

void RecordingsBrowser::stopPlaying()
{
    positionTimer_->stop();
    try {
        player_->Stop();
    } catch (const std::exception& e) {
        showError(QString::fromStdString(e.what()));
    }
    // The display is reset even if Stop threw.
    playbackEnded();
}

void RecordingsBrowser::playbackEnded()
{
    positionTimer_->stop();
    settingPosition_ = true;
    positionSlider_->setValue(0);
    settingPosition_ = false;
    timelabel_->setText("00:00:00");
    showElapsed(0);
    spectrum_->Clear();
    disp_->update();
}

void RecordingsBrowser::seekTo(std::int64_t ms)
{
    try {
        // The order is pause, seek, then play. The slider is set under settingPosition_ so its
        // valueChanged does not seek again: 45000 ms of 180000 ms shows 25.
        player_->Pause();
        player_->Seek(ms);
        const int duration = player_->Duration();
        settingPosition_ = true;
        positionSlider_->setValue(duration > 0 ? int(player_->Position() * 100 / duration) : 0);
        settingPosition_ = false;
        showElapsed(player_->Position());
        player_->Play();
        // Playing again from the slider runs the display too, not only the sound.
        positionTimer_->start();
    } catch (const std::exception& e) {
        // Cleared in case the throw came between setting and clearing the flag, so that later
        // slider moves can still seek.
        settingPosition_ = false;
        showError(QString::fromStdString(e.what()));
    }
}

void RecordingsBrowser::showPlayPosition()
{
    if (player_->GetState() != FilePlayer::Playing)
        return;
    // The window spans the sample rate times the block size in bytes, e.g. 44100 × 4 = 176400.
    // Every lock is paired with the unlock below, even when nothing is returned.
    const PlayWindow w = player_->LockPlayWindow(0, std::uint32_t(player_->SampleRate() * player_->BlockAlign()));
    if (w.n1 > 0)
        spectrum_->Update(w.p1, w.n1, player_->BitsPerSample(), player_->Channels(), player_->SampleRate(), kTimerMs);
    player_->UnlockPlayWindow();
    disp_->update();
    const int duration = player_->Duration();
    const std::int64_t position = player_->Position();
    settingPosition_ = true;
    positionSlider_->setValue(duration > 0 ? int(position * 100 / duration) : 0);
    settingPosition_ = false;
    // The position is cut to whole seconds before it is added as a fraction of a day: 61500 ms
    // becomes 61 s, which is 61 / 86400 of a day after the start.
    timelabel_->setText(QString::fromStdString(TimeText(playBaseTime_ + double(position / 1000) / 86400.0)));
    showElapsed(position);
}

void RecordingsBrowser::chooseOutput(int index)
{
    output_->SelectDevice(index);
    output_->CloseDevice(); // stops playback; the next Play opens the new device
    // The choice is stored with the recorder, so showEvent restores it next time.
    recorder_.SetPlaybackDevice(index);
    playbackEnded();
}

void RecordingsBrowser::setPlaybackVolume(int value)
{
    // The level also goes into the slider's accessible description, so screen readers announce it
    // as the slider moves.
    volumeLevel_->setText(VolumeText(value));
    trackVolume_->setAccessibleDescription(volumeLevel_->text());
    try {
        player_->SetVolume(value);
    } catch (const std::exception& e) {
        showError(QString::fromStdString(e.what()));
    }
    // The volume is saved even if applying it to the player failed.
    recorder_.SetPlaybackVolume(value);
}

void RecordingsBrowser::saveCopy()
{
    if (refusedInArchive())
        return;
    if (!selectedIsReady("saved"))
        return;
    const CatalogueEntry& e = model_->Entry(selectedRow());
    const QString extension = FormatExtension(e.outputKind);
    const QString filter = QString(FormatText(e.outputKind)) + " files (*." + extension + ")";
    const std::string sidecar = catalogue_.SidecarPath(e);
    const QString chosen =
        QFileDialog::getSaveFileName(this, "Save As...", QString(), filter, nullptr, QFileDialog::DontUseNativeDialog);
    if (chosen.isEmpty())
        return;
    try {
        const auto record = engine::ReadSidecar(sidecar);
        const QFileInfo info(chosen);
        // The chosen name keeps its folder and base name, but the extension is always the
        // recording's own: "copy.xyz" becomes "copy." followed by that extension.
        const QString target = info.path() + "/" + info.completeBaseName() + "." + extension;
        std::filesystem::copy_file(record.audioPath, target.toStdString(),
                                   std::filesystem::copy_options::overwrite_existing);
        QMessageBox::information(this, "ORVA", "File Copied Successfully");
    } catch (const std::filesystem::filesystem_error&) {
        QMessageBox::critical(this, "ORVA", "Can not copy a file!");
    } catch (const std::exception& ex) {
        showError(QString::fromStdString(ex.what()));
    }
}

void RecordingsBrowser::editInExternalEditor()
{
    if (refusedInArchive())
        return;
    std::string path;
    double start = 0;
    bool mp3 = false;
    if (!readSelectedReady("edited", path, start, mp3))
        return;
    std::string folder;
    // The editor's folder comes from the named value store; when the entry is missing, the folder
    // stays empty and no program is tried.
    if (const auto store = platform::NamedValueStore::Open(common::NamedValuesPath("Sonoplane")))
        folder = store->ReadString("path").value_or("");
    std::string program;
    if (!folder.empty())
        for (const std::string& candidate : {folder + "editor", folder})
            if (std::filesystem::is_regular_file(candidate) && ::access(candidate.c_str(), X_OK) == 0) {
                program = candidate;
                break;
            }
    // If no program was found, or it failed to start, the message and the download page follow.
    if (!program.empty() && shell::ui::StartProgram(QString::fromStdString(program), {QString::fromStdString(path)}))
        return;
    QMessageBox::information(this, "ORVA", "Component not found\nPlease download and install it from our site.");
    shell::ui::OpenAddress(kEditorPage);
}

// --- the archive as the source -----------------------------------------------------------------

bool RecordingsBrowser::archiveShown() const
{
    // Archive mode is decided by the page being shown, not by the combo box.
    return lists_->currentWidget() == archive_;
}

void RecordingsBrowser::chooseSource(int index)
{
    // Index 1 is the archive, matching the order of source_'s items.
    lists_->setCurrentWidget(index == 1 ? static_cast<QWidget*>(archive_) : files_);
    if (archiveShown())
        loadArchive();
    else
        updateCounts();
}

void RecordingsBrowser::loadArchive()
{
    // Copied here, on the window's thread: the list's thread gets values, never the settings.
    const config::SettingsRecord& settings = recorder_.Settings();
    // The panels show that an answer is awaited until archiveLoaded fills them.
    panels_[0]->setText("Asking the archive...");
    panels_[1]->clear();
    panels_[2]->clear();
    // The filter is set before Load, so the answer is shown through the current filter boxes.
    archive_->SetFilter(currentFilter());
    archive_->Load(settings.ArchiveDatabase, settings.ArchiveFolder);
}

void RecordingsBrowser::archiveLoaded(const QString& error)
{
    // An answer that arrives after switching back to this recorder changes no panels and shows no
    // error.
    if (!archiveShown())
        return;
    panels_[0]->setText(QString("Archived Records: %1").arg(archive_->Total()));
    panels_[1]->setText(QString("Filtered Records: %1").arg(archive_->Count()));
    if (!error.isEmpty())
        showError(error);
}

bool RecordingsBrowser::refusedInArchive()
{
    if (!archiveShown())
        return false;
    // A non-blocking notice that deletes itself when closed; returning true makes the caller give
    // up the command.
    auto* box = new QMessageBox(QMessageBox::Information, "ORVA",
                                "The archive's recordings are played here; they are saved, edited or deleted in "
                                "the archive folder.",
                                QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
    return true;
}

} // namespace orva::browser::ui
