/*
 * A daily schedule on times of day only. Entries start and stop channels, and rebuildEvents turns
 * them into one list sorted by time. arm sets the timer for the first event after the present
 * moment, keeping that event's index in current_ and its time in currentTime_. TimerFired passes
 * on every event of that time and arms the next one. ClockChanged, called after a late firing or a
 * clock change, starts channels whose windows hold the present time and stops those the schedule
 * started. The present moment comes from the process clock, and each entry change stops the timer
 * and rearms it only while armed.
 */
#include "scheduler/TScheduler.h"

#include "common/EventLog.h"
#include "platform/Clock.h"
#include "scheduler/ScheduleFile.h"

#include <algorithm>
#include <cmath>

namespace orva::scheduler {

namespace {
// Times are compared to the millisecond, so that 09:00 read from a file and 09:00 made from
// a clock reading are the same instant.
double Rounded(double timeOfDay)
{
    // Example: 09:00 is 0.375 of a day, or 32400000 milliseconds, so two nearly equal readings of
    // it round to the same value.
    return std::round(timeOfDay * 86400000.0) / 86400000.0;
}

// A firing this long after its due time means the machine slept or the clock jumped: the
// events in between are not replayed one by one, the windows are looked at instead.
constexpr double kLate = 60.0 / 86400.0;
} // namespace

TScheduler::TScheduler(ScheduleTimer& timer) : timer_(timer)
{
    timer_.SetHandlers({[this] { TimerFired(); }, [this] { ClockChanged(); }});
}

TScheduler::~TScheduler()
{
    timer_.Stop();
    timer_.SetHandlers({});
}

double TScheduler::TimeOfDay(double dateTime)
{
    return Rounded(dateTime - std::floor(dateTime));
}

double TScheduler::now() const
{
    return platform::CurrentClock().Now();
}

bool TScheduler::InWindow(double start, double stop, double now)
{
    // Across midnight, as in 22:00-06:00, a time after the start (23:00) or before the stop
    // (05:00) is inside.
    if (stop > start)
        return start < now && now < stop;
    return now > start || now < stop;
}

ScheduleEntry TScheduler::GetEntry(int index) const
{
    return index >= 0 && index < Count() ? entries_[static_cast<std::size_t>(index)] : ScheduleEntry{};
}

void TScheduler::schedule(int channel, bool start)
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

void TScheduler::checkActive(const ScheduleEntry& entry)
{
    if (InWindow(entry.start, entry.stop, TimeOfDay(now())))
        schedule(entry.channel, true);
}

void TScheduler::rebuildEvents()
{
    events_.clear();
    for (const ScheduleEntry& e : entries_) {
        events_.push_back({e.start, true, e.channel});
        events_.push_back({e.stop, false, e.channel});
    }
    // Sorted by time alone. The sort is stable, so events of one instant keep the order of their
    // entries and fire in that order.
    std::stable_sort(events_.begin(), events_.end(),
                     [](const ScheduleEvent& a, const ScheduleEvent& b) { return a.time < b.time; });
    if (armed_)
        arm();
}

void TScheduler::arm()
{
    if (events_.empty())
        return;
    const double moment = now();
    const double today = std::floor(moment);
    const double time = TimeOfDay(moment);
    const auto next =
        std::find_if(events_.begin(), events_.end(), [&](const ScheduleEvent& e) { return e.time > time; });
    if (next != events_.end()) {
        current_ = static_cast<std::size_t>(next - events_.begin());
        dueTime_ = today + next->time;
    } else {
        current_ = 0;
        // Nothing is left today, so the first event tomorrow is due. With events at 06:00 and
        // 18:00 and now 20:00, it is due at today + 1.25.
        dueTime_ = today + events_.front().time + 1.0;
    }
    // Kept so that TimerFired can gather every event that shares this time.
    currentTime_ = events_[current_].time;
    armed_ = true;
    timer_.Start(dueTime_);
}

void TScheduler::disarm()
{
    timer_.Stop();
    armed_ = false;
}

void TScheduler::TimerFired()
{
    if (!armed_ || events_.empty())
        return;
    if (now() - dueTime_ > kLate) {
        ClockChanged();
        return;
    }
    std::size_t i = current_;
    // The handlers may not change the schedule under this loop: copy what fires first.
    std::vector<ScheduleEvent> firing;
    while (i < events_.size() && events_[i].time == currentTime_)
        firing.push_back(events_[i++]);
    // The date of the next due time is taken from the moment of firing.
    const double today = std::floor(now());
    if (i < events_.size()) {
        current_ = i;
        dueTime_ = today + events_[i].time;
    } else {
        current_ = 0;
        dueTime_ = today + events_.front().time + 1.0;
    }
    currentTime_ = events_[current_].time;
    // Armed before the handlers run, so a handler that edits the schedule rebuilds from the new
    // state.
    timer_.Start(dueTime_);
    for (const ScheduleEvent& e : firing)
        schedule(e.channel, e.start);
}

void TScheduler::ClockChanged()
{
    if (!armed_)
        return;
    const double time = TimeOfDay(now());
    std::set<int> inWindow, scheduled;
    for (const ScheduleEntry& e : entries_) {
        scheduled.insert(e.channel);
        if (InWindow(e.start, e.stop, time))
            inWindow.insert(e.channel);
    }
    arm();
    for (int channel : scheduled) {
        // A channel counts as in its window when any of its entries covers now. Otherwise it is
        // stopped only if the schedule started it.
        if (inWindow.count(channel))
            schedule(channel, true);
        else if (startedBySchedule_.count(channel))
            schedule(channel, false);
    }
}

void TScheduler::SetEnabled(bool on)
{
    if (!on) {
        disarm();
        return;
    }
    // Already armed: the windows were checked when it was armed, so channels are not started
    // twice.
    if (armed_)
        return;
    for (const ScheduleEntry& e : entries_)
        checkActive(e);
    arm();
}

void TScheduler::AddEntry(int channel, double start, double stop)
{
    timer_.Stop();
    entries_.push_back({channel, TimeOfDay(start), TimeOfDay(stop)});
    // A new window that holds the present time starts its channel at once, without waiting for its
    // start event.
    if (armed_)
        checkActive(entries_.back());
    rebuildEvents();
}

void TScheduler::EditEntry(int index, int channel, double start, double stop)
{
    if (index < 0 || index >= Count())
        return;
    timer_.Stop();
    ScheduleEntry& e = entries_[static_cast<std::size_t>(index)];
    e = {channel, TimeOfDay(start), TimeOfDay(stop)};
    if (armed_)
        checkActive(e);
    rebuildEvents();
}

void TScheduler::DeleteEntry(int index)
{
    if (index < 0 || index >= Count())
        return;
    timer_.Stop();
    entries_.erase(entries_.begin() + index);
    // arm does nothing on an empty list and would leave armed_ set, so the schedule is switched
    // off here.
    if (entries_.empty())
        disarm();
    rebuildEvents();
}

void TScheduler::RemoveChannel(int channel)
{
    timer_.Stop();
    std::vector<ScheduleEntry> kept;
    for (ScheduleEntry e : entries_) {
        if (e.channel == channel)
            continue;
        // Example: with channel 2 removed, an entry for channel 5 now names channel 4.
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

void TScheduler::LoadFromFolder(const std::string& folder)
{
    const ScheduleFile::Contents contents = ScheduleFile::Load(folder + kFileName);
    entries_.clear();
    for (const ScheduleEntry& e : contents.entries)
        entries_.push_back({e.channel, TimeOfDay(e.start), TimeOfDay(e.stop)});
    rebuildEvents();
    SetEnabled(contents.enabled);
}

void TScheduler::SaveToFolder(const std::string& folder) const
{
    // The armed state is written as Enabled.
    ScheduleFile::Save(folder + kFileName, {armed_, entries_});
}

} // namespace orva::scheduler
