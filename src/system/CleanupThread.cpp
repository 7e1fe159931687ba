#include "system/CleanupThread.h"

#include "engine/RecordingDeletion.h"
#include "engine/Sidecar.h"
#include "platform/Clock.h"
#include "common/EventLog.h"
#include "common/EventSink.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <thread>
#include <vector>

namespace orva::system {

using common::Sink;
using common::WriteLog;

namespace {

namespace fs = std::filesystem;

constexpr long long kMsPerDay = 86400000LL;
// Far beyond any real age; keeps a damaged date from overflowing the arithmetic.
constexpr double kMaxDays = 1e7;

} // namespace

CleanupThread::CleanupThread(platform::AutoResetEvent& event, const platform::Clock& clock,
                             std::function<void()> afterWake, FreeSpaceRule::Probe probe)
    : event_(event)
    , clock_(clock)
    , afterWake_(std::move(afterWake))
    , freeSpace_(std::move(probe))
{
}

std::vector<std::string> CleanupThread::SidecarFiles(const std::string& folder)
{
    return engine::SidecarFilesIn(folder);
}

CleanupThread::~CleanupThread()
{
    thread_.Stop([this] { event_.Set(); });
}

void CleanupThread::Start()
{
    thread_.Start("orva-cleanup", [this](const std::atomic<bool>& stopping) { run(stopping); });
}

long long CleanupThread::WholeDaysBetween(double a, double b)
{
    const double days = std::fabs(a - b);
    if (!std::isfinite(days) || days > kMaxDays)
        return static_cast<long long>(kMaxDays);
    // Counted in whole milliseconds, so that exactly 48 hours is 2 days and not 1.99999.
    return std::llround(days * double(kMsPerDay)) / kMsPerDay;
}

void CleanupThread::run(const std::atomic<bool>& stopping)
{
    while (!stopping.load()) {
        // A disk fills between compression results too: the free space is looked at every
        // few seconds, the age rule only when woken.
        const bool woken = event_.WaitFor(kFreeSpaceCheck);
        if (stopping.load())
            break;
        if (woken) {
            freeSpace_.Invalidate(); // a result means a newly finished recording
            handleWake();
        }
        checkFreeSpace();
        if (woken && afterWake_)
            afterWake_();
    }
}

void CleanupThread::SetSettings(Settings settings)
{
    std::lock_guard lock(settingsMutex_);
    settings_ = std::move(settings);
}

CleanupThread::Settings CleanupThread::CurrentSettings() const
{
    std::lock_guard lock(settingsMutex_);
    return settings_;
}

void CleanupThread::SetKeep(FreeSpaceRule::Keep keep)
{
    keep_ = keep;
    freeSpace_.SetKeep(std::move(keep));
}

void CleanupThread::checkFreeSpace()
{
    const Settings s = CurrentSettings();
    if (s.minFreeMB == 0)
        return;
    try {
        if (freeSpace_.Enforce(s.dataFolder, s.minFreeMB, {s.outputPath}, s.recordingFolders) > 0 && onSpaceFreed_)
            onSpaceFreed_();
    } catch (const std::exception&) {
        // A data folder that cannot be listed now is tried again at the next check; the age
        // rule reports it.
    }
}

void CleanupThread::handleWake()
{
    const Settings s = CurrentSettings();
    if (s.days <= 0)
        return;
    const double now = clock_.Now();
    if (now <= LastRun() + 1.0)
        return;
    try {
        lastRun_.store(now);
        Pass(s.dataFolder, s.days, now, s.recordingFolders);
    } catch (const std::exception& e) {
        Sink().ShowError("ORVA", e.what());
    }
}

int CleanupThread::Pass(const std::string& folder, int days, double now,
                        const std::vector<std::string>& recordingFolders)
{
    int deleted = 0;
    for (const auto& path : SidecarFiles(folder)) {
        if (thread_.StopRequested())
            break;
        // A short pause per sidecar keeps a pass over thousands of them gentle on recording.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (deleteIfOld(path, days, now, recordingFolders))
            ++deleted;
    }
    return deleted;
}

bool CleanupThread::deleteIfOld(const std::string& sidecarPath, int days, double now,
                                const std::vector<std::string>& recordingFolders)
{
    engine::SidecarRecord record;
    try {
        record = engine::ReadSidecar(sidecarPath);
    } catch (const std::exception& e) {
        // One damaged record must not keep every recording after it from being cleaned up.
        WriteLog("Unable to check recording for deletion: " + fs::path(sidecarPath).stem().string() + " (" + e.what() +
                 ")");
        return false;
    }
    // A recording still being written or waiting for compression stays, however old its start
    // looks (a long backlog, a clock set forward): the writer or the queue still has its file.
    // A later pass deletes it once it is finished.
    if (!record.Finished() || WholeDaysBetween(now, record.startTime) <= days || (keep_ && keep_(sidecarPath)))
        return false;
    try {
        engine::DeleteRecordingIn(sidecarPath, recordingFolders);
        return true;
    } catch (const engine::RecordingRefused& e) {
        WriteLog("Unable to delete recording " + fs::path(sidecarPath).stem().string() + " (" + e.what() + ")");
        return false;
    } catch (const std::exception&) {
        // In use or already gone: the next pass tries again if anything is left.
        return false;
    }
}

} // namespace orva::system
