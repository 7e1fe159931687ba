#pragma once
#include "platform/Clock.h"

#include <atomic>
#include <functional>
#include <map>
#include <mutex>

namespace orva::platform {

// Simulated time for tests, the demo and accelerated benchmarks. Time moves only when Advance
// is called; listeners (for example virtual capture devices) are told after every step so
// they can produce the audio of that span. The monotonic clock starts at zero.
class ManualClock final : public Clock {
public:
    // Starts at the moment a local day count stands for in the time zone in force now.
    explicit ManualClock(double localStart = 45000.0) : wall_(FromLocalDayCount(localStart)) {}
    explicit ManualClock(std::chrono::system_clock::time_point start) : wall_(start) {}

    std::chrono::system_clock::time_point Wall() const override { return wall_.load(); }
    std::chrono::steady_clock::time_point Monotonic() const override
    {
        return std::chrono::steady_clock::time_point(std::chrono::milliseconds(tick_.load()));
    }

    // Steps the wall clock alone (a clock set by the user, NTP, summer time) to a moment, or to
    // the moment a local day count stands for.
    void SetWall(std::chrono::system_clock::time_point moment) { wall_.store(moment); }
    void SetNow(double localDateTime) { wall_.store(FromLocalDayCount(localDateTime)); }

    // Moves both readings forward and then calls every listener with the new tick.
    void AdvanceMs(std::int64_t ms);

    using Listener = std::function<void(std::int64_t tickMs)>;
    int AddListener(Listener listener);
    void RemoveListener(int id);

private:
    std::atomic<std::chrono::system_clock::time_point> wall_;
    std::atomic<std::int64_t> tick_{0};
    std::mutex listenersMutex_;
    std::map<int, Listener> listeners_;
    int nextId_ = 1;
};

} // namespace orva::platform
