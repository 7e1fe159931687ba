#pragma once
#include "platform/FileDescriptor.h"
#include "platform/WorkerThread.h"
#include "scheduler/ScheduleTimer.h"

#include <memory>

namespace orva::scheduler {

// The schedule's timer on the wall clock: a timerfd on CLOCK_REALTIME set for an absolute
// moment, waited for by the thread "orva-sched". Being absolute, it fires at the right wall
// time after a suspend (at once on resume when the moment passed meanwhile); with
// TFD_TIMER_CANCEL_ON_SET the kernel also tells it when the clock is set, and the schedule
// then looks at its windows again. Firings are handed to the owner thread through the event
// sink's Post; one that was overtaken by a later Start or Stop is dropped there.
class RealtimeTimer final : public ScheduleTimer {
public:
    RealtimeTimer();
    ~RealtimeTimer() override;
    RealtimeTimer(const RealtimeTimer&) = delete;
    RealtimeTimer& operator=(const RealtimeTimer&) = delete;

    void SetHandlers(Handlers handlers) override;
    void Start(double dueLocalDateTime) override;
    void Stop() override;

private:
    struct Shared;

    void run(const std::atomic<bool>& stopping);
    void fireIfStillDue();
    void rearmAfterClockChange();
    void rearm();

    std::shared_ptr<Shared> shared_;
    platform::FileDescriptor timerFd_;
    platform::FileDescriptor wakeFd_;
    platform::WorkerThread thread_; // last: ends before the descriptors close
};

} // namespace orva::scheduler
