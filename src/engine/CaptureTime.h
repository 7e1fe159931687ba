#pragma once
#include "platform/Clock.h"

#include <cmath>
#include <cstdint>

namespace orva::engine {

// When the first sample of a block was captured: the wall clock (local date-time as a day
// count) for names, alignment and sidecar times, and the monotonic tick for every duration
// (voice hold time, split interval, overlap), so that a clock step never closes a file early
// or late.
struct CaptureTime {
    double wall = 0;
    std::int64_t tickMs = 0;

    // The present moment of clock.
    static CaptureTime Now(const platform::Clock& clock) { return {clock.Now(), clock.TickMs()}; }

    // The moment of another tick (an earlier one, as a rule) on the same wall clock.
    CaptureTime AtTick(std::int64_t tick) const
    {
        return {wall - static_cast<double>(tickMs - tick) / 86400000.0, tick};
    }

    // The same moment some samples later.
    CaptureTime After(std::int64_t frames, int sampleRate) const
    {
        if (sampleRate <= 0)
            return *this;
        const double seconds = static_cast<double>(frames) / sampleRate;
        return {wall + seconds / 86400.0, tickMs + std::llround(seconds * 1000.0)};
    }
};

} // namespace orva::engine
