#pragma once
#include <string>

namespace orva::platform {

// Date-times everywhere in ORVA (sidecars, schedules, the clock) are a day count since
// 1899-12-30 with the time of day as the fraction, in local time. These helpers convert
// between that number and calendar parts.
struct DateParts {
    int year = 1899, month = 12, day = 30;
    int hour = 0, minute = 0, second = 0, millisecond = 0;
};

double EncodeDate(int year, int month, int day);
double EncodeTime(int hour, int minute, int second, int millisecond = 0);
double EncodeDateTime(const DateParts& p);

// Rounds to the nearest millisecond so that 10:30:00 never reads back as 10:29:59.999.
DateParts DecodeDateTime(double dateTime);

// Day of week, 1 = Sunday .. 7 = Saturday.
int DayOfWeek(double dateTime);

inline constexpr double kSecondsPerDay = 86400.0;
inline constexpr double kOneSecond = 1.0 / kSecondsPerDay;

// Whole milliseconds between two day counts, whichever comes first. Rounding to the millisecond
// first keeps a clock that adds up small steps from reading 60 s as 59.999... s.
long long MsBetween(double a, double b);

// strftime over a day count, for the user's date and time formats.
std::string FormatDateTime(const char* strftimeFormat, double dateTime);

} // namespace orva::platform
