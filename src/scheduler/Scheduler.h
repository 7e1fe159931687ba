#pragma once
#include "platform/Clock.h"
#include "scheduler/ScheduleEntry.h"
#include "scheduler/ScheduleTimer.h"

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace orva::scheduler {

// The daily schedule: entries that start and stop channels at times of day on chosen weekdays,
// the sorted list of the events they make, and the timer armed for the next event due. When
// the timer fires, every event of that instant is passed on through OnSchedule, stops before
// starts, and the timer is set for the following event, counted from the due time of the one
// that fired. "On" means armed: events will fire.
//
// Everything runs on the owner thread; the timer hands its firings there. A failure while
// one event is handled (a channel that no longer exists) is logged with its entry and the
// schedule goes on with the next event, so one bad entry never silences the rest of the run.
class Scheduler {
public:
    using ScheduleHandler = std::function<void(int channel, bool start)>;

    static constexpr const char* kFileName = "scheduler.xml";

    // timer and clock (whose present moment the schedule compares with) outlive the scheduler.
    Scheduler(ScheduleTimer& timer, const platform::Clock& clock);
    ~Scheduler();
    Scheduler(const Scheduler&) = delete;
    Scheduler& operator=(const Scheduler&) = delete;

    void SetOnSchedule(ScheduleHandler handler) { onSchedule_ = std::move(handler); }

    // folder + "scheduler.xml" (folder ends in "/"): the entries, then switched on when the
    // file says so, which starts every channel whose window contains the present moment.
    // A damaged file is logged and set aside; the readable entries are kept.
    void LoadFromFolder(const std::string& folder);
    // A file that was not read whole is first kept aside (see ScheduleFile::Load); throws
    // std::system_error when it cannot be, and then leaves it as it is.
    void SaveToFolder(const std::string& folder);

    int Count() const { return static_cast<int>(entries_.size()); }
    ScheduleEntry GetEntry(int index) const;
    const std::vector<ScheduleEvent>& Events() const { return events_; }

    // Only the time-of-day parts of start and stop are kept.
    void AddEntry(int channel, double start, double stop, Weekdays days = kEveryDay);
    void EditEntry(int index, int channel, double start, double stop, Weekdays days = kEveryDay);
    void DeleteEntry(int index);
    // Channel removed from the settings: its entries go, and the entries of the channels
    // after it follow the renumbering.
    void RemoveChannel(int channel);

    void SetEnabled(bool on);
    bool Enabled() const { return armed_; }

    // The timer's firing: every event of the current instant, then the next due time.
    void TimerFired();
    // After a clock change or a resume: channels whose windows now contain the time start,
    // channels the schedule started whose windows have ended stop, and the timer is set anew.
    void ClockChanged();

    // True when now (a time of day) lies strictly inside the window; an empty window (start
    // equal to stop) holds no moment.
    static bool InWindow(double start, double stop, double now);
    // True when the entry's window on one of its days holds the date-time.
    static bool Covers(const ScheduleEntry& entry, double dateTime);
    static double TimeOfDay(double dateTime);

private:
    void checkActive(const ScheduleEntry& entry);
    void rebuildEvents();
    void arm();
    void disarm();
    // The first instant after date + time of day at which an event happens; false when none does.
    bool findNext(double date, double time, double& nextDate, double& nextTime) const;
    void waitFor(double date, double time);
    void schedule(int channel, bool start);
    double now() const;

    ScheduleTimer& timer_;
    const platform::Clock& clock_;
    bool armed_ = false;
    // The instant the timer waits for: its date and its time of day, kept apart so that the
    // events of that instant are found by their exact time.
    double dueDate_ = 0;
    double dueTime_ = 0;
    bool readWhole_ = true;
    std::vector<ScheduleEntry> entries_;
    std::vector<ScheduleEvent> events_;
    // Channels the schedule switched on and has not switched off yet: a clock change stops
    // only these when their windows have passed, never a channel the user started.
    std::set<int> startedBySchedule_;
    ScheduleHandler onSchedule_;
};

} // namespace orva::scheduler
