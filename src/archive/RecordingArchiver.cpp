/*
 * Archives ready recordings on a worker thread: Add appends a sidecar path to a deduplicated queue
 * (pending_, with queued_ for lookup) that is saved to a list file, and run takes up to kBatch
 * paths from its front, copies each audio file into the archive folder, inserts the catalogue
 * rows, then moves the paths to the archived or set-aside set, each saved too. lock_ guards the
 * queue, sets and settings; saveLock_ orders list-file writes. Start loads the lists before the
 * thread runs, and until queueUnlisted has scanned the data folder every recording counts as
 * pending. Failures become one logged outage with doubling retries.
 */
#include "archive/RecordingArchiver.h"

#include "archive/ArchiveCopy.h"
#include "archive/ArchiveRow.h"
#include "archive/ArchiveSchema.h"
#include "archive/PgConnection.h"
#include "common/EventLog.h"
#include "compress/DecodableAudio.h"
#include "compress/QueueListFile.h"
#include "compress/CompressionQueue.h"
#include "engine/RecordingDeletion.h"
#include "engine/Sidecar.h"
#include "platform/Clock.h"
#include "platform/DateTime.h"
#include "platform/FileSystem.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <sys/stat.h>

namespace orva::archive {

namespace {

// A sidecar that is there cannot be read for now.
class LocalFolderError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

void log(const std::string& message)
{
    common::WriteLogQuietly(message);
}

// A failed stat, such as for a missing file, yields 0, so a size is never an error here.
std::uint64_t fileSize(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

// "1 recording waits", "3 recordings wait".
std::string recordingsWait(std::size_t count)
{
    return count == 1 ? "1 recording waits" : std::to_string(count) + " recordings wait";
}

// A length of time for a log line, in whole minutes, hours or days ("25 minutes", "3 hours").
std::string durationText(long long ms)
{
    const auto unit = [](long long n, const char* one, const char* many) {
        return std::to_string(n) + " " + (n == 1 ? one : many);
    };
    // Negative spans count as zero, and the unit switches at 120 minutes and at 48 hours: 90
    // minutes reads "90 minutes", 150 reads "2 hours" (integer division drops the rest), and 3000
    // reads "2 days".
    const long long minutes = std::max(0LL, ms) / 60000;
    if (minutes < 120)
        return unit(minutes, "minute", "minutes");
    if (minutes < 48 * 60)
        return unit(minutes / 60, "hour", "hours");
    return unit(minutes / (24 * 60), "day", "days");
}

// What one run of the KeepLocalDays rule deleted, for its one line in the log.
struct LocalDeletions {
    // oldest and newest are start times as the clock gives them; the first Add sets both, so they
    // mean nothing while count is 0.
    int count = 0;
    std::uint64_t bytes = 0;
    double oldest = 0;
    double newest = 0;

    void Add(double start, std::uint64_t size)
    {
        oldest = count == 0 ? start : std::min(oldest, start);
        newest = count == 0 ? start : std::max(newest, start);
        bytes += size;
        ++count;
    }

    std::string Line(int keepLocalDays) const
    {
        char megabytes[32];
        // Binary megabytes with one decimal: 1572864 bytes gives "1.5 MB".
        std::snprintf(megabytes, sizeof megabytes, "%.1f MB", static_cast<double>(bytes) / (1024.0 * 1024.0));
        const char* format = "%Y-%m-%d %H:%M";
        // One deletion names a single time; several name the span from the earliest start to the
        // latest.
        const std::string when = count == 1 ? "made " + platform::FormatDateTime(format, oldest)
                                            : "made " + platform::FormatDateTime(format, oldest) + " to " +
                                                  platform::FormatDateTime(format, newest);
        return "Archive: " + std::to_string(count) + (count == 1 ? " recording" : " recordings") + " (" + megabytes +
               ", " + when + ") deleted locally, older than " + std::to_string(keepLocalDays) +
               (keepLocalDays == 1 ? " day" : " days") + " (KeepLocalDays); each was in the archive first.";
    }
};

} // namespace

// The settings go through usable here as well, so unusable ones leave the archiver off from the
// start; refusedSettings_ is declared before settings_, so it already exists when usable runs.
RecordingArchiver::RecordingArchiver(const platform::Clock& clock, std::string dataFolder, ArchiveSettings settings)
    : clock_(clock)
    , dataFolder_(std::move(dataFolder))
    , settings_(usable(settings))
{
}

ArchiveSettings RecordingArchiver::usable(const ArchiveSettings& settings)
{
    // Settings that are off are never checked: they come back unchanged, which also clears the
    // memory of refused ones.
    const std::string problem = settings.Enabled() ? ArchiveSettingsProblem(settings) : std::string();
    if (problem.empty()) {
        refusedSettings_.reset();
        return settings;
    }
    // A hand-edited file or a reload: the same settings come again with every other change.
    if (refusedSettings_ != settings)
        log("Archive: off, its settings cannot be used: " + problem);
    // Remembered so that the same unusable settings offered again stay silent; the default
    // settings returned stand for the archive off.
    refusedSettings_ = settings;
    return {};
}

RecordingArchiver::~RecordingArchiver()
{
    // The callback sets wake_, so a run loop parked in WaitFor is not left sleeping out its pause.
    thread_.Stop([this] { wake_.Set(); });
}

std::string RecordingArchiver::ListFilePath() const
{
    return dataFolder_ + "/" + kListFileName;
}

void RecordingArchiver::Start()
{
    {
        std::lock_guard<std::mutex> guard(lock_);
        // Loaded even while the archive is off, so recordings that waited stay pending and
        // protected; enqueueLocked turns a path named twice in the file into one entry.
        for (const std::string& path : compress::LoadQueueList(ListFilePath()))
            enqueueLocked(path);
        if (!pending_.empty())
            log("Archive: " + recordingsWait(pending_.size()) + " for the archive.");
        for (std::string& path : compress::LoadQueueList(dataFolder_ + "/" + kArchivedFileName))
            archived_.insert(std::move(path));
        for (std::string& path : compress::LoadQueueList(dataFolder_ + "/" + kSetAsideFileName))
            setAside_.insert(std::move(path));
    }
    // Set only after the lists are loaded, so a SetSettings that switches the archive on before
    // Start cannot start the thread early.
    started_ = true;
    startThreadIfEnabled();
}

void RecordingArchiver::startThreadIfEnabled()
{
    bool enabled;
    {
        std::lock_guard<std::mutex> guard(lock_);
        enabled = settings_.Enabled();
    }
    // Start and SetSettings both come here; the Running check stops a second switch-on from
    // starting a second thread. A switch-off never stops the thread: run just idles.
    if (started_ && enabled && !thread_.Running())
        thread_.Start("orva-archive", [this](const std::atomic<bool>& stopping) { run(stopping); });
}

bool RecordingArchiver::enqueueLocked(const std::string& sidecarPath)
{
    // A path already waiting returns false and is not appended twice.
    if (!queued_.insert(sidecarPath).second)
        return false;
    pending_.push_back(sidecarPath);
    return true;
}

void RecordingArchiver::Add(const std::string& sidecarPath)
{
    {
        std::lock_guard<std::mutex> guard(lock_);
        // While the archive is off the path is not kept at all; the scan after it is switched on
        // finds the recording instead.
        if (!settings_.Enabled() || !enqueueLocked(sidecarPath))
            return;
    }
    // The list file is rewritten outside lock_, then the worker is woken; a path already queued
    // skips both.
    persist();
    wake_.Set();
}

void RecordingArchiver::SetSettings(const ArchiveSettings& wanted)
{
    const ArchiveSettings settings = usable(wanted);
    {
        std::lock_guard<std::mutex> guard(lock_);
        // Switched on: what was made meanwhile is found by a new scan.
        if (!settings_.Enabled() && settings.Enabled())
            scanned_ = false;
        settings_ = settings;
    }
    startThreadIfEnabled();
    // Woken even when nothing changed, so a waiting thread takes up the new settings now rather
    // than after kLocalCheck.
    wake_.Set();
}

void RecordingArchiver::SetRetryDelays(std::chrono::milliseconds first, std::chrono::milliseconds longest)
{
    std::lock_guard<std::mutex> guard(lock_);
    firstRetry_ = first;
    longestRetry_ = longest;
}

void RecordingArchiver::SetReminderInterval(std::chrono::milliseconds interval)
{
    std::lock_guard<std::mutex> guard(lock_);
    reminderInterval_ = interval;
}

void RecordingArchiver::SetRecordingFolders(std::vector<std::string> folders)
{
    std::lock_guard<std::mutex> guard(lock_);
    recordingFolders_ = std::move(folders);
}

std::vector<std::string> RecordingArchiver::Pending() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return {pending_.begin(), pending_.end()};
}

bool RecordingArchiver::IsPending(const std::string& sidecarPath) const
{
    std::lock_guard<std::mutex> guard(lock_);
    // Before the first scan since switch-on every path counts, as a ready recording queueUnlisted
    // has not yet found must not be deleted; set-aside recordings count too, so they stay local.
    return (settings_.Enabled() && !scanned_) || queued_.count(sidecarPath) != 0 || setAside_.count(sidecarPath) != 0;
}

void RecordingArchiver::persist()
{
    // The latest list is written last: the save lock is taken before the list is read.
    std::lock_guard<std::mutex> save(saveLock_);
    // saveLock_ is taken before lock_ (inside Pending), the same order as in persistArchived and
    // persistSetAside.
    std::vector<std::string> lines = Pending();
    try {
        // A failed write is only logged; the next change rewrites the whole list.
        compress::CompressionQueue::WriteListFile(ListFilePath(), lines);
    } catch (const std::exception& e) {
        log(std::string("Archive: the waiting list cannot be saved: ") + e.what());
    }
}

void RecordingArchiver::persistArchived()
{
    std::lock_guard<std::mutex> save(saveLock_);
    std::vector<std::string> archived;
    {
        std::lock_guard<std::mutex> guard(lock_);
        archived.assign(archived_.begin(), archived_.end());
    }
    try {
        compress::CompressionQueue::WriteListFile(dataFolder_ + "/" + kArchivedFileName, archived);
    } catch (const std::exception& e) {
        log(std::string("Archive: the list of archived recordings cannot be saved: ") + e.what());
    }
}

void RecordingArchiver::persistSetAside()
{
    std::lock_guard<std::mutex> save(saveLock_);
    std::vector<std::string> setAside;
    {
        std::lock_guard<std::mutex> guard(lock_);
        setAside.assign(setAside_.begin(), setAside_.end());
    }
    try {
        compress::CompressionQueue::WriteListFile(dataFolder_ + "/" + kSetAsideFileName, setAside);
    } catch (const std::exception& e) {
        log(std::string("Archive: the list of recordings set aside cannot be saved: ") + e.what());
    }
}

void RecordingArchiver::run(const std::atomic<bool>& stopping)
{
    std::chrono::milliseconds retry{0};
    while (!stopping) {
        std::vector<std::string> batch;
        ArchiveSettings settings;
        std::chrono::milliseconds first, longest;
        bool scanned;
        {
            std::lock_guard<std::mutex> guard(lock_);
            // Only a copy of the front is taken; the paths stay on pending_ until finish removes
            // them, so a kill mid-batch leaves them queued.
            const std::size_t n = std::min(pending_.size(), kBatch);
            batch.assign(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(n));
            settings = settings_;
            first = firstRetry_;
            longest = longestRetry_;
            scanned = scanned_;
        }
        // Between backlogs, not in them: a check may read every archived sidecar.
        if (batch.empty() && scanned && settings.Enabled())
            reviewLocalCopies(settings.keepLocalDays);
        // Off, or scanned with nothing waiting: sleep up to kLocalCheck or until wake_ is set. An
        // enabled archive not yet scanned falls through to the scan even with an empty batch.
        if (!settings.Enabled() || (scanned && batch.empty())) {
            wake_.WaitFor(std::chrono::duration_cast<std::chrono::milliseconds>(kLocalCheck));
            continue;
        }
        try {
            // A pass either scans or archives, so the first pass after switch-on only scans and
            // the batch taken in it goes through on the next pass.
            if (scanned)
                archiveBatch(batch, settings, stopping);
            else
                queueUnlisted();
            noteRecovery();
            retry = std::chrono::milliseconds{0};
            continue;
        } catch (const DatabaseError& e) {
            // Dropping the connection makes connect open and migrate a fresh one on the next
            // attempt.
            connection_.reset();
            noteOutage(e.Refused() ? "the catalogue refused the recordings" : "the catalogue cannot be reached",
                       e.what());
        } catch (const ArchiveFolderError& e) {
            noteOutage("the archive folder cannot be reached", e.what());
        } catch (const LocalFolderError& e) {
            noteOutage("the data folder cannot be reached", e.what());
        } catch (const std::exception& e) {
            noteOutage("the archive cannot be reached", e.what());
        }
        remindOfOutage();
        // 0 means the last attempt worked. With first 1000 ms and longest 60000 ms the pauses run
        // 1, 2, 4, 8, 16, 32 seconds, then 60 seconds (64 is capped) for as long as failures
        // continue.
        retry = retry.count() == 0 ? first : std::min(retry * 2, longest);
        wake_.WaitFor(retry);
    }
}

void RecordingArchiver::connect(const ArchiveSettings& settings)
{
    // Reused only while alive and still for the same connection string; a changed database drops
    // the old one first.
    if (connection_ && connection_->Alive() && connectedTo_ == settings.database)
        return;
    connection_.reset();
    auto connection = std::make_unique<PgConnection>(settings.database);
    // The connection is kept only after Migrate returns, so if Migrate throws, connection_ stays
    // empty and the next attempt starts over.
    ArchiveSchema::Migrate(*connection);
    connection_ = std::move(connection);
    connectedTo_ = settings.database;
}

void RecordingArchiver::archiveBatch(const std::vector<std::string>& batch, const ArchiveSettings& settings,
                                     const std::atomic<bool>& stopping)
{
    connect(settings);
    std::vector<ArchiveRow> rows;
    std::vector<std::string> done, copied;
    for (const std::string& sidecarPath : batch) {
        // On stop, the rest of the batch stays out of done and therefore stays pending for the
        // next run.
        if (stopping)
            break;
        ArchiveRow row;
        if (prepare(sidecarPath, settings, row) == Outcome::Copied) {
            rows.push_back(std::move(row));
            copied.push_back(sidecarPath);
        }
        // Dropped recordings count as done too: they leave the queue without being archived.
        done.push_back(sidecarPath);
    }
    std::vector<std::string> refused;
    if (!rows.empty())
        refused = insert(rows, copied);
    finish(done, copied, refused);
    // The new ones may be old enough already (a backlog): checked once it has gone through.
    checkedLocal_ = checkedLocal_ && copied.empty();
}

std::vector<std::string> RecordingArchiver::insert(const std::vector<ArchiveRow>& rows,
                                                   const std::vector<std::string>& sidecars)
{
    // All rows go in one call first; only a content refusal falls back to row by row, and any
    // other DatabaseError propagates so the whole batch waits for the retry.
    try {
        InsertRows(*connection_, rows);
        return {};
    } catch (const DatabaseError& e) {
        if (!e.RefusedForContent())
            throw;
    }
    // One row spoils the batch's transaction: each goes alone, so the others are not held back
    // by it, whatever its place in the list.
    std::vector<std::string> refused;
    // rows and sidecars are parallel, index i being the same recording in both. With three rows
    // where the second breaks a constraint, rows one and three go in and only the second sidecar
    // is returned.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        try {
            InsertRows(*connection_, {rows[i]});
        } catch (const DatabaseError& e) {
            if (!e.RefusedForContent())
                throw;
            log("Archive: " + compress::CompressionQueue::DisplayName(sidecars[i]) +
                " is set aside: the catalogue refused its row (" + e.what() +
                "); it is kept locally and the other recordings go on.");
            refused.push_back(sidecars[i]);
        }
    }
    return refused;
}

