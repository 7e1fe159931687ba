#include "system/FreeSpaceRule.h"

#include "engine/RecordingDeletion.h"
#include "engine/Sidecar.h"
#include "platform/Clock.h"
#include "system/CleanupThread.h"
#include "common/EventLog.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <utility>

namespace orva::system {

namespace {

namespace fs = std::filesystem;
using engine::SidecarRecord;

std::optional<FreeSpaceRule::Space> AskFileSystem(const std::string& path)
{
    struct stat st {};
    struct statvfs vfs {};
    if (::stat(path.c_str(), &st) != 0 || ::statvfs(path.c_str(), &vfs) != 0)
        return std::nullopt;
    FreeSpaceRule::Space s;
    s.device = std::uint64_t(st.st_dev);
    s.total = std::uint64_t(vfs.f_blocks) * vfs.f_frsize;
    s.available = std::uint64_t(vfs.f_bavail) * vfs.f_frsize;
    return s;
}

std::string FolderOf(const std::string& path)
{
    const std::string folder = fs::path(path).parent_path().string();
    return folder.empty() ? "." : folder;
}

void Log(const std::string& message)
{
    try {
        common::WriteLog(message);
    } catch (const std::exception&) {
    }
}

} // namespace

FreeSpaceRule::FreeSpaceRule(Probe probe, std::size_t listedPerDisk)
    : probe_(probe ? std::move(probe) : Probe(AskFileSystem))
    , listedPerDisk_(std::max<std::size_t>(listedPerDisk, 1))
{
}

std::uint64_t FreeSpaceRule::LimitFor(int minFreeMB, std::uint64_t total)
{
    if (minFreeMB == 0)
        return 0;
    if (minFreeMB > 0)
        return std::uint64_t(minFreeMB) * kMB;
    return std::min(total / 100 * kDefaultPercent, kDefaultCapMB * kMB);
}

void FreeSpaceRule::watch(std::uint64_t device, const std::string& path)
{
    const bool known =
        std::any_of(watched_.begin(), watched_.end(), [&](const Watched& w) { return w.device == device; });
    if (!known)
        watched_.push_back({device, path, false});
}

// Reads every sidecar once; the folders of the recordings tell which file systems to watch.
void FreeSpaceRule::rebuild(const std::string& dataFolder)
{
    std::vector<Candidate> found;
    std::map<std::string, std::optional<Space>> folders; // one question per folder, not per file
    for (const auto& sidecar : CleanupThread::SidecarFiles(dataFolder)) {
        SidecarRecord record;
        try {
            record = engine::ReadSidecar(sidecar);
        } catch (const std::exception&) {
            continue; // the age rule reports damaged sidecars
        }
        if (!record.Finished() || record.audioPath.empty() || refused_.count(sidecar))
            continue;
        const std::string folder = FolderOf(record.audioPath);
        auto known = folders.find(folder);
        if (known == folders.end())
            known = folders.emplace(folder, probe_(folder)).first;
        if (!known->second)
            continue;
        watch(known->second->device, folder);
        found.push_back({record.startTime, sidecar, known->second->device});
    }
    std::stable_sort(found.begin(), found.end(),
                     [](const Candidate& a, const Candidate& b) { return a.startTime < b.startTime; });
    std::map<std::uint64_t, std::size_t> listed;
    candidates_.clear();
    bool capped = false;
    for (auto& c : found) {
        if (listed[c.device]++ < listedPerDisk_)
            candidates_.push_back(std::move(c));
        else
            capped = true;
    }
    dirty_ = capped; // what the cap left out is read again once the list runs out
    built_ = true;
    ++builds_;
}

int FreeSpaceRule::Enforce(const std::string& dataFolder, int minFreeMB, const std::vector<std::string>& folders,
                           const std::vector<std::string>& recordingFolders)
{
    if (minFreeMB == 0)
        return 0;
    if (recordingFolders != recordingFolders_) {
        // Another folder list may make a refused recording deletable: it is listed again.
        recordingFolders_ = recordingFolders;
        refused_.clear();
        built_ = false;
    }
    if (!built_)
        rebuild(dataFolder);
    for (const auto& folder : folders)
        if (const auto s = probe_(folder))
            watch(s->device, folder);
    int deleted = 0;
    for (std::size_t i = 0; i < watched_.size(); ++i)
        deleted += enforceOn(watched_[i], minFreeMB, dataFolder);
    return deleted;
}

int FreeSpaceRule::enforceOn(Watched& target, int minFreeMB, const std::string& dataFolder)
{
    auto space = probe_(target.path);
    if (!space)
        return 0;
    const std::uint64_t limit = LimitFor(minFreeMB, space->total);
    if (space->available >= limit) {
        target.reported = false;
        return 0;
    }
    int deleted = deleteOldestOn(target, limit, space);
    // This disk's part of the list ran out: recordings finished since it was read, or left out
    // of it by the cap, are next.
    if (space && space->available < limit && dirty_) {
        rebuild(dataFolder);
        deleted += deleteOldestOn(target, limit, space);
    }
    if (space && space->available < limit && !std::exchange(target.reported, true))
        // Rounded up: the default limit on a disk under 50 MB is a fraction of a megabyte.
        Log("Free space on " + target.path + " is below " + std::to_string((limit + kMB - 1) / kMB) +
            " MB and no finished recording is left to delete");
    return deleted;
}

int FreeSpaceRule::deleteOldestOn(const Watched& target, std::uint64_t limit, std::optional<Space>& space)
{
    int deleted = 0;
    for (auto it = candidates_.begin(); it != candidates_.end() && space && space->available < limit;) {
        if (it->device != target.device) {
            ++it;
            continue;
        }
        const Candidate c = *it;
        it = candidates_.erase(it); // deleted or not ours to delete any more: the next list decides
        if (deleteFinished(c)) {
            ++deleted;
            space = probe_(target.path);
        }
    }
    return deleted;
}

// The record is read again: the list may be older than a deletion by the browser or the age
// rule, and only a finished recording may go.
bool FreeSpaceRule::deleteFinished(const Candidate& c)
{
    try {
        if (!engine::ReadSidecar(c.sidecar).Finished() || (keep_ && keep_(c.sidecar)))
            return false;
        engine::DeleteRecordingIn(c.sidecar, recordingFolders_);
    } catch (const engine::RecordingRefused& e) {
        // Left out of every later list, so it is told once.
        refused_.insert(c.sidecar);
        Log("Unable to delete recording " + fs::path(c.sidecar).stem().string() + " (" + e.what() + ")");
        return false;
    } catch (const std::exception&) {
        return false; // gone already, or in use: the space check after tells what it changed
    }
    Log("Recording deleted to keep free space: " + fs::path(c.sidecar).stem().string());
    return true;
}

} // namespace orva::system
