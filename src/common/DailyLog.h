#pragma once
#include "common/EventSink.h"

#include <functional>
#include <string>
#include <deque>

namespace orva::common {

// Appends log lines to the daily log file of their own date (LogsFolder/2024-03-07.log, CR LF),
// one line at a time as the main thread takes them. A recorder left running for weeks must
// not lose its log to a crash or a power cut, so nothing waits for the close.
//
// Lines that arrive before the logs folder is known (the first startup lines), or while the
// disk refuses them, are held and written with the next line that succeeds. The first failure
// of a run is reported once through onError. At most kMaxHeldLines are held: a disk that
// stays unwritable for weeks must not eat the memory of a recorder that is still recording,
// so the oldest held lines give way, and the file receives a line saying how many were
// dropped, in their place, once it can be written again.
class DailyLog {
public:
    using ErrorHandler = std::function<void(const std::string& reason)>;

    static constexpr size_t kMaxHeldLines = 10000;

    explicit DailyLog(ErrorHandler onError = {}, size_t maxHeld = kMaxHeldLines)
        : onError_(std::move(onError))
        , maxHeld_(maxHeld ? maxHeld : 1)
    {
    }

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
    // Lines dropped since the last note about them reached the file.
    size_t DroppedLines() const { return dropped_; }

private:
    bool writeOne(const LogLine& line, std::string& reason);
    bool writeDroppedNote(std::string& reason);

    std::string folder_;
    std::deque<LogLine> held_;
    ErrorHandler onError_;
    size_t maxHeld_;
    size_t dropped_ = 0;
    double firstDropped_ = 0; // when the first dropped line was written
    bool reported_ = false;
    bool sealed_ = false;
};

// A log line is one line of the pane and of the CR LF file: a line break inside a message
// (the code and the text of a sound error, the two sentences of a message box) becomes ": "
// after a word or a number, or a blank after punctuation, so neither runs into the other.
std::string SingleLineText(const std::string& text);

} // namespace orva::common