RecordingArchiver::Outcome RecordingArchiver::prepare(const std::string& sidecarPath, const ArchiveSettings& settings,
                                                      ArchiveRow& row)
{
    engine::SidecarRecord record;
    try {
        record = engine::ReadSidecar(sidecarPath);
    } catch (const std::exception& e) {
        // Only a sidecar that is gone means the recording is: any other failure passes.
        if (platform::PathExists(sidecarPath))
            throw LocalFolderError(e.what());
        log("Archive: " + compress::CompressionQueue::DisplayName(sidecarPath) +
            " is no longer there and is not archived (" + e.what() + ").");
        return Outcome::Dropped;
    }
    // Only a compressed recording is ready; one that is not yet comes again when it is.
    if (record.status != engine::SidecarRecord::kCompressed)
        return Outcome::Dropped;
    row = RowFromSidecar(record, settings.recorder);
    try {
        row.sha256 = Sha256OfFile(record.audioPath);
        row.size = fileSize(record.audioPath);
        // A channel count of 0 or less leaves the row's value from RowFromSidecar.
        if (const int channels = compress::AudioChannelsOf(record.audioPath); channels > 0)
            row.channels = channels;
        const std::string relative = ArchiveFolderOf(row);
        const std::string copy =
            CopyIntoArchive(record.audioPath, row.sha256, settings.folder + "/" + relative, row.fileName);
        // The relative folder plus the copy's last path part with its slash: relative "r1" and a
        // copy ending in "/r1/a.ogg" give "r1/a.ogg".
        row.archivePath = relative + copy.substr(copy.rfind('/'));
    } catch (const SourceError& e) {
        // As with the sidecar: a missing audio file drops the recording, while one that exists but
        // failed to read stops the batch for a retry.
        if (platform::PathExists(record.audioPath))
            throw LocalFolderError(e.what());
        log("Archive: " + compress::CompressionQueue::DisplayName(sidecarPath) +
            " is no longer there and is not archived (" + e.what() + ").");
        return Outcome::Dropped;
    }
    return Outcome::Copied;
}

