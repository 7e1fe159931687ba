/*
 * Tests the settings pair under a base folder: config.xml holds the stored fields as XML, and
 * format.dat holds the raw format block. SettingsFileTest puts a hand-checked fixture in a sandbox
 * folder. Tests then edit that text with Replace and read it into a default record with
 * ReadSettingsFile, or write a record with WriteSettingsFile and compare bytes. Elements added
 * later must be optional on reading, left out when at their defaults and placed after the cards,
 * so older files are written back unchanged. LoadSettingsTest covers start-up: a fresh system, a
 * broken file set aside, and importing the previous version's store.
 */
#include "config/SettingsFile.h"
#include "platform/Clock.h"
#include "platform/DateTime.h"
#include "platform/ManualClock.h"

#include "SettingsTestEnv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>

using namespace orva;
using config::SettingsRecord;
using test::ReadFile;
using test::WriteFile;

namespace {

// Serves as OutputPath and as every channel's Folder before the three custom entries, as in the
// fixture.
const std::string kOut = "/srv/orva/Recordings";

// The record that tests/config/data/config-roundtrip.xml holds.
SettingsRecord FixtureRecord(const std::string& base)
{
    SettingsRecord r;
    r.BaseFolder = base;
    // BaseFolder is set before SetDefaults, the same order Defaults() and LoadSettingsTest use.
    config::SetDefaults(r);
    r.OutputPath = kOut;
    // Holds each character XML must escape; the fixture shows them as &quot;, &amp;, &lt;, &gt;
    // and &apos;.
    r.PasswordKey = "pa\"ss&w<o>rd's";
    r.PasswordSettings = true;
    r.PasswordBrowser = true;
    r.Mask = std::string("%name%_%yy%%mn%%dd%");
    r.AGCEnabled = true;
    r.Status = false;
    r.Stayontop = true;
    r.Columns = 3;
    r.Bitrate = 2;
    r.AvgBitrate = 7;
    r.Mode = 2;
    r.VBRMax = 1;
    r.VBRQuality = 8;
    r.CRC = false;
    r.SamplingRate = 0;
    r.Codec = 1;
    r.Autostart = true;
    r.SplitInterval = 7;
    r.TimeAlign = true;
    r.Overlap = 15;
    r.PlaybackCard = 2;
    r.PlaybackVolume = -10000;
    r.Days = 0;
    r.Number = 3;
    for (auto& e : r.Channels)
        e.Folder = kOut;
    // The braces fill ChannelEntry's fields in declaration order, so reordering those fields
    // changes what this fixture means.
    r.Channels[0] = {1, 2, "Front desk", 65536, kOut, 0, 30, 10, 0};
    // The non-ASCII bytes are split from the rest of the literal because a hex escape would
    // otherwise swallow the following hex digit c.
    r.Channels[1] = {0,
                     3,
                     "B\xC3\xA4"
                     "ckerei",
                     0,
                     "/srv/orva/B\xC3\xA4"
                     "ckerei",
                     1,
                     100,
                     1,
                     100};
    // Angle brackets in the name and & in the folder exercise escaping; the fixture holds them as
    // Line &lt;2&gt; and /mnt/a&amp;b.
    r.Channels[2] = {-1, 0, "Line <2>", 12345, "/mnt/a&b", 1, 1, 100, 5, 0};
    // Only entry 0 gets this pre-roll; PreRollIsOptionalAndKeptInItsRange edits exactly this value
    // in the text.
    r.Channels[0].PreRoll = 2500;
    // Index 63 is the last of the 64 mixer lines; the last <Card MixerLine="-1"/> in the fixture
    // comes from here.
    r.MixerLine[1] = 2;
    r.MixerLine[63] = -1;
    // Builds the format block: a wave format header at its start, then raw bytes after it.
    config::FormatBlock f{};
    config::WriteWaveFormat({0x11, 2, 8000, 8110, 512, 4, 2}, f.data());
    // Bytes 18 and 19 lie just past the 18 bytes that ShortFormatFileFillsOnlyItsOwnBytes reads as
    // the header. Byte 530 is the last of the 531, so a round trip must keep bytes the header
    // doesn't describe, up to the block's end.
    f[18] = 0xF9;
    f[19] = 0x03;
    f[530] = 0xAB;
    r.Format = f;
    return r;
}

// Compares every field the settings file stores, apart from BaseFolder, LogsFolder and DataFolder.
// It also leaves out the fields that came later (free space, workers, archive, web, Opus, FLAC and
// window place), which their own tests check.
void ExpectSameStoredFields(const SettingsRecord& a, const SettingsRecord& b)
{
    EXPECT_EQ(a.OutputPath, b.OutputPath);
    EXPECT_EQ(a.PasswordKey, b.PasswordKey);
    EXPECT_EQ(a.Mask, b.Mask);
    // Pairs go into arrays so one loop checks them all. The failure message gives the pair's
    // index, counted from zero in this list's order.
    const int ints[][2] = {{a.SamplingRate, b.SamplingRate},
                           {a.Number, b.Number},
                           {a.Columns, b.Columns},
                           {a.SplitInterval, b.SplitInterval},
                           {a.Days, b.Days},
                           {a.PlaybackCard, b.PlaybackCard},
                           {a.PlaybackVolume, b.PlaybackVolume},
                           {a.Codec, b.Codec},
                           {a.Mode, b.Mode},
                           {a.VBRMax, b.VBRMax},
                           {a.Bitrate, b.Bitrate},
                           {a.AvgBitrate, b.AvgBitrate},
                           {a.VBRQuality, b.VBRQuality},
                           {a.Overlap, b.Overlap}};
    for (size_t i = 0; i < std::size(ints); ++i)
        EXPECT_EQ(ints[i][0], ints[i][1]) << "integer field #" << i;
    const bool bools[][2] = {{a.Status, b.Status},
                             {a.PasswordSettings, b.PasswordSettings},
                             {a.PasswordBrowser, b.PasswordBrowser},
                             {a.PasswordExit, b.PasswordExit},
                             {a.AGCEnabled, b.AGCEnabled},
                             {a.TimeAlign, b.TimeAlign},
                             {a.Autostart, b.Autostart},
                             {a.Toolbar, b.Toolbar},
                             {a.Stayontop, b.Stayontop},
                             {a.CRC, b.CRC}};
    for (size_t i = 0; i < std::size(bools); ++i)
        EXPECT_EQ(bools[i][0], bools[i][1]) << "boolean field #" << i;
    // Runs over all kMaxChannels entries, so the defaults past the three custom channels are
    // compared too.
    for (int i = 0; i < config::kMaxChannels; ++i) {
        const auto &x = a.Channels[i], &y = b.Channels[i];
        EXPECT_EQ(x.Name, y.Name) << i;
        EXPECT_EQ(x.Folder, y.Folder) << i;
        // The numeric channel fields are compared as one vector, so a failure prints all of them
        // together.
        EXPECT_EQ(std::vector<int>({x.Card, x.Ch, x.Volume, x.Mode, x.VOXLevel, x.VOXTime, x.DelIfSmaller, x.PreRoll}),
                  std::vector<int>({y.Card, y.Ch, y.Volume, y.Mode, y.VOXLevel, y.VOXTime, y.DelIfSmaller, y.PreRoll}))
            << i;
        EXPECT_EQ(a.MixerLine[i], b.MixerLine[i]) << i;
    }
    EXPECT_EQ(a.Format, b.Format);
}

// Returns the format block as a byte string, the form format.dat holds.
std::string FormatBytes(const SettingsRecord& r)
{
    const auto f = r.Format;
    return std::string(f.begin(), f.end());
}

// Changes only the first occurrence, so each edit must quote text that is unique, or first, in the
// fixture.
void Replace(std::string& text, const std::string& from, const std::string& to)
{
    const size_t at = text.find(from);
    // ASSERT inside a void helper returns from this helper only: a missing pattern fails the test,
    // but the caller goes on with unchanged text.
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
}

// A settings folder holding the fixture, edited as a test needs.
class SettingsFileTest : public ::testing::Test {
protected:
    // Declared first because members are built in order, and folder asks box for a path.
    test::SettingsSandbox box;
    std::string folder = box.dir.file("settings") + "/";
    // Loaded while the fixture is built, before SetUp checks it. Tests edit this copy and then
    // write it with WriteXml.
    std::string xml = ReadFile(test::DataFile("config-roundtrip.xml"));

