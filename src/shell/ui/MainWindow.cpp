#include "shell/ui/MainWindow.h"

#include "browser/ui/RecordingsBrowser.h"
#include "config/Config.h"
#include "common/EventLog.h"
#include "common/ui/ConfirmAction.h"
#include "shell/RecorderApplication.h"
#include "system/RecordingSystem.h"
#include "shell/UpdateCheck.h"
#include "shell/ui/HelpTopic.h"
#include "shell/ui/PasswordGuard.h"
#include "shell/ui/QtEventSink.h"
#include "shell/ui/ShellOpen.h"
#include "shell/ui/AboutWindow.h"
#include "shell/ui/ChannelPanel.h"
#include "shell/ui/LogBrowser.h"
#include "shell/ui/UpdateCheckWindow.h"
#include "shell/ui/PasswordDialog.h"
#include "scheduler/ui/SchedulerWindow.h"
#include "config/ui/ControlPanel.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QMenu>
#include <QMenuBar>
#include <QFontMetrics>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace orva::shell::ui {

namespace {
constexpr const char* kHomePage = "https://www.quennick.com/";
constexpr const char* kSiteName = "www.quennick.com";
constexpr int kColumnStep = 234; // panel width plus 4 pixels between columns
constexpr int kRowStep = 59;     // panel height plus 1 pixel between rows
// A first opening shows log lines of this many characters whole: the date, the time and a
// message naming a device or a recording.
constexpr int kFirstLogColumns = 110;
} // namespace

MainWindow::MainWindow(RecorderApplication& application)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint)
    , application_(application)
    , recorder_(&application.Recorder())
    , meterImages_(MeterImages::Make())
{
    setWindowTitle("Quennick ORVA");
    bridge_ = std::make_unique<QtEventSink>(this, recorder_->Clock());
    createActions();
    createMenus();
    createToolbar();
    createLogPane();
    createPanelArea();
    drawTimer_ = new QTimer(this);
    drawTimer_->setInterval(100);
    connect(drawTimer_, &QTimer::timeout, this, &MainWindow::RefreshPanels);
    layoutToolArea();
    createTray();
    updater_ = new UpdateCheckWindow(this);
    updater_->URLCurrVerFile = QString::fromStdString(update::DescriptionAddress(std::getenv("ORVA_UPDATE_URL")));
    updater_->SiteName = kSiteName;
    // The size the window has until the startup arranges its panels (or when it ends early
    // without devices): one empty column.
    setClientSize(ContentWidth(kColumnStep + 12), ToolAreaHeight() + 28 + kLogPaneHeight);
}

MainWindow::~MainWindow()
{
    // The panels and windows that show the recorder go first; the web console, which posts
    // through this window's bridge, ends before the bridge. The program outlives the window.
    drawTimer_->stop();
    for (ChannelPanel* p : panels_)
        delete p;
    panels_.clear();
    delete schedulerForm_;
    schedulerForm_ = nullptr;
    delete browserForm_;
    browserForm_ = nullptr;
    delete settingsForm_;
    settingsForm_ = nullptr;
    application_.StopWebConsole();
}

ChannelPanel* MainWindow::Panel(int i) const
{
    return (i >= 0 && i < PanelCount()) ? panels_[i] : nullptr;
}