void RecordingArchiver::finish(const std::vector<std::string>& done, const std::vector<std::string>& copied,
                               const std::vector<std::string>& refused)
{
    {
        std::lock_guard<std::mutex> guard(lock_);
        // A refused path stays out of archived_ even though its audio was copied, so
        // reviewLocalCopies never deletes it locally.
        setAside_.insert(refused.begin(), refused.end());
        for (const std::string& path : copied)
            if (setAside_.count(path) == 0)
                archived_.insert(path);
        // A batch is the front of the list, and only this thread takes from it.
        for (const std::string& path : done) {
            // The front check is the usual case; the search covers a path no longer at the front.
            if (!pending_.empty() && pending_.front() == path)
                pending_.pop_front();
            else if (const auto it = std::find(pending_.begin(), pending_.end(), path); it != pending_.end())
                pending_.erase(it);
            queued_.erase(path);
        }
    }
    // Archived (or set aside) first: a kill between the two leaves a recording on both lists
    // (archived again, which finds it there), never on neither.
    if (!refused.empty())
        persistSetAside();
    // refused is a subset of copied, so this holds only when at least one recording actually
    // joined archived_.
    if (copied.size() > refused.size())
        persistArchived();
    persist();
}

void RecordingArchiver::queueUnlisted()
{
    std::vector<std::string> sidecars;
    try {
        sidecars = engine::SidecarFilesIn(dataFolder_);
    } catch (const std::exception& e) {
        throw LocalFolderError(e.what());
    }
    std::sort(sidecars.begin(), sidecars.end());
    std::vector<std::string> ready;
    for (const std::string& path : sidecars) {
        {
            std::lock_guard<std::mutex> guard(lock_);
            // Each path is checked under a short lock and its sidecar read without one, so Add and
            // IsPending are not held up while the folder is read.
            if (queued_.count(path) != 0 || archived_.count(path) != 0 || setAside_.count(path) != 0)
                continue;
        }
        try {
            if (engine::ReadSidecar(path).status == engine::SidecarRecord::kCompressed)
                ready.push_back(path);
        } catch (const std::exception&) {
            // Unreadable: not a recording anyone could archive; the browser shows it as such.
        }
    }
    // Archived paths whose sidecar has left the data folder are forgotten here and the list saved.
    const std::set<std::string> present(sidecars.begin(), sidecars.end());
    std::size_t queued = 0, forgotten = 0;
    {
        std::lock_guard<std::mutex> guard(lock_);
        for (const std::string& path : ready)
            queued += enqueueLocked(path) ? 1 : 0;
        for (auto it = archived_.begin(); it != archived_.end();)
            if (present.count(*it) == 0) {
                it = archived_.erase(it);
                ++forgotten;
            } else {
                ++it;
            }
        // Set even when nothing was queued, which ends IsPending counting every recording as
        // waiting.
        scanned_ = true;
    }
    if (forgotten != 0)
        persistArchived();
    if (queued == 0)
        return;
    log("Archive: " + std::to_string(queued) + " ready recordings that were not handed to the archive are queued.");
    persist();
}

