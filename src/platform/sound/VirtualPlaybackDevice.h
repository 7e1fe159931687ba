#pragma once
#include "platform/sound/SoundServices.h"
#include "platform/sound/VirtualPlaybackOutput.h"

#include <memory>

namespace orva::platform {

// An opened virtual output: opens streams that its output plays.
class VirtualPlaybackDevice final : public PlaybackDevice {
public:
    explicit VirtualPlaybackDevice(std::shared_ptr<VirtualPlaybackOutput> output) : output_(std::move(output)) {}

    std::error_code OpenStream(const PcmFormat& format, PlaybackSource& source,
                               std::unique_ptr<PlaybackStream>& out) override;

private:
    std::shared_ptr<VirtualPlaybackOutput> output_;
};

} // namespace orva::platform
