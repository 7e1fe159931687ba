/*
 * Sets the next due time, always counted from the nowMs the caller passes.
 */
#include "system/RetryBackoff.h"

#include <algorithm>

namespace orva::system {

void RetryBackoff::Begin(std::int64_t nowMs)
{
    delayMs_ = kFirstDelayMs;
    dueMs_ = nowMs + delayMs_;
}

void RetryBackoff::Failed(std::int64_t nowMs)
{
    // From Begin the delays run 1000, 2000, 4000, 8000, 8000 ms.
    delayMs_ = std::min(delayMs_ * 2, kLongestDelayMs);
    dueMs_ = nowMs + delayMs_;
}

} // namespace orva::system