void RecordingArchiver::reviewLocalCopies(int keepLocalDays)
{
    const auto now = std::chrono::steady_clock::now();
    // Skipped while the last check is under kLocalCheck old, unless a batch with copies cleared
    // checkedLocal_.
    if (checkedLocal_ && now - lastLocalCheck_ < kLocalCheck)
        return;
    checkedLocal_ = true;
    lastLocalCheck_ = now;
    std::vector<std::string> archived, folders;
    {
        std::lock_guard<std::mutex> guard(lock_);
        archived.assign(archived_.begin(), archived_.end());
        folders = recordingFolders_;
    }
    const double today = clock_.Now();
    std::set<std::string> gone;
    LocalDeletions deleted;
    for (const std::string& sidecarPath : archived) {
        try {
            if (!platform::PathExists(sidecarPath)) {
                gone.insert(sidecarPath); // deleted by the age rule or by hand
                continue;
            }
            // With KeepLocalDays of zero or less nothing is deleted; the loop only forgets
            // vanished sidecars.
            if (keepLocalDays <= 0)
                continue;
            const engine::SidecarRecord record = engine::ReadSidecar(sidecarPath);
            // With KeepLocalDays 30, a recording exactly 30 days old is kept (the bound is not
            // strict) and one 30 days and a minute old is deleted; a start later than now is kept
            // too.
            if (platform::MsBetween(record.startTime, today) <= keepLocalDays * 86400000LL || record.startTime > today)
                continue;
            // Taken before the deletion, after which the audio file is gone.
            const std::uint64_t size = fileSize(record.audioPath);
            engine::DeleteRecordingIn(sidecarPath, folders);
            gone.insert(sidecarPath);
            deleted.Add(record.startTime, size);
        } catch (const engine::RecordingRefused& e) {
            log("Archive: the archived recording " + compress::CompressionQueue::DisplayName(sidecarPath) +
                " is kept locally (" + e.what() + ").");
            gone.insert(sidecarPath); // told once; the age rule decides about it
        } catch (const std::exception&) {
            // In use or unreadable for now: the next check tries again.
        }
    }
    if (deleted.count > 0)
        log(deleted.Line(keepLocalDays));
    if (gone.empty())
        return;
    {
        std::lock_guard<std::mutex> guard(lock_);
        for (const std::string& path : gone)
            archived_.erase(path);
    }
    persistArchived();
}

