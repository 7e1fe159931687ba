#pragma once
#include "compress/OggOpusStream.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace orva::engine {
class LiveTap;
}

namespace orva::web {

// One listener of GET /api/channels/<index>/live on its request thread: takes what the tap
// collected, encodes it as Ogg Opus and hands out the pages. Everything is the request
// thread's: the capture thread only fills the tap.
class LiveStream {
public:
    explicit LiveStream(std::shared_ptr<engine::LiveTap> tap);

    // The headers and the pages encoded since the last call, waiting up to about a tenth of
    // a second for audio; empty when none came. False once nothing more can come (the device
    // went away or changed its format, or the encoder failed).
    bool Next(std::string& out);

private:
    std::shared_ptr<engine::LiveTap> tap_;
    compress::OggOpusStream encoder_;
    std::vector<std::int16_t> pcm_;
};

} // namespace orva::web