    void SetUp() override
    {
        ASSERT_FALSE(xml.empty()) << "fixture missing; is ORVA_SOURCE_DIR set?";
        std::filesystem::create_directories(folder);
        // format.dat is written once from the fixture record; tests that need a different one
        // overwrite it.
        WriteFile(folder + "format.dat", FormatBytes(FixtureRecord(folder)));
    }
    // Writes the current text, with every Replace made so far, as config.xml.
    void WriteXml() { WriteFile(folder + "config.xml", xml); }
    SettingsRecord Defaults() const
    {
        SettingsRecord r;
        r.BaseFolder = folder;
        config::SetDefaults(r);
        return r;
    }
    // Reads the edited fixture into a default record.
    SettingsRecord Read()
    {
        // Writes before reading so earlier edits take effect. The read goes into Defaults(), so
        // anything the file omits shows up as its default.
        WriteXml();
        SettingsRecord r = Defaults();
        config::ReadSettingsFile(folder, r);
        return r;
    }
};

// Byte-for-byte: any change in element order, spacing, CRLF line ends or escaping fails here.
TEST_F(SettingsFileTest, WriteGivesTheHandCheckedFileByteForByte)
{
    config::WriteSettingsFile(FixtureRecord(folder));
    EXPECT_EQ(ReadFile(folder + "config.xml"), xml);
    EXPECT_EQ(ReadFile(folder + "format.dat"), FormatBytes(FixtureRecord(folder)));
}

TEST_F(SettingsFileTest, ReadingTheHandCheckedFileGivesTheRecordAndWritesItBackUnchanged)
{
    SettingsRecord r = Read();
    ExpectSameStoredFields(r, FixtureRecord(folder));
    // Removed first, so the comparison can only pass if this write produced the file.
    std::filesystem::remove(folder + "config.xml");
    config::WriteSettingsFile(r);
    EXPECT_EQ(ReadFile(folder + "config.xml"), xml);
}

TEST_F(SettingsFileTest, WrittenFileIsWellFormedForXmllintAndOwnerOnly)
{
    // An existing file with wider permissions checks that replacing it still leaves mode 0600.
    WriteFile(folder + "config.xml", "old");
    ::chmod((folder + "config.xml").c_str(), 0644);
    config::WriteSettingsFile(FixtureRecord(folder));
    // Needs xmllint on the PATH; with --noout it exits 0 only for well-formed XML.
    EXPECT_EQ(std::system(("xmllint --noout '" + folder + "config.xml'").c_str()), 0);
    struct stat st {};
    ASSERT_EQ(::stat((folder + "config.xml").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Nothing but the two files is left behind by the replacement.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    // Sorted because directory_iterator gives no fixed order.
    EXPECT_EQ(names, (std::vector<std::string>{"config.xml", "format.dat"}));
}

// Each Replace touches one particular place, for example only the first Card and only the channel
// named Front desk, and the record must still match the fixture.
TEST_F(SettingsFileTest, NamesAreReadWithoutRegardToLetterCase)
{
    // Playback and Autonames are changed on their element names, Recording on both its element and
    // attribute names.
    Replace(xml, "<Playback ", "<PlayBack ");
    Replace(xml, "<Autonames ", "<autonames ");
    Replace(xml, "<Recording SamplingRate", "<RECORDING samplingrate");
    Replace(xml, "Autostart=", "AutoStart=");
    Replace(xml, "<Card MixerLine=\"2\"", "<Card Mixerline=\"2\"");
    Replace(xml, "<VOXLevel Value=\"30\"", "<voxlevel value=\"30\"");
    Replace(xml, "<Channel Name=\"Front desk\"", "<Channel NAME=\"Front desk\"");
    ExpectSameStoredFields(Read(), FixtureRecord(folder));
}

// Entries under Channels and Cards count by position, so a renamed element still fills its slot
// and a comment before a card is skipped.
TEST_F(SettingsFileTest, ChannelsAndCardsAreTakenByPositionWhateverTheirNames)
{
    Replace(xml, "<Channel Name=\"Line &lt;2&gt;\">", "<Entry Name=\"Line &lt;2&gt;\">");
    // The closing tag is renamed too, or the XML would no longer be well-formed.
    Replace(xml, "</Channel>\r\n    <Channel Name=\"Channel3\">", "</Entry>\r\n    <Channel Name=\"Channel3\">");
    Replace(xml, "<Card MixerLine=\"2\"/>", "<!-- second --><Device MixerLine=\"2\"/>");
    ExpectSameStoredFields(Read(), FixtureRecord(folder));
}

// Without these attributes, TimeAlign and Overlap keep the false and 0 that Defaults() gave.
// SplitInterval 7 and the channels beside them must still read.
TEST_F(SettingsFileTest, MissingTimeAlignAndOverlapKeepTheirDefaults)
{
    Replace(xml, " TimeAlign=\"-1\" Overlap=\"15\"", "");
    const SettingsRecord r = Read();
    EXPECT_FALSE(r.TimeAlign);
    EXPECT_EQ(r.Overlap, 0);
    EXPECT_EQ(r.SplitInterval, 7);
    EXPECT_EQ(r.Channels[0].Name, "Front desk");
}

// Settings written before the pre-roll existed keep recording as they did; a value out of
// range is brought into it rather than sizing a ring from it.
TEST_F(SettingsFileTest, PreRollIsOptionalAndKeptInItsRange)
{
    // Each case starts again from the unedited text.
    const std::string original = xml;
    struct Case {
        std::string from, to;
        int expected;
    };
    // Removing the element gives 0, and 5000 is kept. 60000 is cut to 5000 and -20 raised to 0, so
    // the range is 0 to 5000. The second case also checks that case is ignored in names.
    const Case cases[] = {
        {"      <PreRoll Value=\"2500\"/>\r\n", "", 0},
        {"<PreRoll Value=\"2500\"/>", "<preroll value=\"5000\"/>", 5000},
        {"<PreRoll Value=\"2500\"/>", "<PreRoll Value=\"60000\"/>", 5000},
        {"<PreRoll Value=\"2500\"/>", "<PreRoll Value=\"-20\"/>", 0},
    };
    for (const Case& c : cases) {
        xml = original;
        Replace(xml, c.from, c.to);
        const SettingsRecord r = Read();
        EXPECT_EQ(r.Channels[0].PreRoll, c.expected) << c.to;
        // DelIfSmaller sits beside PreRoll and must stay 0 after each edit.
        EXPECT_EQ(r.Channels[0].DelIfSmaller, 0) << c.to;
        // Entry 1 isn't edited and must read 1000 in every case.
        EXPECT_EQ(r.Channels[1].PreRoll, 1000) << c.to;
    }
    EXPECT_EQ(config::ChannelEntry{}.PreRoll, 1000) << "a new channel starts with one second";
}

// The free-space limit and the compression workers came later: a file without them means the
// defaults, a file with them keeps them, and defaults are not written, so older files stay as
// they were.
TEST_F(SettingsFileTest, FreeSpaceLimitAndCompressionWorkersAreOptional)
{
    // A missing MinFreeMB gives kMinFreeDefault, while 0 is kept, and a negative one goes back to
    // the default. A negative worker count becomes 0, and names are matched without regard to
    // case.
    const struct {
        const char* cleanup;
        const char* compression;
        int minFree, workers;
    } cases[] = {
        {"<Cleanup Days=\"0\"/>", "", config::kMinFreeDefault, 0},
        {"<Cleanup Days=\"0\" MinFreeMB=\"0\"/>", "", 0, 0},
        {"<Cleanup Days=\"0\" minfreemb=\"750\"/>", "<compression workers=\"3\"/>", 750, 3},
        {"<Cleanup Days=\"0\" MinFreeMB=\"-9\"/>", "<Compression Workers=\"-2\"/>", config::kMinFreeDefault, 0},
    };
    const std::string original = xml;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.cleanup) + c.compression);
        xml = original;
        // The compression element goes right after Cleanup, since Replace swaps the whole Cleanup
        // element.
        Replace(xml, "<Cleanup Days=\"0\"/>", std::string(c.cleanup) + c.compression);
        const SettingsRecord r = Read();
        EXPECT_EQ(r.MinFreeMB, c.minFree);
        EXPECT_EQ(r.CompressionWorkers, c.workers);
        EXPECT_EQ(r.Days, 0);

        // A write and a second read must give the same values, so whatever was read is also what
        // gets written.
        std::filesystem::remove(folder + "config.xml");
        config::WriteSettingsFile(r);
        SettingsRecord back = Defaults();
        config::ReadSettingsFile(folder, back);
        EXPECT_EQ(back.MinFreeMB, c.minFree);
        EXPECT_EQ(back.CompressionWorkers, c.workers);
    }
    // The fixture record has both values at their defaults, so its write must leave them out and
    // match the original text.
    SettingsRecord plain = FixtureRecord(folder);
    config::WriteSettingsFile(plain);
    EXPECT_EQ(ReadFile(folder + "config.xml"), original) << "defaults add nothing to the file";
}

