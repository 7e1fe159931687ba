#pragma once
#include <functional>

namespace orva::scheduler {

// What the schedule needs of a timer: fire once at an absolute local date-time, be cancelled,
// and tell the owner thread. RealtimeTimer is the real one; tests drive the schedule in
// simulated time with a timer of their own.
class ScheduleTimer {
public:
    // fired: the due time has come. clockChanged: the wall clock was set or the machine
    // resumed, so due times and windows must be looked at again. Both run on the owner thread.
    struct Handlers {
        std::function<void()> fired;
        std::function<void()> clockChanged;
    };

    virtual ~ScheduleTimer() = default;
    virtual void SetHandlers(Handlers handlers) = 0;
    // Fires once at the local date-time (a day count); replaces any earlier due time.
    virtual void Start(double dueLocalDateTime) = 0;
    // Cancels the due time; nothing fires until the next Start.
    virtual void Stop() = 0;
};

} // namespace orva::scheduler