void RecordingArchiver::noteOutage(const std::string& what, const std::string& cause)
{
    // The reminder clock starts at an outage's first failure, so the first reminder comes one
    // interval after the outage is logged; the same kind again logs nothing, a different kind logs
    // its own line.
    if (outage_.empty())
        lastReminder_ = std::chrono::steady_clock::now();
    if (outage_ == what)
        return;
    outage_ = what;
    log("Archive: " + what + " (" + cause + "); recordings go on and wait for the archive, which is tried again.");
}

void RecordingArchiver::noteRecovery()
{
    // Logs only after a noted outage, so ordinary successes stay quiet.
    if (outage_.empty())
        return;
    outage_.clear();
    log("Archive: reachable again; the waiting recordings are being archived.");
}

void RecordingArchiver::remindOfOutage()
{
    std::chrono::milliseconds interval;
    std::size_t waiting;
    std::string oldest;
    {
        std::lock_guard<std::mutex> guard(lock_);
        interval = reminderInterval_;
        waiting = pending_.size();
        if (!pending_.empty())
            oldest = pending_.front();
    }
    const auto now = std::chrono::steady_clock::now();
    // No reminder without an outage, with nothing waiting, or before an interval has passed since
    // the outage began or the last reminder.
    if (outage_.empty() || waiting == 0 || now - lastReminder_ < interval)
        return;
    lastReminder_ = now;
    // The list is in the order the recordings came, so its first one has waited longest.
    std::string age;
    try {
        // The age runs from the oldest waiting recording's end time to now.
        const double ended = engine::ReadSidecar(oldest).endTime;
        age = ", the oldest for " + durationText(platform::MsBetween(ended, clock_.Now()));
    } catch (const std::exception&) {
        // Unreadable for now (the data folder may be what is out): the count alone.
    }
    log("Archive: still out; " + recordingsWait(waiting) + age + ".");
}

} // namespace orva::archive
