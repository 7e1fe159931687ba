/*
 * Records what the program sends to its UI bridge for tests, in the same way as
 * RecordingEventSink. It fills three lists under one mutex, hands out copies taken under it, and
 * runs calls meant for the main thread at once on the caller. Construction installs it with
 * shell::SetUi, and destruction passes nullptr.
 */
#include "support/RecordingUiBridge.h"

#include <algorithm>

namespace orva::test {

RecordingUiBridge::RecordingUiBridge() { shell::SetUi(this); }
RecordingUiBridge::~RecordingUiBridge() { shell::SetUi(nullptr); }

void RecordingUiBridge::PostStatus(int channel, int status)
{
    std::lock_guard lock(mutex_);
    statuses_.emplace_back(channel, status);
}

void RecordingUiBridge::PostLog(shell::LogLine line)
{
    std::lock_guard lock(mutex_);
    lines_.push_back(std::move(line.text));
}

void RecordingUiBridge::ShowError(const std::string& caption, const std::string& text)
{
    std::lock_guard lock(mutex_);
    errors_.emplace_back(caption, text);
}

void RecordingUiBridge::Post(std::function<void()> fn) { fn(); }
// The calling thread stands in for the main thread, so the call has finished when this returns.
void RecordingUiBridge::RunOnMainAndWait(std::function<void()> fn) { fn(); }

std::vector<std::string> RecordingUiBridge::Lines() const
{
    std::lock_guard lock(mutex_);
    return lines_;
}

std::vector<std::string> RecordingUiBridge::Messages() const
{
    std::vector<std::string> out;
    // Keeps the text after the first "; ", or the whole line when it has none.
    for (const auto& l : Lines()) {
        const auto pos = l.find("; ");
        out.push_back(pos == std::string::npos ? l : l.substr(pos + 2));
    }
    return out;
}

std::vector<std::pair<int, int>> RecordingUiBridge::Statuses() const
{
    std::lock_guard lock(mutex_);
    return statuses_;
}

std::vector<std::pair<std::string, std::string>> RecordingUiBridge::Errors() const
{
    std::lock_guard lock(mutex_);
    return errors_;
}

bool RecordingUiBridge::HasMessage(const std::string& message) const
{
    const auto m = Messages();
    return std::find(m.begin(), m.end(), message) != m.end();
}

void RecordingUiBridge::Clear()
{
    std::lock_guard lock(mutex_);
    lines_.clear();
    statuses_.clear();
    errors_.clear();
}

} // namespace orva::test
