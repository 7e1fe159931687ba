#include "scheduler/RealtimeTimer.h"

#include "common/EventSink.h"
#include "platform/LocalTime.h"

#include <cerrno>
#include <ctime>
#include <cstdint>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <system_error>
#include <unistd.h>

namespace orva::scheduler {

// What the timer thread and the calls it posts share with the owner; it outlives the timer
// when a posted call is still on its way.
struct RealtimeTimer::Shared {
    std::mutex mutex;
    Handlers handlers;
    std::uint64_t generation = 0; // moves on with every Start and Stop
    bool armed = false;
    std::time_t due = 0;
};

RealtimeTimer::RealtimeTimer() : shared_(std::make_shared<Shared>())
{
    timerFd_ = platform::FileDescriptor(::timerfd_create(CLOCK_REALTIME, TFD_CLOEXEC | TFD_NONBLOCK));
    const int timerErr = errno;
    wakeFd_ = platform::FileDescriptor(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!timerFd_.Valid() || !wakeFd_.Valid()) {
        const int err = timerFd_.Valid() ? errno : timerErr;
        throw std::system_error(err, std::generic_category(), "Cannot create the scheduler's timer");
    }
    thread_.Start("orva-sched", [this](const std::atomic<bool>& stopping) { run(stopping); });
}

RealtimeTimer::~RealtimeTimer()
{
    {
        std::lock_guard lock(shared_->mutex);
        shared_->handlers = {};
        ++shared_->generation;
    }
    thread_.Stop([this] {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(wakeFd_.Get(), &one, sizeof one);
    });
}

void RealtimeTimer::SetHandlers(Handlers handlers)
{
    std::lock_guard lock(shared_->mutex);
    shared_->handlers = std::move(handlers);
}

void RealtimeTimer::Start(double dueLocalDateTime)
{
    std::lock_guard lock(shared_->mutex);
    ++shared_->generation;
    shared_->armed = true;
    // From now on: in the repeated hour's second pass, a time of that hour still to come is
    // its second occurrence, not the first that has gone by.
    shared_->due = platform::LocalToUnix(dueLocalDateTime, std::time(nullptr));
    rearm();
}

void RealtimeTimer::Stop()
{
    std::lock_guard lock(shared_->mutex);
    ++shared_->generation;
    shared_->armed = false;
    const itimerspec off{};
    ::timerfd_settime(timerFd_.Get(), 0, &off, nullptr);
}

// Under the shared lock. A moment already past still needs a non-zero value: it fires at once.
void RealtimeTimer::rearm()
{
    itimerspec at{};
    at.it_value.tv_sec = shared_->due > 0 ? shared_->due : 1;
    ::timerfd_settime(timerFd_.Get(), TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &at, nullptr);
}

void RealtimeTimer::run(const std::atomic<bool>& stopping)
{
    pollfd fds[2] = {{timerFd_.Get(), POLLIN, 0}, {wakeFd_.Get(), POLLIN, 0}};
    while (!stopping.load()) {
        if (::poll(fds, 2, -1) < 0)
            continue; // EINTR
        if (!(fds[0].revents & POLLIN))
            continue;
        std::uint64_t expirations = 0;
        const ssize_t n = ::read(timerFd_.Get(), &expirations, sizeof expirations);
        if (n == sizeof expirations)
            fireIfStillDue();
        else if (n < 0 && errno == ECANCELED)
            rearmAfterClockChange();
    }
}

// Hands the firing to the owner, unless a Start or Stop overtook it on the way.
void RealtimeTimer::fireIfStillDue()
{
    std::uint64_t generation;
    {
        std::lock_guard lock(shared_->mutex);
        if (!shared_->armed)
            return;
        shared_->armed = false;
        generation = shared_->generation;
    }
    common::Sink().Post([shared = shared_, generation] {
        std::function<void()> fired;
        {
            std::lock_guard lock(shared->mutex);
            if (shared->generation != generation)
                return;
            fired = shared->handlers.fired;
        }
        if (fired)
            fired();
    });
}

// The wall clock was set: the same moment is waited for again, and the owner decides what
// the new time means for the schedule.
void RealtimeTimer::rearmAfterClockChange()
{
    {
        std::lock_guard lock(shared_->mutex);
        if (shared_->armed)
            rearm();
    }
    common::Sink().Post([shared = shared_] {
        std::function<void()> changed;
        {
            std::lock_guard lock(shared->mutex);
            changed = shared->handlers.clockChanged;
        }
        if (changed)
            changed();
    });
}

} // namespace orva::scheduler
