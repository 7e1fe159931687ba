#pragma once
#include "config/Config.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orva::compress {

// One format a PCM source can be converted to: the format block as it is stored in the
// settings and the sidecars, with the texts the format chooser and the format label show.
struct CodecFormat {
    config::FormatBlock Block{};
    std::string TagName;
    std::string Description;
};

// The system's own codec catalogue over FFmpeg: which formats a PCM source can become, the
// standard format block of each, and their names and descriptions. The conversion itself is
// ConversionStream's business.
class CodecLayer {
public:
    // PCM 8/16-bit mono/stereo at the standard rates, then the compressed formats this machine
    // can encode at the source's own rate and channel count. Empty for a source that is not
    // 16-bit PCM with one or two channels.
    static std::vector<CodecFormat> ConvertibleFormats(const config::WaveFormatEx& source);

    // The standard format block of a tag. bits selects the variant where a tag has several
    // (PCM 8/16, G.726 2..5); blockAlign 0 picks the usual block for ADPCM. Nothing when the
    // combination does not exist.
    static std::optional<config::FormatBlock> StandardFormat(std::uint16_t tag, int channels, int sampleRate,
                                                             int bits = 0, int blockAlign = 0);

    // The tag's name ("IMA ADPCM"); "Unknown format 0x0055" for a tag nobody here knows.
    static std::string TagName(std::uint16_t tag);
    // One line about a format: "8.000 kHz, 4 Bit, Mono".
    static std::string Describe(const config::WaveFormatEx& format);

    // Whether a conversion stream from source to destination could be opened; opens nothing
    // that outlives the call.
    static bool CanConvert(const config::WaveFormatEx& source, const config::FormatBlock& destination);
};

} // namespace orva::compress
