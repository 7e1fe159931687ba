#pragma once
#include "config/Config.h"
#include "engine/MeterWatchers.h"
#include "platform/Clock.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace orva::platform {
class SoundServices;
}
namespace orva::engine {
class Channel;
class DeviceCapture;
} // namespace orva::engine

namespace orva::system {

class DeviceWatch;
class RecordingSystem;

// The capture devices of the recorder and their controls: which devices the sound server
// lists, which one each device index stands for (kept across runs by id; a missing one holds
// its place and its channels wait for it), opening, starting, stopping and reopening them,
// their source controls (line, volume, mute, gain control) and the watch that brings lost
// devices back (system/DeviceWatch.h).
//
// Thread: the owner thread only. Each device captures on its own thread ("orva-cap<N>"),
// which this part starts and stops (engine/DeviceCapture.h).
class RecorderDevices {
public:
    using Captures = std::array<std::unique_ptr<engine::DeviceCapture>, config::kMaxChannels>;
    using Channels = std::vector<std::unique_ptr<engine::Channel>>;

    // settings: the record in force, read for the saved device ids, the rate, the lines and
    // the channels' devices. clock: the devices' capture times; it outlives them.
    RecorderDevices(platform::SoundServices& sound, const platform::Clock& clock,
                    const config::SettingsRecord& settings);
    ~RecorderDevices();
    RecorderDevices(const RecorderDevices&) = delete;
    RecorderDevices& operator=(const RecorderDevices&) = delete;

    platform::SoundServices& Sound() const { return sound_; }

    // The server's devices at startup. False (with the error box) when there are none and
    // no device was saved: nothing can record.
    bool Enumerate();
    // Opens the listed devices under their saved indexes and starts those a channel uses.
    void OpenAll();
    // Takes in a changed device list (see RecordingSystem::RefreshDevices); true when
    // anything changed.
    bool Refresh();

    // The device watch, over the recorder's commands and channel list; ticking on its own
    // thread over the sound server, run by the caller otherwise.
    void StartWatch(RecordingSystem& recorder, const Channels& channels, bool ticking);
    void Watch();
    void StopWatch();

    engine::DeviceCapture* Opened(int k) const;
    const Captures& All() const { return captures_; }
    int Count() const { return active_.Count; }
    std::string Name(int k) const { return active_.NameAt(k); }
    std::string LogName(int k) const;
    const config::DeviceList& Active() const { return active_; }
    bool Present(int k) const { return k >= 0 && k < active_.Count && present_[k]; }
    bool Available() const { return available_; }
    void SetAvailable(bool available) { available_ = available; }

    // A configured channel records from device k (switched on or not).
    bool Used(int k) const;
    void StartRequired(int k);
    void StopUnneeded();
    // A lost device opened again before a channel starts on it; throws while it is still gone.
    void ReopenLost(int k);
    // Every device reopened at the rate (a lost one follows when it is back).
    void Reopen(int rate);
    void SetGainControl(bool on);

    bool HasMixer(int k) const;
    std::vector<std::string> Lines(int k) const;
    void SelectLine(int k, int line);
    int Volume(int k, int channelMode) const;
    void SetVolume(int k, int channelMode, int volume);
    bool LineVolumes(int k, int& left, int& right) const;
    void Unmute(int k);

    // No device feeds a channel any more (before the channels go).
    void DetachAllChannels();
    // Every device stopped and freed.
    void Free();

    // Someone watches a level meter for as long as the watch is held: the devices then capture
    // in fragments small enough for a smooth meter, and in large ones while nobody watches.
    // Any thread; the watch may outlive the devices.
    engine::MeterWatchers::Watch WatchMeters() const { return watchers_.Take(); }

private:
    bool open(int slot, int k);
    bool adopt(int slot);
    bool notePresence();
    bool anySaved() const;
    void holdUnknown();
    void holdMissing(int k, const std::string& deviceId);
    void logAll();
    void log(int k);

    platform::SoundServices& sound_;
    const platform::Clock& clock_;
    const config::SettingsRecord& settings_;
    engine::MeterWatchers watchers_; // before the devices, which read it
    Captures captures_;
    // The capture devices the sound layer listed last, and the ones opened under each index.
    config::DeviceList found_;
    config::DeviceList active_;
    std::array<bool, config::kMaxCards> present_{};
    bool available_ = false;
    std::unique_ptr<DeviceWatch> watch_;
};

} // namespace orva::system