void MainWindow::createActions()
{
    auto make = [this](const char* caption, const char* hint, QKeySequence key = {}) {
        auto* a = new QAction(QString::fromUtf8(caption), this);
        a->setStatusTip(QString::fromUtf8(hint));
        a->setToolTip(QString::fromUtf8(hint));
        if (!key.isEmpty())
            a->setShortcut(key);
        return a;
    };
    QStyle* st = style();
    recBrowserAction_ = make("Recordings Browser...", "Open recordings browser", QKeySequence("Ctrl+B"));
    recBrowserAction_->setIcon(st->standardIcon(QStyle::SP_DirOpenIcon));
    cpanelAction_ = make("Control Panel...", "Open Control Panel", QKeySequence("Ctrl+O"));
    cpanelAction_->setIcon(st->standardIcon(QStyle::SP_FileDialogDetailedView));
    passwordAction_ = make("Password Settings...", "Change access passwords");
    logsAction_ = make("View Logs...", "Open log viewer", QKeySequence("Ctrl+L"));
    logsAction_->setIcon(st->standardIcon(QStyle::SP_FileDialogContentsView));
    exitAction_ = make("Exit", "Close ORVA", QKeySequence("Alt+F4"));
    timerAction_ = make("Scheduler", "Open Scheduler", QKeySequence("Ctrl+T"));
    timerAction_->setIcon(st->standardIcon(QStyle::SP_BrowserReload));
    statusLogAction_ = make("Status Log Window", "Hide/show status log window");
    statusLogAction_->setCheckable(true);
    toolbarAction_ = make("Toolbar", "Hide/show toolbar");
    toolbarAction_->setCheckable(true);
    helpAction_ = make("Contents", "Help Contents", QKeySequence("F1"));
    helpAction_->setIcon(st->standardIcon(QStyle::SP_DialogHelpButton));
    homepageAction_ = make("Visit Home Page", "");
    updateAction_ = make("Check Updates...", "Check website for ORVA updates.");
    aboutAction_ = make("About", "About ORVA");
    startAllAction_ = make("Start All Channels", "Start All Channels", QKeySequence("Ctrl+R"));
    startAllAction_->setIcon(st->standardIcon(QStyle::SP_MediaPlay));
    stopAllAction_ = make("Stop All Channels", "Stop All Channels", QKeySequence("Ctrl+S"));
    stopAllAction_->setIcon(st->standardIcon(QStyle::SP_MediaStop));

    // Windows that are not part of this build yet keep their places in the menus, disabled.
    for (QAction* a : {cpanelAction_})
        a->setEnabled(false);
    cpanelAction_->setEnabled(false); // until the recorder it edits has started
    connect(cpanelAction_, &QAction::triggered, this, &MainWindow::OpenControlPanel, Qt::QueuedConnection);

    connect(statusLogAction_, &QAction::triggered, this, &MainWindow::ToggleStatusLog);
    connect(toolbarAction_, &QAction::triggered, this, &MainWindow::ToggleToolbar);
    connect(homepageAction_, &QAction::triggered, this, &MainWindow::OpenHomepage);
    connect(startAllAction_, &QAction::triggered, this, &MainWindow::StartAllChannels);
    connect(stopAllAction_, &QAction::triggered, this, &MainWindow::StopAllChannels);
    connect(timerAction_, &QAction::triggered, this, &MainWindow::OpenScheduler);
    connect(recBrowserAction_, &QAction::triggered, this, &MainWindow::OpenRecordingsBrowser, Qt::QueuedConnection);
    connect(helpAction_, &QAction::triggered, this, &MainWindow::ShowHelp);
    connect(updateAction_, &QAction::triggered, this, &MainWindow::CheckForUpdate);
    // Commands that may open a modal window (a dialog or the password prompt) run once the
    // caller has control back: an accessibility tool that pressed the menu item waits for
    // its answer, and would otherwise wait for as long as the dialog stays open.
    connect(exitAction_, &QAction::triggered, this, &MainWindow::Quit, Qt::QueuedConnection);
    connect(passwordAction_, &QAction::triggered, this, &MainWindow::OpenPasswordDialog, Qt::QueuedConnection);
    connect(logsAction_, &QAction::triggered, this, &MainWindow::OpenLogBrowser, Qt::QueuedConnection);
    connect(aboutAction_, &QAction::triggered, this, &MainWindow::ShowAbout, Qt::QueuedConnection);
    for (QAction* a : findChildren<QAction*>())
        addAction(a); // shortcuts work wherever the focus is in the window
}

void MainWindow::createMenus()
{
    toolArea_ = new QWidget(this);
    menuBar_ = new QMenuBar(toolArea_);
    QMenu* file = menuBar_->addMenu("&File");
    file->addAction(recBrowserAction_);
    file->addSeparator();
    file->addAction(cpanelAction_);
    file->addAction(passwordAction_);
    file->addSeparator();
    file->addAction(logsAction_);
    file->addSeparator();
    file->addAction(exitAction_);
    QMenu* settings = menuBar_->addMenu("&Settings");
    settings->addAction(cpanelAction_);
    settings->addAction(timerAction_);
    settings->addAction(passwordAction_);
    QMenu* view = menuBar_->addMenu("&View");
    view->addAction(recBrowserAction_);
    view->addAction(logsAction_);
    view->addSeparator();
    view->addAction(statusLogAction_);
    view->addAction(toolbarAction_);
    QMenu* help = menuBar_->addMenu("&Help");
    help->addAction(helpAction_);
    help->addAction(homepageAction_);
    help->addAction(updateAction_);
    help->addSeparator();
    help->addAction(aboutAction_);
}

