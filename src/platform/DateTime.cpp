/*
 * Converts between calendar parts and the day count described in DateTime.h, with integer day
 * arithmetic for dates and whole milliseconds for times of day. DecodeDateTime, DayOfWeek and
 * FormatDateTime all round to the millisecond, so they agree on which day a value near midnight
 * falls on.
 */
#include "platform/DateTime.h"

#include <cmath>
#include <ctime>

namespace orva::platform {

namespace {

// Days from 1899-12-30 to the given civil date (proleptic Gregorian), after H. Hinnant's
// days_from_civil, shifted to the day-count epoch.
long DaysFromCivil(int y, int m, int d)
{
    // Counts the year from March so the leap day falls last; 1970-01-01 traces as era 4, yoe 369,
    // doy 306, doe 135080 and unixDays 0, hence day 25569.
    y -= m <= 2;
    const long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const long unixDays = era * 146097 + static_cast<long>(doe) - 719468;
    return unixDays + 25569; // 1970-01-01 is day 25569
}

void CivilFromDays(long days, int& y, int& m, int& d)
{
    long z = days - 25569 + 719468;
    // 146097 is the number of days in 400 Gregorian years; subtracting 146096 first makes the
    // division round down for negative counts.
    const long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(yoe) + static_cast<int>(era) * 400 + (m <= 2);
}

} // namespace

double EncodeDate(int year, int month, int day)
{
    return static_cast<double>(DaysFromCivil(year, month, day));
}

double EncodeTime(int hour, int minute, int second, int millisecond)
{
    // 10:30:00.000 gives 37800000 ms over 86400000 ms, that is 0.4375.
    return ((hour * 3600.0 + minute * 60.0 + second) * 1000.0 + millisecond) / (kSecondsPerDay * 1000.0);
}

double EncodeDateTime(const DateParts& p)
{
    return EncodeDate(p.year, p.month, p.day) + EncodeTime(p.hour, p.minute, p.second, p.millisecond);
}

DateParts DecodeDateTime(double dateTime)
{
    // Work in whole milliseconds; the fraction's sign follows the day for dates before 1899
    // in the original format, which ORVA never produces, so plain floor is enough.
    const long long totalMs = std::llround(dateTime * kSecondsPerDay * 1000.0);
    long long days = totalMs / 86400000LL;
    long long ms = totalMs % 86400000LL;
    // Integer division truncates toward zero, so a negative remainder moves back a day: -0.25
    // gives -21600000 ms, which becomes day -1 at 18:00.
    if (ms < 0) {
        ms += 86400000LL;
        --days;
    }
    DateParts p;
    CivilFromDays(static_cast<long>(days), p.year, p.month, p.day);
    p.hour = static_cast<int>(ms / 3600000);
    p.minute = static_cast<int>(ms / 60000 % 60);
    p.second = static_cast<int>(ms / 1000 % 60);
    p.millisecond = static_cast<int>(ms % 1000);
    return p;
}

int DayOfWeek(double dateTime)
{
    // Adds half a millisecond before the floor, so a value a hair below midnight counts as the
    // next day, as DecodeDateTime reads it.
    const long days = static_cast<long>(std::floor(dateTime + 0.5 / (kSecondsPerDay * 1000.0)));
    // Day 0 (1899-12-30) was a Saturday.
    long w = (days + 6) % 7;
    if (w < 0)
        w += 7;
    return static_cast<int>(w) + 1;
}

std::string FormatDateTime(const char* strftimeFormat, double dateTime)
{
    const DateParts p = DecodeDateTime(dateTime);
    std::tm t{};
    t.tm_year = p.year - 1900;
    t.tm_mon = p.month - 1;
    t.tm_mday = p.day;
    t.tm_hour = p.hour;
    t.tm_min = p.minute;
    t.tm_sec = p.second;
    t.tm_wday = DayOfWeek(dateTime) - 1;
    t.tm_isdst = -1;
    char buf[256];
    // strftime returns 0 when the result does not fit the 256-byte buffer, which gives an empty
    // string.
    const size_t n = std::strftime(buf, sizeof buf, strftimeFormat, &t);
    return std::string(buf, n);
}

long long MsBetween(double a, double b)
{
    return std::llround(std::fabs(b - a) * kSecondsPerDay * 1000.0);
}

} // namespace orva::platform
