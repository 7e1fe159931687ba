/*
 * Reads and writes the 18-byte little-endian WAVEFORMATEX head of a format block, builds the
 * default settings record, and supplies the accessors that turn stored indexes into values. Stored
 * values stay as loaded, and ClampIndex bounds each lookup into the rate, split, bitrate and mode
 * tables, so an out-of-range index picks the first or last entry instead of reading past a table.
 * SetDefaults keeps the three folders and derives OutputPath and every channel folder from
 * BaseFolder, so BaseFolder must already be set.
 */
#include "config/Config.h"

#include "platform/LittleEndian.h"
#include "platform/Text.h"

#include <algorithm>

namespace orva::config {

namespace {

// Bitrates in kbit/s, highest first, so index 0 is the top of a list; the sample rate decides
// which list an index reads (BitrateFromIndexAtRate).
constexpr std::array<int, 14> kHighRates = {320, 256, 224, 192, 160, 128, 112, 96, 80, 64, 56, 48, 40, 32};
constexpr std::array<int, 14> kMidRates = {160, 144, 128, 112, 96, 80, 64, 56, 48, 40, 32, 24, 16, 8};
constexpr std::array<int, 12> kLowRates = {128, 112, 96, 80, 64, 56, 48, 40, 32, 24, 16, 8};

} // namespace

// The caller must supply at least kWaveFormatSize (18) readable bytes; the codec data after cbSize
// is not read.
WaveFormatEx ReadWaveFormat(const std::uint8_t* b)
{
    WaveFormatEx f;
    f.formatTag = platform::GetLE16(b);
    f.channels = platform::GetLE16(b + 2);
    f.samplesPerSec = platform::GetLE32(b + 4);
    f.avgBytesPerSec = platform::GetLE32(b + 8);
    f.blockAlign = platform::GetLE16(b + 12);
    f.bitsPerSample = platform::GetLE16(b + 14);
    f.cbSize = platform::GetLE16(b + 16);
    return f;
}

// Writes the same 18 bytes at the same offsets as ReadWaveFormat reads them, and leaves the rest
// of the buffer untouched.
void WriteWaveFormat(const WaveFormatEx& f, std::uint8_t* b)
{
    platform::PutLE16(b, f.formatTag);
    platform::PutLE16(b + 2, f.channels);
    platform::PutLE32(b + 4, f.samplesPerSec);
    platform::PutLE32(b + 8, f.avgBytesPerSec);
    platform::PutLE16(b + 12, f.blockAlign);
    platform::PutLE16(b + 14, f.bitsPerSample);
    platform::PutLE16(b + 16, f.cbSize);
}

FormatBlock DefaultFormat(int sampleRate)
{
    // Starts zeroed so the codec bytes after the head stay zero; the byte rate is rate times the
    // 2-byte block, e.g. 44100 Hz gives 88200.
    FormatBlock block{};
    WaveFormatEx f;
    f.formatTag = 1;
    f.channels = 1;
    f.samplesPerSec = static_cast<std::uint32_t>(sampleRate);
    f.avgBytesPerSec = static_cast<std::uint32_t>(sampleRate) * 2;
    f.blockAlign = 2;
    f.bitsPerSample = 16;
    f.cbSize = 0;
    WriteWaveFormat(f, block.data());
    return block;
}

void SetDefaults(SettingsRecord& c)
{
    // BaseFolder is not reset and OutputPath is built from it, e.g. "/data/" gives
    // "/data/Recordings".
    const std::string base = c.BaseFolder;
    c.OutputPath = base + "Recordings";
    c.PasswordKey.clear();
    for (int i = 0; i < kMaxChannels; ++i) {
        ChannelEntry e;
        e.Name = "Channel" + std::to_string(i);
        // Storing OutputPath itself marks each channel as using the default folder.
        e.Folder = StoredFolder(c.OutputPath, c.OutputPath);
        c.Channels[i] = e;
        c.MixerLine[i] = 0;
        c.CardDevice[i].clear();
    }
    // Index 5 of kSampleRates is 44100 Hz; Format is built for that same rate so the two agree.
    c.SamplingRate = 5;
    c.Format = DefaultFormat(kSampleRates[5]);
    c.Status = true;
    c.Number = 1;
    c.Columns = 1;
    c.PasswordSettings = false;
    c.PasswordBrowser = false;
    c.PasswordExit = false;
    c.AGCEnabled = false;
    c.SplitInterval = 4;
    c.TimeAlign = false;
    c.Days = 100;
    c.Autostart = false;
    c.Toolbar = true;
    c.Stayontop = false;
    c.Mask = std::string(kDefaultMask);
    c.PlaybackCard = 0;
    c.PlaybackVolume = -3000;
    c.Codec = 0;
    c.Mode = 0;
    c.VBRMax = 0;
    c.Bitrate = 5;
    c.AvgBitrate = 5;
    c.VBRQuality = 5;
    c.CRC = true;
    c.Overlap = 0;
    c.MinFreeMB = kMinFreeDefault;
    c.CompressionWorkers = 0;
    c.OpusBitrate = 24;
    c.OpusComplexity = 10;
    c.FlacLevel = 5;
    c.WindowLeft = 0;
    c.WindowTop = 0;
    c.WindowWidth = 0;
    c.WindowHeight = 0;
    c.ArchiveDatabase.clear();
    c.ArchiveFolder.clear();
    c.ArchiveRecorder.clear();
    c.ArchiveKeepLocalDays = 0;
    c.Web = WebSettings{};
}

std::string ShortText(const std::string& s)
{
    // Counted in characters, as the name field counts them: a byte cut would split a character
    // of a non-Latin name and leave invalid UTF-8 in config.xml and in file names. A byte that is
    // no valid UTF-8 (an old Latin-1 file) counts as one character.
    std::size_t at = 0;
    // Each step advances by one decoded character, at least one byte, so an invalid byte still
    // moves on; e.g. 200 two-byte letters stop after 128 characters, at byte 256.
    for (std::size_t characters = 0; at < s.size() && characters < kShortTextMax; ++characters)
        at += static_cast<std::size_t>(std::max(platform::DecodeUtf8(s, at).length, 1));
    return s.substr(0, at);
}

std::string StoredFolder(const std::string& folder, const std::string& outputPath)
{
    return folder == outputPath ? folder : ShortText(folder);
}

int ClampIndex(int index, int size)
{
    // Needs size of at least 1, as std::clamp requires lo <= hi; e.g. index 9 in a list of 7 gives
    // 6, index -1 gives 0.
    return std::clamp(index, 0, size - 1);
}

int SampleRateFromIndex(int index)
{
    return kSampleRates[ClampIndex(index, kSampleRates.size())];
}

int SplitMinutesFromIndex(int index)
{
    return kSplitMinutes[ClampIndex(index, kSplitMinutes.size())];
}

int ColumnsClamped(int columns)
{
    return std::clamp(columns, 1, 4);
}

int NumberClamped(int number)
{
    return std::clamp(number, 0, kMaxChannels);
}

int BitrateFromIndexAtRate(int index, int sampleRate)
{
    // Rates that share a list are grouped; e.g. index 3 gives 192 at 44100 Hz, 112 at 22050 Hz and
    // 80 at 8000 Hz.
    switch (sampleRate) {
    case 32000:
    case 44100:
    case 48000: return kHighRates[ClampIndex(index, kHighRates.size())];
    case 16000:
    case 22050: return kMidRates[ClampIndex(index, kMidRates.size())];
    case 8000:
    case 11025: return kLowRates[ClampIndex(index, kLowRates.size())];
    default: return 128;
    }
}

int BitrateListSizeAtRate(int sampleRate)
{
    // Every rate outside the low pair reports 14, the length of both the high and middle lists,
    // unknown rates included.
    return (sampleRate == 8000 || sampleRate == 11025) ? static_cast<int>(kLowRates.size())
                                                       : static_cast<int>(kHighRates.size());
}

std::string ChannelListLine(const SettingsRecord& c, int entry, const DeviceList& active)
{
    const ChannelEntry& e = c.Channels[ClampIndex(entry, kMaxChannels)];
    // A card index outside the active list gives an empty device name, so a channel whose device
    // is gone still gets a line.
    const std::string device = (e.Card >= 0 && e.Card < active.Count) ? active.names[e.Card] : std::string();
    return "[" + e.Name + "]  " + device + " : " + kChannelModeNames[ClampIndex(e.Ch, 4)];
}

} // namespace orva::config
