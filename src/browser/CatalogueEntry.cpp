/*
 * Turns the catalogue's day counts (days with a fraction, local time) into calendar day numbers,
 * seconds of the day and the list's cell texts, and packs an entry's three strings into one
 * buffer. Every conversion first rounds to whole milliseconds through totalMs, so the day, the
 * clock time and the ISO text of one value always agree.
 */
#include "browser/CatalogueEntry.h"

#include "common/EventLog.h"
#include "engine/Sidecar.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace orva::browser {

namespace {
constexpr std::int64_t kMsPerDay = 86'400'000;

// Clamped to ±1e8 days, the product stays near 8.64e15 ms, inside int64 and llround's defined
// range; NaN gives 0.
std::int64_t totalMs(double dateTime)
{
    // The catalogue lists no impossible times; this only keeps the arithmetic defined for
    // whatever else is passed in.
    constexpr double kLimitDays = 1e8;
    if (std::isnan(dateTime))
        return 0;
    return std::llround(std::clamp(dateTime, -kLimitDays, kLimitDays) * double(kMsPerDay));
}

// Rounds toward minus infinity for a positive divisor: floorDiv(-1, 1000) is -1 where a / b gives
// 0, so times before the epoch day land on the earlier day.
std::int64_t floorDiv(std::int64_t a, std::int64_t b)
{
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

std::string clockText(std::int64_t msOfDay)
{
    const std::int64_t s = msOfDay / 1000;
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", int(s / 3600), int(s / 60 % 60), int(s % 60));
    return buf;
}

// Days since 1899-12-30 to a civil date (proleptic Gregorian).
void civil(std::int64_t day, int& y, int& m, int& d)
{
    // Worked example: day 25569 gives z 719468, era 4, doe 135080, yoe 369, doy 306 and mp 10,
    // hence d 1, m 1, y 1970; years are counted from March so the leap day falls last.
    std::int64_t z = day - 25569 + 719468; // to days since 0000-03-01 via 1970-01-01
    const std::int64_t era = floorDiv(z, 146097);
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    d = int(doy - (153 * mp + 2) / 5 + 1);
    m = int(mp < 10 ? mp + 3 : mp - 9);
    y = int(yoe + era * 400 + (m <= 2 ? 1 : 0));
}
} // namespace

CatalogueEntry::CatalogueEntry(std::string_view name, std::string_view channel, std::string_view audioPath)
{
    // Two extra bytes for the separators, which Name and Channel leave out by subtracting one from
    // the next offset.
    text_.reserve(name.size() + channel.size() + audioPath.size() + 2);
    text_.append(name).push_back('\0');
    channelAt_ = static_cast<std::uint16_t>(text_.size());
    text_.append(channel).push_back('\0');
    pathAt_ = static_cast<std::uint16_t>(text_.size());
    text_.append(audioPath);
}

std::int64_t DayOf(double dateTime)
{
    return floorDiv(totalMs(dateTime), kMsPerDay);
}

std::int64_t SecondOfDay(double dateTime)
{
    const std::int64_t ms = totalMs(dateTime);
    // Subtracting the day's start leaves 0..86,399,999 ms even for negative counts: 1.5 days is
    // 129,600,000 ms, second 43200.
    return (ms - floorDiv(ms, kMsPerDay) * kMsPerDay) / 1000;
}

std::string DateText(double dateTime)
{
    // The day as the time beside it rounds it; in the log's format, so the two read alike.
    return common::ShortDateText(double(DayOf(dateTime)));
}

std::string TimeText(double dateTime)
{
    return clockText(SecondOfDay(dateTime) * 1000);
}

std::string DurationText(double start, double end)
{
    const std::int64_t ms = totalMs(end - start);
    // A negative span wraps within the day: an end six hours before the start shows 18:00:00.
    return clockText(ms - floorDiv(ms, kMsPerDay) * kMsPerDay);
}

const char* FormatText(int outputKind)
{
    return engine::SidecarRecord::FormatName(outputKind);
}

const char* FormatExtension(int outputKind)
{
    switch (outputKind) {
    case 0: return "wav";
    case 2: return "opus";
    case 3: return "flac";
    default: return "mp3";
    }
}

const char* StatusText(std::int32_t status)
{
    switch (status) {
    case 1: return "Recording...";
    case 2: return "Compressing...";
    case 3: return "Ready";
    case 4: return "FAIL";
    default: return "";
    }
}

std::string IsoText(double dateTime)
{
    int y, m, d;
    // Both parts come from the same rounding, so 23:59:59.9996 writes the next day at 00:00:00.
    civil(DayOf(dateTime), y, m, d);
    const std::int64_t s = SecondOfDay(dateTime);
    char buf[40];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", y, m, d, int(s / 3600), int(s / 60 % 60),
                  int(s % 60));
    return buf;
}

std::string EntryLabel(const CatalogueEntry& e)
{
    return std::string(e.Channel()) + " " + DateText(e.start) + " " + TimeText(e.start);
}

} // namespace orva::browser
