#pragma once
#include "config/Config.h"

namespace orva::config {

// What finished recordings are compressed to; the numbers are the ones config.xml stores.
enum class OutputCodec { Wav = 0, Mp3 = 1, Opus = 2, Flac = 3 };
inline constexpr int kLastCodec = 3;

// Ogg Opus: kbit/s for each channel, and the encoder's effort.
inline constexpr int kOpusBitrateMin = 6;
inline constexpr int kOpusBitrateMax = 256;
inline constexpr int kOpusBitrateDefault = 24;
inline constexpr int kOpusComplexityMax = 10;
inline constexpr int kOpusComplexityDefault = 10;
struct OpusSettings {
    int bitrate = kOpusBitrateDefault;
    int complexity = kOpusComplexityDefault;
};

// FLAC: the compression level, as the flac tool numbers it.
inline constexpr int kFlacLevelMax = 8;
inline constexpr int kFlacLevelDefault = 5;
struct FlacSettings {
    int level = kFlacLevelDefault;
};

// The compression of the recordings to come: the codec, and the codec WAV format (kept while
// MP3 is chosen, for a return to WAV).
struct OutputFormat {
    OutputCodec codec = OutputCodec::Wav;
    FormatBlock format{};
};

} // namespace orva::config