// The archive came last: a file without it has none, its element follows every other one, and a
// recorder without an archive writes none, so older files stay as they were.
TEST_F(SettingsFileTest, TheArchiveIsOptionalAndFollowsEveryOtherElement)
{
    // Attributes left out read as empty strings and 0, and &amp; in Recorder becomes & in the
    // record.
    const struct {
        const char* element;
        const char* database;
        const char* folder;
        const char* recorder;
        int keepLocalDays;
    } cases[] = {
        {"", "", "", "", 0},
        {"<Archive Database=\"host=db dbname=orva\" Folder=\"/mnt/archive\" Recorder=\"desk &amp; 2\" "
         "KeepLocalDays=\"30\"/>",
         "host=db dbname=orva", "/mnt/archive", "desk & 2", 30},
        {"<archive database=\"dbname=orva\" folder=\"/a\"/>", "dbname=orva", "/a", "", 0},
        {"<Archive KeepLocalDays=\"7\"/>", "", "", "", 7},
    };
    const std::string original = xml;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.element);
        xml = original;
        // Inserted after </Cards>, keeping the fixture's CRLF ends and two-space indent.
        Replace(xml, "</Cards>\r\n", std::string("</Cards>\r\n  ") + c.element + "\r\n");
        const SettingsRecord r = Read();
        EXPECT_EQ(r.ArchiveDatabase, c.database);
        EXPECT_EQ(r.ArchiveFolder, c.folder);
        EXPECT_EQ(r.ArchiveRecorder, c.recorder);
        EXPECT_EQ(r.ArchiveKeepLocalDays, c.keepLocalDays);
        EXPECT_EQ(r.Channels[0].Name, "Front desk");

        std::filesystem::remove(folder + "config.xml");
        config::WriteSettingsFile(r);
        const std::string written = ReadFile(folder + "config.xml");
        const size_t archive = written.find("<Archive ");
        // The write has an Archive element exactly when the case gave one. Even KeepLocalDays
        // alone, with no database, is enough.
        EXPECT_EQ(archive != std::string::npos, *c.element != 0);
        if (archive != std::string::npos) {
            // When it is written, it must come after the cards.
            EXPECT_GT(archive, written.find("</Cards>"));
        }
        SettingsRecord back = Defaults();
        config::ReadSettingsFile(folder, back);
        EXPECT_EQ(back.ArchiveDatabase, c.database);
        EXPECT_EQ(back.ArchiveFolder, c.folder);
        EXPECT_EQ(back.ArchiveRecorder, c.recorder);
        EXPECT_EQ(back.ArchiveKeepLocalDays, c.keepLocalDays);
    }
}

