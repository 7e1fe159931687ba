#pragma once
#include "shell/ui/MeterImages.h"
#include "common/EventSink.h"
#include "engine/MeterWatchers.h"

#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QAction;
class QSystemTrayIcon;
class QMenuBar;
class QPlainTextEdit;
class QScrollArea;
class QTimer;
class QToolBar;

namespace orva::shell {
class RecorderApplication;
}
namespace orva::system {
class RecordingSystem;
}

namespace orva::config {
struct SettingsRecord;
}
namespace orva::config::ui {
class ControlPanel;
}

namespace orva::scheduler::ui {
class SchedulerWindow;
}
namespace orva::browser::ui {
class RecordingsBrowser;
}

namespace orva::shell::ui {

class QtEventSink;
class ChannelPanel;
class LogBrowser;
class UpdateCheckWindow;
class PasswordDialog;

// The main window: the tool area (menu bar and toolbar band), the grid of channel panels and
// the log pane. It shows the running program (shell/RecorderApplication.h), which its owner
// starts once the window exists, asks for the program's orderly close when it is closed, and
// is where worker threads' log lines and statuses arrive (it hands them on to the program).
class MainWindow final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPanelWidth = 230;
    static constexpr int kPanelHeight = 58;
    static constexpr int kLogPaneHeight = 100;
    static constexpr int kLogPaneLines = 5000; // the pane keeps the newest lines only

    // The window becomes the program's event sink at once, so the program's Start may follow.
    explicit MainWindow(RecorderApplication& application);
    ~MainWindow() override;

    // Builds what shows the started program: the control panel, the schedule, the password
    // window, the log browser, the place of the window, the meters' timer.
    void CreateWindows();

    // What the event sink hands to the window.
    void ShowLogLine(const common::LogLine& line);
    void ShowChannelStatus(int channel, common::ChannelStatus status);

    // The recording system's notices (through the event sink).
    void ShowLoadedSettings();
    // A command changed a setting: the web console follows a new address or port.
    void FollowSettings();
    // A recording was closed and handed on: the web console's listeners hear of it.
    void AnnounceRecording(int channel, const std::string& sidecarPath);
    void RebuildPanels();
    void ArrangePanels();

    // A request to end from outside (SIGTERM, end of the session): the orderly close, or, when
    // that has run already and an error of it is still on screen, the end at once.
    void RequestClose();
    // True from the start of the close (the recordings are closing or closed).
    bool Closing() const { return closed_; }
    // The desktop session ends: closes in order like RequestClose and returns true, or returns
    // false when the close has begun already (the program's own quit then goes on).
    bool CloseForSessionEnd();

    // Brings the window to the front (a second start asked for it).
    void ShowFromOtherInstance();

    QPlainTextEdit* LogPane() const { return logPane_; }
    // The channel panels lie on a grid in a scroll area between the tool area and the log pane.
    QScrollArea* PanelArea() const { return panelArea_; }
    QWidget* ToolArea() const { return toolArea_; }
    QAction* StatusLogAction() const { return statusLogAction_; }
    QAction* StartAllAction() const { return startAllAction_; }
    QAction* StopAllAction() const { return stopAllAction_; }
    ChannelPanel* Panel(int i) const;
    int PanelCount() const { return static_cast<int>(panels_.size()); }
    system::RecordingSystem* Recorder() const { return recorder_; }
    QAction* ToolbarAction() const { return toolbarAction_; }
    QAction* TimerAction() const { return timerAction_; }
    scheduler::ui::SchedulerWindow* SchedulerForm() const { return schedulerForm_; }
    browser::ui::RecordingsBrowser* BrowserForm() const { return browserForm_; }
    config::ui::ControlPanel* SettingsForm() const { return settingsForm_; }
    int ToolAreaHeight() const;
    // The window's client width for a panel grid of gridWidth pixels.
    int ContentWidth(int gridWidth) const;
    QtEventSink* Bridge() const { return bridge_.get(); }
    UpdateCheckWindow* UpdateChecker() const { return updater_; }
    QSystemTrayIcon* TrayIcon() const { return tray_; }

public slots:
    void ToggleStatusLog();
    void OpenControlPanel();
    void ToggleToolbar();
    void Quit();
    void OpenHomepage();
    void StartAllChannels();
    void OpenScheduler();
    void OpenRecordingsBrowser();
    void StopAllChannels();
    void OpenPasswordDialog();
    void OpenLogBrowser();
    void ShowHelp();
    void CheckForUpdate();
    void ShowAbout();
    void RefreshPanels();
    // Minimizing hides the window in the tray (where the desktop has one); Restore brings it back.
    void hideToTray();
    void restoreFromTray();

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // Holds a meter watch while channel panels can be seen (the window shown, not minimized).
    void followPanelsShown();
    const config::SettingsRecord& settings() const;
    void createActions();
    void createMenus();
    void createToolbar();
    void createLogPane();
    void createPanelArea();
    void layoutToolArea();
    void setClientSize(int width, int height);
    QSize roomOnScreen() const;
    void keepOnScreen();
    void restorePlace();
    void openWideEnoughForTheLog();
    void notePlace();
    void storePlace();
    void layoutClientArea();
    void createTray();
    void showErrorOf(const std::exception& e);
    // The names of the channels switched on now (recording, or waiting to).
    QStringList recordingChannels() const;
    // The user's own close (Exit, the window's close button): the password where the exit is
    // guarded, otherwise a question naming the channels it stops, if any record.
    bool userMayClose();

    RecorderApplication& application_;
    system::RecordingSystem* recorder_ = nullptr; // the program's recorder
    std::unique_ptr<QtEventSink> bridge_;
    engine::MeterWatchers::Watch panelsWatch_;
    QWidget* toolArea_ = nullptr;
    QMenuBar* menuBar_ = nullptr;
    QToolBar* toolBar_ = nullptr;
    QPlainTextEdit* logPane_ = nullptr;
    QScrollArea* panelArea_ = nullptr;
    QWidget* grid_ = nullptr;
    // The place the program itself gave the window last; a different one at the close was
    // chosen by the user (or the desktop) and is kept for the next start.
    QRect programPlace_;
    QTimer* drawTimer_ = nullptr;
    MeterImages meterImages_;
    std::vector<ChannelPanel*> panels_;
    scheduler::ui::SchedulerWindow* schedulerForm_ = nullptr;
    browser::ui::RecordingsBrowser* browserForm_ = nullptr;
    config::ui::ControlPanel* settingsForm_ = nullptr;
    bool closed_ = false;
    bool closeFromOutside_ = false; // SIGTERM or the end of the session: never guarded
    PasswordDialog* passwordForm_ = nullptr;
    LogBrowser* logBrowser_ = nullptr;
    UpdateCheckWindow* updater_ = nullptr;
    QSystemTrayIcon* tray_ = nullptr;

    QAction* recBrowserAction_ = nullptr;
    QAction* cpanelAction_ = nullptr;
    QAction* passwordAction_ = nullptr;
    QAction* logsAction_ = nullptr;
    QAction* exitAction_ = nullptr;
    QAction* timerAction_ = nullptr;
    QAction* statusLogAction_ = nullptr;
    QAction* toolbarAction_ = nullptr;
    QAction* helpAction_ = nullptr;
    QAction* homepageAction_ = nullptr;
    QAction* updateAction_ = nullptr;
    QAction* aboutAction_ = nullptr;
    QAction* startAllAction_ = nullptr;
    QAction* stopAllAction_ = nullptr;
};

} // namespace orva::shell::ui
