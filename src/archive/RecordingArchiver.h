#pragma once
#include "archive/ArchiveSettings.h"
#include "platform/AutoResetEvent.h"
#include "platform/Clock.h"
#include "platform/WorkerThread.h"

#include <atomic>
#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

namespace orva::archive {

class PgConnection;
struct ArchiveRow;

// Takes every recording that is ready (compressed) into the shared archive: its audio is
// copied into the archive folder (archive/ArchiveCopy.h) and its row goes into the catalogue
// (archive/ArchiveRow.h), both on the thread "orva-archive", so recording never waits for the
// network. What waits is a list of sidecar paths kept in "archivetask.orvd" in the data folder,
// rewritten whole (beside, flush, rename) at every change: a recording is on it from the moment
// it is handed in until its copy and its row are both in, so a kill at any moment loses none
// and a repeat (the copy is found, the row is there) doubles none.
//
// When the catalogue or the folder cannot be reached (or the catalogue refuses every row), the
// cause is logged once, recording goes on, and the attempts go on with a pause that doubles up
// to a limit, with a reminder of what waits every ten minutes; once they succeed that is
// logged and the backlog goes through in batches (one transaction each). A row the catalogue
// refuses for its content (a constraint) is set aside with a line, kept locally and listed in
// "archiveaside.orvd", so it never holds back the recordings behind it.
//
// The recordings archived and still kept locally are listed in "archived.orvd" (written by
// "orva-archive" only). When the thread starts it compares the data folder with both lists: a
// recording that is ready but on neither (the program ended between its compression and its
// hand-over, or it was made while the archive was off) is queued, so no local recording is
// deleted before it is archived. Until that scan is done every recording counts as waiting.
// With KeepLocalDays > 0 the local copy of an archived recording is deleted once it is more
// than that many days old.
//
// Threads: the owner constructs, calls Start, Add, SetSettings and destroys; Pending and
// IsPending may come from any thread (the cleanup asks). One lock guards the list and the
// settings; the catalogue and the folder are only touched by "orva-archive", without it.
class RecordingArchiver {
public:
    static constexpr const char* kListFileName = "archivetask.orvd";
    // The archived recordings still kept locally.
    static constexpr const char* kArchivedFileName = "archived.orvd";
    // The recordings whose row the catalogue refused for its content (set aside, kept locally).
    static constexpr const char* kSetAsideFileName = "archiveaside.orvd";
    static constexpr std::chrono::hours kLocalCheck{1};
    static constexpr std::size_t kBatch = 200;
    static constexpr std::chrono::milliseconds kFirstRetry{1000};
    static constexpr std::chrono::milliseconds kLongestRetry{60000};
    // How often an outage is brought back to mind while recordings wait.
    static constexpr std::chrono::milliseconds kReminder{10 * 60 * 1000};

    // clock: the ages' clock, outliving the archiver. dataFolder: where the list lives.
    // settings: resolved (a recorder name).
    RecordingArchiver(const platform::Clock& clock, std::string dataFolder, ArchiveSettings settings);
    // Stops the thread after the recording in work and keeps the list.
    ~RecordingArchiver();
    RecordingArchiver(const RecordingArchiver&) = delete;
    RecordingArchiver& operator=(const RecordingArchiver&) = delete;

    // Loads the list the last run left and starts the thread when the archive is on (a
    // recorder without an archive runs no thread for it).
    void Start();
    // A recording's sidecar, ready for the archive. Kept on the list at once; nothing while
    // the archive is off. Any thread.
    void Add(const std::string& sidecarPath);
    // Settings that cannot be used (ArchiveSettingsProblem: a recorder name that would leave the
    // archive folder, a relative folder) switch the archive off, with one line saying why.
    // New settings, taken at the next batch (a new database is connected to afresh); the
    // thread starts once the archive is switched on. Recordings that waited when it was
    // switched off keep waiting (and are kept locally) until it is on again.
    void SetSettings(const ArchiveSettings& settings);
    void SetRetryDelays(std::chrono::milliseconds first, std::chrono::milliseconds longest);
    void SetReminderInterval(std::chrono::milliseconds interval);
    // The folders recordings may be deleted from once archived (engine::DeleteRecordingIn).
    void SetRecordingFolders(std::vector<std::string> folders);