// The web console came later: a file without its element listens where a new installation
// does, a file with it keeps what it says, and the element goes last, written only when it
// differs from the default.
TEST_F(SettingsFileTest, TheWebConsoleElementIsOptionalAndComesLast)
{
    const std::string original = xml;
    // Without a Web element, the settings equal a default WebSettings; the next two lines pin the
    // default address and port. Each Read() writes and reads again.
    EXPECT_EQ(Read().Web, config::WebSettings{});
    EXPECT_EQ(Read().Web.Address, "127.0.0.1");
    EXPECT_EQ(Read().Web.Port, 8347);

    // Expected values list WebSettings' fields in declaration order. Attributes left out keep
    // their defaults, for example 12 in the last field, which SessionHours sets.
    const struct {
        const char* element;
        config::WebSettings web;
    } cases[] = {
        {"<Web Port=\"0\"/>", {"127.0.0.1", 0, "", "", false, "", 12}},
        {"<Web Address=\"0.0.0.0\" Port=\"9000\" Certificate=\"/etc/c.pem\" Key=\"/etc/k.pem\"/>",
         {"0.0.0.0", 9000, "/etc/c.pem", "/etc/k.pem", false, "", 12}},
        {"<Web Address=\"192.168.1.2\" Insecure=\"1\"/>", {"192.168.1.2", 8347, "", "", true, "", 12}},
        {"<Web Hosts=\"recorder.lan desk\" SessionHours=\"48\"/>",
         {"127.0.0.1", 8347, "", "", false, "recorder.lan desk", 48}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.element);
        xml = original;
        // Inserted just before the root's closing tag, after every other element.
        Replace(xml, "</ORVA>", std::string(c.element) + "</ORVA>");
        const SettingsRecord r = Read();
        EXPECT_EQ(r.Web, c.web);
        std::filesystem::remove(folder + "config.xml");
        config::WriteSettingsFile(r);
        const std::string written = ReadFile(folder + "config.xml");
        // The writer must place Web after the cards, wherever the case put it in the text.
        EXPECT_LT(written.find("</Cards>"), written.find("<Web ")) << written;
        SettingsRecord back = Defaults();
        config::ReadSettingsFile(folder, back);
        EXPECT_EQ(back.Web, c.web);
    }
    SettingsRecord plain = FixtureRecord(folder);
    config::WriteSettingsFile(plain);
    EXPECT_EQ(ReadFile(folder + "config.xml"), original) << "the default adds nothing to the file";
}

// The Opus and FLAC settings came later: a file without them (or without one of their values)
// reads the defaults, and they are written after everything else only when their codec is
// chosen or they differ from the defaults.
TEST_F(SettingsFileTest, OpusAndFlacSettingsAreOptionalAndWrittenAfterTheRest)
{
    // written names one element a write must contain after the cards; empty means the write must
    // equal the plain one. Values differing from 24, 10 and 5 bring their element out. One Opus
    // attribute writes both, and an empty <Flac/> at its default is dropped.
    const struct {
        const char* added;
        int opusBitrate, opusComplexity, flacLevel;
        const char* written; // what a write puts after the cards
    } cases[] = {
        {"", 24, 10, 5, ""},
        {"<Opus Bitrate=\"16\"/>", 16, 10, 5, "<Opus Bitrate=\"16\" Complexity=\"10\"/>"},
        {"<opus complexity=\"3\"/><Flac/>", 24, 3, 5, "<Opus Bitrate=\"24\" Complexity=\"3\"/>"},
        {"<Flac Level=\"8\"/><Opus Bitrate=\"64\" Complexity=\"0\"/>", 64, 0, 8, "<Flac Level=\"8\"/>"},
    };
    const std::string original = xml;
    // plain is the fixture as this writer writes it, and cardsEnd marks where the part older files
    // share ends.
    config::WriteSettingsFile(FixtureRecord(folder));
    const std::string plain = ReadFile(folder + "config.xml");
    const std::size_t cardsEnd = plain.find("</Cards>");
    ASSERT_NE(cardsEnd, std::string::npos);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.added);
        xml = original;
        Replace(xml, "</ORVA>", std::string(c.added) + "</ORVA>");
        const SettingsRecord r = Read();
        EXPECT_EQ(r.OpusBitrate, c.opusBitrate);
        EXPECT_EQ(r.OpusComplexity, c.opusComplexity);
        EXPECT_EQ(r.FlacLevel, c.flacLevel);

        std::filesystem::remove(folder + "config.xml");
        config::WriteSettingsFile(r);
        const std::string written = ReadFile(folder + "config.xml");
        // Everything before </Cards> must match the plain write, whatever the case added.
        EXPECT_EQ(written.substr(0, cardsEnd), plain.substr(0, cardsEnd)) << "the existing part stays as it was";
        const std::size_t at = written.find(c.written);
        if (*c.written)
            EXPECT_TRUE(at != std::string::npos && at > cardsEnd) << written;
        else
            EXPECT_EQ(written, plain);
        SettingsRecord back = Defaults();
        config::ReadSettingsFile(folder, back);
        EXPECT_EQ(back.OpusBitrate, c.opusBitrate);
        EXPECT_EQ(back.OpusComplexity, c.opusComplexity);
        EXPECT_EQ(back.FlacLevel, c.flacLevel);
    }
    // A chosen codec shows its settings, defaults or not.
    for (const int codec : {2, 3}) {
        // A record with codec 2 or 3 gets its element even at default values: 2 brings out Opus
        // and 3 brings out FLAC, per the strings checked.
        SettingsRecord chosen = FixtureRecord(folder);
        chosen.Codec = codec;
        config::WriteSettingsFile(chosen);
        const std::string written = ReadFile(folder + "config.xml");
        EXPECT_NE(written.find(codec == 2 ? "<Opus Bitrate=\"24\" Complexity=\"10\"/>" : "<Flac Level=\"5\"/>"),
                  std::string::npos)
            << written;
        SettingsRecord back = Defaults();
        config::ReadSettingsFile(folder, back);
        EXPECT_EQ(back.Codec, codec);
    }
}

