/*
 * Sets TZ for the lifetime of one object and then restores or unsets it; Utc builds timestamps
 * that do not depend on that zone.
 */
#include "support/TimeZone.h"

#include <cstdlib>

namespace orva::test {

InTimeZone::InTimeZone(const char* zone)
{
    if (const char* old = std::getenv("TZ")) {
        saved_ = old;
        hadOne_ = true;
    }
    ::setenv("TZ", zone, 1);
    ::tzset();
}

InTimeZone::~InTimeZone()
{
    if (hadOne_)
        ::setenv("TZ", saved_.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
}

std::time_t Utc(int year, int month, int day, int hour, int minute)
{
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    // timegm reads the fields as UTC, so the TZ a test has set never changes the result.
    return ::timegm(&tm);
}

} // namespace orva::test