    std::vector<std::string> Pending() const;
    // Whether a recording still waits for the archive: such a one must not be deleted locally.
    bool IsPending(const std::string& sidecarPath) const;
    std::string ListFilePath() const;

private:
    // What became of one recording of a batch.
    enum class Outcome { Copied, Dropped };

    // The settings, or none (the archive off) when they cannot be used, which is logged once.
    // Only the owner calls it.
    ArchiveSettings usable(const ArchiveSettings& settings);
    void startThreadIfEnabled();
    // Queues the ready recordings of the data folder that are on neither list, and forgets the
    // archived ones no longer there.
    void queueUnlisted();
    // Appends to the waiting list unless it is there already; under lock_.
    bool enqueueLocked(const std::string& sidecarPath);
    void run(const std::atomic<bool>& stopping);
    void archiveBatch(const std::vector<std::string>& batch, const ArchiveSettings& settings,
                      const std::atomic<bool>& stopping);
    // Inserts the rows of the recordings given (in the same order); returns the recordings
    // whose row the catalogue refused for its content, each logged. DatabaseError for
    // anything else: then the batch waits.
    std::vector<std::string> insert(const std::vector<ArchiveRow>& rows, const std::vector<std::string>& sidecars);
    Outcome prepare(const std::string& sidecarPath, const ArchiveSettings& settings, ArchiveRow& row);
    void connect(const ArchiveSettings& settings);
    void finish(const std::vector<std::string>& done, const std::vector<std::string>& copied,
                const std::vector<std::string>& refused);
    void persist();
    void persistArchived();
    void persistSetAside();
    // Forgets the archived recordings deleted locally and, with KeepLocalDays > 0, deletes
    // the local copies older than that; at most once per kLocalCheck.
    void reviewLocalCopies(int keepLocalDays);
    // what: "the catalogue cannot be reached", "the catalogue refused the recordings", ...
    void noteOutage(const std::string& what, const std::string& cause);
    void noteRecovery();
    // Every reminder interval of an outage: how many wait, and how long the oldest has.
    void remindOfOutage();

    const platform::Clock& clock_;
    std::string dataFolder_;
    mutable std::mutex lock_;
    std::mutex saveLock_;                    // one writer of the list file at a time
    std::deque<std::string> pending_;        // in the order they came
    std::unordered_set<std::string> queued_; // the same, to look up
    std::set<std::string> archived_;         // archived, still kept locally
    std::set<std::string> setAside_;         // their row refused: neither waiting nor archived, kept locally
    bool scanned_ = false;                   // the data folder was compared with the lists since the archive went on
    std::vector<std::string> recordingFolders_;
    std::optional<ArchiveSettings> refusedSettings_; // the unusable settings last logged; before settings_
    ArchiveSettings settings_;
    std::chrono::milliseconds firstRetry_ = kFirstRetry;
    std::chrono::milliseconds longestRetry_ = kLongestRetry;
    std::chrono::milliseconds reminderInterval_ = kReminder;
    // Only "orva-archive" touches these.
    std::unique_ptr<PgConnection> connection_;
    std::string connectedTo_;
    std::string outage_; // the kind of outage logged, empty while none
    std::chrono::steady_clock::time_point lastReminder_{};
    bool started_ = false;
    std::chrono::steady_clock::time_point lastLocalCheck_{};
    bool checkedLocal_ = false;
    platform::AutoResetEvent wake_;
    platform::WorkerThread thread_; // last: stopped before what it uses
};

} // namespace orva::archive
