#pragma once
#include "common/ChannelTypes.h"
#include "engine/MeterWatchers.h"

#include <array>
#include <memory>

namespace orva::engine {
class LiveTap;
class DeviceCapture;
} // namespace orva::engine

namespace orva::system {

// Why a channel cannot be listened to.
enum class ListenRefusal { None, NoChannel, DeviceNotOpen, TooMany };

// The live listeners of the running recorder, each a tap on a capture device's channel list.
// Owner thread only: attaching and detaching take the device's list lock between two capture
// passes, never inside one. A listener's thread holds the other reference to its tap; once it
// lets go, the next Reap (or Add) detaches and frees the tap.
class LiveListeners {
public:
    static constexpr int kMax = 8;
    // Seconds of audio a listener's ring holds before it drops what it has not read.
    static constexpr double kRingSeconds = 2.0;

    LiveListeners() = default;
    ~LiveListeners();
    LiveListeners(const LiveListeners&) = delete;
    LiveListeners& operator=(const LiveListeners&) = delete;

    // A new tap on device for the side; nothing when kMax listen already. The listener watches
    // the meters (the audio comes in small pieces) until its tap is detached.
    std::shared_ptr<engine::LiveTap> Add(engine::DeviceCapture& device, common::ChannelSide side,
                                         engine::MeterWatchers::Watch watch);
    // Detaches the taps whose listener has gone.
    void Reap();
    // Detaches every tap (before the devices go).
    void Clear();
    int Count() const;

private:
    struct Slot {
        std::shared_ptr<engine::LiveTap> tap;
        engine::DeviceCapture* device = nullptr;
        engine::MeterWatchers::Watch watch;
    };
    void release(Slot& slot);
    std::array<Slot, kMax> slots_{};
};

} // namespace orva::system
