#pragma once
#include <cstdint>

namespace orva::platform {

// Every reading of time goes through this interface so that voice activation, file splits,
// cleanup ages and schedules can be tested in simulated time instead of by sleeping.
class Clock {
public:
    virtual ~Clock() = default;

    // Local date-time as a day count since 1899-12-30, the time of day as the fraction.
    virtual double Now() const = 0;

    // Monotonic milliseconds; only differences are meaningful.
    virtual std::int64_t TickMs() const = 0;
};

// The process-wide clock. The system clock unless a test installed another one.
Clock& CurrentClock();

// Installs a clock (tests); nullptr restores the system clock. Not for use while threads read it.
void SetCurrentClock(Clock* clock);

} // namespace orva::platform
