#pragma once
#include "config/Config.h"

#include <cstdint>

namespace orva::compress {

// The MP3 settings a recording is encoded with, as its sidecar keeps them from the moment it
// was recorded. Bitrates are indices into the bitrate list of the recording's sample rate.
struct Mp3Settings {
    std::int32_t Mode = 0;       // 0 CBR, 1 VBR, 2 ABR
    std::int32_t VBRMax = 0;     // maximum bitrate (VBR, ABR)
    std::int32_t Bitrate = 5;    // CBR bitrate, or the minimum of VBR and ABR
    std::int32_t AvgBitrate = 5; // ABR target
    std::int32_t VBRQuality = 5; // slider 0..8, 8 the best
    bool CRC = true;

    // The current settings' MP3 group.
    static Mp3Settings FromConfig(const config::SettingsRecord& c);
};

} // namespace orva::compress
