#include "config/SettingsRanges.h"

#include "config/OutputFormat.h"

#include <algorithm>

namespace orva::config {

namespace {

class RangeCheck {
public:
    explicit RangeCheck(std::vector<std::string>& lines) : lines_(lines) {}

    // where: the setting as config.xml names it, e.g. "Recording/SplitInterval".
    void Clamp(int& value, int low, int high, const std::string& where)
    {
        Replace(value, low, high, std::clamp(value, low, high), where);
    }

    // For a choice among kinds rather than a quantity: a value outside the range is one this
    // program does not know, and the nearest known one has nothing to do with it.
    void Replace(int& value, int low, int high, int used, const std::string& where)
    {
        if (value >= low && value <= high)
            return;
        lines_.push_back("Setting " + where + "=\"" + std::to_string(value) + "\" is out of range (" +
                         std::to_string(low) + ".." + std::to_string(high) + "); " + std::to_string(used) +
                         " is used instead.");
        value = used;
    }

private:
    std::vector<std::string>& lines_;
};

void clampChannel(RangeCheck& check, ChannelEntry& e)
{
    const std::string where = "Channel \"" + e.Name + "\" ";
    check.Clamp(e.Ch, 0, static_cast<int>(kChannelModeNames.size()) - 1, where + "Ch");
    check.Clamp(e.Volume, 0, 65536, where + "Volume");
    check.Clamp(e.Mode, 0, 1, where + "Mode");
    check.Clamp(e.VOXLevel, 1, 100, where + "VOXLevel");
    check.Clamp(e.VOXTime, 1, 100, where + "VOXTime");
    check.Clamp(e.DelIfSmaller, 0, 100, where + "DelIfSmaller");
}

} // namespace

std::vector<std::string> ClampToRanges(SettingsRecord& c)
{
    std::vector<std::string> lines;
    RangeCheck check(lines);
    check.Clamp(c.SamplingRate, 0, static_cast<int>(kSampleRates.size()) - 1, "Recording/SamplingRate");
    check.Clamp(c.SplitInterval, 0, static_cast<int>(kSplitMinutes.size()) - 1, "Recording/SplitInterval");
    // A codec no version knows (or a newer one's): the recordings stay as they are recorded.
    check.Replace(c.Codec, 0, kLastCodec, 0, "Recording/Codec");
    check.Clamp(c.Number, 0, kMaxChannels, "Channels/Number");
    check.Clamp(c.Columns, 1, 4, "Window/Columns");
    check.Clamp(c.Days, 0, 1095, "Cleanup/Days");
    check.Clamp(c.ArchiveKeepLocalDays, 0, kMaxKeepLocalDays, "Archive/KeepLocalDays");
    check.Clamp(c.PlaybackVolume, -10000, 0, "PlayBack/Volume");
    check.Clamp(c.Mode, 0, 2, "MP3/Mode");
    check.Clamp(c.VBRQuality, 0, 8, "MP3/VBRQuality");
    const int lastBitrate = BitrateListSizeAtRate(SampleRateFromIndex(c.SamplingRate)) - 1;
    check.Clamp(c.Bitrate, 0, lastBitrate, "MP3/Bitrate");
    check.Clamp(c.AvgBitrate, 0, lastBitrate, "MP3/AvgBitrate");
    check.Clamp(c.VBRMax, 0, lastBitrate, "MP3/VBRMax");
    check.Clamp(c.Web.Port, 0, 65535, "Web/Port");
    check.Clamp(c.Web.SessionHours, 1, 24 * 366, "Web/SessionHours");
    // A value outside what the encoder takes was not written by this program: the default,
    // rather than a guess at what was meant.
    check.Replace(c.OpusBitrate, kOpusBitrateMin, kOpusBitrateMax, kOpusBitrateDefault, "Opus/Bitrate");
    check.Replace(c.OpusComplexity, 0, kOpusComplexityMax, kOpusComplexityDefault, "Opus/Complexity");
    check.Replace(c.FlacLevel, 0, kFlacLevelMax, kFlacLevelDefault, "Flac/Level");
    for (int i = 0; i < c.Number; ++i)
        clampChannel(check, c.Channels[i]);
    return lines;
}

} // namespace orva::config
