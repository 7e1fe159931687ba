#pragma once
#include "common/EventSink.h"

#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace orva::test {

// An event sink for tests: keeps every log line, status and error it is given (thread-safe) and
// runs posted calls at once on the calling thread. Installs itself on construction and puts
// the previous default back on destruction. Its log lines are stamped with the clock it is
// given (which must outlive it), or with the system clock.
class RecordingEventSink final : public common::EventSink {
public:
    RecordingEventSink();
    explicit RecordingEventSink(const platform::Clock& clock);
    ~RecordingEventSink() override;

    void PostStatus(int channel, common::ChannelStatus status) override;
    void PostLog(common::LogLine line) override;
    void ShowError(const std::string& caption, const std::string& text) override;
    void Post(std::function<void()> fn) override;
    void SettingsLoaded() override;
    void ChannelsChanged() override;
    void SettingsChanged() override;
    void DevicesChanged() override;
    void FileFinished(int channel, const std::string& sidecarPath) override;
    void CompressionResult(const std::string& message, const std::string& sidecarPath) override;

    std::vector<std::string> Lines() const;    // full log lines
    std::vector<std::string> Messages() const; // the message part after "; "
    std::vector<std::pair<int, int>> Statuses() const;
    std::vector<std::pair<std::string, std::string>> Errors() const;
    // The recording system's notices in order: "settings", "channels", "settings changed",
    // "file <sidecar>", "compressed <sidecar>", "devices".
    std::vector<std::string> Notices() const;
    bool HasMessage(const std::string& message) const;
    void Clear();

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
    std::vector<std::pair<int, int>> statuses_;
    std::vector<std::pair<std::string, std::string>> errors_;
    std::vector<std::string> notices_;
};

} // namespace orva::test
