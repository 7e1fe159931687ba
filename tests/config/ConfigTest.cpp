/*
 * Tests the configuration helpers: the defaults derived from the base folder, the cutting of short
 * texts at 128 characters, how MP3 bitrate lists depend on the sample rate, how out-of-range
 * indices are clamped to the nearest end, and the text of a channel list line.
 */
#include "config/Config.h"

#include <gtest/gtest.h>

using namespace orva::config;

namespace {

TEST(Config, DefaultsGiveEveryEntryTheDefaultFolderAndItsOwnName)
{
    SettingsRecord r;
    r.BaseFolder = "/data/Quennick/ORVA/2.0/";
    r.DataFolder = "/keep/Data";
    // SetDefaults builds OutputPath from BaseFolder plus "Recordings" and leaves a DataFolder that
    // is already set.
    SetDefaults(r);
    EXPECT_EQ(r.OutputPath, "/data/Quennick/ORVA/2.0/Recordings");
    EXPECT_EQ(r.DataFolder, "/keep/Data");
    for (int i = 0; i < kMaxChannels; ++i) {
        EXPECT_EQ(r.Channels[i].Name, "Channel" + std::to_string(i));
        EXPECT_EQ(r.Channels[i].Folder, r.OutputPath);
        EXPECT_EQ(r.Channels[i].Volume, 32768);
    }
    // The format is kept as raw bytes and decoded here; avgBytesPerSec 88200 is 44100 Hz times a
    // blockAlign of 2.
    const WaveFormatEx f = ReadWaveFormat(r.Format.data());
    EXPECT_EQ(f.formatTag, 1);
    EXPECT_EQ(f.channels, 1);
    EXPECT_EQ(f.samplesPerSec, 44100u);
    EXPECT_EQ(f.avgBytesPerSec, 88200u);
    EXPECT_EQ(f.blockAlign, 2);
    EXPECT_EQ(f.bitsPerSample, 16);
    EXPECT_EQ(f.cbSize, 0);
}

TEST(Config, DefaultFolderStaysWholeUnderADeepBaseFolder)
{
    SettingsRecord r;
    r.BaseFolder = "/" + std::string(150, 'b') + "/";
    SetDefaults(r);
    // The default output folder is longer than the short-text limit and still reaches the channels
    // uncut, while a 200-character folder passed to StoredFolder is cut to 128, and so is a
    // 129-character text.
    EXPECT_GT(r.OutputPath.size(), kShortTextMax);
    EXPECT_EQ(r.Channels[3].Folder, r.OutputPath);
    EXPECT_EQ(StoredFolder(std::string(200, 'x'), "/o"), std::string(128, 'x'));
    EXPECT_EQ(ShortText(std::string(129, 'n')), std::string(128, 'n'));
}

TEST(Config, ShortTextsAreCutAfter128CharactersNeverInsideOne)
{
    const auto times = [](const std::string& unit, int n) {
        std::string out;
        for (int i = 0; i < n; ++i)
            out += unit;
        return out;
    };
    const std::string sun = "\xe6\x97\xa5";      // U+65E5, three bytes
    const std::string face = "\xf0\x9f\x98\x80"; // U+1F600, four bytes
    struct Case {
        const char* what;
        std::string in, out;
    } cases[] = {
        {"50 three-byte characters stay whole", times(sun, 50), times(sun, 50)},
        {"200 three-byte characters keep 128", times(sun, 200), times(sun, 128)},
        {"four-byte characters", times(face, 130), times(face, 128)},
        {"mixed widths", "a" + times(sun, 127) + "bc", "a" + times(sun, 127)},
        {"Latin-1 bytes count one each", std::string(200, '\xe9'), std::string(128, '\xe9')},
        {"empty", "", ""},
    };
    // SCOPED_TRACE attaches each case's label to any failure inside the loop.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ShortText(c.in), c.out);
    }
}

TEST(Config, BitrateListsFollowTheSampleRate)
{
    struct Case {
        int rate, index, kbits;
    };
    // Indices past either end of a list take that end: at 8000 Hz indices 11 and 13 both give 8,
    // and at 44100 Hz index -4 gives 320 and index 99 gives 32.
    const Case cases[] = {
        {8000, 0, 128}, {8000, 11, 8},   {11025, 11, 8},  {8000, 13, 8},   {16000, 0, 160},  {22050, 1, 144},
        {22050, 13, 8}, {32000, 0, 320}, {44100, 5, 128}, {48000, 13, 32}, {44100, -4, 320}, {44100, 99, 32},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BitrateFromIndexAtRate(c.index, c.rate), c.kbits) << c.rate << " #" << c.index;

    // The rate index as the file gives it picks the list.
    EXPECT_EQ(BitrateListSizeAtRate(SampleRateFromIndex(0)), 12);
    EXPECT_EQ(BitrateFromIndexAtRate(11, SampleRateFromIndex(0)), 8);
    const int handEdited = SampleRateFromIndex(99); // the last rate's list is used
    // Index 99 gives 48000 Hz, whose list has 14 entries and begins at 320.
    EXPECT_EQ(BitrateListSizeAtRate(handEdited), 14);
    EXPECT_EQ(BitrateFromIndexAtRate(0, handEdited), 320);
}

TEST(Config, IndicesOutsideTheirListsPickTheNearestEnd)
{
    // Below the range the first entry is used, and above it the last: sample rates 8000 and 48000,
    // split minutes 1 and 180, 1 to 4 columns, 0 to 64 channels.
    EXPECT_EQ(SampleRateFromIndex(-1), 8000);
    EXPECT_EQ(SampleRateFromIndex(6), 48000);
    EXPECT_EQ(SampleRateFromIndex(1000), 48000);
    EXPECT_EQ(SplitMinutesFromIndex(-1), 1);
    EXPECT_EQ(SplitMinutesFromIndex(4), 30);
    EXPECT_EQ(SplitMinutesFromIndex(8), 180);
    EXPECT_EQ(ColumnsClamped(-1), 1);
    EXPECT_EQ(ColumnsClamped(9), 4);
    EXPECT_EQ(NumberClamped(65), 64);
    EXPECT_EQ(NumberClamped(-3), 0);
}

TEST(Config, ChannelListLineNamesDeviceAndSide)
{
    SettingsRecord r;
    SetDefaults(r);
    DeviceList active;
    active.names[0] = "USB Mic";
    active.names[1] = "Line In";
    active.Count = 2;
    r.Channels[0].Name = "Desk";
    r.Channels[0].Card = 1;
    r.Channels[0].Ch = 2;
    // Card 1 is the second active device, "Line In". A card beyond Count leaves the device name
    // empty, which gives the extra space before the colon.
    EXPECT_EQ(ChannelListLine(r, 0, active), "[Desk]  Line In : Both Channels as Mono");
    r.Channels[0].Card = 5; // a device that is gone
    r.Channels[0].Ch = 7;
    EXPECT_EQ(ChannelListLine(r, 0, active), "[Desk]   : Stereo Channel");
}

} // namespace
