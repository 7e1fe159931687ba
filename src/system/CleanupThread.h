#pragma once
#include "platform/AutoResetEvent.h"
#include "platform/WorkerThread.h"

#include <atomic>
#include <functional>
#include <string>

namespace orva::system {

// Deletes recordings older than the Days setting: the audio file each sidecar in DataFolder
// names (the compressed file once compression has succeeded) and the sidecar itself. The
// thread sleeps on the cleanup event, which the main window signals after every compression
// result, and makes at most one pass in 24 hours, so it never competes with recording for
// long. Ages are whole 24-hour periods since the recording began: with Days = 1 a recording
// begun 47 hours ago stays and one begun 48 hours ago goes.
//
// DataFolder is listed by its path; the process's current directory is never changed, since
// that would move it under every other thread too.
class CleanupThread {
public:
    // event: the cleanup event; it must outlive the thread. afterWake, when given, runs on the
    // thread after each wake has been dealt with, with or without a pass (whoever needs to
    // know when a pass is over: the tests).
    explicit CleanupThread(platform::AutoResetEvent& event, std::function<void()> afterWake = {});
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

    // One pass over the sidecars of folder: deletes every recording more than days whole days
    // old at now; returns how many. Throws std::filesystem::filesystem_error when the folder
    // cannot be listed. A sidecar that cannot be read is logged and skipped, and a delete that
    // fails is left for the next pass.
    int Pass(const std::string& folder, int days, double now);

    static constexpr const char* kSidecarExtension = ".orva";

    // Whole days between two moments, however they are ordered.
    static long long WholeDaysBetween(double a, double b);

private:
    void run(const std::atomic<bool>& stopping);
    void handleWake();
    bool deleteIfOld(const std::string& sidecarPath, int days, double now);

    platform::AutoResetEvent& event_;
    std::function<void()> afterWake_;
    std::atomic<double> lastRun_{0};
    platform::WorkerThread thread_; // last: stopped before the members it uses go
};

} // namespace orva::system
