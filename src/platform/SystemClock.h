#pragma once
#include "platform/Clock.h"

namespace orva::platform {

// The real wall clock and the monotonic clock of the kernel. The wall clock is read in whole
// milliseconds, the finest time the stored records have ever held.
class SystemClock final : public Clock {
public:
    std::chrono::system_clock::time_point Wall() const override
    {
        return std::chrono::floor<std::chrono::milliseconds>(std::chrono::system_clock::now());
    }
    std::chrono::steady_clock::time_point Monotonic() const override { return std::chrono::steady_clock::now(); }
};

} // namespace orva::platform
