/*
 * Tests the recording catalogue, which scans a folder of sidecar files into entries and rereads
 * only what changed. Alongside it are tested the view that filters and sorts those entries, the
 * cell texts, deletion and the command-line listing. The fixture points the shared FileAccessMutex
 * at a fresh temporary folder for each test and puts the previous folder back afterwards.
 * Recordings are made by writing a sidecar and a four-byte audio file. The tests then rewrite,
 * damage, move or delete these files between calls to Refresh and check the counts it returns.
 */
#include "browser/CatalogueView.h"
#include "browser/RecordingCatalogue.h"
#include "browser/RecordingListing.h"
#include "common/EventLog.h"
#include "config/Config.h"
#include "engine/Sidecar.h"
#include "engine/WavHeader.h"
#include "platform/DateTime.h"
#include "support/TempDir.h"
#include "engine/FileAccessMutex.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <cstring>
#include <filesystem>
#include <limits>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace orva;
using browser::CatalogueEntry;
using browser::CatalogueFilter;
using browser::CatalogueView;
using browser::RecordingCatalogue;

namespace {

// Dates are doubles counted in days, as the tests' sums show: adding 90.0 / 86400 adds a minute
// and a half.
double at(int y, int mo, int d, int h, int mi, int s = 0)
{
    return platform::EncodeDateTime({y, mo, d, h, mi, s, 0});
}

class CatalogueTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Read before the switch so that TearDown can restore whatever folder was set before this
        // test.
        saved = orva::engine::FileAccessMutex::Shared().Folder();
        orva::engine::FileAccessMutex::Shared().SetFolder(dir.path());
    }
    void TearDown() override { orva::engine::FileAccessMutex::Shared().SetFolder(saved); }

    // A recording: its audio file and its sidecar.
    std::string add(const std::string& name, const std::string& channel, double start, double end, int status = 3,
                    int outputKind = 0)
    {
        engine::SidecarRecord r;
        r.channelName = channel;
        r.startTime = start;
        r.endTime = end;
        r.status = status;
        r.outputKind = outputKind;
        r.audioPath = dir.file(name + "." + browser::FormatExtension(outputKind));
        // Only the four bytes "RIFF": the file exists for deletion and listing but holds no
        // header, so it yields no length.
        test::WriteFile(r.audioPath, "RIFF");
        const std::string sidecar = dir.file(name + ".orva");
        // The sidecar path is returned because the tests delete, damage and rewrite sidecars by
        // it; the catalogue finds a recording by its sidecar's file name.
        engine::CreateSidecar(sidecar, r);
        return sidecar;
    }

    test::TempDir dir;
    std::string saved;
};

// View rows are indices into the catalogue's entries, so this turns a view's order into channel
// names that can be compared.
std::vector<std::string> channels(const RecordingCatalogue& c, const CatalogueView& v)
{
    std::vector<std::string> out;
    for (auto i : v.Rows())
        out.emplace_back(c.Entries()[i].Channel());
    return out;
}

} // namespace

TEST_F(CatalogueTest, AnEmptyFolderCountsNothing)
{
    RecordingCatalogue c(dir.path());
    const auto s = c.Refresh();
    EXPECT_EQ(s.listed, 0u);
    EXPECT_EQ(c.Entries().size(), 0u);
}

TEST_F(CatalogueTest, ASidecarThatVanishesBeforeItIsReadGivesNoRowAndNoError)
{
    const std::string first = add("a", "One", at(2008, 3, 5, 10, 0), at(2008, 3, 5, 10, 1));
    add("b", "Two", at(2008, 3, 5, 10, 0), at(2008, 3, 5, 10, 1));
    RecordingCatalogue c(dir.path());
    // The progress call with done == 0 serves as the moment after listing and before the first
    // read. The first sidecar is therefore listed but gone when read, and counts as vanished, not
    // unreadable.
    const auto s = c.Refresh(nullptr, [&](std::size_t done, std::size_t) {
        if (done == 0)
            ::unlink(first.c_str()); // listed, then gone before the read
    });
    EXPECT_EQ(s.listed, 2u);
    EXPECT_EQ(s.vanished, 1u);
    EXPECT_EQ(s.unreadable, 0u);
    ASSERT_EQ(c.Entries().size(), 1u);
    EXPECT_EQ(c.Entries()[0].Channel(), "Two");
}

