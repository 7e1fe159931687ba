/*
 * Records every event the program sends to its event sink for tests. Each override appends to one
 * of four lists under a single mutex, and each getter returns a copy taken under that mutex, so a
 * test can read while other threads post. The constructors register the sink through
 * common::SetSink, and the destructor passes nullptr there.
 */
#include "support/RecordingEventSink.h"

#include "platform/SystemClock.h"

#include <algorithm>

namespace orva::test {

namespace {
// A file-scope clock outlives every sink made by the default constructor, as a sink's clock must
// outlive it.
const platform::SystemClock kSystemClock;
}

RecordingEventSink::RecordingEventSink() : RecordingEventSink(kSystemClock)
{
}

RecordingEventSink::RecordingEventSink(const platform::Clock& clock) : EventSink(clock)
{
    common::SetSink(this);
}
RecordingEventSink::~RecordingEventSink()
{
    common::SetSink(nullptr);
}

void RecordingEventSink::PostStatus(int channel, common::ChannelStatus status)
{
    std::lock_guard lock(mutex_);
    // Statuses are stored as ints through common::ToInt, so tests compare plain pairs.
    statuses_.emplace_back(channel, common::ToInt(status));
}

void RecordingEventSink::SettingsLoaded()
{
    std::lock_guard lock(mutex_);
    notices_.push_back("settings");
}

void RecordingEventSink::ChannelsChanged()
{
    std::lock_guard lock(mutex_);
    notices_.push_back("channels");
}

void RecordingEventSink::DevicesChanged()
{
    std::lock_guard lock(mutex_);
    notices_.push_back("devices");
}

void RecordingEventSink::SettingsChanged()
{
    std::lock_guard lock(mutex_);
    notices_.push_back("settings changed");
}

// The channel is dropped; only the sidecar path goes into the notice, as "file " followed by the
// path.
void RecordingEventSink::FileFinished(int, const std::string& sidecarPath)
{
    std::lock_guard lock(mutex_);
    notices_.push_back("file " + sidecarPath);
}

void RecordingEventSink::CompressionResult(const std::string&, const std::string& sidecarPath)
{
    std::lock_guard lock(mutex_);
    notices_.push_back("compressed " + sidecarPath);
}

std::vector<std::string> RecordingEventSink::Notices() const
{
    std::lock_guard lock(mutex_);
    return notices_;
}

void RecordingEventSink::PostLog(common::LogLine line)
{
    std::lock_guard lock(mutex_);
    lines_.push_back(std::move(line.text));
}

void RecordingEventSink::ShowError(const std::string& caption, const std::string& text)
{
    std::lock_guard lock(mutex_);
    errors_.emplace_back(caption, text);
}

void RecordingEventSink::Post(std::function<void()> fn)
{
    // Runs the call on the posting thread before returning, so its effects are visible at once and
    // no queue needs draining.
    fn();
}

std::vector<std::string> RecordingEventSink::Lines() const
{
    std::lock_guard lock(mutex_);
    return lines_;
}

std::vector<std::string> RecordingEventSink::Messages() const
{
    // Takes no lock itself, because Lines() locks and copies, and holding the non-recursive mutex
    // around that call would deadlock. A line "T; Started" yields "Started", and a line without ";
    // " stays whole.
    std::vector<std::string> out;
    for (const auto& l : Lines()) {
        const auto pos = l.find("; ");
        out.push_back(pos == std::string::npos ? l : l.substr(pos + 2));
    }
    return out;
}

std::vector<std::pair<int, int>> RecordingEventSink::Statuses() const
{
    std::lock_guard lock(mutex_);
    return statuses_;
}

std::vector<std::pair<std::string, std::string>> RecordingEventSink::Errors() const
{
    std::lock_guard lock(mutex_);
    return errors_;
}

bool RecordingEventSink::HasMessage(const std::string& message) const
{
    const auto m = Messages();
    // Matches the whole message exactly, not a substring.
    return std::find(m.begin(), m.end(), message) != m.end();
}

void RecordingEventSink::Clear()
{
    std::lock_guard lock(mutex_);
    // All four lists are emptied under one lock, so no reader sees a half-cleared state.
    lines_.clear();
    statuses_.clear();
    errors_.clear();
    notices_.clear();
}

} // namespace orva::test
