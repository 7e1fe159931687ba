#pragma once
#include "config/Config.h"
#include "platform/Clock.h"
#include "system/ChannelState.h"

#include <memory>
#include <vector>

namespace orva::engine {
class Channel;
}

namespace orva::system {

class RecorderDevices;
class RecorderSettings;
class RecordingServices;

// The recorder's channels: the list (one channel per entry of the settings' channel list,
// each attached to its device), switching them on and off, adding, changing and removing one,
// and what a window may know of each (its state and last peak). The entries in the settings
// record are this part's to change; the caller saves and reports.
//
// Thread: the owner thread only. Each channel's audio reaches its ring on its device's
// capture thread and its file on "orva-writer" (engine/Channel.h).
class RecorderChannels {
public:
    using List = std::vector<std::unique_ptr<engine::Channel>>;

    // clock: the channels' clock; it outlives them.
    RecorderChannels(RecorderSettings& settings, RecorderDevices& devices, RecordingServices& services,
                     const platform::Clock& clock);
    ~RecorderChannels();
    RecorderChannels(const RecorderChannels&) = delete;
    RecorderChannels& operator=(const RecorderChannels&) = delete;

    int Count() const { return static_cast<int>(list_.size()); }
    engine::Channel* At(int i) const;
    const List& All() const { return list_; }

    // One channel per entry of the settings. Throws "Failed to create channel" (the cause
    // logged) when one cannot be made.
    void CreateAll();
    // Every channel goes: each closes an open file and hands it to the queue.
    void Clear();

    bool Start(int index);
    bool Stop(int index);
    void StartAll();
    void StopAll();
    bool Add(const config::ChannelEntry& entry);
    bool Change(int index, const config::ChannelEntry& entry);
    // Stops the channel and takes it and its entry out; the later ones move up. The caller
    // stops the devices no channel needs any more.
    bool Remove(int index);

    ChannelState StateOf(int index) const;
    bool RecordsFrom(int k) const;
    bool AnyCanRecord() const;

private:
    void create(int i);
    void applyEntry(engine::Channel& channel, const config::ChannelEntry& entry);
    void moveToDevice(engine::Channel& channel, int from, int to);

    RecorderSettings& settings_;
    RecorderDevices& devices_;
    RecordingServices& services_;
    const platform::Clock& clock_;
    List list_;
};

} // namespace orva::system
