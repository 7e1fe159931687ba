#pragma once
#include "platform/sound/PulseContext.h"
#include "platform/sound/SoundServices.h"

#include <memory>
#include <string>

namespace orva::platform {

// An opened PulseAudio sink: it opens the playback streams that play on it.
class PulsePlaybackDevice final : public PlaybackDevice {
public:
    // sink: the sink's name, empty for whatever the server's default sink is.
    PulsePlaybackDevice(std::shared_ptr<PulseContext> context, std::string sink);

    std::error_code OpenStream(const PcmFormat& format, PlaybackSource& source,
                               std::unique_ptr<PlaybackStream>& out) override;

private:
    std::shared_ptr<PulseContext> context_;
    std::string sink_;
};

} // namespace orva::platform
