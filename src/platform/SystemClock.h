#pragma once
#include "platform/Clock.h"

namespace orva::platform {

// The real wall clock in local time and the monotonic clock of the kernel.
class SystemClock final : public Clock {
public:
    double Now() const override;
    std::int64_t TickMs() const override;
};

} // namespace orva::platform
