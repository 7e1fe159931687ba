#pragma once
#include <cstdint>

namespace orva::platform {

// Every reading of time goes through this interface so that voice activation, file splits,
// cleanup ages and schedules can be tested in simulated time instead of by sleeping. There is
// no process-wide clock: the program makes one at its top and hands it by reference to whoever
// reads time, and it must outlive them all (threads read it).
class Clock {
public:
    virtual ~Clock() = default;

    // Local date-time as a day count since 1899-12-30, the time of day as the fraction.
    virtual double Now() const = 0;

    // Monotonic milliseconds; only differences are meaningful.
    virtual std::int64_t TickMs() const = 0;
};

} // namespace orva::platform
