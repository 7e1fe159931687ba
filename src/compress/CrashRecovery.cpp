#include "compress/CrashRecovery.h"

#include "compress/ConversionMarker.h"
#include "compress/SidecarRebuild.h"
#include "compress/RecordingConverter.h"
#include "compress/CompressionQueue.h"
#include "compress/PcmWavReader.h"
#include "engine/Sidecar.h"
#include "engine/WavHeader.h"
#include "platform/DateTime.h"
#include "platform/LocalTime.h"
#include "common/EventLog.h"
#include "common/KeepBadFile.h"
#include "config/SettingsFile.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <set>
#include <system_error>
#include <sys/stat.h>
#include <vector>

namespace orva::compress {

namespace {

namespace fs = std::filesystem;
using engine::SidecarRecord;

struct Candidate {
    double startTime = 0;
    std::string path;
};

std::string Normal(const std::string& path)
{
    return fs::path(path).lexically_normal().string();
}

// Sets the sizes in a cut-off recording's header and returns when the recording ended, as a
// day count. The audio runs without a hole from the recorded start (the writer fills what it
// missed with silence), so the start plus the audio's length is its true end. The file's
// last change comes later by the sound server's latency and the writer's lag, seconds on a
// loaded machine, so it only stands in when the length is unknown; and the repair must not
// replace it with the moment of the repair.
double RepairHeader(const std::string& audioPath, double startTime)
{
    struct stat st {};
    if (::stat(audioPath.c_str(), &st) != 0)
        throw std::system_error(errno, std::generic_category(), "Cannot read " + audioPath);
    const std::uint64_t dataBytes = engine::PatchWavSizes(audioPath);
    const timespec times[2] = {st.st_atim, st.st_mtim};
    ::utimensat(AT_FDCWD, audioPath.c_str(), times, 0);
    const PcmWavReader reader(audioPath);
    const std::uint32_t bytesPerSecond = reader.Ok() ? reader.GetFormat().avgBytesPerSec : 0;
    if (bytesPerSecond == 0)
        return platform::LocalDayCount(st.st_mtim);
    return startTime + static_cast<double>(dataBytes) / bytesPerSecond / platform::kSecondsPerDay;
}

void Log(const std::string& message)
{
    try {
        common::WriteLog(message);
    } catch (const std::exception&) {
    }
}

// A recording that cannot be brought back is marked failed, so it is reported once and the
// browser shows it as such; its files stay for the user to look at.
void MarkFailed(const std::string& sidecarPath, SidecarRecord record, const std::string& why)
{
    record.status = SidecarRecord::kFailed;
    record.endTime = record.startTime;
    engine::WriteSidecar(sidecarPath, record);
    Log("Recording could not be recovered: " + CompressionQueue::DisplayName(sidecarPath) + " (" + why + ")");
}

// A recording cut before its first block holds nothing to compress or to listen to: it goes,
// so that it neither fills the queue nor turns into a file no player can read.
bool DeleteIfEmpty(const std::string& sidecarPath, const SidecarRecord& record)
{
    PcmWavReader reader(record.audioPath);
    if (!reader.Ok() || reader.HasSamples())
        return false;
    engine::DeleteRecording(sidecarPath);
    Log("Recording deleted, it holds no audio: " + CompressionQueue::DisplayName(sidecarPath));
    return true;
}

// Returns true when the recording is closed now and can be compressed.
bool CloseInterrupted(const std::string& sidecarPath, SidecarRecord record)
{
    std::error_code ec;
    if (record.audioPath.empty() || !fs::exists(record.audioPath, ec)) {
        MarkFailed(sidecarPath, record, "the recording file is missing");
        return false;
    }
    double ended = record.startTime;
    try {
        ended = RepairHeader(record.audioPath, record.startTime);
    } catch (const std::exception& e) {
        MarkFailed(sidecarPath, record, e.what());
        return false;
    }
    if (DeleteIfEmpty(sidecarPath, record))
        return false;
    record.endTime = std::max(record.startTime, ended);
    record.status = SidecarRecord::kClosed;
    engine::WriteSidecar(sidecarPath, record);
    Log("Recording recovered after an interruption: " + CompressionQueue::DisplayName(sidecarPath));
    return true;
}

std::set<std::string> ListedPaths(const CompressionQueue& queue)
{
    std::set<std::string> listed;
    try {
        for (const auto& line : CompressionQueue::ReadListFile(queue.QueueFilePath()))
            listed.insert(Normal(line));
    } catch (const std::exception&) {
        // The queue reports an unreadable file when it loads it; its entries are then queued
        // here, which is what the lost list would have done.
    }
    for (const auto& path : queue.Pending())
        listed.insert(Normal(path));
    for (const auto& path : queue.Broken())
        listed.insert(Normal(path));
    return listed;
}

std::vector<std::string> SidecarFiles(const std::string& dataFolder)
{
    std::vector<std::string> files;
    try {
        files = engine::SidecarFilesIn(dataFolder);
    } catch (const fs::filesystem_error&) {
        // No data folder yet: nothing to recover.
    }
    std::sort(files.begin(), files.end());
    return files;
}

// A damaged sidecar is replaced by one rebuilt from its recording; the damaged one is kept
// beside it for the user to look at. Returns true when the recording is to be queued.
bool RebuildDamaged(const std::string& path, double& startTime, const config::SettingsRecord& settings)
{
    const auto rebuilt = RebuildSidecarRecord(path, RecordingFolders(settings), settings);
    if (!rebuilt) {
        Log("Recording record " + path + " is damaged and no audio file of its name was found; it is left as it is");
        return false;
    }
    std::string kept;
    try {
        kept = "; the damaged record was kept as " + common::KeepBadFile(path);
    } catch (const std::exception& e) {
        kept = std::string("; the damaged record could not be kept: ") + e.what();
    }
    engine::CreateSidecar(path, *rebuilt);
    Log("Recording record " + path + " was damaged and has been rebuilt from " + rebuilt->audioPath + kept);
    startTime = rebuilt->startTime;
    return rebuilt->status == SidecarRecord::kRecording && CloseInterrupted(path, *rebuilt);
}

// Whether this sidecar's recording should be queued, repairing it first when it was cut off.
bool Recover(const std::string& path, const std::set<std::string>& listed, double& startTime,
             const config::SettingsRecord& settings)
{
    if (SidecarDamaged(path))
        return RebuildDamaged(path, startTime, settings);
    SidecarRecord record;
    try {
        record = engine::ReadSidecar(path);
    } catch (const std::exception&) {
        return false; // Not ours to judge: the browser shows such a record as it is.
    }
    startTime = record.startTime;
    if (record.status == SidecarRecord::kRecording)
        return CloseInterrupted(path, record);
    if (record.status == SidecarRecord::kClosed && !listed.count(Normal(path))) {
        if (DeleteIfEmpty(path, record))
            return false;
        Log("Recording queued again after an interruption: " + CompressionQueue::DisplayName(path));
        return true;
    }
    return false;
}

// The program died while converting the recordings the markers name (one per worker). A
// publication may have got as far as the sidecar (then it is completed now) or not (then the
// unfinished output goes, and the marker stays to count the attempt).
void FinishInterruptedConversion(CompressionQueue& queue, const std::string& markerPath)
{
    ConversionMarker marker(markerPath);
    const auto entry = marker.Read();
    if (!entry)
        return;
    std::error_code ec;
    if (!fs::exists(entry->sidecarPath, ec)) {
        marker.End();
        queue.ForgetSuspect(entry->sidecarPath);
        return;
    }
    if (RecordingConverter::FinishPublication(entry->sidecarPath)) {
        marker.End();
        queue.ForgetSuspect(entry->sidecarPath);
        Log("File: " + CompressionQueue::DisplayName(entry->sidecarPath) + " compressed.");
    }
}

} // namespace

int RecoverCrashedRecordings(const std::string& dataFolder, CompressionQueue& queue,
                             const config::SettingsRecord& settings)
{
    for (const auto& marker : queue.StaleMarkers()) {
        try {
            FinishInterruptedConversion(queue, marker);
        } catch (const std::exception& e) {
            Log(std::string("Could not finish the interrupted compression: ") + e.what());
        }
    }
    const std::set<std::string> listed = ListedPaths(queue);
    std::vector<Candidate> found;
    for (const auto& path : SidecarFiles(dataFolder)) {
        try {
            double startTime = 0;
            if (Recover(path, listed, startTime, settings))
                found.push_back({startTime, path});
        } catch (const std::exception& e) {
            Log("Recording could not be recovered: " + CompressionQueue::DisplayName(path) + " (" + e.what() + ")");
        }
    }
    std::stable_sort(found.begin(), found.end(),
                     [](const Candidate& a, const Candidate& b) { return a.startTime < b.startTime; });
    for (const auto& c : found)
        queue.Add(c.path);
    return int(found.size());
}

} // namespace orva::compress
