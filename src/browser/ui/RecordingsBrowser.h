#pragma once
#include "browser/CatalogueView.h"
#include "browser/RecordingCatalogue.h"

#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>
#include <set>
#include <string>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QSlider;
class QSocketNotifier;
class QStackedWidget;
class QTableView;
class QTimer;
class QToolButton;

namespace orva::platform {
class SoundServices;
class WorkerThread;
} // namespace orva::platform

namespace orva::browser {
class PlaybackOutput;
class FilePlayer;
class SpectrumView;
} // namespace orva::browser

namespace orva::system {
class RecordingSystem;
}

namespace orva::browser::ui {

class ArchiveList;
class RecordingTableModel;
class SpectrumWidget;
class ScanProgressWindow;

// "ORVA Recordings Browser": the recordings of the data folder with filters, sorting and
// deletion, and a player with a position slider, the recording's time of day and a spectrum.
// The catalogue is read on a worker thread ("orva-catalogue") behind the progress window; the
// window stays responsive, and a later refresh reads only the sidecars that changed. The source
// chosen at the top lists this recorder's recordings or the shared archive's (ArchiveList),
// whose recordings play from the archive folder.
class RecordingsBrowser final : public QWidget {
    Q_OBJECT
public:
    // recorder keeps the playback device and volume chosen here; the player plays through its
    // sound layer.
    explicit RecordingsBrowser(system::RecordingSystem& recorder, QWidget* parent = nullptr);
    ~RecordingsBrowser() override;

    // Where a password check plugs in: when set, opening asks it first; a true answer shows
    // the window modally without a scan, false does not show it.
    std::function<bool(QWidget* owner)> accessGuard;

    // The main window's "Recordings Browser..." action.
    void OpenFromMainWindow(QWidget* owner);

    // Catalogue tasks.
    void prescan();
    void deletefiles();

    bool Scanning() const { return scanning_; }
    const RecordingCatalogue& Catalogue() const { return catalogue_; }

public slots:
    void play();
    void pause();
    void stopPlaying();
    void playbackEnded();
    void showPlayPosition();
    void chooseOutput(int index);
    void setPlaybackVolume(int value);
    void saveCopy();
    void editInExternalEditor();
    void sortByColumn(int column);

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildWindow();
    QWidget* buildToolArea();
    QWidget* buildPlayer();
    QWidget* buildFilters();
    void scan(bool showProgress);
    void scanDone(RecordingCatalogue::ScanStats stats);
    // The list follows the data folder's change notices while the window is shown: a
    // recording that starts, ends or is compressed shows without a click on Refresh.
    void followNotices();
    void refreshOnNotice();
    // Once a second: the durations of the recordings still being recorded grow as they do.
    void showRecordingLengths();
    std::set<std::string> selectedNames() const;
    void rebuildRows();
    void updateCounts();
    CatalogueFilter currentFilter() const;
    int selectedRow() const;
    // Whether the selected row is "Ready"; otherwise a message says why the action (the
    // participle: "played", "saved", "edited") does nothing. False without a selection.
    bool selectedIsReady(const char* action);
    // The selected row's sidecar, read now; false unless it is "Ready" (see selectedIsReady).
    bool readSelectedReady(const char* action, std::string& audioPath, double& start, bool& mp3);
    // "0:12 / 1:00:00": played and total time of the open file, blank without one.
    void showElapsed(std::int64_t position);
    void seekTo(std::int64_t ms);
    void showError(const QString& text);
    // The archive as the source: its list instead of this recorder's, asked for afresh.
    bool archiveShown() const;
    void chooseSource(int index);
    void loadArchive();
    void archiveLoaded(const QString& error);
    // Plays an audio file whose recording started at start (a local day count, for the clock).
    void playFile(const std::string& path, double start);
    // In the archive's list only playing applies: says so, and true, for the other actions.
    bool refusedInArchive();

    system::RecordingSystem& recorder_;
    std::unique_ptr<PlaybackOutput> output_;
    std::unique_ptr<FilePlayer> player_;
    std::unique_ptr<SpectrumView> spectrum_;
    RecordingCatalogue catalogue_;
    CatalogueView view_;
    RecordingTableModel* model_ = nullptr;

    std::unique_ptr<platform::WorkerThread> scanThread_;
    std::atomic<bool> cancelScan_{false};
    bool scanning_ = false;

    QTableView* files_ = nullptr;
    QComboBox* source_ = nullptr;
    QStackedWidget* lists_ = nullptr;
    ArchiveList* archive_ = nullptr;
    QMenu* popup_ = nullptr;
    QComboBox* outputBox_ = nullptr;
    QSlider* trackVolume_ = nullptr;
    QLabel* volumeLevel_ = nullptr; // the slider's level in dB
    QSlider* positionSlider_ = nullptr;
    QLabel* timelabel_ = nullptr;
    QLabel* elapsedLabel_ = nullptr;
    SpectrumWidget* disp_ = nullptr;
    QCheckBox* enablefilterstring_ = nullptr;
    QLineEdit* filterstring_ = nullptr;
    QCheckBox* enabledatefilter_ = nullptr;
    QDateEdit* filterstart_ = nullptr;
    QDateEdit* filterstop_ = nullptr;
    QLabel* panels_[3] = {};
    QTimer* positionTimer_ = nullptr;
    ScanProgressWindow* progress_ = nullptr;
    QSocketNotifier* notices_ = nullptr;
    QTimer* settleTimer_ = nullptr;
    QTimer* lengthTimer_ = nullptr;
    bool holdRefresh_ = false;            // a question about the rows is open
    std::set<std::string> keptSelection_; // sidecar names selected before a refresh
    bool settingPosition_ = false;
    double playBaseTime_ = 0;
};

} // namespace orva::browser::ui
