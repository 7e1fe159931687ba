#pragma once
#include "platform/Clock.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orva::scheduler {
class ScheduleTimer;
class Scheduler;
struct ScheduleEntry;
} // namespace orva::scheduler

namespace orva::system {

class RecorderSettings;

// The recorder's daily schedule: loaded from scheduler.xml at startup and at a reload, kept
// there at every change (so a crash cannot take a confirmed change back), saved and stopped at
// the close. Its commands check an entry against the channel list in force.
//
// Thread: the owner thread. The timer waits on "orva-sched" (scheduler/RealtimeTimer.h) and
// posts each due switch to the owner, which runs it through switchChannel.
class RecorderSchedule {
public:
    struct Hooks {
        std::function<int()> channelCount;
        // A scheduled start (true) or stop of a channel.
        std::function<void(int channel, bool start)> switchChannel;
        // True while changes are neither saved nor told (a reload, the close).
        std::function<bool()> quiet;
    };

    // clock: the schedule's present moment; it outlives the schedule.
    RecorderSchedule(const RecorderSettings& settings, const platform::Clock& clock, Hooks hooks);
    ~RecorderSchedule();
    RecorderSchedule(const RecorderSchedule&) = delete;
    RecorderSchedule& operator=(const RecorderSchedule&) = delete;

    void Load();
    // The schedule as the file now has it.
    void Reload();
    // Saved and stopped: no scheduled event switches a channel any more.
    void SaveAndStop();
    // Stopped without saving (the recorder is taken down without a close).
    void Stop();
    // The channel's entries go with it, the later ones renumbered.
    void ChannelRemoved(int index);

    int Count() const;
    scheduler::ScheduleEntry At(int index) const;
    std::string EntryProblem(const scheduler::ScheduleEntry& entry) const;
    bool Add(const scheduler::ScheduleEntry& entry);
    bool Edit(int index, const scheduler::ScheduleEntry& entry);
    void Delete(int index);
    std::string Replace(const std::vector<scheduler::ScheduleEntry>& entries, std::optional<bool> enabled);
    void SetEnabled(bool on);
    bool Enabled() const;

private:
    void changed();
    void logState(bool wasOn);

    const RecorderSettings& settings_;
    const platform::Clock& clock_;
    Hooks hooks_;
    std::unique_ptr<scheduler::ScheduleTimer> timer_;
    std::unique_ptr<scheduler::Scheduler> scheduler_;
    bool replacing_ = false;
};

} // namespace orva::system
