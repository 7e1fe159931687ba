#pragma once
#include <cstdint>

namespace orva::system {

// When to try again for something that is gone (a sound server, a device): soon at first,
// then less and less often, but never so seldom that a return goes unnoticed for long. The
// longest wait stays well below ten seconds, so recording is back within that time of the
// device's return however long it was away. Times are monotonic milliseconds.
class RetryBackoff {
public:
    static constexpr std::int64_t kFirstDelayMs = 1000;
    static constexpr std::int64_t kLongestDelayMs = 8000;

    // Starts waiting at nowMs: the first try is due one first delay later.
    void Begin(std::int64_t nowMs);
    bool Due(std::int64_t nowMs) const { return nowMs >= dueMs_; }
    // A try at nowMs failed: the next one waits twice as long as the last, up to the longest.
    void Failed(std::int64_t nowMs);
    std::int64_t DelayMs() const { return delayMs_; }
    std::int64_t DueMs() const { return dueMs_; }

private:
    std::int64_t delayMs_ = kFirstDelayMs;
    std::int64_t dueMs_ = 0;
};

} // namespace orva::system
