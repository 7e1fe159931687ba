#pragma once
#include "platform/sound/PulseContext.h"
#include "platform/sound/SoundServices.h"

#include <memory>
#include <string>

namespace orva::platform {

// An opened PulseAudio sink: it makes the playback buffers that play on it.
class PulsePlaybackDevice final : public PlaybackDevice {
public:
    // sink: the sink's name, empty for whatever the server's default sink is.
    PulsePlaybackDevice(std::shared_ptr<PulseContext> context, std::string sink);

    std::error_code CreateBuffer(const PcmFormat& format, std::uint32_t bytes,
                                 std::unique_ptr<PlaybackBuffer>& out) override;

private:
    std::shared_ptr<PulseContext> context_;
    std::string sink_;
};

} // namespace orva::platform