void MainWindow::createToolbar()
{
    toolBar_ = new QToolBar(toolArea_);
    toolBar_->setToolButtonStyle(Qt::ToolButtonIconOnly);
    toolBar_->setIconSize(QSize(24, 24));
    toolBar_->addAction(recBrowserAction_);
    toolBar_->addAction(logsAction_);
    toolBar_->addAction(cpanelAction_);
    toolBar_->addAction(timerAction_);
    toolBar_->addSeparator();
    toolBar_->addAction(startAllAction_);
    toolBar_->addAction(stopAllAction_);
    toolBar_->addSeparator();
    toolBar_->addAction(helpAction_);
    // A screen reader names each button after its command, and the overflow arrow for what
    // it is.
    for (QAction* a : toolBar_->actions())
        if (QWidget* button = toolBar_->widgetForAction(a))
            button->setAccessibleName(a->text());
    for (QToolButton* button : toolBar_->findChildren<QToolButton*>())
        if (button->accessibleName().isEmpty() && !button->defaultAction())
            button->setAccessibleName("More Commands");
}

void MainWindow::createPanelArea()
{
    panelArea_ = new QScrollArea(this);
    panelArea_->setFrameShape(QFrame::NoFrame);
    panelArea_->setAccessibleName("Channels");
    panelArea_->setWidgetResizable(false);
    grid_ = new QWidget;
    grid_->setAccessibleName("Channel Panels");
    panelArea_->setWidget(grid_);
}

void MainWindow::createLogPane()
{
    logPane_ = new QPlainTextEdit(this);
    logPane_->setReadOnly(true);
    logPane_->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Weeks of running must not grow the pane without bound; the daily log keeps everything.
    logPane_->setMaximumBlockCount(kLogPaneLines);
    logPane_->setFixedHeight(kLogPaneHeight);
    QFont font("Tahoma");
    font.setPointSize(8);
    font.setStyleHint(QFont::SansSerif);
    logPane_->setFont(font);
    QPalette pal = logPane_->palette();
    pal.setColor(QPalette::Base, QColor(28, 61, 125));
    pal.setColor(QPalette::Text, Qt::white);
    logPane_->setPalette(pal);
}

int MainWindow::ToolAreaHeight() const
{
    int h = menuBar_->sizeHint().height();
    if (toolBar_->isVisibleTo(toolArea_))
        h += toolBar_->sizeHint().height();
    return h;
}

void MainWindow::layoutToolArea()
{
    const int menuH = menuBar_->sizeHint().height();
    menuBar_->setGeometry(0, 0, width(), menuH);
    toolBar_->setGeometry(0, menuH, width(), toolBar_->sizeHint().height());
    toolArea_->setGeometry(0, 0, width(), ToolAreaHeight());
}

int MainWindow::ContentWidth(int gridWidth) const
{
    // The panel grid decides, but never below what the menu bar and the toolbar need to show
    // every command without an overflow arrow.
    int width = std::max(gridWidth, menuBar_->sizeHint().width());
    if (toolBar_->isVisibleTo(toolArea_))
        width = std::max(width, toolBar_->sizeHint().width());
    return width;
}

void MainWindow::setClientSize(int width, int height)
{
    // The height follows the grid exactly while the screen has room for it; otherwise the
    // window takes the screen's height and the panels scroll. The width may be made larger by
    // hand, so that long log lines can be read whole.
    const QSize room = roomOnScreen();
    if (height > room.height()) {
        height = room.height();
        width += style()->pixelMetric(QStyle::PM_ScrollBarExtent); // room for the scroll bar
    }
    width = std::min(width, room.width());
    setMinimumSize(width, height);
    setMaximumSize(QWIDGETSIZE_MAX, height);
    resize(width, height);
    layoutClientArea();
    keepOnScreen();
    notePlace();
}

