#pragma once
#include "config/Config.h"
#include "platform/AutoResetEvent.h"
#include "platform/WorkerThread.h"
#include "system/AudioStallWatch.h"
#include "system/RetryBackoff.h"

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace orva::engine {
class Channel;
class DeviceCapture;
} // namespace orva::engine

namespace orva::system {

class RecordingSystem;

// Brings back capture devices that went away: a sound server that stopped or restarted, a
// USB device unplugged, a device that was not there when the program started. An unattended
// logger must not need anyone to press Start again.
//
// A device is found gone when its capture ended on a failure of the sound layer (its
// channels have closed their recordings and wait for it) or when it was missing at startup.
// The loss is logged once; the device is then asked for again, quietly, after 1 s, 2 s, 4 s
// and every 8 s from then on, and once it answers it is opened again (with its source controls) and
// every channel that was recording on it starts again, one log line each. A channel
// switched off in the meantime stays off.
//
// Check runs on the owner thread of the recording system, like its commands. StartTicking
// starts the thread "orva-devwatch", which asks the owner thread (through the event sink) to
// run Check twice a second and does the asking for the devices itself: a server that takes
// connections but does not answer holds a connect for seconds, and the owner thread is the
// window's. Without the thread (tests in simulated time call Check themselves) Check asks
// for them in place.
//
// Each round also asks the server for its list of capture devices; when the list changed (a
// device plugged in or unplugged) the recorder takes it in (RecordingSystem::RefreshDevices),
// so a device plugged in later can be given a channel without a restart.
//
// Each round also tells devices that are open but deliver no audio (AudioStallWatch).
class DeviceWatch {
public:
    // The recorder's opened devices (by device index), which the watch opens again, and its
    // channels, which it starts again through the recorder's commands.
    using Devices = std::array<std::unique_ptr<engine::DeviceCapture>, config::kMaxChannels>;
    using Channels = std::vector<std::unique_ptr<engine::Channel>>;

    DeviceWatch(RecordingSystem& recorder, const Devices& devices, const Channels& channels);
    ~DeviceWatch();
    DeviceWatch(const DeviceWatch&) = delete;
    DeviceWatch& operator=(const DeviceWatch&) = delete;

    // One round: notes devices newly gone and tries those whose retry is due.
    void Check();
    void StartTicking();
    void StopTicking();

private:
    struct Slot {
        bool waiting = false;
        bool asking = false; // handed to the ticking thread, no answer yet
        RetryBackoff backoff;
    };
    // A device to ask for, and what the asking found.
    struct Probe {
        int k = 0;
        std::string deviceId;
        bool present = false;
    };
    // What the posted ticks share with the watch: they may run after it has gone.
    struct TickState {
        bool alive = true; // owner thread only
        std::atomic<bool> pending{false};
        std::mutex mutex;
        std::vector<Probe> wanted; // handed from Check to the ticking thread
    };

    void ask(int k, const std::string& deviceId);
    // The ids the server lists now; false when it could not be asked.
    bool listDevices(std::vector<std::string>& ids) const;
    bool listChanged(std::vector<std::string>& listed) const;
    void followDeviceList();
    void answered(const std::vector<Probe>& probes);
    bool present(const std::string& deviceId) const;
    bool revive(int k);
    void restartChannels(int k);
    engine::DeviceCapture* device(int k) const { return devices_[k].get(); }

    RecordingSystem& recorder_;
    const Devices& devices_;
    const Channels& channels_;
    std::array<Slot, config::kMaxCards> slots_{};
    AudioStallWatch stalls_;
    std::shared_ptr<TickState> tick_ = std::make_shared<TickState>();
    platform::AutoResetEvent wake_;
    platform::WorkerThread ticker_;
    bool ticking_ = false;
    std::vector<std::string> listed_; // the server's list when last asked in place
};

} // namespace orva::system
