/*
 * Converts between moments and local day counts with localtime_r and mktime. A local date-time is
 * resolved by trying mktime under both summer-time readings and keeping those that localtime_r
 * maps back to the same wall-clock parts; when neither does, a binary search finds the jump.
 */
#include "platform/LocalTime.h"

#include "platform/DateTime.h"

#include <algorithm>
#include <cmath>
#include <tuple>

namespace orva::platform {

namespace {

using Wall = std::tuple<int, int, int, int, int, int>;

// As a tuple the parts compare year first, then month and so on, which the search below relies on.
Wall WallOf(std::time_t t)
{
    std::tm tm{};
    localtime_r(&t, &tm);
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

// mktime reading the parts as summer time (isdst 1) or standard time (isdst 0).
std::time_t MakeTime(const DateParts& p, int isdst)
{
    std::tm tm{};
    tm.tm_year = p.year - 1900;
    tm.tm_mon = p.month - 1;
    tm.tm_mday = p.day;
    tm.tm_hour = p.hour;
    tm.tm_min = p.minute;
    tm.tm_sec = p.second;
    tm.tm_isdst = isdst;
    return std::mktime(&tm);
}

} // namespace

std::time_t LocalToUnix(double localDateTime)
{
    return LocalToUnix(localDateTime, 0);
}

std::time_t LocalToUnix(double localDateTime, std::time_t notBefore)
{
    const DateParts p = DecodeDateTime(localDateTime);
    const Wall wanted{p.year, p.month, p.day, p.hour, p.minute, p.second};
    // Outside a transition the reading with the wrong flag lands off by the summer-time shift and
    // fails the check below; in a zone without summer time both readings are equal and are kept
    // once.
    const std::time_t a = MakeTime(p, 0);
    const std::time_t b = MakeTime(p, 1);
    // The readings that really show the wanted wall-clock time, earlier first: a repeated
    // time has two.
    std::time_t shown[2];
    int count = 0;
    for (std::time_t t : {std::min(a, b), std::max(a, b)})
        if (t != -1 && WallOf(t) == wanted && (count == 0 || shown[0] != t))
            shown[count++] = t;
    if (count > 0)
        return count == 2 && shown[0] < notBefore ? shown[1] : shown[0];
    // A skipped time: the clocks jump somewhere between the two readings, and the wall clock
    // only moves forward there, so the first moment at or after the wanted time is the jump.
    std::time_t lo = std::min(a, b), hi = std::max(a, b);
    // Keeps within lo..hi the first moment whose wall-clock parts are at or after the wanted ones.
    while (lo < hi) {
        const std::time_t mid = lo + (hi - lo) / 2;
        if (WallOf(mid) >= wanted)
            hi = mid;
        else
            lo = mid + 1;
    }
    return lo;
}

double ToLocalDayCount(WallTime moment)
{
    using namespace std::chrono;
    // Only the whole second goes through localtime_r; the rest is added as double milliseconds, so
    // no fraction is lost.
    const auto second = floor<seconds>(moment);
    const std::time_t t = system_clock::to_time_t(time_point_cast<system_clock::duration>(second));
    std::tm local{};
    localtime_r(&t, &local);
    const double msOfDay = (local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec) * 1000.0 +
                           duration<double, std::milli>(moment - second).count();
    return EncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday) + msOfDay / (kSecondsPerDay * 1000.0);
}

WallTime FromLocalDayCount(double localDayCount)
{
    using namespace std::chrono;
    constexpr long long kUsPerDay = 86'400'000'000LL;
    constexpr long long kUsPerSecond = 1'000'000LL;
    constexpr long long kStepUs = 100;
    // Rounds to a multiple of 100 microseconds; as in DecodeDateTime, a negative remainder moves
    // back one day.
    const long long totalUs = std::llround(localDayCount * static_cast<double>(kUsPerDay / kStepUs)) * kStepUs;
    long long usOfDay = totalUs % kUsPerDay;
    long long day = totalUs / kUsPerDay;
    if (usOfDay < 0) {
        usOfDay += kUsPerDay;
        --day;
    }
    const long long secondOfDay = usOfDay / kUsPerSecond;
    // Only the whole second is resolved through LocalToUnix; the microseconds within it are added
    // afterwards.
    const double wholeSecond = static_cast<double>(day) + static_cast<double>(secondOfDay) / kSecondsPerDay;
    return system_clock::from_time_t(LocalToUnix(wholeSecond)) + microseconds(usOfDay % kUsPerSecond);
}

double LocalDayCount(const timespec& t)
{
    std::tm local{};
    if (!localtime_r(&t.tv_sec, &local))
        return 0;
    const DateParts p{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,           local.tm_hour,
                      local.tm_min,         local.tm_sec,     int(t.tv_nsec / 1000000)};
    return EncodeDateTime(p);
}

} // namespace orva::platform