TEST_F(CatalogueTest, DamagedSidecarsAreSkippedAndCountedAndTheScanGoesOn)
{
    add("a", "One", at(2008, 3, 5, 10, 0), at(2008, 3, 5, 10, 1));
    test::WriteFile(dir.file("broken.orva"), "short");
    ::mkdir(dir.file("folder.orva").c_str(), 0755);
    test::WriteFile(dir.file(".hidden.orva"), std::string(973, '\0'));
    add("z", "Two", at(2008, 3, 5, 10, 0), at(2008, 3, 5, 10, 1));
    RecordingCatalogue c(dir.path());
    const auto s = c.Refresh();
    // Of the three damaged names only one is listed, and that one is counted unreadable; the two
    // good sidecars still become rows.
    EXPECT_EQ(s.listed, 3u);
    EXPECT_EQ(s.unreadable, 1u);
    EXPECT_EQ(c.Entries().size(), 2u);
}

TEST_F(CatalogueTest, ARefreshReadsOnlyWhatChanged)
{
    for (int i = 0; i < 20; ++i)
        add("r" + std::to_string(100 + i), "Ch" + std::to_string(i), at(2008, 3, 5, 10, i), at(2008, 3, 5, 10, i + 1));
    RecordingCatalogue c(dir.path());
    EXPECT_EQ(c.Refresh().read, 20u);
    // Two new, one gone, one rewritten (status changed by the compression queue).
    add("r200", "New1", at(2008, 3, 6, 1, 0), at(2008, 3, 6, 1, 1));
    add("r201", "New2", at(2008, 3, 6, 1, 0), at(2008, 3, 6, 1, 1));
    engine::DeleteRecording(dir.file("r105.orva"));
    auto r = engine::ReadSidecar(dir.file("r110.orva"));
    r.status = 4;
    engine::WriteSidecar(dir.file("r110.orva"), r);
    // Sets the modification time far from now and leaves the access time alone, so the rewrite
    // shows a new time even if it fell within the same time stamp as the first write.
    const timespec later[2] = {{0, UTIME_OMIT}, {2'000'000'000, 0}};
    ::utimensat(AT_FDCWD, dir.file("r110.orva").c_str(), later, 0);
    const auto s = c.Refresh();
    // 21 listed is 20 + 2 new - 1 deleted. The 3 read are the two new sidecars and the rewritten
    // one; the other 18 are kept from the last refresh.
    EXPECT_EQ(s.listed, 21u);
    EXPECT_EQ(s.read, 3u);
    EXPECT_EQ(s.kept, 18u);
    EXPECT_EQ(c.Find("r110.orva")->status, 4);
    EXPECT_EQ(c.Find("r105.orva"), nullptr);
    EXPECT_TRUE(c.LastRefreshFromNotices());
    // Nothing changed: nothing read.
    EXPECT_EQ(c.Refresh().read, 0u);
    // A damaged sidecar is counted, and no longer once it is mended.
    test::WriteFile(dir.file("r111.orva"), "short");
    // The damaged sidecar's row goes away while it still counts as listed, so Listed stays 21.
    auto s2 = c.Refresh();
    EXPECT_EQ(s2.unreadable, 1u);
    EXPECT_EQ(c.Unreadable(), 1u);
    EXPECT_EQ(c.Listed(), 21u);
    EXPECT_EQ(c.Find("r111.orva"), nullptr);
    // Mended by writing r110's record under r111's name: it is readable again and brings the rows
    // back to 21.
    engine::CreateSidecar(dir.file("r111.orva"), r);
    c.Refresh();
    EXPECT_EQ(c.Unreadable(), 0u);
    EXPECT_EQ(c.Listed(), 21u);
    EXPECT_EQ(c.Entries().size(), 21u);
}

TEST_F(CatalogueTest, ChangesMadeBetweenRefreshesWithoutNoticesAreFoundByListing)
{
    add("a", "One", at(2008, 3, 5, 10, 0), at(2008, 3, 5, 10, 1));
    RecordingCatalogue c(dir.path());
    c.Refresh();
    // The folder goes and comes back: its notices end, the next refresh lists it again.
    const std::string moved = dir.path() + "-moved";
    // Renaming the folder away ends its change notices. The empty folder made at the old path is
    // then listed in full, which drops the row of a.
    ASSERT_EQ(::rename(dir.path().c_str(), moved.c_str()), 0);
    ::mkdir(dir.path().c_str(), 0755);
    EXPECT_EQ(c.Refresh().listed, 0u);
    EXPECT_FALSE(c.LastRefreshFromNotices());
    EXPECT_EQ(c.Entries().size(), 0u);
    add("b", "Two", at(2008, 3, 5, 10, 0), at(2008, 3, 5, 10, 1));
    const auto s = c.Refresh();
    EXPECT_EQ(s.listed, 1u);
    ASSERT_EQ(c.Entries().size(), 1u);
    EXPECT_EQ(c.Entries()[0].Channel(), "Two");
    std::filesystem::remove_all(moved);
}

TEST_F(CatalogueTest, CellTexts)
{
    const double start = at(2008, 3, 5, 14, 3, 10);
    // The date reads as in the log lines: the locale's short date unless one is set.
    common::SetLogFormats("%d.%m.%Y", "%H:%M:%S");
    EXPECT_EQ(browser::DateText(start), "05.03.2008");
    // A time that rounds up to midnight shows the next day: the date is rounded along with the
    // time, not cut off.
    EXPECT_EQ(browser::DateText(at(2008, 3, 5, 23, 59, 59) + 0.9999 / 86400), "06.03.2008") << "rounded as the time";
    common::SetLogFormats("%m/%d/%y", "%H:%M:%S"); // the "C" locale's, as the other tests have it
    EXPECT_EQ(browser::DateText(start), "03/05/08");
    // The log line starts with the date in the same format, 8 characters here.
    EXPECT_EQ(common::FormatLogLine(start, "x").substr(0, 8), browser::DateText(start));
    EXPECT_EQ(browser::TimeText(start), "14:03:10");
    EXPECT_EQ(browser::DurationText(start, start + 25.0 / 24), "01:00:00"); // whole days dropped
    EXPECT_EQ(browser::DurationText(start, start + 90.0 / 86400), "00:01:30");
    EXPECT_EQ(browser::IsoText(start), "2008-03-05T14:03:10");
    EXPECT_STREQ(browser::StatusText(0), "");
    EXPECT_STREQ(browser::StatusText(1), "Recording...");
    EXPECT_STREQ(browser::StatusText(2), "Compressing...");
    EXPECT_STREQ(browser::StatusText(3), "Ready");
    EXPECT_STREQ(browser::StatusText(4), "FAIL");
    // A kind no version knows is compressed to MP3, and shown so.
    const char* formats[][2] = {{"WAV", "wav"}, {"MP3", "mp3"}, {"Opus", "opus"}, {"FLAC", "flac"}, {"MP3", "mp3"}};
    for (int kind = 0; kind < 5; ++kind) {
        EXPECT_STREQ(browser::FormatText(kind == 4 ? 7 : kind), formats[kind][0]);
        EXPECT_STREQ(browser::FormatExtension(kind == 4 ? 7 : kind), formats[kind][1]);
    }
}

TEST_F(CatalogueTest, NameAndDateFilters)
{
    add("a", "Channel ABC1", at(2008, 3, 9, 23, 50), at(2008, 3, 10, 0, 10));
    add("b", "Chan AB", at(2008, 3, 9, 10, 0), at(2008, 3, 9, 11, 0));
    add("c", "abc lower", at(2008, 3, 12, 10, 0), at(2008, 3, 12, 11, 0));
    add("d", "Long", at(2008, 3, 8, 10, 0), at(2008, 3, 14, 11, 0));
    RecordingCatalogue c(dir.path());
    c.Refresh();
    const auto day = [](int d) { return browser::DayOf(platform::EncodeDate(2008, 3, d)); };
    // The name filter matches part of the name regardless of case, so "abc" finds "Channel ABC1"
    // but not "Chan AB". The date filter keeps a recording whose span touches the range: a, from
    // the 9th 23:50 to the 10th 00:10, counts for the 10th, and Long, from the 8th to the 14th,
    // counts for every day. Used together, the two filters keep only what each keeps. Rows come
    // out by channel, ignoring case.
    struct Case {
        CatalogueFilter filter;
        std::vector<std::string> shown; // sorted by channel
    } cases[] = {
        {{true, "abc", false, 0, 0}, {"abc lower", "Channel ABC1"}},
        {{true, "", false, 0, 0}, {}}, // an empty text matches no name
        {{false, "", true, day(10), day(12)}, {"abc lower", "Channel ABC1", "Long"}},
        {{false, "", true, day(13), day(11)}, {"Long"}}, // start after stop: only spans over both
        {{true, "CH", true, day(9), day(9)}, {"Chan AB", "Channel ABC1"}},
    };
    for (const Case& k : cases) {
        CatalogueView v;
        v.Rebuild(c.Entries(), k.filter);
        EXPECT_EQ(channels(c, v), k.shown) << k.filter.text;
    }
}

TEST_F(CatalogueTest, SortingIsAStrictOrderWithStableTies)
{
    // Same date and time for several rows: the old comparison answered "less" both ways.
    const double t = at(2008, 3, 5, 10, 0);
    // Ann starts a day earlier, dan starts on the same day twelve hours after the others, and bob,
    // carl and eve share date and time. The statuses and eve's kind 1 give the status and format
    // columns distinct texts.
    add("e", "eve", t, t + 60.0 / 86400, 3, 1);
    add("b", "bob", t, t + 30.0 / 86400, 1);
    add("a", "Ann", t - 1, t - 1 + 10.0 / 86400, 2);
    add("c", "carl", t, t + 60.0 / 86400, 4);
    add("d", "dan", t + 0.5, t + 0.5 + 60.0 / 86400, 0);
    RecordingCatalogue c(dir.path());
    c.Refresh();
    const auto& e = c.Entries();
    for (int col = 0; col < browser::kColumnCount; ++col)
        for (const auto& x : e) {
            // For every column, a row equals itself and swapping the two sides negates the result,
            // which a strict order for sorting needs.
            EXPECT_EQ(CatalogueView::CompareKey(x, x, col), 0);
            for (const auto& y : e)
                EXPECT_EQ(CatalogueView::CompareKey(x, y, col), -CatalogueView::CompareKey(y, x, col));
        }
    CatalogueView v;
    v.Rebuild(e, {});
    // With the default filter every row shows, ordered by channel ignoring case.
    EXPECT_EQ(channels(c, v), (std::vector<std::string>{"Ann", "bob", "carl", "dan", "eve"}));
    v.Sort(e, browser::ColDate, true);
    // The date column compares the calendar day. Ann's day comes first, then the four rows of t's
    // day in a tie order (bob, carl, eve at 10:00, dan at 22:00) that a descending sort does not
    // reverse.
    EXPECT_EQ(channels(c, v), (std::vector<std::string>{"Ann", "bob", "carl", "eve", "dan"}));
    v.Sort(e, browser::ColDate, false); // equal dates keep their tie order
    EXPECT_EQ(channels(c, v), (std::vector<std::string>{"bob", "carl", "eve", "dan", "Ann"}));
    v.Sort(e, browser::ColStatus, true);
    // Status sorts by the shown text, not the number: "" (0), "Compressing..." (2), "FAIL" (4),
    // "Ready" (3), "Recording..." (1).
    EXPECT_EQ(channels(c, v), (std::vector<std::string>{"dan", "Ann", "carl", "eve", "bob"}));
    v.Sort(e, browser::ColFormat, true);
    // Format sorts by text too, so eve's MP3 comes before the other rows' WAV.
    EXPECT_EQ(channels(c, v).front(), "eve");
}

TEST_F(CatalogueTest, TheFirstHeaderClickOnChannelSortsDescending)
{
    add("a", "Ann", at(2008, 3, 5, 10, 0), at(2008, 3, 5, 10, 1));
    add("b", "bob", at(2008, 3, 4, 10, 0), at(2008, 3, 4, 10, 1));
    RecordingCatalogue c(dir.path());
    c.Refresh();
    CatalogueView v;
    v.Rebuild(c.Entries(), {});
    // The first click on the channel header sorts descending, so bob comes before Ann; a second
    // click reverses the order.
    v.SortByColumn(c.Entries(), browser::ColChannel);
    EXPECT_EQ(channels(c, v), (std::vector<std::string>{"bob", "Ann"}));
    v.SortByColumn(c.Entries(), browser::ColChannel);
    EXPECT_EQ(channels(c, v), (std::vector<std::string>{"Ann", "bob"}));
    v.SortByColumn(c.Entries(), browser::ColDate); // another column: the direction last used
    EXPECT_TRUE(v.SortAscending());
    // Ascending by date puts bob's earlier day first.
    EXPECT_EQ(channels(c, v), (std::vector<std::string>{"bob", "Ann"}));
}

TEST_F(CatalogueTest, DeleteLeavesRecordingsInProgressAloneAndReportsFailures)
{
    const double t = at(2008, 3, 5, 10, 0);
    add("ready", "Ready one", t, t + 0.001, 3);
    add("rec", "Recording one", t, t, 1);
    add("comp", "Compressing one", t, t + 0.001, 2);
    add("fail", "Failed one", t, t + 0.001, 4);
    // An audio path that is no file to delete (a folder) must be reported, not ignored.
    auto r = engine::ReadSidecar(dir.file("fail.orva"));
    ::unlink(r.audioPath.c_str());
    ::mkdir(r.audioPath.c_str(), 0755);
    RecordingCatalogue c(dir.path());
    c.Refresh();
    // The folder list gives the folders a recording's files must lie in for deletion.
    const auto report = c.Delete({"ready.orva", "rec.orva", "comp.orva", "fail.orva"}, {dir.path()});
    EXPECT_EQ(report.deleted, (std::vector<std::string>{"ready.orva"}));
    // Rows still recording or compressing are left alone and reported by channel, date and time.
    ASSERT_EQ(report.busy.size(), 2u);
    EXPECT_EQ(report.busy[0], "Recording one 03/05/08 10:00:00");
    ASSERT_EQ(report.failed.size(), 1u);
    // Its audio path is a folder, so removing it fails and the recording is reported by channel.
    EXPECT_NE(report.failed[0].find("Failed one"), std::string::npos);
    EXPECT_NE(::access(dir.file("ready.wav").c_str(), F_OK), 0);
    EXPECT_NE(::access(dir.file("ready.orva").c_str(), F_OK), 0);
    EXPECT_EQ(::access(dir.file("rec.wav").c_str(), F_OK), 0);
    EXPECT_EQ(::access(dir.file("rec.orva").c_str(), F_OK), 0);
    EXPECT_EQ(::access(dir.file("comp.orva").c_str(), F_OK), 0);
    EXPECT_EQ(::access(dir.file("fail.orva").c_str(), F_OK), 0);
    EXPECT_EQ(c.Entries().size(), 3u); // refused before anything was deleted: its row stays
}

TEST_F(CatalogueTest, DeleteRefusesAFileThatIsNoRecordingOfTheRecordingFolders)
{
    const double t = at(2008, 3, 5, 10, 0);
    const std::string notes = dir.file("important-notes.txt");
    test::WriteFile(notes, "not a recording");
    add("important-notes", "Notes", t, t + 0.001, 3);
    auto r = engine::ReadSidecar(dir.file("important-notes.orva"));
    ::unlink(r.audioPath.c_str());
    // The sidecar now names a file in the folder that is not this recording's audio.
    r.audioPath = notes;
    engine::WriteSidecar(dir.file("important-notes.orva"), r);
    add("take", "Desk", t, t + 0.001, 3);
    RecordingCatalogue c(dir.path());
    c.Refresh();
    // The only folder given does not exist, so neither recording's audio lies in a recording
    // folder and both are refused, take.orva included.
    const auto report = c.Delete({"important-notes.orva", "take.orva"}, {dir.path() + "/no-such-folder"});
    EXPECT_TRUE(report.deleted.empty());
    ASSERT_EQ(report.failed.size(), 2u);
    EXPECT_EQ(report.failed[0],
              "Notes 03/05/08 10:00:00: " + notes + " is not a recording file in the recording folders");
    EXPECT_TRUE(std::filesystem::exists(notes));
    EXPECT_TRUE(std::filesystem::exists(dir.file("important-notes.orva")));
    EXPECT_TRUE(std::filesystem::exists(dir.file("take.wav"))) << "outside the recording folders given";
    EXPECT_EQ(c.Entries().size(), 2u);
}

TEST_F(CatalogueTest, RowsStillRecordingOrCompressingAreReadAgainAtEveryRefresh)
{
    const double t = at(2008, 3, 5, 10, 0);
    add("comp", "Desk", t, t + 0.001, 2);
    add("rec", "Mic", t, t, 1);
    RecordingCatalogue c(dir.path());
    c.Refresh();
    // Rewritten in place to the same size, on a file system whose time stamps did not move.
    auto finish = [&](const char* name, int status) {
        const std::string path = dir.file(name);
        struct stat before {};
        ASSERT_EQ(::stat(path.c_str(), &before), 0);
        auto r = engine::ReadSidecar(path);
        r.status = status;
        engine::WriteSidecar(path, r);
        const timespec times[2] = {before.st_atim, before.st_mtim};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    };
    finish("comp.orva", 3);
    c.Refresh();
    // Notices were still on, so this refresh did not list the folder, yet the compressing row was
    // read again.
    EXPECT_TRUE(c.LastRefreshFromNotices());
    EXPECT_EQ(c.Find("comp.orva")->status, 3);
    // The same when the folder is listed again (its notices ended: moved away and back).
    finish("rec.orva", 2);
    const std::string moved = dir.path() + "-moved";
    // Moving the folder away and straight back ends its notices without changing its files, which
    // forces a full listing.
    ASSERT_EQ(::rename(dir.path().c_str(), moved.c_str()), 0);
    ASSERT_EQ(::rename(moved.c_str(), dir.path().c_str()), 0);
    c.Refresh();
    EXPECT_FALSE(c.LastRefreshFromNotices());
    EXPECT_EQ(c.Find("rec.orva")->status, 2);
    EXPECT_EQ(c.Find("comp.orva")->status, 3);
}

TEST_F(CatalogueTest, SidecarsWithImpossibleTimesOrNamesAreUnreadableNotRows)
{
    const double t = at(2008, 3, 5, 10, 0);
    add("c", "Third", t + 2, t + 2.001);
    add("a", "First", t, t + 0.001);
    add("b", "Second", t + 1, t + 1.001);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        const char* name;
        double start, end;
        int nameLength; // the length byte as stored; -1: the name's own
    } cases[] = {
        {"nan-start", nan, t, -1},        {"inf-start", inf, t, -1},
        {"minus-inf-start", -inf, t, -1}, {"huge-start", 1e300, t, -1},
        {"nan-end", t, nan, -1},          {"huge-end", t, 1e300, -1},
        {"minus-huge", t, -1e300, -1},    {"year-10000", 2958466.5, 2958466.6, -1},
        {"long-name", t, t, 255},         {"nul-in-name", t, t, 6},
    };
    for (const auto& k : cases) {
        engine::SidecarRecord r;
        r.channelName = "Desk";
        r.audioPath = dir.file(std::string(k.name) + ".wav");
        r.status = 3;
        // Starts from a valid record's bytes, then overwrites the start and end doubles at offsets
        // 4 and 12 and, for two cases, the name's length byte at 32.
        auto bytes = r.Encode();
        std::memcpy(&bytes[4], &k.start, 8);
        std::memcpy(&bytes[12], &k.end, 8);
        // A stored length of 255 or 6 differs from the four letters of Desk.
        if (k.nameLength >= 0)
            bytes[32] = static_cast<std::uint8_t>(k.nameLength);
        test::WriteFile(dir.file(std::string(k.name) + ".orva"),
                        std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    }
    const std::size_t damaged = std::size(cases);
    RecordingCatalogue c(dir.path());
    const auto s = c.Refresh();
    // Every patched sidecar is unreadable, and only the three good ones become rows.
    EXPECT_EQ(s.unreadable, damaged);
    EXPECT_EQ(c.Unreadable(), damaged);
    EXPECT_EQ(c.Entries().size(), 3u);

    std::ostringstream out, err;
    // ListRecordings returns the count of unreadable sidecars and reports it on err. The rows in
    // out follow start time, giving First, Second, Third even though they were added as c, a, b.
    EXPECT_EQ(browser::ListRecordings(dir.path(), false, out, err), int(damaged));
    EXPECT_EQ(err.str(), std::to_string(damaged) + " sidecar file(s) could not be read and were left out\n");
    std::istringstream lines(out.str());
    std::string line, channelsInOrder;
    std::getline(lines, line); // header
    while (std::getline(lines, line))
        channelsInOrder += line.substr(0, line.find('\t')) + " ";
    EXPECT_EQ(channelsInOrder, "First Second Third ");
}

// Each kind's sidecar is read back with its format, in the list, its sort and the listing.
TEST_F(CatalogueTest, EveryOutputKindIsReadBackWithItsFormat)
{
    const double t = at(2008, 3, 5, 10, 0);
    add("w", "wav", t, t + 1.0 / 86400, 3, 0);
    add("m", "mp3", t + 0.01, t + 0.01 + 1.0 / 86400, 3, 1);
    add("o", "opus", t + 0.02, t + 0.02 + 1.0 / 86400, 3, 2);
    add("f", "flac", t + 0.03, t + 0.03 + 1.0 / 86400, 3, 3);
    // Kind 9 is known to no version and shows as MP3, as in CellTexts.
    add("u", "unknown", t + 0.04, t + 0.04 + 1.0 / 86400, 2, 9);
    RecordingCatalogue c(dir.path());
    c.Refresh();
    CatalogueView v;
    v.Rebuild(c.Entries(), {});
    v.Sort(c.Entries(), browser::ColFormat, true);
    // Sorted by format text: FLAC, then MP3 for both mp3 and unknown, then Opus, then WAV.
    EXPECT_EQ(channels(c, v), (std::vector<std::string>{"flac", "mp3", "unknown", "opus", "wav"}));
    std::ostringstream out, err;
    EXPECT_EQ(browser::ListRecordings(dir.path(), false, out, err), 0);
    std::string formats;
    std::istringstream lines(out.str());
    for (std::string line; std::getline(lines, line);) {
        // The format is the fourth tab-separated field, after channel, start and duration; the
        // header line contributes "format".
        const auto from = line.find('\t', line.find('\t', line.find('\t') + 1) + 1) + 1;
        formats += line.substr(from, line.find('\t', from) - from) + " ";
    }
    // The listing follows start time, w, m, o, f, u, so the formats read in that order.
    EXPECT_EQ(formats, "format WAV MP3 Opus FLAC MP3 ");
    EXPECT_NE(out.str().find("\tFLAC\tReady\t" + dir.file("f.flac") + "\n"), std::string::npos) << out.str();
}

TEST_F(CatalogueTest, ListingPrintsOneLinePerRecordingOrJson)
{
    add("b", "Second", at(2008, 3, 5, 14, 3, 10), at(2008, 3, 5, 14, 4, 40), 3, 1);
    add("a", "First\t\"q\"", at(2008, 3, 5, 9, 0), at(2008, 3, 5, 9, 0), 1);
    std::ostringstream out, err;
    browser::ListRecordings(dir.path(), false, out, err);
    // In the text form a tab in the channel becomes a space, so the columns stay whole. The
    // duration is in whole seconds, and a recording still in progress whose audio holds no header
    // shows 0.
    EXPECT_EQ(out.str(), "channel\tstart\tduration\tformat\tstatus\tpath\n"
                         "First \"q\"\t2008-03-05T09:00:00\t0\tWAV\tRecording...\t" +
                             dir.file("a.wav") +
                             "\n"
                             "Second\t2008-03-05T14:03:10\t90\tMP3\tReady\t" +
                             dir.file("b.mp3") + "\n");
    std::ostringstream json;
    browser::ListRecordings(dir.path(), true, json, err);
    // The JSON form keeps the tab and the quotes, escaped.
    EXPECT_NE(json.str().find("{\"channel\": \"First\\t\\\"q\\\"\", \"start\": \"2008-03-05T09:00:00\", "
                              "\"duration\": 0, \"format\": \"WAV\", \"status\": \"Recording...\""),
              std::string::npos)
        << json.str();
    EXPECT_EQ(err.str(), "");
}

// What the web console's index of the recordings relies on: while the layout stays, each entry
// keeps its place and its start.
TEST_F(CatalogueTest, TheLayoutMovesOnlyWhenRecordingsComeGoOrMove)
{
    const double t = at(2008, 3, 5, 10, 0);
    add("a", "Desk", t, t, 1);
    add("b", "Desk", t + 0.01, t + 0.02);
    RecordingCatalogue c(dir.path());
    c.Refresh();
    const std::uint64_t first = c.Layout();
    c.Refresh();
    EXPECT_EQ(c.Layout(), first) << "nothing changed";

    auto rewrite = [&](const char* name, auto change) {
        auto r = engine::ReadSidecar(dir.file(name));
        change(r);
        engine::WriteSidecar(dir.file(name), r);
    };
    rewrite("a.orva", [&](engine::SidecarRecord& r) {
        r.status = 3;
        r.endTime = t + 0.005;
    });
    c.Refresh();
    ASSERT_EQ(c.Find("a.orva")->status, 3);
    EXPECT_EQ(c.Layout(), first) << "a status and an end change in place";

    rewrite("b.orva", [&](engine::SidecarRecord& r) { r.startTime = t + 0.015; });
    c.Refresh();
    const std::uint64_t moved = c.Layout();
    EXPECT_NE(moved, first) << "a start moved";

    add("c", "Hall", t, t);
    c.Refresh();
    const std::uint64_t added = c.Layout();
    EXPECT_NE(added, moved) << "a recording added";

    // Delete changes the layout by itself, without a Refresh.
    ASSERT_TRUE(c.Delete({"c.orva"}, {dir.path()}).failed.empty());
    EXPECT_NE(c.Layout(), added) << "a recording deleted";
}

// A recording still being recorded has its start as its end in the sidecar; the list shows
// what its audio file holds so far, and follows the file as it grows.
TEST_F(CatalogueTest, ARecordingInProgressShowsItsLengthSoFar)
{
    const double t = at(2008, 3, 5, 10, 0);
    add("rec", "Mic", t, t, 1);
    const std::string audio = dir.file("rec.wav");
    config::WaveFormatEx format; // 16-bit mono at 44100: 88200 bytes a second
    const auto header = engine::WavHeader::Build(format, 0);
    std::string bytes(header.begin(), header.end());
    bytes.append(3 * 88200 + 1, '\0'); // a partial frame at the end counts for nothing
    test::WriteFile(audio, bytes);
    add("done", "Desk", t, t + 90.0 / 86400, 3); // a finished one keeps its sidecar's end
    test::WriteFile(dir.file("done.wav"), bytes);

    RecordingCatalogue c(dir.path());
    c.Refresh();
    const CatalogueEntry* rec = c.Find("rec.orva");
    ASSERT_NE(rec, nullptr);
    // The length comes from the data after the header, 3 s here, even though the sidecar's end
    // equals its start.
    EXPECT_EQ(browser::DurationText(rec->start, rec->end), "00:00:03");
    // false means no entry's length changed since the last look.
    EXPECT_FALSE(c.UpdateRecordingLengths()) << "nothing was written since";

    // 62 more seconds give 3 + 62 = 65 s, shown as 00:01:05 through the same entry pointer, which
    // the update changes in place.
    bytes.append(62 * 88200, '\0');
    test::WriteFile(audio, bytes);
    EXPECT_TRUE(c.UpdateRecordingLengths());
    EXPECT_EQ(browser::DurationText(rec->start, rec->end), "00:01:05");
    // The finished recording has the same audio bytes but keeps its sidecar's 90 s.
    EXPECT_EQ(browser::DurationText(c.Find("done.orva")->start, c.Find("done.orva")->end), "00:01:30");

    // The next refresh agrees; a file that is gone or holds no header counts nothing.
    c.Refresh();
    EXPECT_EQ(browser::DurationText(c.Find("rec.orva")->start, c.Find("rec.orva")->end), "00:01:05");
    // A file too short for a header, or one holding no WAV header, sets the end back to the start.
    for (const std::string& content : {std::string("RIFF"), std::string(100, 'x')}) {
        test::WriteFile(audio, content);
        c.UpdateRecordingLengths();
        EXPECT_EQ(c.Find("rec.orva")->end, t) << content.size();
    }
    std::filesystem::remove(audio);
    c.UpdateRecordingLengths();
    EXPECT_EQ(c.Find("rec.orva")->end, t);
}