// The main window's place came later: only a window the user placed adds it, and a place
// without a size means none.
TEST_F(SettingsFileTest, TheMainWindowPlaceIsOptional)
{
    // The place attributes are appended right after Columns inside the Window element.
    const std::string window = "<Window Status=\"0\" Toolbar=\"-1\" Stayontop=\"-1\" Columns=\"3\"";
    // A zero width, or no size at all, drops the whole place, Left and Top included, to 0.
    const struct {
        const char* attributes;
        int left, top, width, height;
    } cases[] = {
        {"", 0, 0, 0, 0},
        {" Left=\"-20\" Top=\"40\" Width=\"900\" Height=\"600\"", -20, 40, 900, 600},
        {" Left=\"20\" Top=\"40\" Width=\"0\" Height=\"600\"", 0, 0, 0, 0},
        {" Left=\"20\" Top=\"40\"", 0, 0, 0, 0},
    };
    const std::string original = xml;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.attributes);
        xml = original;
        Replace(xml, window, window + c.attributes);
        const SettingsRecord r = Read();
        EXPECT_EQ(r.WindowLeft, c.left);
        EXPECT_EQ(r.WindowTop, c.top);
        EXPECT_EQ(r.WindowWidth, c.width);
        EXPECT_EQ(r.WindowHeight, c.height);
        EXPECT_EQ(r.Columns, 3);

        std::filesystem::remove(folder + "config.xml");
        config::WriteSettingsFile(r);
        SettingsRecord back = Defaults();
        config::ReadSettingsFile(folder, back);
        EXPECT_EQ(back.WindowLeft, c.left);
        EXPECT_EQ(back.WindowWidth, c.width);
        EXPECT_EQ(back.WindowHeight, c.height);
        // Only when no place was read must the write equal the original text.
        if (c.width == 0) {
            EXPECT_EQ(ReadFile(folder + "config.xml"), original) << "no place adds nothing to the file";
        }
    }
}

// Each cut removes or empties one required element or attribute. The read must throw
// SettingsFileError and leave the record equal to Defaults(), so nothing from a half-read file is
// kept.
TEST_F(SettingsFileTest, AnyOtherMissingPartFailsTheWholeReadAndLeavesTheRecord)
{
    const std::string original = xml;
    // Cuts cover the whole Password element, one of its attributes, Days, Number, a channel's
    // VOXTime, a Folder value, a Channel name, a Card mixer line, Codec and Columns.
    const std::pair<std::string, std::string> cuts[] = {
        {"  <Password Key=\"pa&quot;ss&amp;w&lt;o&gt;rd&apos;s\" Settings=\"-1\" Exit=\"0\" Browser=\"-1\"/>\r\n", ""},
        {" Browser=\"-1\"", ""},
        {"<Cleanup Days=\"0\"/>", "<Cleanup/>"},
        {"<Channels Number=\"3\">", "<Channels>"},
        {"      <VOXTime Value=\"10\"/>\r\n", ""},
        {"<Folder Value=\"/mnt/a&amp;b\"/>", "<Folder/>"},
        {"<Channel Name=\"Channel5\">", "<Channel>"},
        {"<Card MixerLine=\"-1\"/>", "<Card/>"},
        {" Codec=\"1\"", ""},
        {"<Window Status=\"0\" Toolbar=\"-1\" Stayontop=\"-1\" Columns=\"3\"/>",
         "<Window Status=\"0\" Toolbar=\"-1\" Stayontop=\"-1\"/>"},
    };
    for (const auto& [from, to] : cuts) {
        xml = original;
        Replace(xml, from, to);
        WriteXml();
        SettingsRecord r = Defaults();
        EXPECT_THROW(config::ReadSettingsFile(folder, r), config::SettingsFileError) << from;
        ExpectSameStoredFields(r, Defaults());
    }
}

// Only 63 channels, and then only 63 cards, must each fail the read.
TEST_F(SettingsFileTest, FewerThan64ChannelsOrCardsFailTheRead)
{
    const std::string original = xml;
    const size_t last = xml.find("    <Channel Name=\"Channel63\">");
    // 12 is the length of </Channel> plus CRLF, so the erase takes the whole last entry and its
    // line end.
    const size_t end = xml.find("</Channel>\r\n", last) + 12;
    xml.erase(last, end - last);
    WriteXml();
    SettingsRecord r = Defaults();
    EXPECT_THROW(config::ReadSettingsFile(folder, r), config::SettingsFileError);

    xml = original;
    // Drops the last Card, whose line is unique because only it holds MixerLine -1.
    Replace(xml, "    <Card MixerLine=\"-1\"/>\r\n", "");
    WriteXml();
    EXPECT_THROW(config::ReadSettingsFile(folder, r), config::SettingsFileError);
}

