/*
 * Checks the codec format loaded from format.dat before recording starts. FormatUsable builds a
 * 16-bit PCM source at the configured sample rate with the format's own channel count, then asks
 * the codec layer whether it converts to the stored format; any exception counts as no. When the
 * check fails, CheckLoadedFormat puts the default format for that rate into the record, sets the
 * old file aside if it exists, rewrites format.dat and logs one line naming the rejected format
 * and any error.
 */
#include "system/FormatCheck.h"

#include "common/EventLog.h"
#include "common/KeepBadFile.h"
#include "compress/CodecLayer.h"
#include "config/SettingsFile.h"

#include <exception>
#include <unistd.h>

namespace orva::system {

bool FormatUsable(const config::FormatBlock& format, int sampleRate)
{
    const config::WaveFormatEx f = config::ReadWaveFormat(format.data());
    // Only mono or stereo is accepted; any other count is refused before the codec layer is asked.
    if (f.channels < 1 || f.channels > 2)
        return false;
    config::WaveFormatEx source;
    source.formatTag = 1;
    source.channels = f.channels;
    source.samplesPerSec = static_cast<std::uint32_t>(sampleRate);
    source.bitsPerSample = 16;
    // Two bytes per sample per channel: stereo at 8000 Hz gives blockAlign 4 and avgBytesPerSec
    // 32000.
    source.blockAlign = static_cast<std::uint16_t>(2 * f.channels);
    source.avgBytesPerSec = source.samplesPerSec * source.blockAlign;
    source.cbSize = 0;
    try {
        return compress::CodecLayer::CanConvert(source, format);
    } catch (const std::exception&) {
        return false;
    }
}

bool CheckLoadedFormat(config::SettingsRecord& record)
{
    const int rate = config::SampleRateFromIndex(record.SamplingRate);
    const config::FormatBlock format = record.Format;
    if (FormatUsable(format, rate))
        return true;
    const config::WaveFormatEx f = config::ReadWaveFormat(format.data());
    std::string line = "The recording format in format.dat cannot be used (" +
                       compress::CodecLayer::TagName(f.formatTag) + ", " + std::to_string(f.channels) + " channels, " +
                       std::to_string(f.samplesPerSec) + " Hz); the default format is used instead.";
    const std::string path = record.BaseFolder + "format.dat";
    // The record takes the default before the file work, so it holds a usable format even when
    // keeping or writing the file throws.
    record.Format = config::DefaultFormat(rate);
    try {
        if (::access(path.c_str(), F_OK) == 0)
            line += " The file was kept as " + common::KeepBadFile(path) + ".";
        // Written now: the pair config.xml and format.dat must stay complete even if this run
        // never reaches an orderly close.
        config::WriteFormatFile(record);
    } catch (const std::exception& e) {
        line += std::string(" ") + e.what();
    }
    common::WriteLog(line);
    return false;
}

} // namespace orva::system
