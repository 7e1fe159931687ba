#pragma once
#include "config/Config.h"

#include <string>
#include <vector>

namespace orva::system {

class RecordingSystem;

// Brings a running recorder to a settings record read again from disk (SIGHUP to the service)
// without interrupting more than the change needs: a channel whose entry is the same keeps
// recording into its open file; a changed channel is stopped, given its new entry and started
// again when it was on; channels beyond the old count are added (and started when the
// settings start recording by themselves), those beyond the new count removed. Settings that
// act on the devices are applied only when they changed, since a new sample rate, for one,
// reopens every device. Works through the recorder's commands, so each step reports the
// way the same command from a window does.
class SettingsReload {
public:
    explicit SettingsReload(RecordingSystem& recorder) : recorder_(recorder) {}

    void Apply(const config::SettingsRecord& fresh);

    // What the channel lists differ in, by index into the new list (removed: into the old).
    struct ChannelDiff {
        std::vector<int> changed;
        std::vector<int> added;
        std::vector<int> removed; // highest index first, the order they can be removed in
    };
    static ChannelDiff Compare(const config::SettingsRecord& running, const config::SettingsRecord& fresh);

private:
    void applyDevices(const config::SettingsRecord& fresh);
    void applyRecordingSettings(const config::SettingsRecord& fresh);
    void applyChannels(const config::SettingsRecord& fresh);
    void restartChannel(int index, const config::ChannelEntry& entry);
    void keepTheRest(const config::SettingsRecord& fresh);

    RecordingSystem& recorder_;
};

} // namespace orva::system
