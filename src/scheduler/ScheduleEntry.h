#pragma once
#include <cmath>
#include <cstdint>

namespace orva::scheduler {

// The weekdays an entry runs on, one bit a day, Monday the lowest.
using Weekdays = std::uint8_t;
inline constexpr Weekdays kEveryDay = 0x7F;

// One row of the schedule: a channel records from start to stop on the chosen weekdays. Times
// are times of day (fractions of a day, 0 <= t < 1); a stop that is not after the start is a
// window across midnight, which belongs to the day it starts on: a Friday-only 22:00-06:00
// records from Friday 22:00 to Saturday 06:00. An entry whose start equals its stop, or that
// has no day, never runs.
struct ScheduleEntry {
    int channel = 0;
    double start = 0;
    double stop = 0;
    Weekdays days = kEveryDay;
};

// The second of the day a time of day is kept as in scheduler.xml (0..86399).
inline long long SecondOfDay(double timeOfDay)
{
    const long long seconds = std::llround(timeOfDay * 86400.0) % 86400;
    return seconds < 0 ? seconds + 86400 : seconds;
}

// Whether an entry has a window to run: a start and stop in different seconds, as the file
// keeps them (so that what runs now runs again after a restart), and at least one day.
inline bool Runs(const ScheduleEntry& e)
{
    return SecondOfDay(e.start) != SecondOfDay(e.stop) && (e.days & kEveryDay) != 0;
}

// A start or stop of a channel at a time of day, derived from the entries; days are the
// weekdays on which it happens (for the stop of a window across midnight, the day after each
// of the entry's days).
struct ScheduleEvent {
    double time = 0;
    bool start = true;
    int channel = 0;
    Weekdays days = kEveryDay;
};

} // namespace orva::scheduler
