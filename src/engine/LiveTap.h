#pragma once
#include "common/ChannelTypes.h"
#include "engine/CaptureSink.h"
#include "engine/ListenerRing.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace orva::engine {

// One live listener of a channel: attached to the channel's device like a channel, it copies
// each pass's signal of the channel's side into its own ring for the listener's thread, which
// encodes and sends it. It never touches the recording: a listener that does not read loses
// its own audio, nothing else. The device's rate and the side are fixed when it is made; a
// new device format or a lost device ends it.
class LiveTap final : public CaptureSink {
public:
    // A ring of `seconds` of audio at sampleRate for the side's signal (stereo or mono).
    LiveTap(common::ChannelSide side, int sampleRate, double seconds);

    int SampleRate() const { return sampleRate_; }
    // 2 for a stereo channel, 1 for the others.
    int Channels() const { return channels_; }
    // Listener: up to maxFrames frames, interleaved.
    std::size_t Read(std::int16_t* out, std::size_t maxFrames);
    // The device went away or changed its format: nothing more comes, even once it captures again.
    bool Ended() const { return ended_.load(std::memory_order_acquire); }
    std::uint64_t DroppedSamples() const { return ring_.Dropped(); }

    // CaptureSink
    int ChannelMode() const override { return common::ToInt(side_); }
    void Process(const short* signal, int stereoBytes, int peak) override;
    void DeviceFormatChanged(const platform::PcmFormat&) override { ended_.store(true, std::memory_order_release); }
    void DeviceLost() override { ended_.store(true, std::memory_order_release); }

private:
    const common::ChannelSide side_;
    const int sampleRate_;
    const int channels_;
    ListenerRing ring_;
    std::atomic<bool> ended_{false};
};

} // namespace orva::engine