QSize MainWindow::roomOnScreen() const
{
    const QScreen* s = screen();
    if (!s)
        return {QWIDGETSIZE_MAX, QWIDGETSIZE_MAX};
    // The frame the desktop draws around a shown window takes its share.
    const QSize frame = isVisible() ? frameGeometry().size() - size() : QSize(0, 0);
    return s->availableGeometry().size() - frame;
}

void MainWindow::keepOnScreen()
{
    const QScreen* s = screen();
    if (!s)
        return;
    const QRect room = s->availableGeometry();
    const QRect frame = frameGeometry();
    const int x = std::clamp(frame.x(), room.left(), std::max(room.left(), room.right() + 1 - frame.width()));
    const int y = std::clamp(frame.y(), room.top(), std::max(room.top(), room.bottom() + 1 - frame.height()));
    if (x != frame.x() || y != frame.y())
        move(x, y);
}

void MainWindow::notePlace()
{
    programPlace_ = QRect(pos(), size());
}

// Where the user left the window last time, on the screen under that place (or the one the
// window opens on), and never beyond that screen.
void MainWindow::restorePlace()
{
    const config::SettingsRecord& c = settings();
    if (c.WindowWidth <= 0 || c.WindowHeight <= 0) {
        openWideEnoughForTheLog();
        return;
    }
    if (QScreen* target = QGuiApplication::screenAt(QPoint(c.WindowLeft, c.WindowTop)))
        setScreen(target);
    ArrangePanels(); // the sizes of that screen
    resize(std::clamp<int>(c.WindowWidth, minimumWidth(), std::max(minimumWidth(), roomOnScreen().width())), height());
    move(c.WindowLeft, c.WindowTop);
    keepOnScreen();
    notePlace();
}

// No place stored: the first opening. The panel grid alone gives a window too narrow for a
// log line, so it opens wide enough to read them (the width stays the user's to change).
void MainWindow::openWideEnoughForTheLog()
{
    const QFontMetrics metrics(logPane_->font());
    const int frame = 2 * logPane_->frameWidth() + 2 * int(logPane_->document()->documentMargin()) +
                      style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    const int wanted = metrics.averageCharWidth() * kFirstLogColumns + frame;
    resize(std::clamp(wanted, width(), std::max(width(), roomOnScreen().width())), height());
    keepOnScreen();
    notePlace();
}

void MainWindow::storePlace()
{
    if (recorder_ && QRect(pos(), size()) != programPlace_)
        recorder_->SetMainWindowPlace(x(), y(), width(), height());
}

void MainWindow::layoutClientArea()
{
    layoutToolArea();
    const int top = ToolAreaHeight();
    const int log = settings().Status ? kLogPaneHeight : 0;
    panelArea_->setGeometry(0, top, width(), std::max(0, height() - top - log));
    logPane_->setGeometry(0, height() - kLogPaneHeight, width(), kLogPaneHeight);
    logPane_->setVisible(settings().Status);
}

// Until the recorder has started, its record holds the defaults.
const config::SettingsRecord& MainWindow::settings() const
{
    return recorder_->Settings();
}

void MainWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutClientArea();
}

void MainWindow::CreateWindows()
{
    schedulerForm_ = new scheduler::ui::SchedulerWindow(*recorder_, this);
    schedulerForm_->setWindowFlag(Qt::Window);
    settingsForm_ = new config::ui::ControlPanel(*recorder_, this, [this] { ArrangePanels(); });
    // Modal without a password; after a correct one the panel stays beside the main window.
    settingsForm_->SetGuard([this] {
        using Access = config::ui::ControlPanel::Access;
        if (!PasswordGuard::Required(settings(), Guard::Settings))
            return Access::Unguarded;
        return PasswordGuard::Ask(this, settings(), Guard::Settings) ? Access::Granted : Access::Denied;
    });
    cpanelAction_->setEnabled(true);
    restorePlace();
    // Made once the settings are loaded: the password window shows them as they are now.
    passwordForm_ = new PasswordDialog(*recorder_, this);
    logBrowser_ = new LogBrowser(settings().LogsFolder, recorder_->Clock(), this);
    drawTimer_->start();
}

