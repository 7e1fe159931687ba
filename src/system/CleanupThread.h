#pragma once
#include "platform/AutoResetEvent.h"
#include "platform/Clock.h"
#include "platform/WorkerThread.h"
#include "system/FreeSpaceRule.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace orva::system {

// Deletes recordings older than the days setting: the audio file each sidecar in the data folder
// names (the compressed file once compression has succeeded) and the sidecar itself. The
// thread sleeps on the cleanup event, which the main window signals after every compression
// result, and makes at most one pass in 24 hours, so it never competes with recording for
// long. Ages are whole 24-hour periods since the recording began: with Days = 1 a recording
// begun 47 hours ago stays and one begun 48 hours ago goes.
//
// Besides, every few seconds and after every wake, it keeps the free space the MinFreeMB
// setting asks for on the file systems that hold recordings (FreeSpaceRule).
//
// The data folder is listed by its path; the process's current directory is never changed, since
// that would move it under every other thread too.
class CleanupThread {
public:
    static constexpr std::chrono::milliseconds kFreeSpaceCheck{5000};

    // What the thread acts on, handed over by the owner of the settings whenever they
    // change; each pass and each free-space check takes the value current when it begins.
    struct Settings {
        std::string dataFolder;
        std::string outputPath; // the default recording folder, a disk the rule watches
        int days = 100;         // 0 or less: nothing is deleted for its age
        int minFreeMB = -1;     // see FreeSpaceRule: 0 off, below 0 the default share
        // The output folder and the channel folders: the only places a recording is deleted
        // from (engine::DeleteRecordingIn).
        std::vector<std::string> recordingFolders;
    };

    // event: the cleanup event, and clock, the ages' clock; both must outlive the thread. afterWake, when given, runs on the
    // thread after each wake has been dealt with, with or without a pass (whoever needs to
    // know when a pass is over: the tests). probe: how the free space is asked (tests).
    CleanupThread(platform::AutoResetEvent& event, const platform::Clock& clock, std::function<void()> afterWake = {},
                  FreeSpaceRule::Probe probe = {});
    // Ends the thread: at most the sidecar in hand is finished.
    ~CleanupThread();
    CleanupThread(const CleanupThread&) = delete;
    CleanupThread& operator=(const CleanupThread&) = delete;

    // The time of the last pass; set before Start (the program starts with now minus a day,
    // so that the first result after startup leads to a pass).
    void SetLastRun(double when) { lastRun_.store(when); }
    double LastRun() const { return lastRun_.load(); }

    // Starts the thread "orva-cleanup".
    void Start();

    // Safe from any thread.
    void SetSettings(Settings settings);
    Settings CurrentSettings() const;

    // Runs on the thread when the free-space rule deleted recordings (the compression queue
    // may then retry what the full disk refused). Set before Start.
    void SetOnSpaceFreed(std::function<void()> handler) { onSpaceFreed_ = std::move(handler); }
    // Recordings this names are never deleted, by age or for space: they wait for the archive.
    // Asked on the thread; set before Start.
    void SetKeep(FreeSpaceRule::Keep keep);

    // The sidecar files of a folder: plain files ending in ".orva", not hidden. Throws
    // std::filesystem::filesystem_error when the folder cannot be listed.
    static std::vector<std::string> SidecarFiles(const std::string& folder);

    // One pass over the sidecars of folder: deletes every recording more than days whole days
    // old at now from the recording folders; returns how many. Throws
    // std::filesystem::filesystem_error when the folder cannot be listed. A sidecar that cannot
    // be read, or that names no recording file of those folders, is logged and skipped, and a
    // delete that fails is left for the next pass.
    int Pass(const std::string& folder, int days, double now, const std::vector<std::string>& recordingFolders);

    static constexpr const char* kSidecarExtension = ".orva";

    // Whole days between two moments, however they are ordered.
    static long long WholeDaysBetween(double a, double b);

private:
    void run(const std::atomic<bool>& stopping);
    void handleWake();
    void checkFreeSpace();
    bool deleteIfOld(const std::string& sidecarPath, int days, double now,
                     const std::vector<std::string>& recordingFolders);

    platform::AutoResetEvent& event_;
    const platform::Clock& clock_;
    std::function<void()> afterWake_;
    std::function<void()> onSpaceFreed_;
    FreeSpaceRule::Keep keep_;
    FreeSpaceRule freeSpace_;
    std::atomic<double> lastRun_{0};
    mutable std::mutex settingsMutex_;
    Settings settings_;
    platform::WorkerThread thread_; // last: stopped before the members it uses go
};

} // namespace orva::system
