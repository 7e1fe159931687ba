#pragma once
#include "config/Config.h"

namespace orva::config {

// What finished recordings are compressed to; the numbers are the ones config.xml stores.
enum class OutputCodec { Wav = 0, Mp3 = 1 };

// The compression of the recordings to come: the codec, and the codec WAV format (kept while
// MP3 is chosen, for a return to WAV).
struct OutputFormat {
    OutputCodec codec = OutputCodec::Wav;
    FormatBlock format{};
};

} // namespace orva::config
