#pragma once
#include "config/Config.h"

#include <chrono>
#include <cstdint>

namespace orva::config {

// How long recordings are cut into files: a new file every interval (one of kSplitMinutes),
// the previous file going on receiving audio for overlap after each cut (none when zero or
// less), and the cuts on the clock's multiples of the interval when aligned.
struct Splitting {
    std::chrono::minutes interval{30};
    std::chrono::duration<std::int32_t> overlap{0};
    bool alignToClock = false;

    // The splitting of a settings record (an out-of-range interval as the nearest in the list).
    static Splitting From(const SettingsRecord& c)
    {
        return {std::chrono::minutes(SplitMinutesFromIndex(c.SplitInterval)),
                std::chrono::duration<std::int32_t>(c.Overlap), c.TimeAlign};
    }
};

} // namespace orva::config
