#pragma once
#include "platform/Clock.h"

#include <atomic>
#include <functional>
#include <map>
#include <mutex>

namespace orva::platform {

// Simulated time for tests, the demo and accelerated benchmarks. Time moves only when Advance
// is called; listeners (for example virtual capture devices) are told after every step so
// they can produce the audio of that span.
class ManualClock final : public Clock {
public:
    explicit ManualClock(double start = 45000.0) : now_(start) {}

    double Now() const override { return now_.load(); }
    std::int64_t TickMs() const override { return tick_.load(); }

    void SetNow(double dateTime) { now_.store(dateTime); }

    // Moves both readings forward and then calls every listener with the new tick.
    void AdvanceMs(std::int64_t ms);

    using Listener = std::function<void(std::int64_t tickMs)>;
    int AddListener(Listener listener);
    void RemoveListener(int id);

private:
    std::atomic<double> now_;
    std::atomic<std::int64_t> tick_{0};
    std::mutex listenersMutex_;
    std::map<int, Listener> listeners_;
    int nextId_ = 1;
};

} // namespace orva::platform
