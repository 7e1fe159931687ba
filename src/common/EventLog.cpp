/*
 * Builds the event log's lines and hands them to the process-wide event sink. A shared Formats
 * record, guarded by its mutex, holds the date and time patterns. The locale fills it on the first
 * read unless SetLogFormats has filled it first, and after that only SetLogFormats changes it.
 * FormatLogLine, ShortDateText and ShortDateFormat read the patterns through currentFormats.
 * LogDateText ignores them and always writes year-month-day.
 */
#include "common/EventLog.h"

#include "platform/DateTime.h"
#include "common/EventSink.h"

#include <clocale>
#include <cstdio>
#include <langinfo.h>
#include <mutex>
#include <utility>

namespace orva::common {

namespace {

struct Formats {
    std::mutex mutex;
    bool set = false;
    std::string date;
    std::string time;
};

Formats& formats()
{
    // A function-local static is built on its first call, so a call made during other files'
    // static initialisation still finds it.
    static Formats f;
    return f;
}

// The locale's own formats, read once. setlocale is left to the program entry; in the plain
// "C" locale this gives "%m/%d/%y" and "%H:%M:%S".
void loadLocaleFormats(Formats& f)
{
    const char* d = nl_langinfo(D_FMT);
    const char* t = nl_langinfo(T_FMT);
    f.date = (d && *d) ? d : "%m/%d/%y";
    f.time = (t && *t) ? t : "%H:%M:%S";
    f.set = true;
}

// The date and time patterns in force.
std::pair<std::string, std::string> currentFormats()
{
    Formats& f = formats();
    std::lock_guard lock(f.mutex);
    // Loading under the lock means the locale is read only once, and patterns that SetLogFormats
    // set earlier are not overwritten.
    if (!f.set)
        loadLocaleFormats(f);
    return {f.date, f.time};
}

} // namespace

void SetLogFormats(std::string shortDate, std::string longTime)
{
    Formats& f = formats();
    std::lock_guard lock(f.mutex);
    f.date = std::move(shortDate);
    f.time = std::move(longTime);
    f.set = true;
}

std::string FormatLogLine(double when, const std::string& message)
{
    // Both patterns are copied out under the lock, so formatting runs without holding it.
    const auto [date, time] = currentFormats();
    return platform::FormatDateTime(date.c_str(), when) + " @ " + platform::FormatDateTime(time.c_str(), when) + "; " +
           message;
}

std::string ShortDateText(double date)
{
    return platform::FormatDateTime(currentFormats().first.c_str(), date);
}

std::string ShortDateFormat()
{
    return currentFormats().first;
}

std::string LogDateText(double date)
{
    const platform::DateParts p = platform::DecodeDateTime(date);
    char buf[32];
    // Month and day are padded to two digits, so 7 March 2024 gives 2024-03-07 and not 2024-3-7.
    std::snprintf(buf, sizeof buf, "%d-%02d-%02d", p.year, p.month, p.day);
    return buf;
}

void WriteLog(const std::string& message)
{
    EventSink& sink = Sink();
    // A single clock reading stamps both the text and the when field, so the line is filed under
    // the date it shows.
    const double now = sink.LogClock().Now();
    sink.PostLog(LogLine{FormatLogLine(now, message), now});
}

void WriteLogQuietly(const std::string& message) noexcept
{
    try {
        WriteLog(message);
    } catch (const std::exception&) {
    }
}

} // namespace orva::common
