#include "compress/TProcessor.h"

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

namespace orva::compress {

namespace {

// Nothing may stop the queue from moving, not even a log line that cannot be posted.
void Log(const std::string& message)
{
    try {
        common::WriteLog(message);
    } catch (const std::exception&) {
    }
}

} // namespace

TProcessor::TProcessor(std::string folder) : folder_(std::move(folder))
{
    loadBrokenList();
    worker_ = std::make_unique<TProcessThread>(converter_, wake_, MarkerFilePath());
    worker_->SetOnDone([this](const std::string& fileName, const ConversionResult& result) { FileDone(fileName, result); });
    worker_->Start();
}

TProcessor::~TProcessor()
{
    BeginShutdown();
    worker_->Terminate();
    worker_->WaitFor();
    worker_.reset();
    saveLists();
}

void TProcessor::BeginShutdown()
{
    // No more results: the main thread is here and will not run a done step again.
    worker_->SetOnDone(nullptr);
    {
        std::lock_guard lock(lock_);
        closing_ = true;
    }
    converter_.Abort();
}

void TProcessor::SetRetryDelays(std::chrono::milliseconds first, std::chrono::milliseconds longest)
{
    std::lock_guard lock(lock_);
    firstRetry_ = first;
    longestRetry_ = longest;
    retry_ = first;
}

std::string TProcessor::pathOf(const char* fileName) const
{
    if (folder_.empty() || folder_.back() == '/')
        return folder_ + fileName;
    return folder_ + "/" + fileName;
}

std::string TProcessor::QueueFilePath() const { return pathOf(kQueueFileName); }
std::string TProcessor::BrokenFilePath() const { return pathOf(kBrokenFileName); }
std::string TProcessor::MarkerFilePath() const { return pathOf(ConversionMarker::kFileName); }

std::string TProcessor::DisplayName(const std::string& sidecarPath)
{
    return std::filesystem::path(sidecarPath).stem().string();
}

std::vector<std::string> TProcessor::ReadListFile(const std::string& path)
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

void TProcessor::WriteListFile(const std::string& path, const std::vector<std::string>& lines)
{
    std::string text;
    for (const auto& line : lines)
        text += line + "\r\n";
    platform::ReplaceFileContents(path, text);
}

void TProcessor::loadBrokenList()
{
    for (auto& line : LoadQueueList(BrokenFilePath()))
        if (!Contains(broken_, line))
            broken_.push_back(std::move(line));
}

void TProcessor::saveLists()
{
    std::vector<std::string> pending, broken;
    {
        std::lock_guard lock(lock_);
        pending.assign(pending_.begin(), pending_.end());
        broken.assign(broken_.begin(), broken_.end());
    }
    try {
        WriteListFile(QueueFilePath(), pending);
        WriteListFile(BrokenFilePath(), broken);
    } catch (const std::exception& e) {
        common::Sink().ShowError("ORVA", e.what());
    }
}

void TProcessor::SetOnMessage(MessageHandler handler)
{
    std::lock_guard lock(lock_);
    onMessage_ = std::move(handler);
}

bool TProcessor::Contains(const std::deque<std::string>& list, const std::string& path)
{
    return std::find(list.begin(), list.end(), path) != list.end();
}

// Caller holds the lock. Every recording is converted once, however often it is handed in.
bool TProcessor::appendPending(const std::string& sidecarPath)
{
    if (Contains(pending_, sidecarPath))
        return false;
    pending_.push_back(sidecarPath);
    return true;
}

void TProcessor::Add(const std::string& sidecarPath)
{
    {
        std::lock_guard lock(lock_);
        appendPending(sidecarPath);
        if (closing_)
            return; // listed for the next start; the worker takes nothing new now
    }
    StartNext();
}

// A sidecar that cannot be read is still queued: its conversion then fails where the user
// sees it, rather than the file vanishing from the queue without a word.
bool TProcessor::worthQueueing(const std::string& sidecarPath) const
{
    if (!platform::PathExists(sidecarPath))
        return false;
    try {
        return engine::ReadSidecar(sidecarPath).status != engine::SidecarRecord::kCompressed;
    } catch (const std::exception&) {
        return true;
    }
}

void TProcessor::LoadQueue()
{
    for (const auto& line : LoadQueueList(QueueFilePath())) {
        if (!worthQueueing(line))
            continue;
        std::lock_guard lock(lock_);
        appendPending(line);
    }
    const std::size_t count = Pending().size();
    if (count > 0)
        Log("  " + std::to_string(count) + " files queued for compression");
    StartNext();
}

// A file waiting for the disk is tried again only after a pause, and without a new
// "started" line each time.
void TProcessor::StartNext()
{
    std::lock_guard lock(lock_);
    if (pending_.empty() || busy_ || closing_)
        return;
    busy_ = true;
    const std::string& head = pending_.front();
    const bool retry = postponed_.count(head) > 0;
    worker_->SetFileName(head, retry ? retry_ : std::chrono::milliseconds{0});
    if (!retry)
        Log("Compression started for: " + DisplayName(head));
    wake_.Set();
}

// Caller holds the lock. The file goes to the end of the queue, so that recordings on
// other disks are not held up by it; the cause is logged when the file first meets it.
void TProcessor::postpone(const std::string& head, const std::string& cause)
{
    pending_.push_back(head);
    if (postponed_.insert(head).second)
        Log("Compression postponed for: " + DisplayName(head) + " (" + cause + "). It will be tried again.");
    else
        retry_ = std::min(retry_ * 2, longestRetry_);
}

void TProcessor::report(const std::string& head, const ConversionResult& result)
{
    MessageHandler handler;
    {
        std::lock_guard lock(lock_);
        handler = onMessage_;
    }
    const std::string name = DisplayName(head);
    std::string message;
    switch (result.outcome) {
    case ConversionOutcome::Compressed:
        message = "File: " + name + " compressed.";
        break;
    case ConversionOutcome::Failed:
        // The fixed line alone would blame the options for a missing or damaged recording.
        if (!result.cause.empty())
            Log("Compression failed for: " + name + " (" + result.cause + ")");
        message = "Unable to compress file: " + name + " Please verify compression options.";
        break;
    case ConversionOutcome::Crashed:
        message = "Unable to compress file: " + name + " Its compression ended the program " +
                  std::to_string(TProcessThread::kMaxCrashes) + " times; the file is set aside.";
        break;
    default:
        return;
    }
    if (!handler)
        return;
    try {
        handler(message, head);
    } catch (const std::exception& e) {
        common::Sink().ShowError("ORVA", e.what());
    }
}

void TProcessor::FileDone(const std::string&, const ConversionResult& result)
{
    std::string head;
    {
        std::lock_guard lock(lock_);
        busy_ = false;
        if (pending_.empty())
            return;
        head = pending_.front();
        // A shutdown keeps the file first in the queue for the next start.
        if (result.outcome == ConversionOutcome::Interrupted)
            return;
        pending_.pop_front();
        switch (result.outcome) {
        case ConversionOutcome::DiskTrouble:
            postpone(head, result.cause);
            break;
        case ConversionOutcome::Compressed:
            // The disk works again: whatever waited for it may go at once.
            postponed_.clear();
            retry_ = firstRetry_;
            break;
        case ConversionOutcome::Failed:
        case ConversionOutcome::Crashed:
            postponed_.erase(head);
            if (!Contains(broken_, head))
                broken_.push_back(head);
            break;
        default:
            postponed_.erase(head);
            break;
        }
    }
    report(head, result);
    StartNext();
}

std::vector<std::string> TProcessor::Pending() const
{
    std::lock_guard lock(lock_);
    return {pending_.begin(), pending_.end()};
}

std::vector<std::string> TProcessor::Broken() const
{
    std::lock_guard lock(lock_);
    return {broken_.begin(), broken_.end()};
}

bool TProcessor::Busy() const
{
    std::lock_guard lock(lock_);
    return busy_;
}

bool TProcessor::Lists(const std::string& sidecarPath) const
{
    std::lock_guard lock(lock_);
    return Contains(pending_, sidecarPath) || Contains(broken_, sidecarPath);
}

} // namespace orva::compress