TEST_F(SettingsFileTest, MoreThan64ChannelsReadTheFirst64)
{
    // A 65th channel is ignored, not an error, and the first 64 still match the fixture.
    Replace(xml, "  </Channels>", "    <Channel Name=\"Extra\"/>\r\n  </Channels>");
    ExpectSameStoredFields(Read(), FixtureRecord(folder));
}

TEST_F(SettingsFileTest, NumbersAndBooleansFollowTheValueRules)
{
    struct Case {
        const char* columns;
        int expectedColumns;
        const char* status;
        bool expectedStatus;
    };
    // An integer is decimal, with an optional sign and spaces around it, and must fit an int;
    // anything else (a fraction, hex, empty text, overflow) reads as -1. A boolean is true for
    // true in any case or any non-zero number, 1e3 included; other text, 0.0 included, is false.
    const Case cases[] = {
        {"abc", -1, "TRUE", true},      {"12", 12, "true", true}, {"-7", -7, "2", true},
        {"3.5", -1, "yes", false},      {"", -1, "", false},      {"2147483647", 2147483647, "FaLsE", false},
        {"2147483648", -1, "0", false}, {"+4", 4, "-1", true},    {" 2 ", 2, "0.0", false},
        {"0x10", -1, "1e3", true},
    };
    const std::string original = xml;
    for (const Case& c : cases) {
        xml = original;
        Replace(xml, "Status=\"0\"", std::string("Status=\"") + c.status + "\"");
        Replace(xml, "Columns=\"3\"", std::string("Columns=\"") + c.columns + "\"");
        const SettingsRecord r = Read();
        EXPECT_EQ(r.Columns, c.expectedColumns) << c.columns;
        EXPECT_EQ(r.Status, c.expectedStatus) << c.status;
    }
}

// Channel names and folders are cut to 128 characters. OutputPath, and the channel folder equal to
// it, stay at their full 150.
TEST_F(SettingsFileTest, NamesAndFoldersAreCutTo128CharactersExceptTheDefaultFolder)
{
    const std::string longName(200, 'n');
    const std::string longFolder = "/" + std::string(199, 'f');
    const std::string longOutput = "/" + std::string(149, 'o');
    Replace(xml, "Name=\"Front desk\"", "Name=\"" + longName + "\"");
    Replace(xml, "<Folder Value=\"/mnt/a&amp;b\"/>", "<Folder Value=\"" + longFolder + "\"/>");
    Replace(xml, "<Output Path=\"/srv/orva/Recordings\"/>", "<Output Path=\"" + longOutput + "\"/>");
    // The first matching Folder is entry 0's. Setting it to the same long path as OutputPath keeps
    // it equal to OutputPath.
    Replace(xml, "<Folder Value=\"/srv/orva/Recordings\"/>", "<Folder Value=\"" + longOutput + "\"/>");
    const SettingsRecord r = Read();
    EXPECT_EQ(r.Channels[0].Name, longName.substr(0, 128));
    EXPECT_EQ(r.Channels[2].Folder, longFolder.substr(0, 128));
    // Entry 0 uses the default folder: it must stay equal to OutputPath to keep meaning that.
    EXPECT_EQ(r.Channels[0].Folder, longOutput);
    EXPECT_EQ(r.OutputPath, longOutput);

    // Characters, not bytes: 150 three-byte characters keep 128 whole ones. The Latin-1 file holds
    // them as character references.
    std::string sun150;
    // Each numeric reference stands for one character that takes three bytes in the record, so 128
    // characters are 384 bytes.
    std::string sun150InFile;
    for (int i = 0; i < 150; ++i) {
        sun150 += "\xe6\x97\xa5";
        sun150InFile += "&#26085;";
    }
    Replace(xml, "Name=\"" + longName + "\"", "Name=\"" + sun150InFile + "\"");
    EXPECT_EQ(Read().Channels[0].Name, sun150.substr(0, 128 * 3));
}

TEST_F(SettingsFileTest, ShortFormatFileFillsOnlyItsOwnBytes)
{
    const auto full = FixtureRecord(folder).Format;
    // Only the first 18 bytes are written: they fill the start of Format, and the rest of the
    // block stays zero.
    WriteFile(folder + "format.dat", std::string(full.begin(), full.begin() + 18));
    const SettingsRecord r = Read();
    const auto f = r.Format;
    EXPECT_EQ(config::ReadWaveFormat(f.data()).formatTag, 0x11);
    EXPECT_EQ(config::ReadWaveFormat(f.data()).samplesPerSec, 8000u);
    EXPECT_TRUE(std::all_of(f.begin() + 18, f.end(), [](std::uint8_t b) { return b == 0; }));

    // Bytes beyond the block's size are ignored.
    WriteFile(folder + "format.dat", FormatBytes(FixtureRecord(folder)) + "trailing bytes");
    EXPECT_EQ(Read().Format, full);
}

TEST_F(SettingsFileTest, MissingFormatFileOrBrokenXmlFailTheRead)
{
    WriteXml();
    SettingsRecord r = Defaults();
    // A missing format.dat fails the read on its own.
    std::filesystem::remove(folder + "format.dat");
    EXPECT_THROW(config::ReadSettingsFile(folder, r), config::SettingsFileError);
    // An empty format.dat is written so that the failures after it come from config.xml alone.
    WriteFile(folder + "format.dat", "");
    // Broken cases are a half file, empty text, text that isn't XML, and a duplicate Path
    // attribute spliced in at byte 200; XML doesn't allow a duplicate attribute.
    for (const std::string& broken : {xml.substr(0, xml.size() / 2), std::string(), std::string("not xml at all"),
                                      xml.substr(0, 200) + "<Output Path=\"a\" Path=\"b\"/>" + xml.substr(200)}) {
        WriteFile(folder + "config.xml", broken);
        EXPECT_THROW(config::ReadSettingsFile(folder, r), config::SettingsFileError);
    }
    // After all these failed reads, r still holds exactly the defaults.
    ExpectSameStoredFields(r, Defaults());
}

