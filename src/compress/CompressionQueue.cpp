#include "compress/CompressionQueue.h"

#include "compress/ConversionMarker.h"
#include "compress/QueueListFile.h"

#include "platform/FileSystem.h"
#include "engine/Sidecar.h"
#include "platform/ReplaceFile.h"
#include "common/EventLog.h"
#include "common/EventSink.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <thread>
#include <utility>

namespace orva::compress {

namespace {

// Nothing may stop the queue from moving, not even a log line that cannot be posted.
void Log(const std::string& message)
{
    common::WriteLogQuietly(message);
}

} // namespace

CompressionQueue::CompressionQueue(std::string folder, int workers) : folder_(std::move(folder))
{
    loadBrokenList();
    readSavedQueue();
    loadSuspects();
    const int count = std::max(1, workers);
    slots_.resize(std::size_t(count));
    for (int i = 0; i < count; ++i) {
        Slot& slot = slots_[std::size_t(i)];
        slot.converter = std::make_unique<RecordingConverter>();
        slot.wake = std::make_unique<platform::AutoResetEvent>();
        const std::string name =
            i == 0 ? CompressionWorker::kThreadName : CompressionWorker::kThreadName + std::to_string(i + 1);
        slot.worker = std::make_unique<CompressionWorker>(*slot.converter, *slot.wake, MarkerFilePath(i), name);
        slot.worker->SetOnDone(
            [this](const std::string& fileName, const ConversionResult& result) { FileDone(fileName, result); });
        slot.worker->SetAfterDone([this] { persist(); });
    }
    for (auto& slot : slots_)
        slot.worker->Start();
}

CompressionQueue::~CompressionQueue()
{
    BeginShutdown();
    for (auto& slot : slots_)
        slot.worker->Terminate();
    for (auto& slot : slots_)
        slot.worker->WaitFor();
    for (auto& slot : slots_)
        slot.worker.reset();
    saveLists();
}

void CompressionQueue::BeginShutdown()
{
    // No more results: the main thread is here and will not run a done step again.
    for (auto& slot : slots_)
        slot.worker->SetOnDone(nullptr);
    {
        std::lock_guard lock(lock_);
        closing_ = true;
    }
    for (auto& slot : slots_)
        slot.converter->Abort();
}

int CompressionQueue::WorkerCount(int setting)
{
    if (setting > 0)
        return setting;
    const int cores = int(std::thread::hardware_concurrency());
    return std::max(1, cores - 1);
}

void CompressionQueue::RetryNow()
{
    for (auto& slot : slots_)
        slot.worker->EndHoldOff();
}

// Every recording a crashed run had in work, and how often its conversion was cut short.
void CompressionQueue::loadSuspects()
{
    std::string prefix = folder_;
    if (!prefix.empty() && prefix.back() != '/')
        prefix += '/';
    staleMarkers_ = ConversionMarker::FindAll(prefix);
    for (const auto& path : staleMarkers_) {
        const auto entry = ConversionMarker(path).Read();
        if (entry && entry->attempts > suspects_[entry->sidecarPath].crashes)
            suspects_[entry->sidecarPath] = {entry->attempts, path};
    }
}

void CompressionQueue::ForgetSuspect(const std::string& sidecarPath)
{
    std::lock_guard lock(lock_);
    suspects_.erase(sidecarPath);
}

void CompressionQueue::SetRetryDelays(std::chrono::milliseconds first, std::chrono::milliseconds longest)
{
    std::lock_guard lock(lock_);
    firstRetry_ = first;
    longestRetry_ = longest;
    retry_ = first;
}

std::string CompressionQueue::pathOf(const char* fileName) const
{
    if (folder_.empty() || folder_.back() == '/')
        return folder_ + fileName;
    return folder_ + "/" + fileName;
}

std::string CompressionQueue::QueueFilePath() const
{
    return pathOf(kQueueFileName);
}
std::string CompressionQueue::BrokenFilePath() const
{
    return pathOf(kBrokenFileName);
}
std::string CompressionQueue::MarkerFilePath(int worker) const
{
    const std::string name = ConversionMarker::PathFor({}, worker);
    return pathOf(name.c_str());
}

std::string CompressionQueue::DisplayName(const std::string& sidecarPath)
{
    return std::filesystem::path(sidecarPath).stem().string();
}

std::vector<std::string> CompressionQueue::ReadListFile(const std::string& path)
{
    std::vector<std::string> lines;
    if (!platform::PathExists(path))
        return lines;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::system_error(errno, std::generic_category(), "Cannot read file \"" + path + "\"");
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty())
            lines.push_back(line);
    }
    if (in.bad())
        throw std::system_error(EIO, std::generic_category(), "Cannot read file \"" + path + "\"");
    return lines;
}

void CompressionQueue::WriteListFile(const std::string& path, const std::vector<std::string>& lines)
{
    std::string text;
    for (const auto& line : lines)
        text += line + "\r\n";
    platform::ReplaceFileContents(path, text);
}

