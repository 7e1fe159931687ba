/*
 * Tests the import of settings from a store of named values, as the previous version wrote them,
 * into a SettingsRecord. It checks which defaults apply to missing entries, how each key, dword
 * and hex value is parsed and where it lands, that values of the wrong kind are treated as missing
 * and logged, and how long texts are cut. It also checks when LoadSettings imports instead of
 * reading the settings file pair.
 */
#include "config/SettingsFile.h"
#include "platform/NamedValueStore.h"

#include "SettingsTestEnv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

using namespace orva;
using config::SettingsRecord;
using platform::NamedValueStore;

namespace {

// SetDefaults runs first with the base folder set, so folder defaults follow it; the import then
// overwrites whatever the store text provides.
SettingsRecord Imported(const std::string& storeText, const std::string& base = "/base/")
{
    SettingsRecord r;
    r.BaseFolder = base;
    config::SetDefaults(r);
    config::ImportPreviousSettings(NamedValueStore::Parse(storeText), r);
    return r;
}

TEST(ImportPreviousSettings, OnlyNumberAndOneNameGiveThreeChannelsWithOldDefaults)
{
    test::RecordingEventSink ui;
    // Channel keys count from zero, so channel1name lands in Channels[1]. Entries the store leaves
    // out get the old version's values, such as Volume 0, not the 32768 that SetDefaults gives.
    const SettingsRecord r = Imported("num=dword:00000003\nchannel1name=\"Studio\"\n");
    EXPECT_EQ(r.Number, 3);
    EXPECT_EQ(r.Channels[0].Name, "Channel0");
    EXPECT_EQ(r.Channels[1].Name, "Studio");
    EXPECT_EQ(r.Channels[2].Name, "Channel2");
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(r.Channels[i].Volume, 0) << i;
        EXPECT_EQ(r.Channels[i].Folder, "/base/Recordings") << i;
        EXPECT_EQ(r.Channels[i].Mode, 1) << i;
        EXPECT_EQ(r.Channels[i].VOXLevel, 5) << i;
        EXPECT_EQ(r.Channels[i].VOXTime, 2) << i;
        EXPECT_EQ(r.Channels[i].DelIfSmaller, 1) << i;
        EXPECT_EQ(r.Channels[i].PreRoll, 0) << i << ": the old version recorded without one";
    }
    EXPECT_EQ(r.OutputPath, "/base/Recordings");
    EXPECT_EQ(r.Mask, config::kDefaultMask);
    EXPECT_EQ(r.SamplingRate, 5);
    EXPECT_TRUE(r.Status);
    EXPECT_TRUE(r.Toolbar);
    EXPECT_TRUE(r.CRC);
    EXPECT_EQ(r.PlaybackVolume, -3000);
    EXPECT_EQ(r.Format, config::DefaultFormat(44100));
    // Valid input logs nothing.
    EXPECT_TRUE(ui.Messages().empty());
}

