#pragma once
#include "common/EventSink.h"

#include <functional>
#include <string>
#include <vector>

namespace orva::common {

// Appends log lines to the daily log file of their own date (LogsFolder/2024-03-07.log, CR LF),
// one line at a time as the main thread takes them. A recorder left running for weeks must
// not lose its log to a crash or a power cut, so nothing waits for the close.
//
// Lines that arrive before the logs folder is known (the first startup lines), or while the
// disk refuses them, are held and written with the next line that succeeds. The first failure
// of a run is reported once through onError; the lines stay held, so nothing is lost while
// the process lives.
class DailyLog {
public:
    using ErrorHandler = std::function<void(const std::string& reason)>;

    explicit DailyLog(ErrorHandler onError = {}) : onError_(std::move(onError)) {}

    // The folder of the daily files; an empty folder holds lines until one is set.
    void SetFolder(std::string folder);

    // Main thread only.
    void Append(const LogLine& line);

    // Tries once more to write held lines; returns false when some are still held.
    bool Flush();

    // After the run's closing line: what the teardown still reports (files handed to the
    // queue as the channels go) stays out of the file, so "ORVA Closed." ends the run there.
    void Seal() { sealed_ = true; }

    // Path of the daily file for a day count.
    std::string PathFor(double when) const;

    size_t HeldLines() const { return held_.size(); }

private:
    bool writeOne(const LogLine& line, std::string& reason);

    std::string folder_;
    std::vector<LogLine> held_;
    ErrorHandler onError_;
    bool reported_ = false;
    bool sealed_ = false;
};

} // namespace orva::common