void CompressionQueue::loadBrokenList()
{
    for (auto& line : LoadQueueList(BrokenFilePath()))
        if (!Contains(broken_, line))
            broken_.push_back(std::move(line));
}

void CompressionQueue::readSavedQueue()
{
    try {
        unloaded_ = ReadListFile(QueueFilePath());
    } catch (const std::exception&) {
        holdSaves_ = true; // LoadQueue reports it
    }
}

// At the end: a run that ended before LoadQueue keeps what the saved queue listed.
void CompressionQueue::saveLists()
{
    std::vector<std::string> pending, broken;
    {
        std::lock_guard lock(lock_);
        pending = listedQueue();
        broken.assign(broken_.begin(), broken_.end());
    }
    try {
        WriteListFile(QueueFilePath(), pending);
        WriteListFile(BrokenFilePath(), broken);
    } catch (const std::exception& e) {
        common::Sink().ShowError("ORVA", e.what());
    }
}

// The lists as they are now, on the disk, so that a kill at any moment leaves them exact.
// Failing that, the lists still go out whole at the end; the cause is logged once.
// The last run's saved queue comes first, then what this run handed in (recordings a crash
// left open, new ones), as LoadQueue will order them.
std::vector<std::string> CompressionQueue::listedQueue() const
{
    std::vector<std::string> list;
    for (const auto& line : unloaded_)
        if (!Contains(pending_, line) && std::find(list.begin(), list.end(), line) == list.end())
            list.push_back(line);
    list.insert(list.end(), pending_.begin(), pending_.end());
    return list;
}

void CompressionQueue::persist()
{
    std::lock_guard save(saveLock_);
    std::vector<std::string> pending, broken;
    {
        std::lock_guard lock(lock_);
        if (holdSaves_)
            return;
        pending = listedQueue();
        broken.assign(broken_.begin(), broken_.end());
    }
    // Each write is flushed to the disk; a list that did not change is not written again.
    try {
        if (!savedOnce_ || pending != savedPending_)
            WriteListFile(QueueFilePath(), pending);
        savedPending_ = std::move(pending);
        if (!savedOnce_ || broken != savedBroken_)
            WriteListFile(BrokenFilePath(), broken);
        savedBroken_ = std::move(broken);
        savedOnce_ = true;
        saveFailed_ = false;
    } catch (const std::exception& e) {
        savedOnce_ = false;
        if (!std::exchange(saveFailed_, true))
            Log(e.what());
    }
}

void CompressionQueue::SetOnMessage(MessageHandler handler)
{
    std::lock_guard lock(lock_);
    onMessage_ = std::move(handler);
}

bool CompressionQueue::Contains(const std::deque<std::string>& list, const std::string& path)
{
    return std::find(list.begin(), list.end(), path) != list.end();
}

// Caller holds the lock. Every recording is converted once, however often it is handed in.
bool CompressionQueue::appendPending(const std::string& sidecarPath)
{
    if (Contains(pending_, sidecarPath))
        return false;
    pending_.push_back(sidecarPath);
    return true;
}

void CompressionQueue::Add(const std::string& sidecarPath)
{
    bool added = false;
    bool closing = false;
    {
        std::lock_guard lock(lock_);
        added = appendPending(sidecarPath);
        closing = closing_;
    }
    if (added)
        persist();
    if (!closing) // otherwise listed for the next start; the workers take nothing new now
        StartNext();
}

// A sidecar that cannot be read is still queued: its conversion then fails where the user
// sees it, rather than the file vanishing from the queue without a word.
bool CompressionQueue::worthQueueing(const std::string& sidecarPath) const
{
    if (!platform::PathExists(sidecarPath))
        return false;
    try {
        return engine::ReadSidecar(sidecarPath).status != engine::SidecarRecord::kCompressed;
    } catch (const std::exception&) {
        return true;
    }
}

void CompressionQueue::LoadQueue()
{
    std::vector<std::string> saved;
    for (auto& line : LoadQueueList(QueueFilePath()))
        if (worthQueueing(line))
            saved.push_back(std::move(line));
    {
        // Ahead of what this run handed in already: the last run's files waited longer.
        std::lock_guard lock(lock_);
        std::size_t at = 0;
        for (const auto& line : saved)
            if (!Contains(pending_, line))
                pending_.insert(pending_.begin() + static_cast<std::ptrdiff_t>(at++), line);
        unloaded_.clear();
        holdSaves_ = false;
    }
    persist();
    const std::size_t count = Pending().size();
    if (count > 0)
        Log("  " + std::to_string(count) + " files queued for compression");
    StartNext();
}

// Files start in the order they came, as many at once as there are idle workers.
void CompressionQueue::StartNext()
{
    std::lock_guard lock(lock_);
    if (closing_)
        return;
    while (startOne()) {}
}

bool CompressionQueue::inWork(const std::string& path) const
{
    return std::any_of(slots_.begin(), slots_.end(), [&](const Slot& s) { return s.busy && s.file == path; });
}

