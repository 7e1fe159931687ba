#pragma once

namespace orva::scheduler {

// One row of the schedule: a channel records every day from start to stop. Times are times
// of day (fractions of a day, 0 <= t < 1); a stop that is not after the start is a window
// across midnight.
struct ScheduleEntry {
    int channel = 0;
    double start = 0;
    double stop = 0;
};

// A start or stop of a channel at a time of day, derived from the entries.
struct ScheduleEvent {
    double time = 0;
    bool start = true;
    int channel = 0;
};

} // namespace orva::scheduler
