/*
 * Builds the control panel's one-line format text from a settings record, choosing the text by
 * Codec. 0 is WAV, Opus and FLAC each have their own line, and any other value gets the MP3 text.
 */
#include "compress/FormatDescription.h"

#include "compress/CodecLayer.h"
#include "config/OutputFormat.h"

namespace orva::compress {

std::string getmp3string(const config::SettingsRecord& c)
{
    // The rate is read once so both bitrate indices are looked up in that rate's list.
    const int rate = config::SampleRateFromIndex(c.SamplingRate);
    std::string s = "MP3 Mode: ";
    // A Mode outside 0 to 2 adds nothing, leaving "MP3 Mode:  CRC Disabled;" with two blanks.
    switch (c.Mode) {
    case 0: s += "CBR; Bitrate: " + std::to_string(config::BitrateFromIndexAtRate(c.Bitrate, rate)) + " Kb/s;"; break;
    case 1: s += "VBR; Quality: " + std::to_string(c.VBRQuality) + ";"; break;
    case 2:
        s += "ABR; Average Bitrate: " + std::to_string(config::BitrateFromIndexAtRate(c.AvgBitrate, rate)) + " Kb/s;";
        break;
    default: break;
    }
    s += c.CRC ? " CRC Enabled;" : " CRC Disabled;";
    return s;
}

std::string updateformatstring(const config::SettingsRecord& c)
{
    if (c.Codec == int(config::OutputCodec::Opus))
        return "Opus Bitrate: " + std::to_string(c.OpusBitrate) +
               " Kb/s per channel; Complexity: " + std::to_string(c.OpusComplexity) + ";";
    if (c.Codec == int(config::OutputCodec::Flac))
        return "FLAC Level: " + std::to_string(c.FlacLevel) + ";";
    // Any non-zero codec other than Opus or FLAC is described as MP3.
    if (c.Codec != 0)
        return getmp3string(c);
    // The stored format block is parsed for its tag and its description.
    const config::FormatBlock block = c.Format;
    const config::WaveFormatEx f = config::ReadWaveFormat(block.data());
    return "WAV " + CodecLayer::TagName(f.formatTag) + "  " + CodecLayer::Describe(f);
}

} // namespace orva::compress
