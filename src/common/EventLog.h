#pragma once
#include <string>

namespace orva::common {

// WriteLog: callable from any thread, returns at once. The line is stamped with the date
// (short date format) and time (long time format) of the event sink's clock
// (EventSink::LogClock) and handed to the main thread, which shows it and appends it to the
// daily log file.
void WriteLog(const std::string& message);
// The same for loops that must go on whatever happens (the compression queue): a line that
// cannot be posted is dropped rather than thrown.
void WriteLogQuietly(const std::string& message) noexcept;

// Builds the line "date @ time; message" for a moment.
std::string FormatLogLine(double when, const std::string& message);

// A date in the short date format the log lines use (the locale's, unless set below): every
// window that shows a date shows it so, so that a recording's date reads as in the log.
std::string ShortDateText(double date);
// Its strftime pattern, for windows that must show dates in the same form ("%m/%d/%y").
std::string ShortDateFormat();

// "2024-03-07" for 7 March 2024: the daily log file's name without ".log".
std::string LogDateText(double date);

// The user's date and time formats (strftime patterns). By default they come from the
// locale's LC_TIME; tests and the headless runner may set them.
void SetLogFormats(std::string shortDate, std::string longTime);

} // namespace orva::common
