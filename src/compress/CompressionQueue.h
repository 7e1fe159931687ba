#pragma once
#include "compress/RecordingConverter.h"
#include "compress/CompressionWorker.h"
#include "engine/FinishedFileSink.h"
#include "platform/AutoResetEvent.h"

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace orva::compress {

// The compression queue. Recording writers hand it every finished file (Add, from their
// capture threads); workers (one per core the machine can spare) take the files in the order
// they came, and the result of each comes back to the main thread (FileDone) as a log line
// for OnMessage. What is still waiting is kept in "audiotask.orvd" and reloaded at the next
// start; files that failed are remembered in "brokenfiles.orvd". Both are plain text, one
// sidecar path per line, lines ended by CR LF, and both are rewritten whenever they change,
// so a process killed at any moment leaves them as they were at that moment. A file in work
// stays on the waiting list until its result is in.
//
// Several workers mean that a crash cannot be pinned on one recording: every recording in
// work at the time carries a count in its worker's marker. Such a suspect is therefore
// converted alone at the next start, with no other conversion beside it, so that a second
// crash names the culprit and the innocent ones go through.
//
// A conversion that fails because of the disk (full, read-only, failing) is not a verdict on
// the recording: it stays queued with status 2, the cause is logged once, and it is tried
// again after a pause that doubles up to a limit, so the queue resumes by itself once space
// returns. Only a failure of the codec or of the recording itself is final.
//
// Threads: the main thread constructs, calls LoadQueue, runs FileDone and destroys; Add may
// come from any thread. One lock guards the lists and the busy flag.
class CompressionQueue final : public engine::FinishedFileSink {
public:
    // The result line of a conversion and the sidecar it is about.
    using MessageHandler = std::function<void(const std::string& message, const std::string& sidecarPath)>;

    static constexpr const char* kQueueFileName = "audiotask.orvd";
    static constexpr const char* kBrokenFileName = "brokenfiles.orvd";
    static constexpr std::chrono::milliseconds kFirstRetry{5000};
    static constexpr std::chrono::milliseconds kLongestRetry{300000};

    // folder: BaseFolder, where the queue files lie. Loads the broken list, notes what the
    // in-work markers of a crashed run say, and starts the workers (at least one), which wait
    // for the first file.
    explicit CompressionQueue(std::string folder, int workers = 1);
    // BeginShutdown, then ends the worker and saves both lists, an empty list as an empty file.
    ~CompressionQueue() override;
    CompressionQueue(const CompressionQueue&) = delete;
    CompressionQueue& operator=(const CompressionQueue&) = delete;

    // Set by the main window before any file can arrive.
    void SetOnMessage(MessageHandler handler);

    // Appends a finished recording's sidecar and starts it when the worker is idle. Any
    // thread; returns at once. A path already waiting is not added twice.
    void Add(const std::string& sidecarPath) override;

    // Once at startup: queues what "audiotask.orvd" lists, except sidecars that are gone or
    // already compressed, logs how many files wait, and starts the first.
    void LoadQueue();

    // Hands the first waiting file to the worker when it is idle.
    void StartNext();

    // The worker's result for the first waiting file (main thread).
    void FileDone(const std::string& fileName, const ConversionResult& result);

    // The start of the program's close: no result is reported any more, a conversion in
    // progress stops after its current chunk (its recording keeps status 2, its unfinished
    // output is removed, and it stays first in the queue), and files handed in from now on
    // are only listed for the next start, without a conversion or a log line.
    void BeginShutdown();

    // The pause before the first retry after a disk failure, and the longest it grows to.
    void SetRetryDelays(std::chrono::milliseconds first, std::chrono::milliseconds longest);
    // Retries a file waiting for the disk now rather than after its pause (space was freed).
    void RetryNow();

    std::vector<std::string> Pending() const;
    std::vector<std::string> Broken() const;
    bool Busy() const;
    // Whether a sidecar path is waiting or on the broken list.
    bool Lists(const std::string& sidecarPath) const;

    std::string QueueFilePath() const;
    std::string BrokenFilePath() const;
    // The in-work marker of a worker (0 = the first).
    std::string MarkerFilePath(int worker = 0) const;
    // The markers a crashed run left, as found at construction.
    const std::vector<std::string>& StaleMarkers() const { return staleMarkers_; }
    // A recording a crash interrupted has been dealt with before it was queued again.
    void ForgetSuspect(const std::string& sidecarPath);

    int Workers() const { return int(slots_.size()); }
    RecordingConverter& Converter(int worker = 0) { return *slots_.at(std::size_t(worker)).converter; }

    // The number of workers for the Workers setting: the setting when above 0, otherwise one
    // per core but one (the recording needs its core), and at least one.
    static int WorkerCount(int setting);

    // A sidecar's name without folder and extension: "rec-001" for ".../rec-001.orva".
    static std::string DisplayName(const std::string& sidecarPath);
    // The lines of a queue file; empty when there is none. Throws std::system_error when it
    // exists but cannot be read.
    static std::vector<std::string> ReadListFile(const std::string& path);
    // Replaces a queue file as a whole, so a crash while saving leaves the old or the new list.
    static void WriteListFile(const std::string& path, const std::vector<std::string>& lines);

private:
    // One worker, the converter it owns and the file it is on.
    struct Slot {
        std::unique_ptr<RecordingConverter> converter;
        std::unique_ptr<platform::AutoResetEvent> wake;
        std::unique_ptr<CompressionWorker> worker; // last: ended before what it uses
        bool busy = false;
        std::string file;
    };
    // What a crashed run's marker said about a recording.
    struct Suspect {
        int crashes = 0;
        std::string marker;
    };

    static bool Contains(const std::deque<std::string>& list, const std::string& path);
    bool appendPending(const std::string& sidecarPath);
    bool worthQueueing(const std::string& sidecarPath) const;
    std::string pathOf(const char* fileName) const;
    void loadBrokenList();
    void readSavedQueue();
    void saveLists();
    void persist();
    std::vector<std::string> listedQueue() const; // under lock_
    void loadSuspects();
    bool startOne();
    bool inWork(const std::string& path) const;
    bool anyBusy() const;
    void report(const std::string& head, const ConversionResult& result);
    void postpone(const std::string& head, const std::string& cause);

    std::string folder_;
    mutable std::mutex lock_;
    std::mutex saveLock_; // one writer of the queue files at a time, the latest lists last
    bool saveFailed_ = false;
    bool savedOnce_ = false; // the two below are what the files hold
    std::vector<std::string> savedPending_;
    std::vector<std::string> savedBroken_;
    bool closing_ = false;
    bool solo_ = false;               // a suspect is in work, alone
    std::deque<std::string> pending_; // in order; files in work stay until their result is in
    std::deque<std::string> broken_;
    std::set<std::string> postponed_; // waiting for the disk
    std::map<std::string, Suspect> suspects_;
    // What "audiotask.orvd" listed at construction and LoadQueue has not taken yet: written
    // back with every save, so that a file handed in before LoadQueue (a recovered recording)
    // does not wipe the saved queue off the disk.
    std::vector<std::string> unloaded_;
    bool holdSaves_ = false; // the saved queue could not be read: keep it until LoadQueue says so
    std::vector<std::string> staleMarkers_;
    std::chrono::milliseconds firstRetry_ = kFirstRetry;
    std::chrono::milliseconds longestRetry_ = kLongestRetry;
    std::chrono::milliseconds retry_ = kFirstRetry;
    MessageHandler onMessage_;
    std::vector<Slot> slots_;
};

} // namespace orva::compress
