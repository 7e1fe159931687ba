#pragma once
#include "platform/LocalTime.h"

#include <chrono>
#include <cstdint>

namespace orva::platform {

// Every reading of time goes through this interface so that voice activation, file splits,
// cleanup ages and schedules can be tested in simulated time instead of by sleeping. There is
// no process-wide clock: the program makes one at its top and hands it by reference to whoever
// reads time, and it must outlive them all (threads read it).
class Clock {
public:
    virtual ~Clock() = default;

    // The wall clock: the present moment (UTC). Local time comes from it only where a person
    // reads it or a rule says so (LocalTime.h).
    virtual std::chrono::system_clock::time_point Wall() const = 0;
    // The monotonic clock: only differences are meaningful, and a step of the wall clock (summer
    // time, NTP, the user) never moves it.
    virtual std::chrono::steady_clock::time_point Monotonic() const = 0;

    // The present moment as a local day count, for what stores or compares one (sidecars, the
    // schedule, the ages of recordings).
    double Now() const { return ToLocalDayCount(Wall()); }
    // The monotonic clock in whole milliseconds, as capture ticks are counted.
    std::int64_t TickMs() const
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(Monotonic().time_since_epoch()).count();
    }
};

} // namespace orva::platform