void MainWindow::createTray()
{
    tray_ = new QSystemTrayIcon(style()->standardIcon(QStyle::SP_MediaVolume), this);
    tray_->setToolTip("Quennick ORVA");
    auto* menu = new QMenu(this);
    QAction* restore = menu->addAction("Restore");
    connect(restore, &QAction::triggered, this, &MainWindow::restoreFromTray);
    menu->addAction(exitAction_);
    tray_->setContextMenu(menu);
    connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason why) {
        if (why == QSystemTrayIcon::DoubleClick || why == QSystemTrayIcon::Trigger)
            restoreFromTray();
    });
}

void MainWindow::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange)
        followPanelsShown();
    if (event->type() == QEvent::WindowStateChange && isMinimized() && isVisible())
        QTimer::singleShot(0, this, &MainWindow::hideToTray);
}

void MainWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    followPanelsShown();
}

void MainWindow::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    followPanelsShown();
}

void MainWindow::followPanelsShown()
{
    const bool shown = recorder_ && !panels_.empty() && isVisible() && !isMinimized();
    if (!shown)
        panelsWatch_.Drop();
    else if (!panelsWatch_.Held())
        panelsWatch_ = recorder_->WatchMeters();
}

void MainWindow::hideToTray()
{
    // Without a tray to come back from, the window stays an ordinary minimized window.
    if (!QSystemTrayIcon::isSystemTrayAvailable() || !isMinimized())
        return;
    tray_->show();
    hide();
}

void MainWindow::restoreFromTray()
{
    tray_->hide();
    showNormal();
    raise();
    activateWindow();
}

void MainWindow::showErrorOf(const std::exception& e)
{
    bridge_->ShowError("ORVA", e.what());
}

void MainWindow::OpenPasswordDialog()
{
    if (!passwordForm_ || !PasswordGuard::Allows(this, settings(), Guard::PasswordWindow))
        return;
    passwordForm_->Refill();
    passwordForm_->show();
    passwordForm_->raise();
    passwordForm_->activateWindow();
}

void MainWindow::OpenLogBrowser()
{
    if (!logBrowser_ || !PasswordGuard::Allows(this, settings(), Guard::Browser))
        return;
    logBrowser_->exec();
}

void MainWindow::ShowHelp()
{
    try {
        OpenHelpTopic();
    } catch (const std::exception& e) {
        showErrorOf(e);
    }
}

void MainWindow::CheckForUpdate()
{
    updater_->Check();
}

void MainWindow::ShowAbout()
{
    // The control panel's About page leads to every other page, so it is shown only while the
    // settings are not guarded; otherwise the stand-alone About window, which leads nowhere.
    if (settingsForm_ && !PasswordGuard::Required(settings(), Guard::Settings)) {
        settingsForm_->ShowAbout();
        return;
    }
    AboutWindow about(this);
    about.exec();
}

void MainWindow::OpenScheduler()
{
    if (!schedulerForm_)
        return;
    schedulerForm_->show();
    schedulerForm_->raise();
    schedulerForm_->activateWindow();
}

// The browser is made on first use, once the settings have named the data folder, and kept:
// its catalogue makes every later opening a quick refresh.
void MainWindow::OpenRecordingsBrowser()
{
    if (!recorder_)
        return;
    if (!browserForm_)
        browserForm_ = new browser::ui::RecordingsBrowser(*recorder_, this);
    // The browser asks for the password itself while the guard applies.
    browserForm_->accessGuard = PasswordGuard::Required(settings(), Guard::Browser)
                                    ? std::function<bool(QWidget*)>([this](QWidget* o) {
                                          return PasswordGuard::Ask(o, settings(), Guard::Browser);
                                      })
                                    : nullptr;
    browserForm_->OpenFromMainWindow(this);
}

void MainWindow::OpenControlPanel()
{
    // The panel asks for the password itself: it opens differently after a correct one.
    if (settingsForm_)
        settingsForm_->ShowControlPanel();
}

void MainWindow::FollowSettings()
{
    application_.SettingsChanged();
}

