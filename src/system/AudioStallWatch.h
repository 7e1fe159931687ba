#pragma once
#include "config/Config.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace orva::engine {
class Channel;
class DeviceCapture;
} // namespace orva::engine

namespace orva::system {

class RecordingSystem;

// Tells when a capture device that channels record from stops delivering audio. A sound
// server that stalls keeps its streams open and sends nothing: no call fails, the channels
// stay "Recording" and their files stay empty. After kStallMs without audio one line says so
// ("No audio from '<device>' for 5 s") and the panels of the channels switched on to it show
// ChannelStatus::NoAudio; when audio comes again a line gives the length of the gap and the
// panels go back. A device that is lost meanwhile ends the gap quietly: its loss is news of its
// own; so does one stopped because no channel uses it any more.
//
// Each round also tells every device whether a channel records its audio (DeviceCapture::SetRecorded),
// so breaks in audio nobody records stay out of the log.
//
// Owner thread only; the device watch runs Check with each of its rounds.
class AudioStallWatch {
public:
    static constexpr std::int64_t kStallMs = 5000;
    using Devices = std::array<std::unique_ptr<engine::DeviceCapture>, config::kMaxChannels>;
    using Channels = std::vector<std::unique_ptr<engine::Channel>>;

    AudioStallWatch(const RecordingSystem& recorder, const Devices& devices, const Channels& channels);

    // One round at the clock's tick nowMs.
    void Check(std::int64_t nowMs);

private:
    struct Slot {
        bool silent = false;
        std::int64_t lastAudioMs = 0; // the last audio before the gap
    };

    void checkDevice(int k, std::int64_t nowMs);
    void showOnChannels();

    const RecordingSystem& recorder_;
    const Devices& devices_;
    const Channels& channels_;
    std::array<Slot, config::kMaxCards> slots_{};
};

} // namespace orva::system
