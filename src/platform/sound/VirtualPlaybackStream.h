#pragma once
#include "platform/sound/FramesOfTime.h"
#include "platform/sound/SoundServices.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace orva::platform {

class VirtualPlaybackOutput;

// A virtual playback stream: it pulls from its source only when its output moves time on, and
// hands what it pulled (silence where the source had nothing) to the output for tests to read.
// Gains are kept for tests to read. A lost stream answers SoundError::StreamLost on Start.
class VirtualPlaybackStream final : public PlaybackStream {
public:
    VirtualPlaybackStream(std::shared_ptr<VirtualPlaybackOutput> output, const PcmFormat& format,
                          PlaybackSource& source);
    ~VirtualPlaybackStream() override;

    std::error_code Start() override;
    std::error_code Stop() override;
    std::uint64_t HeardBytes() override;
    bool Lost() const override;
    std::error_code SetGains(double left, double right) override;

    const PcmFormat& Format() const { return format_; }
    bool Playing() const;
    // Left, right.
    std::pair<double, double> Gains() const;

    // Called by the output with its lock held.
    void Lose();
    void ConsumeFrames(std::int64_t frames);
    void ConsumeMs(std::int64_t ms);

private:
    const std::shared_ptr<VirtualPlaybackOutput> output_;
    const PcmFormat format_;
    PlaybackSource& source_;
    mutable std::mutex mutex_;
    std::vector<std::uint8_t> pulled_;
    std::uint64_t heard_ = 0;
    bool playing_ = false;
    bool lost_ = false;
    double left_ = 1;
    double right_ = 1;
    FramesOfTime time_;
};

} // namespace orva::platform