void MainWindow::ShowLoadedSettings()
{
    application_.SettingsLoaded();
    statusLogAction_->setChecked(settings().Status);
    logPane_->setVisible(settings().Status);
    toolbarAction_->setChecked(settings().Toolbar);
    toolBar_->setVisible(settings().Toolbar);
    layoutToolArea();
}

void MainWindow::ArrangePanels()
{
    const int number = config::NumberClamped(settings().Number);
    const int columns = config::ColumnsClamped(settings().Columns);
    const int top = ToolAreaHeight();
    int col = 0;
    int row = 0;
    for (int i = 0; i < number; ++i) {
        if (i < static_cast<int>(panels_.size()))
            panels_[i]->setGeometry(col * kColumnStep + 8, 1 + row * kRowStep, kPanelWidth, kPanelHeight);
        if (col >= columns - 1) {
            col = 0;
            ++row;
        } else {
            ++col;
        }
    }
    if (col != 0)
        ++row;
    const int gridWidth = std::min(number, columns) * kColumnStep + 12;
    grid_->resize(gridWidth, row * kRowStep + 28);
    const int width = ContentWidth(gridWidth);
    int height = top + row * kRowStep + 28;
    if (settings().Status)
        height += kLogPaneHeight;
    setClientSize(width, height);
    for (ChannelPanel* p : panels_)
        p->setVisible(true);
}

void MainWindow::RebuildPanels()
{
    // A channel keeps recording while the list changes around it: its new panel goes on with
    // the file time the old one showed.
    const std::vector<ChannelPanel*> earlier = std::exchange(panels_, {});
    for (int i = 0; i < recorder_->ChannelCount(); ++i) {
        const QString name = QString::fromStdString(recorder_->ChannelStateOf(i).name);
        panels_.push_back(new ChannelPanel(grid_, *recorder_, i, name, meterImages_));
        for (const ChannelPanel* old : earlier)
            panels_.back()->ContinueFileTimeOf(*old);
        // Queued: an edit rebuilds the panels, the clicked one included, so the dialog must
        // not run inside that panel's click.
        connect(
            panels_.back(), &ChannelPanel::OptionsRequested, this,
            [this](int index) {
                if (settingsForm_)
                    settingsForm_->EditChannel(index);
            },
            Qt::QueuedConnection);
    }
    for (ChannelPanel* p : earlier)
        delete p;
    ArrangePanels();
    followPanelsShown();
    // The schedule names channels by their place in the list, which may have just changed.
    if (schedulerForm_)
        schedulerForm_->ShowList();
}

void MainWindow::StartAllChannels()
{
    if (recorder_)
        recorder_->StartAll();
    RefreshPanels();
}

void MainWindow::StopAllChannels()
{
    if (!recorder_)
        return;
    if (!PasswordGuard::Required(settings(), Guard::Exit)) {
        const QStringList recording = recordingChannels();
        if (recording.isEmpty()) {
            recorder_->StopAll();
            RefreshPanels();
            return;
        }
        // Stopping ends recordings nobody may restart soon, so it is asked first; the question
        // comes once the command's caller has control back (see createActions).
        QTimer::singleShot(0, this, [this, recording] {
            const bool one = recording.size() == 1;
            const QString question =
                (one ? QString("Stop the recording channel?")
                     : QString("Stop all %1 recording channels?").arg(recording.size())) +
                widgets::ListedLines(recording) +
                (one ? "\n\nIts current file is closed and nothing is recorded until it is started again."
                     : "\n\nTheir current files are closed and nothing is recorded until they are started again.");
            if (!closed_ && widgets::ConfirmAction(this, question, "&Stop All") && !closed_)
                recorder_->StopAll();
            RefreshPanels();
        });
        return;
    }
    // With the password guard, its prompt is the question: one for each running channel.
    // Each running channel is stopped through its panel, which asks for the password: a wrong
    // answer keeps that channel recording, the others still stop. A channel waiting for its
    // device counts as running: it would start again when the device is back. The prompts come
    // once the command's caller has control back (see createActions).
    QTimer::singleShot(0, this, [this] {
        for (int i = 0; i < PanelCount(); ++i) {
            const system::ChannelState state = recorder_->ChannelStateOf(i);
            if (panels_[i]->ButtonDown() || state.awaitingDevice)
                panels_[i]->AskAndStop();
        }
        RefreshPanels();
    });
}