TEST(ImportPreviousSettings, EveryValueReachesItsField)
{
    test::RecordingEventSink ui;
    // The text has a section header, a comment line, escaped quotes and backslashes, hex dwords
    // with and without leading zeros, and a hex value continued on the next line by a trailing
    // backslash.
    const SettingsRecord r = Imported(R"([Settings]
; written by hand
OutFolder="/old/rec"
pass="se\"cr\\et"
namingrule="%name%-%hh%"
settpass=dword:1
logspass=dword:2
exitpass=dword:ffffffff
agc=dword:1
samplerate=dword:00000000
status=dword:0
columns=dword:4
num=dword:00000040
interval=dword:7
cleanuptime=dword:0000016d
timealign=dword:1
startrecording=dword:1
toolbar=dword:0
stayontop=dword:1
pcard=dword:2
pvolume=dword:fffff448
bitrate=dword:3
avgbitrate=dword:4
codec=dword:1
mp3mode=dword:2
vbrmax=dword:6
vbrquality=dword:8
mp3crc=dword:0
channel5card=dword:1
channel5ch=dword:3
channel5name="Gate"
channel5volume=dword:00010000
channel5folder="/old/gate"
channel5mode=dword:0
channel5voxlevel=dword:0000000a
channel5voxtime=dword:0000000b
channel5deltime=dword:0000000c
card0mixerline=dword:2
card63mixerline=dword:5
format=hex:02,00,01,00,40,1f,00,00,\
  00,10,00,00,00,01,04,00,20,00,f4,01
)");
    EXPECT_TRUE(ui.Messages().empty()) << ui.Messages()[0];
    EXPECT_EQ(r.OutputPath, "/old/rec");
    // Escapes are undone: a backslash-quote becomes a quote and a double backslash becomes one
    // backslash.
    EXPECT_EQ(r.PasswordKey, "se\"cr\\et");
    EXPECT_EQ(r.Mask, "%name%-%hh%");
    EXPECT_TRUE(r.PasswordSettings && r.PasswordBrowser && r.PasswordExit && r.AGCEnabled);
    EXPECT_EQ(r.SamplingRate, 0);
    EXPECT_FALSE(r.Status);
    EXPECT_EQ(r.Columns, 4);
    // The dwords are hex: 0x40 is 64 and 0x16d is 365.
    EXPECT_EQ(r.Number, 64);
    EXPECT_EQ(r.SplitInterval, 7);
    EXPECT_EQ(r.Days, 365);
    EXPECT_TRUE(r.TimeAlign && r.Autostart && r.Stayontop);
    EXPECT_FALSE(r.Toolbar);
    EXPECT_EQ(r.PlaybackCard, 2);
    // fffff448 read as a signed 32-bit value is -3000; ffffffff for exitpass counts as true.
    EXPECT_EQ(r.PlaybackVolume, -3000);
    EXPECT_EQ((std::vector<int>{r.Bitrate, r.AvgBitrate, r.Codec, r.Mode, r.VBRMax, r.VBRQuality}),
              (std::vector<int>{3, 4, 1, 2, 6, 8}));
    EXPECT_FALSE(r.CRC);
    const auto& e = r.Channels[5];
    EXPECT_EQ((std::vector<int>{e.Card, e.Ch, e.Volume, e.Mode, e.VOXLevel, e.VOXTime, e.DelIfSmaller}),
              (std::vector<int>{1, 3, 65536, 0, 10, 11, 12}));
    EXPECT_EQ(e.Name, "Gate");
    EXPECT_EQ(e.Folder, "/old/gate");
    // Entries without values take the imported output folder.
    EXPECT_EQ(r.Channels[4].Folder, "/old/rec");
    EXPECT_EQ(r.MixerLine[0], 2);
    // Mixer lines missing from the store stay 0.
    EXPECT_EQ(r.MixerLine[1], 0);
    EXPECT_EQ(r.MixerLine[63], 5);
    const auto f = r.Format;
    const auto w = config::ReadWaveFormat(f.data());
    EXPECT_EQ(w.formatTag, 2);
    EXPECT_EQ(w.samplesPerSec, 8000u);
    EXPECT_EQ(w.cbSize, 32u);
    EXPECT_EQ(f[18], 0xF4);
    EXPECT_EQ(f[19], 0x01);
    // The store gives 20 format bytes, so the byte after them stays zero.
    EXPECT_EQ(f[20], 0x00);
    // Overlap has no key in the store and stays 0.
    EXPECT_EQ(r.Overlap, 0);
}

