#include "scheduler/Scheduler.h"

#include "common/EventLog.h"
#include "common/KeepBadFile.h"
#include "platform/Clock.h"
#include "platform/DateTime.h"
#include "platform/FileSystem.h"
#include "scheduler/ScheduleFile.h"

#include <algorithm>
#include <cmath>

namespace orva::scheduler {

namespace {
// Times are compared to the millisecond, so that 09:00 read from a file and 09:00 made from
// a clock reading are the same instant.
double Rounded(double timeOfDay)
{
    return std::round(timeOfDay * 86400000.0) / 86400000.0;
}

// A firing this long after its due time means the machine slept or the clock jumped: the
// events in between are not replayed one by one, the windows are looked at instead.
constexpr double kLate = 60.0 / 86400.0;
// A firing this long before its due time is early: in the hour that the end of summer time
// repeats, the timer may take a time of that hour for its first occurrence when the wall clock
// is in the second. The timer fires at the start of the second it names, hence the margin.
constexpr double kEarly = 2.0 / 86400.0;

// 0 for Monday to 6 for Sunday.
int WeekdayIndex(double date)
{
    return (platform::DayOfWeek(date) + 5) % 7;
}

bool OnDay(Weekdays days, double date)
{
    return (days >> WeekdayIndex(date)) & 1u;
}

// The same days moved on by one: the stop of a window across midnight falls on the next day.
Weekdays DayAfter(Weekdays days)
{
    return static_cast<Weekdays>(((days << 1) | (days >> 6)) & kEveryDay);
}

ScheduleEntry MakeEntry(int channel, double start, double stop, Weekdays days)
{
    return {channel, Scheduler::TimeOfDay(start), Scheduler::TimeOfDay(stop), static_cast<Weekdays>(days & kEveryDay)};
}
} // namespace

Scheduler::Scheduler(ScheduleTimer& timer, const platform::Clock& clock) : timer_(timer), clock_(clock)
{
    timer_.SetHandlers({[this] { TimerFired(); }, [this] { ClockChanged(); }});
}

Scheduler::~Scheduler()
{
    timer_.Stop();
    timer_.SetHandlers({});
}

double Scheduler::TimeOfDay(double dateTime)
{
    return Rounded(dateTime - std::floor(dateTime));
}

double Scheduler::now() const
{
    return clock_.Now();
}

bool Scheduler::InWindow(double start, double stop, double now)
{
    if (stop > start)
        return start < now && now < stop;
    if (stop == start)
        return false;
    return now > start || now < stop;
}

// A window across midnight belongs to the day it starts on: after midnight it is yesterday's.
bool Scheduler::Covers(const ScheduleEntry& entry, double dateTime)
{
    const double time = TimeOfDay(dateTime);
    const double date = std::floor(dateTime);
    if (!Runs(entry) || !InWindow(entry.start, entry.stop, time))
        return false;
    const bool startedToday = entry.stop > entry.start || time > entry.start;
    return OnDay(entry.days, startedToday ? date : date - 1);
}

ScheduleEntry Scheduler::GetEntry(int index) const
{
    return index >= 0 && index < Count() ? entries_[static_cast<std::size_t>(index)] : ScheduleEntry{};
}

void Scheduler::schedule(int channel, bool start)
{
    if (start)
        startedBySchedule_.insert(channel);
    else
        startedBySchedule_.erase(channel);
    if (!onSchedule_)
        return;
    try {
        onSchedule_(channel, start);
    } catch (const std::exception& e) {
        common::WriteLog("Scheduled " + std::string(start ? "start" : "stop") + " of channel " +
                         std::to_string(channel) + " failed: " + e.what());
    }
}

void Scheduler::checkActive(const ScheduleEntry& entry)
{
    if (Covers(entry, now()))
        schedule(entry.channel, true);
}

// At one instant stops come first, so that back-to-back windows on a channel hand over
// whatever order the entries were made in.
void Scheduler::rebuildEvents()
{
    events_.clear();
    for (const ScheduleEntry& e : entries_) {
        if (!Runs(e))
            continue;
        events_.push_back({e.start, true, e.channel, e.days});
        events_.push_back({e.stop, false, e.channel, e.stop > e.start ? e.days : DayAfter(e.days)});
    }
    std::stable_sort(events_.begin(), events_.end(), [](const ScheduleEvent& a, const ScheduleEvent& b) {
        return a.time < b.time || (a.time == b.time && !a.start && b.start);
    });
    if (armed_)
        arm();
}

bool Scheduler::findNext(double date, double time, double& nextDate, double& nextTime) const
{
    // A week and a day: an event on the same weekday earlier in the day is found a week on.
    for (int k = 0; k <= 7; ++k) {
        for (const ScheduleEvent& e : events_) {
            if ((k == 0 && e.time <= time) || !OnDay(e.days, date + k))
                continue;
            nextDate = date + k;
            nextTime = e.time;
            return true;
        }
    }
    return false;
}

// With entries that never run there is nothing to wait for, and the schedule stays on.
void Scheduler::waitFor(double date, double time)
{
    if (findNext(date, time, dueDate_, dueTime_))
        timer_.Start(dueDate_ + dueTime_);
    else
        timer_.Stop();
}

void Scheduler::arm()
{
    if (entries_.empty())
        return;
    const double moment = now();
    armed_ = true;
    waitFor(std::floor(moment), TimeOfDay(moment));
}

void Scheduler::disarm()
{
    timer_.Stop();
    armed_ = false;
}

void Scheduler::TimerFired()
{
    if (!armed_ || events_.empty())
        return;
    const double moment = now(), due = dueDate_ + dueTime_;
    if (moment - due > kLate) {
        ClockChanged();
        return;
    }
    if (due - moment > kEarly) {
        timer_.Start(due);
        return;
    }
    // The handlers may not change the schedule under this loop: copy what fires first.
    std::vector<ScheduleEvent> firing;
    for (const ScheduleEvent& e : events_)
        if (e.time == dueTime_ && OnDay(e.days, dueDate_))
            firing.push_back(e);
    // The next instant counts from this one's due time, not from when its handler runs.
    waitFor(dueDate_, dueTime_);
    for (const ScheduleEvent& e : firing)
        schedule(e.channel, e.start);
}

void Scheduler::ClockChanged()
{
    if (!armed_)
        return;
    const double moment = now();
    std::set<int> inWindow, scheduled;
    for (const ScheduleEntry& e : entries_) {
        scheduled.insert(e.channel);
        if (Covers(e, moment))
            inWindow.insert(e.channel);
    }
    arm();
    for (int channel : scheduled) {
        if (inWindow.count(channel))
            schedule(channel, true);
        else if (startedBySchedule_.count(channel))
            schedule(channel, false);
    }
}

void Scheduler::SetEnabled(bool on)
{
    if (!on) {
        disarm();
        return;
    }
    if (armed_ || entries_.empty())
        return;
    for (const ScheduleEntry& e : entries_)
        checkActive(e);
    arm();
}

void Scheduler::AddEntry(int channel, double start, double stop, Weekdays days)
{
    timer_.Stop();
    entries_.push_back(MakeEntry(channel, start, stop, days));
    if (armed_)
        checkActive(entries_.back());
    rebuildEvents();
}

void Scheduler::EditEntry(int index, int channel, double start, double stop, Weekdays days)
{
    if (index < 0 || index >= Count())
        return;
    timer_.Stop();
    ScheduleEntry& e = entries_[static_cast<std::size_t>(index)];
    e = MakeEntry(channel, start, stop, days);
    if (armed_)
        checkActive(e);
    rebuildEvents();
}

void Scheduler::DeleteEntry(int index)
{
    if (index < 0 || index >= Count())
        return;
    timer_.Stop();
    entries_.erase(entries_.begin() + index);
    if (entries_.empty())
        disarm();
    rebuildEvents();
}

void Scheduler::RemoveChannel(int channel)
{
    timer_.Stop();
    std::vector<ScheduleEntry> kept;
    for (ScheduleEntry e : entries_) {
        if (e.channel == channel)
            continue;
        if (e.channel > channel)
            --e.channel;
        kept.push_back(e);
    }
    entries_ = std::move(kept);
    std::set<int> started;
    for (int c : startedBySchedule_)
        if (c != channel)
            started.insert(c > channel ? c - 1 : c);
    startedBySchedule_ = std::move(started);
    if (entries_.empty())
        disarm();
    rebuildEvents();
}

void Scheduler::LoadFromFolder(const std::string& folder)
{
    const ScheduleFile::Contents contents = ScheduleFile::Load(folder + kFileName);
    entries_.clear();
    for (const ScheduleEntry& e : contents.entries)
        entries_.push_back(MakeEntry(e.channel, e.start, e.stop, e.days));
    readWhole_ = contents.whole;
    rebuildEvents();
    SetEnabled(contents.enabled);
}

void Scheduler::SaveToFolder(const std::string& folder)
{
    const std::string path = folder + kFileName;
    if (!readWhole_ && platform::PathExists(path)) {
        const std::string kept = common::KeepBadFile(path);
        common::WriteLog("The schedule file " + path + " was not read whole; kept as " + kept +
                         " before it is written again.");
    }
    readWhole_ = true;
    ScheduleFile::Save(path, {armed_, entries_});
}

} // namespace orva::scheduler
