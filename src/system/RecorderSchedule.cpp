#include "system/RecorderSchedule.h"

#include "common/EventLog.h"
#include "common/EventSink.h"
#include "scheduler/RealtimeTimer.h"
#include "scheduler/Scheduler.h"
#include "system/CommandFailure.h"
#include "system/RecorderSettings.h"

namespace orva::system {

using common::Sink;
using common::WriteLog;

RecorderSchedule::RecorderSchedule(const RecorderSettings& settings, const platform::Clock& clock, Hooks hooks)
    : settings_(settings)
    , clock_(clock)
    , hooks_(std::move(hooks))
{
}

RecorderSchedule::~RecorderSchedule()
{
    Stop();
}

void RecorderSchedule::Stop()
{
    // The scheduler goes before its timer, which it holds by reference.
    scheduler_.reset();
    timer_.reset();
}

void RecorderSchedule::ChannelRemoved(int index)
{
    if (!scheduler_)
        return;
    const bool wasOn = Enabled();
    scheduler_->RemoveChannel(index);
    logState(wasOn);
    changed();
}

// Kept in scheduler.xml at once, so a crash cannot take a confirmed change back; a reload
// reads what the file says instead.
void RecorderSchedule::changed()
{
    if (!scheduler_ || hooks_.quiet() || replacing_)
        return;
    try {
        scheduler_->SaveToFolder(settings_.Get().BaseFolder);
    } catch (const std::exception& e) {
        ReportFailure("Could not save the schedule", e);
    }
    Sink().SettingsChanged();
}

void RecorderSchedule::Load()
{
    timer_ = std::make_unique<scheduler::RealtimeTimer>();
    scheduler_ = std::make_unique<scheduler::Scheduler>(*timer_, clock_);
    scheduler_->SetOnSchedule([this](int channel, bool start) { hooks_.switchChannel(channel, start); });
    scheduler_->LoadFromFolder(settings_.Get().BaseFolder);
    if (scheduler_->Enabled())
        WriteLog("Scheduler turned ON.");
}

// The schedule as the file now has it; switching it off first lets the load arm it afresh
// and start the channels whose windows hold the present moment.
void RecorderSchedule::Reload()
{
    if (!scheduler_)
        return;
    const bool wasOn = Enabled();
    scheduler_->SetEnabled(false);
    scheduler_->LoadFromFolder(settings_.Get().BaseFolder);
    logState(wasOn);
}

void RecorderSchedule::SaveAndStop()
{
    if (!scheduler_)
        return;
    try {
        scheduler_->SaveToFolder(settings_.Get().BaseFolder);
    } catch (const std::exception& e) {
        ReportFailure("Could not save the schedule", e);
    }
    scheduler_.reset();
    timer_.reset();
}

void RecorderSchedule::logState(bool wasOn)
{
    const bool on = Enabled();
    if (on != wasOn)
        WriteLog(on ? "Scheduler turned ON." : "Scheduler turned OFF.");
}

int RecorderSchedule::Count() const
{
    return scheduler_ ? scheduler_->Count() : 0;
}

scheduler::ScheduleEntry RecorderSchedule::At(int index) const
{
    return scheduler_ ? scheduler_->GetEntry(index) : scheduler::ScheduleEntry{};
}

std::string RecorderSchedule::EntryProblem(const scheduler::ScheduleEntry& entry) const
{
    if (entry.channel < 0 || entry.channel >= hooks_.channelCount())
        return "There is no channel " + std::to_string(entry.channel) + " to schedule.";
    auto timeOfDay = [](double t) { return t >= 0 && t < 1; };
    if (!timeOfDay(entry.start) || !timeOfDay(entry.stop))
        return "A scheduled start and stop are times of day.";
    if (scheduler::SecondOfDay(entry.start) == scheduler::SecondOfDay(entry.stop))
        return "The start and stop times are the same. Choose a stop time after the start, or before it "
               "for a window across midnight.";
    if ((entry.days & scheduler::kEveryDay) == 0)
        return "Choose at least one day for the schedule entry.";
    return {};
}

bool RecorderSchedule::Add(const scheduler::ScheduleEntry& entry)
{
    if (!scheduler_)
        return false;
    if (const std::string problem = EntryProblem(entry); !problem.empty())
        return Refuse(problem);
    scheduler_->AddEntry(entry.channel, entry.start, entry.stop, entry.days);
    changed();
    return true;
}

bool RecorderSchedule::Edit(int index, const scheduler::ScheduleEntry& entry)
{
    if (!scheduler_ || index < 0 || index >= Count())
        return false;
    if (const std::string problem = EntryProblem(entry); !problem.empty())
        return Refuse(problem);
    scheduler_->EditEntry(index, entry.channel, entry.start, entry.stop, entry.days);
    changed();
    return true;
}

void RecorderSchedule::Delete(int index)
{
    if (!scheduler_)
        return;
    const bool wasOn = Enabled();
    scheduler_->DeleteEntry(index);
    logState(wasOn);
    changed();
}

std::string RecorderSchedule::Replace(const std::vector<scheduler::ScheduleEntry>& entries, std::optional<bool> enabled)
{
    if (!scheduler_)
        return "The schedule cannot be changed now.";
    for (const scheduler::ScheduleEntry& e : entries)
        if (std::string problem = EntryProblem(e); !problem.empty())
            return problem;
    // A list of a thousand entries is one save and one notice, not a thousand.
    replacing_ = true;
    for (int i = Count() - 1; i >= 0; --i)
        Delete(i);
    for (const scheduler::ScheduleEntry& e : entries)
        Add(e);
    if (enabled)
        SetEnabled(*enabled);
    replacing_ = false;
    changed();
    return {};
}

// Logs the state it ends in either way: asking for "on" with an empty list leaves it off,
// and the line says so.
void RecorderSchedule::SetEnabled(bool on)
{
    if (!scheduler_)
        return;
    scheduler_->SetEnabled(on);
    WriteLog(Enabled() ? "Scheduler turned ON." : "Scheduler turned OFF.");
    changed();
}

bool RecorderSchedule::Enabled() const
{
    return scheduler_ && scheduler_->Enabled();
}

} // namespace orva::system
