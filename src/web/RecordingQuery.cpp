/*
 * Turns a recording query into the JSON page that GET /api/recordings answers, and writes local
 * times as ISO 8601 with the zone's offset. Passes judges each entry by channel, [from, to) and
 * status. FilteredJson counts every entry that passes but builds rows only for the offset/limit
 * window, and one ZoneOffsets serves all the rows, so the zone is asked about once per hour of
 * starts. The two RecordingsJson forms differ only in which entries they visit, and PageJson skips
 * the filter when every entry is known to pass.
 */
#include "web/RecordingQuery.h"

#include "platform/DateTime.h"
#include "platform/LocalTime.h"
#include "platform/Json.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>

namespace orva::web {

namespace {

constexpr double kUnixEpochDay = 25569.0; // 1970-01-01 as a day count

// From is inclusive and to is exclusive, so a start exactly at to, such as midnight of the next
// day, is left out.
bool Passes(const browser::CatalogueEntry& e, const RecordingQuery& q)
{
    if (!q.channel.empty() && e.Channel() != q.channel)
        return false;
    if (q.from && e.start < *q.from)
        return false;
    if (q.to && e.start >= *q.to)
        return false;
    return !q.status || e.status == *q.status;
}

platform::Json RowJson(const browser::CatalogueEntry& e, ZoneOffsets& zone)
{
    // Duration is the milliseconds between start and end over 1000, so 90500 ms gives 90.5.
    return {{"id", e.Name()},
            {"channel", e.Channel()},
            {"start", zone.Iso(e.start)},
            {"duration", static_cast<double>(platform::MsBetween(e.start, e.end)) / 1000.0},
            {"format", browser::FormatText(e.outputKind)},
            {"status", browser::StatusText(e.status)},
            {"statusCode", e.status}};
}

} // namespace

std::optional<double> ParseLocalTime(const std::string& text)
{
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, used = 0;
    // %n is not counted in n, so n is 3 for a full date and used marks where the date ended; %4d
    // reads at most four digits of year.
    const int n = std::sscanf(text.c_str(), "%4d-%2d-%2d%n", &y, &mo, &d, &used);
    static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    // February 29 gets past the table and is then refused unless the year is a leap year; years
    // before 1900 are refused.
    if (n < 3 || mo < 1 || mo > 12 || d < 1 || d > kDays[mo - 1] || (mo == 2 && d == 29 && !leap) || y < 1900)
        return std::nullopt;
    std::string rest = text.substr(static_cast<std::size_t>(used));
    if (!rest.empty()) {
        int got = 0;
        // A time must follow as T, hours and minutes, at least six characters in all, as in
        // T14:03.
        if (std::sscanf(rest.c_str(), "T%2d:%2d%n", &h, &mi, &got) < 2 || got < 6)
            return std::nullopt;
        rest = rest.substr(static_cast<std::size_t>(got));
        // An optional :SS must run exactly to the end; any other text left over refuses the whole
        // value.
        if (!rest.empty() &&
            (std::sscanf(rest.c_str(), ":%2d%n", &s, &got) < 1 || static_cast<std::size_t>(got) != rest.size()))
            return std::nullopt;
        if (h > 23 || mi > 59 || s > 59)
            return std::nullopt;
    }
    return platform::EncodeDate(y, mo, d) + platform::EncodeTime(h, mi, s);
}

std::string IsoWithOffset(double localDateTime)
{
    return ZoneOffsets().Iso(localDateTime);
}

// The whole seconds the text shows, so the offset is the zone's own and not off by the
// fraction of a second the recording began at.
long long ZoneOffsets::WallSeconds(double localDateTime)
{
    // The days since the epoch day times 86400, plus the second of the day, give the seconds since
    // 1970 read as if the local time were UTC.
    return (browser::DayOf(localDateTime) - static_cast<long long>(kUnixEpochDay)) * 86400 +
           browser::SecondOfDay(localDateTime);
}

long long ZoneOffsets::OffsetAt(long long wall)
{
    // The wall seconds are turned back into a local day count. The offset east of UTC is their
    // difference from what platform::LocalToUnix gives for that same local time.
    return wall -
           static_cast<long long>(platform::LocalToUnix(kUnixEpochDay + double(wall) / platform::kSecondsPerDay));
}

std::string ZoneOffsets::Iso(double localDateTime)
{
    const long long wall = WallSeconds(localDateTime);
    // Floor division, so a second just before 1970 falls in hour -1: wall -1 gives (-1 - 3599) /
    // 3600 = -1, not 0.
    const long long hour = wall >= 0 ? wall / 3600 : (wall - 3599) / 3600;
    // hour_ starts far below any real hour, so the first call asks the zone.
    if (hour != hour_) {
        // An hour that begins and ends at one offset has no change of the clocks in it.
        hour_ = hour;
        hourOffset_ = OffsetAt(hour * 3600);
        steady_ = OffsetAt(hour * 3600 + 3599) == hourOffset_;
    }
    const long long offset = steady_ ? hourOffset_ : OffsetAt(wall);
    // Zones lie within a day of UTC.
    const int minutes = static_cast<int>(std::min(std::llabs(offset) / 60, 24LL * 60 - 1));
    char zone[16];
    // The clamp keeps the value at 1439 minutes at most, so hours stay within 23 and +HH:MM fits
    // the buffer.
    std::snprintf(zone, sizeof zone, "%c%02d:%02d", offset < 0 ? '-' : '+', minutes / 60, minutes % 60);
    return browser::IsoText(localDateTime) + zone;
}

namespace {

std::string Answer(std::size_t total, platform::Json rows)
{
    return platform::JsonText({{"total", total}, {"rows", std::move(rows)}});
}

// Counts what passes, and writes out only the rows of the page.
template <typename Each>
std::string FilteredJson(const RecordingQuery& query, Each each)
{
    std::size_t total = 0;
    platform::Json rows = platform::Json::array();
    ZoneOffsets zone;
    each([&](const browser::CatalogueEntry& e) {
        if (!Passes(e, query))
            return;
        // Rows come only from passing entries numbered from offset up to offset + limit. With
        // offset 200 and limit 100, passing entries 200 to 299 become rows, while total still
        // counts them all.
        if (total >= query.offset && total - query.offset < query.limit)
            rows.push_back(RowJson(e, zone));
        ++total;
    });
    return Answer(total, std::move(rows));
}

} // namespace

std::string RecordingsJson(const std::vector<browser::CatalogueEntry>& entries, const RecordingQuery& query)
{
    return FilteredJson(query, [&](const auto& visit) {
        for (const browser::CatalogueEntry& e : entries)
            visit(e);
    });
}

std::string RecordingsJson(const std::vector<browser::CatalogueEntry>& entries,
                           const std::vector<std::uint32_t>& places, const RecordingQuery& query)
{
    return FilteredJson(query, [&](const auto& visit) {
        for (const std::uint32_t i : places)
            visit(entries[i]);
    });
}

std::string PageJson(const std::vector<browser::CatalogueEntry>& entries, std::size_t total,
                     const RecordingQuery& query)
{
    platform::Json rows = platform::Json::array();
    ZoneOffsets zone;
    // An offset beyond total gives no rows but the same total; offset 5 with limit 3 reads entries
    // 5, 6 and 7.
    for (std::size_t i = query.offset; i < total && i - query.offset < query.limit; ++i)
        rows.push_back(RowJson(entries[i], zone));
    return Answer(total, std::move(rows));
}

} // namespace orva::web
