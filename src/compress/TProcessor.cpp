#include "compress/TProcessor.h"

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

bool Exists(const std::string& path)
{
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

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
    worker_ = std::make_unique<TProcessThread>(converter_, wake_);
    worker_->SetOnDone([this](const std::string& fileName, bool result) { FileDone(fileName, result); });
    worker_->Start();
}

TProcessor::~TProcessor()
{
    // No more results: the main thread is here and will not run a done step again.
    worker_->SetOnDone(nullptr);
    converter_.Abort();
    worker_->Terminate();
    wake_.Set();
    worker_->WaitFor();
    worker_.reset();
    saveLists();
}

std::string TProcessor::pathOf(const char* fileName) const
{
    if (folder_.empty() || folder_.back() == '/')
        return folder_ + fileName;
    return folder_ + "/" + fileName;
}

std::string TProcessor::QueueFilePath() const { return pathOf(kQueueFileName); }
std::string TProcessor::BrokenFilePath() const { return pathOf(kBrokenFileName); }

std::string TProcessor::DisplayName(const std::string& sidecarPath)
{
    return std::filesystem::path(sidecarPath).stem().string();
}

std::vector<std::string> TProcessor::ReadListFile(const std::string& path)
{
    std::vector<std::string> lines;
    if (!Exists(path))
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
    try {
        for (auto& line : ReadListFile(BrokenFilePath()))
            if (!Contains(broken_, line))
                broken_.push_back(std::move(line));
    } catch (const std::exception& e) {
        Log(e.what());
    }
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
    }
    StartNext();
}

// A sidecar that cannot be read is still queued: its conversion then fails where the user
// sees it, rather than the file vanishing from the queue without a word.
bool TProcessor::worthQueueing(const std::string& sidecarPath) const
{
    if (!Exists(sidecarPath))
        return false;
    try {
        return engine::ReadSidecar(sidecarPath).status != engine::SidecarRecord::kCompressed;
    } catch (const std::exception&) {
        return true;
    }
}

void TProcessor::LoadQueue()
{
    std::vector<std::string> lines;
    try {
        lines = ReadListFile(QueueFilePath());
    } catch (const std::exception& e) {
        Log(e.what());
    }
    for (const auto& line : lines) {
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

void TProcessor::StartNext()
{
    std::lock_guard lock(lock_);
    if (pending_.empty() || busy_)
        return;
    busy_ = true;
    worker_->SetFileName(pending_.front());
    Log("Compression started for: " + DisplayName(pending_.front()));
    wake_.Set();
}

void TProcessor::FileDone(const std::string&, bool result)
{
    std::string head;
    MessageHandler handler;
    {
        std::lock_guard lock(lock_);
        if (!pending_.empty()) {
            head = pending_.front();
            pending_.pop_front();
            if (!result && !Contains(broken_, head))
                broken_.push_back(head);
        }
        handler = onMessage_;
    }
    if (!head.empty() && handler) {
        const std::string name = DisplayName(head);
        const std::string message = result ? "File: " + name + " compressed."
                                           : "Unable to compress file: " + name + " Please verify compression options.";
        try {
            handler(message, head);
        } catch (const std::exception& e) {
            common::Sink().ShowError("ORVA", e.what());
        }
    }
    {
        std::lock_guard lock(lock_);
        busy_ = false;
    }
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