TEST(ImportPreviousSettings, ValuesOfTheWrongKindCountAsMissingAndAreLogged)
{
    test::RecordingEventSink ui;
    std::string tooLong = "format=hex:01";
    // The format value becomes 532 bytes: 01 followed by 531 more.
    for (int i = 1; i < 532; ++i)
        tooLong += ",00";
    const SettingsRecord r = Imported("num=\"three\"\nchannel0name=dword:7\nsamplerate=dword:0\nstatus=hex:01\n"
                                      "pvolume=dword:xyz\nthis line means nothing\n" +
                                      tooLong + "\n");
    // Each bad value is ignored and the field keeps its missing-value default; a Number that is
    // missing becomes 1.
    EXPECT_EQ(r.Number, 1);
    EXPECT_EQ(r.Channels[0].Name, "Channel0");
    EXPECT_TRUE(r.Status);
    EXPECT_EQ(r.PlaybackVolume, -3000);
    // samplerate=dword:0 is valid and picks 8000 Hz, so the default format follows that rate even
    // though the imported format was rejected.
    EXPECT_EQ(r.Format, config::DefaultFormat(8000)); // the imported rate still counts
    const auto lines = ui.Messages();
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_NE(lines[0].find("line 6"), std::string::npos) << lines[0];
    for (const char* name : {"\"num\"", "\"channel0name\"", "\"status\"", "\"pvolume\"", "\"format\""})
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& l) {
            return l.find(name) != std::string::npos;
        })) << name;
}

TEST(ImportPreviousSettings, LongNamesAreCutButTheDefaultFolderStaysWhole)
{
    test::RecordingEventSink ui;
    const std::string deep = "/" + std::string(140, 'd');
    const SettingsRecord r = Imported("outfolder=\"" + deep + "\"\nchannel0name=\"" + std::string(130, 'n') +
                                      "\"\nchannel1folder=\"" + deep + "/x\"\n");
    EXPECT_EQ(r.Channels[0].Name, std::string(128, 'n'));
    // outfolder is 141 characters. Channel 0 has no folder of its own, so it takes the imported
    // output folder whole, while channel1folder is given explicitly and is cut to 128.
    EXPECT_EQ(r.Channels[0].Folder, deep);
    EXPECT_EQ(r.Channels[1].Folder, (deep + "/x").substr(0, 128));
}

TEST(ImportPreviousSettings, LoadSettingsImportsOnlyWithoutASettingsFilePair)
{
    test::SettingsSandbox box;
    std::filesystem::create_directories(box.dir.file("xdgconfig/Quennick/ORVA"));
    // The store uses CRLF line endings and is still read.
    test::WriteFile(box.StorePath(), "num=dword:2\r\nchannel1name=\"Desk\"\r\n");
    SettingsRecord r;
    config::LoadSettings(r);
    // With no settings file pair, LoadSettings imports and logs that it does.
    EXPECT_EQ(box.ui.Messages(), std::vector<std::string>{"Import settings from previous version..."});
    EXPECT_EQ(r.Number, 2);
    EXPECT_EQ(r.Channels[1].Name, "Desk");
    EXPECT_EQ(r.Channels[1].Folder, box.Base() + "Recordings");

    // Once both files exist they win over the old values.
    config::WriteSettingsFile(r);
    test::WriteFile(box.StorePath(), "num=dword:9\n");
    box.ui.Clear();
    SettingsRecord next;
    config::LoadSettings(next);
    EXPECT_EQ(box.ui.Messages(), std::vector<std::string>{"Loading settings..."});
    // With both files present, the Number of 2 comes from the pair and the 9 in the store is
    // ignored.
    EXPECT_EQ(next.Number, 2);

    // Without format.dat the pair is incomplete and the old values are read again.
    std::filesystem::remove(box.Base() + "format.dat");
    SettingsRecord third;
    config::LoadSettings(third);
    EXPECT_EQ(third.Number, 9);
}

TEST(ImportPreviousSettings, NoStoreLeavesTheRecordAlone)
{
    test::SettingsSandbox box;
    SettingsRecord r;
    r.BaseFolder = "/b/";
    config::SetDefaults(r);
    r.Number = 7;
    // Without a store file the import returns false and leaves the record unchanged.
    EXPECT_FALSE(config::ImportPreviousSettings(r));
    EXPECT_EQ(r.Number, 7);
    std::filesystem::create_directories(box.dir.file("xdgconfig/Quennick/ORVA"));
    test::WriteFile(box.StorePath(), "");
    // An empty store counts as found, and every entry is reset to the old defaults, so Number goes
    // from 7 to 1.
    EXPECT_TRUE(config::ImportPreviousSettings(r));
    EXPECT_EQ(r.Number, 1);
}

} // namespace