void MainWindow::RefreshPanels()
{
    const int number = std::min(config::NumberClamped(settings().Number), PanelCount());
    for (int i = 0; i < number; ++i)
        panels_[i]->Redraw();
}

void MainWindow::ShowLogLine(const common::LogLine& line)
{
    logPane_->appendPlainText(QString::fromStdString(common::SingleLineText(line.text)));
    application_.TakeLogLine(line);
}

void MainWindow::AnnounceRecording(int channel, const std::string& sidecarPath)
{
    application_.RecordingFinished(channel, sidecarPath);
}

void MainWindow::ShowChannelStatus(int channel, common::ChannelStatus status)
{
    if (ChannelPanel* p = Panel(channel))
        p->SetStatus(status);
}

void MainWindow::ToggleStatusLog()
{
    const bool on = statusLogAction_->isChecked();
    if (recorder_)
        recorder_->SetStatusLogShown(on);
    const int widthNow = width(); // a width the user chose stays
    ArrangePanels();
    resize(std::max(widthNow, minimumWidth()), height());
}

void MainWindow::ToggleToolbar()
{
    const bool on = toolbarAction_->isChecked();
    if (recorder_)
        recorder_->SetToolbarShown(on);
    toolBar_->setVisible(on);
    layoutToolArea();
    ArrangePanels();
}

void MainWindow::Quit()
{
    close();
}

void MainWindow::RequestClose()
{
    if (closed_) {
        QCoreApplication::quit();
        return;
    }
    // The system is ending the program (SIGTERM, the session's end): no one may refuse that,
    // and the recordings must be closed in order rather than cut off by the kill that follows.
    closeFromOutside_ = true;
    close();
}

bool MainWindow::CloseForSessionEnd()
{
    if (closed_)
        return false;
    RequestClose();
    return true;
}

void MainWindow::OpenHomepage()
{
    OpenAddress(kHomePage);
}

void MainWindow::ShowFromOtherInstance()
{
    showNormal();
    raise();
    activateWindow();
    std::fprintf(stderr, "ORVA: a second start asked for this window\n");
}

QStringList MainWindow::recordingChannels() const
{
    QStringList names;
    for (int i = 0; recorder_ && i < recorder_->ChannelCount(); ++i)
        if (recorder_->ChannelStateOf(i).switchedOn)
            names << QString::fromStdString(recorder_->ChannelStateOf(i).name);
    return names;
}

// Closing stops every recording as Stop All does, so it asks the same way: with the exit
// guard its password prompt is the question.
bool MainWindow::userMayClose()
{
    if (PasswordGuard::Required(settings(), Guard::Exit))
        return PasswordGuard::Allows(this, settings(), Guard::Exit);
    const QStringList recording = recordingChannels();
    if (recording.isEmpty())
        return true;
    const bool one = recording.size() == 1;
    const QString question =
        (one ? QString("Exit ORVA and stop the recording channel?")
             : QString("Exit ORVA and stop all %1 recording channels?").arg(recording.size())) +
        widgets::ListedLines(recording) +
        (one ? "\n\nIts current file is closed and nothing is recorded until ORVA is started again."
             : "\n\nTheir current files are closed and nothing is recorded until ORVA is started again.");
    return widgets::ConfirmAction(this, question, "E&xit") && !closed_;
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    if (!closed_ && !closeFromOutside_ && !userMayClose()) {
        event->ignore(); // a wrong password or a change of mind: everything goes on
        return;
    }
    event->accept();
    if (closed_) {
        // Asked again while an error of the close is still on screen: end now.
        QCoreApplication::quit();
        return;
    }
    closed_ = true;
    storePlace();
    drawTimer_->stop();
    bridge_->BeginClose();
    // Lines posted during the close (the last one is "ORVA Closed.") reach the pane and the
    // daily file, and the close's error boxes open, before the window goes away.
    application_.Close([] { QCoreApplication::sendPostedEvents(); });
    // Closing the main window ends the program, even while an earlier message box is still
    // open; an error of the close itself is shown first.
    bridge_->QuitWhenCloseErrorsAreSeen();
}

} // namespace orva::shell::ui