TEST_F(SettingsFileTest, TextValuesSurviveAWriteAndReadUnchanged)
{
    // Quotes, markup, a tab, CRLF, non-ASCII bytes, spaces at both ends and a literal character
    // reference must all return unchanged. So escaping covers whitespace and &, and &#65; stays
    // five characters.
    const std::string texts[] = {
        "say \"hi\" & 'bye'",     "<tag>&amp;", "tab\there", "line\r\nbreak", "\xC3\xA4\xE2\x82\xAC", "\xE6\x97\xA5",
        " leading and trailing ", "&#65;",
    };
    for (const std::string& text : texts) {
        SettingsRecord r = FixtureRecord(folder);
        r.PasswordKey = text;
        r.Mask = text;
        r.Channels[7].Name = text;
        config::WriteSettingsFile(r);
        SettingsRecord back = Defaults();
        config::ReadSettingsFile(folder, back);
        EXPECT_EQ(back.PasswordKey, text);
        EXPECT_EQ(back.Mask, text);
        EXPECT_EQ(back.Channels[7].Name, text);
    }
}

// The file is the iso-8859-1 it declares, so any XML tool reads the names the program holds;
// a file declaring UTF-8, and one an earlier version wrote in UTF-8 under the Latin-1
// declaration, are read as UTF-8.
TEST_F(SettingsFileTest, TheFileIsInTheEncodingItDeclares)
{
    SettingsRecord r = FixtureRecord(folder);
    // The text is split where a hex escape would otherwise swallow the following hex digit c.
    r.Channels[0].Name = "K\xC3\xBC"
                         "che \xE6\x97\xA5";
    r.Channels[1].Name = "Bakery"; // the only name beyond ASCII is the one above
    // Entry 1's non-ASCII fixture folder is replaced too, so entry 0 holds the only non-ASCII
    // text.
    r.Channels[1].Folder = kOut;
    config::WriteSettingsFile(r);
    const std::string written = ReadFile(folder + "config.xml");
    xml = written;
    // In the Latin-1 file, the two-byte character becomes a single byte and the three-byte one,
    // which Latin-1 lacks, a numeric reference.
    EXPECT_NE(written.find("Name=\"K\xFC"
                           "che &#26085;\""),
              std::string::npos)
        << written;
    EXPECT_EQ(Read().Channels[0].Name, r.Channels[0].Name);

    const std::string latin1Declaration = "encoding=\"iso-8859-1\"";
    struct Case {
        const char* what;
        std::string declaration;
        std::string bytes;
    };
    // All three files must read back as the same UTF-8 name. Latin-1 bytes are converted, and
    // UTF-8 bytes are taken as they are under either declaration.
    const Case cases[] = {
        {"Latin-1 as declared", latin1Declaration,
         "K\xFC"
         "che"},
        {"UTF-8 as declared", "encoding=\"UTF-8\"",
         "K\xC3\xBC"
         "che"},
        {"UTF-8 under the Latin-1 declaration of an earlier version", latin1Declaration,
         "K\xC3\xBC"
         "che"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        xml = written;
        xml.replace(xml.find(latin1Declaration), latin1Declaration.size(), c.declaration);
        const std::string name = "K\xFC"
                                 "che &#26085;";
        // Replaces the whole written name, reference included, with the case's bytes.
        xml.replace(xml.find(name), name.size(), c.bytes);
        EXPECT_EQ(Read().Channels[0].Name, "K\xC3\xBC"
                                           "che");
    }
}

TEST_F(SettingsFileTest, SaveReportsTheFileItCouldNotWrite)
{
    // A plain file stands where the base folder's parent should be, so creating the folder fails;
    // the system_error text must name config.xml.
    WriteFile(box.dir.file("blocker"), "a file where the folder should be");
    SettingsRecord r = FixtureRecord(box.dir.file("blocker") + "/base/");
    try {
        config::WriteSettingsFile(r);
        FAIL() << "no error";
    } catch (const std::system_error& e) {
        EXPECT_NE(std::string(e.what()).find("config.xml"), std::string::npos) << e.what();
    }
    SettingsRecord unknown;
    // A record that never got a BaseFolder or defaults must also throw; std::system_error derives
    // from std::runtime_error, so either passes this check.
    EXPECT_THROW(config::WriteSettingsFile(unknown), std::runtime_error);
}

TEST_F(SettingsFileTest, SaveRecreatesARemovedSettingsFolder)
{
    // Several missing levels below the sandbox are created by the write. BaseFolder is not in the
    // text, so the file still equals the fixture.
    const std::string base = box.dir.file("gone") + "/Quennick/ORVA/2.0/";
    config::WriteSettingsFile(FixtureRecord(base));
    EXPECT_EQ(ReadFile(base + "config.xml"), xml);
}

// ---- LoadSettings ------------------------------------------------------------------------

class LoadSettingsTest : public ::testing::Test {
protected:
    // Supplies the base folder, clock, previous-version store and captured messages LoadSettings
    // works with.
    test::SettingsSandbox box;
};

// On an empty base folder, LoadSettings creates Logs, Data and Recordings, shows nothing, and
// yields SetDefaults with the new-installation defaults applied.
TEST_F(LoadSettingsTest, FreshSystemStartsWithDefaultsAndFirstSaveWritesEverything)
{
    SettingsRecord r;
    config::LoadSettings(r);
    const std::string base = box.Base();
    EXPECT_EQ(r.BaseFolder, base);
    EXPECT_EQ(r.LogsFolder, base + "Logs");
    EXPECT_EQ(r.DataFolder, base + "Data");
    EXPECT_EQ(r.OutputPath, base + "Recordings");
    for (const char* sub : {"Logs", "Data", "Recordings"})
        EXPECT_TRUE(std::filesystem::is_directory(base + sub)) << sub;
    EXPECT_TRUE(box.ui.Messages().empty());
    EXPECT_TRUE(box.ui.Errors().empty());
    SettingsRecord defaults;
    defaults.BaseFolder = base;
    config::SetDefaults(defaults);
    // A new installation compresses to MP3, which keeps a stereo channel stereo; the plain
    // defaults would keep 16-bit mono PCM at the same size.
    EXPECT_EQ(r.Codec, 1);
    EXPECT_EQ(r.PlaybackVolume, 0); // full volume; older settings keep their -30 dB
    config::ApplyNewInstallationDefaults(defaults);
    ExpectSameStoredFields(r, defaults);

    // The first save writes every channel and card, not just those in use.
    config::WriteSettingsFile(r);
    const std::string written = ReadFile(base + "config.xml");
    size_t channels = 0, cards = 0;
    // at moves one past each match so find goes on to the next one.
    for (size_t at = 0; (at = written.find("<Channel Name=", at)) != std::string::npos; ++at)
        ++channels;
    for (size_t at = 0; (at = written.find("<Card MixerLine=", at)) != std::string::npos; ++at)
        ++cards;
    EXPECT_EQ(channels, 64u);
    EXPECT_EQ(cards, 64u);
    // format.dat holds the whole 531-byte block.
    EXPECT_EQ(ReadFile(base + "format.dat").size(), 531u);
    EXPECT_EQ(ReadFile(base + "format.dat"), FormatBytes(defaults));

    // The next start reads what was saved.
    SettingsRecord next;
    // Only this second load, which finds the saved files, shows the loading message.
    config::LoadSettings(next);
    ExpectSameStoredFields(next, r);
    EXPECT_EQ(box.ui.Messages(), std::vector<std::string>{"Loading settings..."});
}

TEST_F(LoadSettingsTest, BrokenFileShowsTheMessageBoxLoadsDefaultsAndIsKeptAsBad)
{
    // The clock sets the date in the name of the set-aside copy.
    box.clock.SetNow(platform::EncodeDateTime({2024, 3, 7, 9, 0, 0, 0}));
    std::filesystem::create_directories(box.Base());
    std::string xml = ReadFile(test::DataFile("config-roundtrip.xml"));
    const size_t last = xml.find("    <Channel Name=\"Channel63\">");
    // Leaves 63 channels, using the same 12-character erase as
    // FewerThan64ChannelsOrCardsFailTheRead.
    xml.erase(last, xml.find("</Channel>\r\n", last) + 12 - last);
    WriteFile(box.Base() + "config.xml", xml);
    // A full-size format.dat, so only config.xml is at fault.
    WriteFile(box.Base() + "format.dat", std::string(531, '\x07'));
    // A copy kept from an earlier mishap the same day is not overwritten.
    WriteFile(box.Base() + "config.xml.bad-2024-03-07", "older");

    SettingsRecord r;
    config::LoadSettings(r);
    // Suffix -2 because the plain dated name is already taken.
    const std::string kept = box.Base() + "config.xml.bad-2024-03-07-2";
    ASSERT_EQ(box.ui.Errors().size(), 1u);
    EXPECT_EQ(box.ui.Errors()[0].first, "Initialization Error");
    // The error box and the status message both name where the file was kept.
    EXPECT_EQ(box.ui.Errors()[0].second, "Configuration file corrupted. ORVA will load default settings.\n\n"
                                         "The unreadable file was kept as " +
                                             kept + ".");
    ASSERT_EQ(box.ui.Messages().size(), 2u);
    EXPECT_EQ(box.ui.Messages()[0], "Loading settings...");
    EXPECT_EQ(box.ui.Messages()[1], "Settings not loaded: config.xml: \"Channels\" has 63 entries, 64 are needed. "
                                    "The unreadable file was kept as " +
                                        kept + ".");
    SettingsRecord defaults;
    defaults.BaseFolder = box.Base();
    config::SetDefaults(defaults);
    config::ApplyNewInstallationDefaults(defaults);
    // After the failure, the record holds the same defaults a fresh system gets.
    ExpectSameStoredFields(r, defaults);
    EXPECT_EQ(r.DataFolder, box.Base() + "Data");
    // Set aside before anything could write the defaults over it.
    EXPECT_EQ(ReadFile(kept), xml);
    EXPECT_EQ(ReadFile(box.Base() + "config.xml.bad-2024-03-07"), "older");
    // config.xml was moved aside, not copied, so the next save starts with no file.
    EXPECT_FALSE(std::filesystem::exists(box.Base() + "config.xml"));
}

TEST_F(LoadSettingsTest, ConfigWithoutFormatFileCountsAsNoSettingsAndIsKeptAsBad)
{
    std::filesystem::create_directories(box.Base());
    // The text is never parsed, because the missing format.dat is found first.
    WriteFile(box.Base() + "config.xml", "broken, but never read");
    SettingsRecord r;
    config::LoadSettings(r);
    EXPECT_TRUE(box.ui.Errors().empty());
    ASSERT_EQ(box.ui.Messages().size(), 1u);
    // rfind at position 0 is a prefix test; the dated end of the kept name isn't checked.
    EXPECT_EQ(
        box.ui.Messages()[0].rfind("Settings not loaded: format.dat is missing. The unreadable file was kept as " +
                                       box.Base() + "config.xml.bad-",
                                   0),
        0u)
        << box.ui.Messages()[0];
    // Defaults show: one channel and a channel volume of 32768.
    EXPECT_EQ(r.Number, 1);
    EXPECT_EQ(r.Channels[0].Volume, 32768);
    EXPECT_FALSE(std::filesystem::exists(box.Base() + "config.xml"));
}

TEST_F(LoadSettingsTest, ExistingSettingsKeepTheirCodecAndAPreviousVersionImportKeepsItsOwn)
{
    std::filesystem::create_directories(box.Base());
    SettingsRecord saved;
    saved.BaseFolder = box.Base();
    config::SetDefaults(saved);
    // Saved settings keep Codec 0 instead of the new-installation codec.
    saved.Codec = 0;
    config::WriteSettingsFile(saved);
    SettingsRecord r;
    config::LoadSettings(r);
    EXPECT_EQ(r.Codec, 0);

    // Without the files, the previous version's values decide (no "codec" value: 0).
    std::filesystem::remove(box.Base() + "config.xml");
    std::filesystem::remove(box.Base() + "format.dat");
    std::filesystem::create_directories(std::filesystem::path(box.StorePath()).parent_path());
    // With both files gone, LoadSettings imports from the previous version's store: num gives
    // Number 2, and the store has no codec, so Codec stays 0.
    WriteFile(box.StorePath(), "num=dword:00000002\n");
    SettingsRecord imported;
    config::LoadSettings(imported);
    EXPECT_EQ(imported.Number, 2);
    EXPECT_EQ(imported.Codec, 0);
}

} // namespace