bool CompressionQueue::anyBusy() const
{
    return std::any_of(slots_.begin(), slots_.end(), [](const Slot& s) { return s.busy; });
}

// Caller holds the lock. Hands the first file not yet in work to an idle worker. A suspect
// of a crash waits until every other conversion is over and then runs alone. A file waiting
// for the disk is tried again only after a pause, and without a new "started" line each time.
bool CompressionQueue::startOne()
{
    if (solo_)
        return false;
    const auto idle = std::find_if(slots_.begin(), slots_.end(), [](const Slot& s) { return !s.busy; });
    if (idle == slots_.end())
        return false;
    const auto next = std::find_if(pending_.begin(), pending_.end(), [&](const std::string& p) { return !inWork(p); });
    if (next == pending_.end())
        return false;
    const std::string head = *next;
    CompressionWorker::Work work;
    work.fileName = head;
    if (const auto suspect = suspects_.find(head); suspect != suspects_.end()) {
        if (anyBusy())
            return false;
        solo_ = true;
        work.crashes = suspect->second.crashes;
        work.staleMarker = suspect->second.marker;
    }
    const bool retry = postponed_.count(head) > 0;
    work.holdOff = retry ? retry_ : std::chrono::milliseconds{0};
    idle->busy = true;
    idle->file = head;
    idle->worker->SetWork(std::move(work));
    if (!retry)
        Log("Compression started for: " + DisplayName(head));
    idle->wake->Set();
    return true;
}

// Caller holds the lock. The file goes to the end of the queue, so that recordings on
// other disks are not held up by it; the cause is logged when the file first meets it.
void CompressionQueue::postpone(const std::string& head, const std::string& cause)
{
    pending_.push_back(head);
    if (postponed_.insert(head).second)
        Log("Compression postponed for: " + DisplayName(head) + " (" + cause + "). It will be tried again.");
    else
        retry_ = std::min(retry_ * 2, longestRetry_);
}

void CompressionQueue::report(const std::string& head, const ConversionResult& result)
{
    MessageHandler handler;
    {
        std::lock_guard lock(lock_);
        handler = onMessage_;
    }
    const std::string name = DisplayName(head);
    std::string message;
    switch (result.outcome) {
    case ConversionOutcome::Compressed: message = "File: " + name + " compressed."; break;
    case ConversionOutcome::Failed:
        // The fixed line alone would blame the options for a missing or damaged recording.
        if (!result.cause.empty())
            Log("Compression failed for: " + name + " (" + result.cause + ")");
        message = "Unable to compress file: " + name + " Please verify compression options.";
        break;
    case ConversionOutcome::Crashed:
        message = "Unable to compress file: " + name + " Its compression ended the program " +
                  std::to_string(CompressionWorker::kMaxCrashes) + " times; the file is set aside.";
        break;
    default: return;
    }
    if (!handler)
        return;
    try {
        handler(message, head);
    } catch (const std::exception& e) {
        common::Sink().ShowError("ORVA", e.what());
    }
}

void CompressionQueue::FileDone(const std::string& fileName, const ConversionResult& result)
{
    {
        std::lock_guard lock(lock_);
        const auto slot =
            std::find_if(slots_.begin(), slots_.end(), [&](const Slot& s) { return s.busy && s.file == fileName; });
        if (slot == slots_.end())
            return;
        slot->busy = false;
        if (suspects_.erase(fileName) > 0)
            solo_ = false; // it went through without taking the program down
        // A shutdown keeps the file where it is in the queue for the next start.
        if (result.outcome == ConversionOutcome::Interrupted)
            return;
        const auto entry = std::find(pending_.begin(), pending_.end(), fileName);
        if (entry == pending_.end())
            return;
        pending_.erase(entry);
        switch (result.outcome) {
        case ConversionOutcome::DiskTrouble: postpone(fileName, result.cause); break;
        case ConversionOutcome::Compressed:
            // The disk works again: whatever waited for it may go at once.
            postponed_.clear();
            retry_ = firstRetry_;
            break;
        case ConversionOutcome::Failed:
        case ConversionOutcome::Crashed:
            postponed_.erase(fileName);
            if (!Contains(broken_, fileName))
                broken_.push_back(fileName);
            break;
        default: postponed_.erase(fileName); break;
        }
    }
    report(fileName, result);
    StartNext();
}

std::vector<std::string> CompressionQueue::Pending() const
{
    std::lock_guard lock(lock_);
    return {pending_.begin(), pending_.end()};
}

std::vector<std::string> CompressionQueue::Broken() const
{
    std::lock_guard lock(lock_);
    return {broken_.begin(), broken_.end()};
}

bool CompressionQueue::Busy() const
{
    std::lock_guard lock(lock_);
    return anyBusy();
}

bool CompressionQueue::Lists(const std::string& sidecarPath) const
{
    std::lock_guard lock(lock_);
    return Contains(pending_, sidecarPath) || Contains(broken_, sidecarPath);
}

} // namespace orva::compress
