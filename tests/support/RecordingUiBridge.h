#pragma once
#include "shell/UiBridge.h"

#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace orva::test {

// A UiBridge for tests: keeps every log line, status and error it is given (thread-safe) and
// runs posted calls at once on the calling thread. Installs itself on construction and puts
// the previous default back on destruction.
class RecordingUiBridge final : public shell::UiBridge {
public:
    RecordingUiBridge();
    ~RecordingUiBridge() override;

    void PostStatus(int channel, int status) override;
    void PostLog(shell::LogLine line) override;
    void ShowError(const std::string& caption, const std::string& text) override;
    void Post(std::function<void()> fn) override;
    void RunOnMainAndWait(std::function<void()> fn) override;

    std::vector<std::string> Lines() const;     // full log lines
    std::vector<std::string> Messages() const;  // the message part after "; "
    std::vector<std::pair<int, int>> Statuses() const;
    std::vector<std::pair<std::string, std::string>> Errors() const;
    bool HasMessage(const std::string& message) const;
    void Clear();

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
    std::vector<std::pair<int, int>> statuses_;
    std::vector<std::pair<std::string, std::string>> errors_;
};

} // namespace orva::test
