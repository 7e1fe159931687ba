/*
 * Reads the real-time clock as local calendar parts with milliseconds for EncodeDateTime, and the
 * steady clock as a millisecond tick that setting the clock never moves.
 */
#include "platform/SystemClock.h"

#include "platform/DateTime.h"

#include <chrono>
#include <ctime>

namespace orva::platform {

double SystemClock::Now() const
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    std::tm local{};
    localtime_r(&ts.tv_sec, &local);
    // tm counts years from 1900 and months from 0; nanoseconds are cut down to whole milliseconds.
    DateParts p{local.tm_year + 1900,
                local.tm_mon + 1,
                local.tm_mday,
                local.tm_hour,
                local.tm_min,
                local.tm_sec,
                static_cast<int>(ts.tv_nsec / 1000000)};
    return EncodeDateTime(p);
}

std::int64_t SystemClock::TickMs() const
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

} // namespace orva::platform
