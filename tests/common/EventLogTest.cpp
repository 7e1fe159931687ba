/*
 * Tests the log line format and the per-day log files. The date and time formats are process-wide,
 * set by SetLogFormats, so each test that checks formatted text sets them first instead of relying
 * on an earlier test. FormatLogLine joins the date, " @ ", the time, "; " and the message.
 * WriteLog stamps its line with the clock of the event sink in force. DailyLog files each appended
 * line under a file named for that line's own date, holds lines it cannot write yet, drops the
 * oldest past a cap and ignores everything after Seal.
 */
#include "platform/DateTime.h"
#include "platform/ManualClock.h"
#include "common/DailyLog.h"
#include "common/EventLog.h"
#include "support/RecordingEventSink.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <thread>

using namespace orva;
using orva::test::ReadFile;
using orva::test::TempDir;

namespace {

// Builds the day-counted date-time for a calendar moment, with milliseconds at zero.
double At(int y, int mo, int d, int h, int mi, int s)
{
    return platform::EncodeDateTime({y, mo, d, h, mi, s, 0});
}

} // namespace

TEST(EventLog, LineFormatUsesTheUsersDateAndTimeFormats)
{
    common::SetLogFormats("%d.%m.%Y", "%H:%M:%S");
    EXPECT_EQ(common::FormatLogLine(At(2024, 3, 7, 14, 5, 9), "Record started: Channel0"),
              "07.03.2024 @ 14:05:09; Record started: Channel0");
    common::SetLogFormats("%m/%d/%Y", "%I:%M:%S %p");
    EXPECT_EQ(common::FormatLogLine(At(2024, 3, 7, 14, 5, 9), "x"), "03/07/2024 @ 02:05:09 PM; x");
}

TEST(EventLog, LogDateTextIsYearMonthDay)
{
    EXPECT_EQ(common::LogDateText(At(2024, 3, 7, 23, 59, 59)), "2024-03-07");
    // The year is not padded to four digits, so 999 stays 999, while month and day keep two digits
    // each.
    EXPECT_EQ(common::LogDateText(At(999, 12, 1, 0, 0, 0)), "999-12-01");
}

TEST(EventLog, WriteLogStampsWithTheClockAndPosts)
{
    common::SetLogFormats("%d.%m.%Y", "%H:%M:%S");
    platform::ManualClock clock(At(2024, 3, 7, 14, 5, 9));
    test::RecordingEventSink ui(clock);
    // WriteLog takes no time: the stamp comes from the ManualClock behind the sink created just
    // above, and the line arrives at that sink.
    common::WriteLog("ORVA System Initialization...");
    ASSERT_EQ(ui.Lines().size(), 1u);
    EXPECT_EQ(ui.Lines()[0], "07.03.2024 @ 14:05:09; ORVA System Initialization...");
}

TEST(DailyLog, AppendsEachLineToTheFileOfItsOwnDateWithCrLf)
{
    TempDir dir;
    common::DailyLog log;
    log.SetFolder(dir.path());
    // The two lines are two seconds apart across midnight, so each lands in the file of a
    // different date.
    log.Append({"a", At(2024, 3, 7, 23, 59, 59)});
    log.Append({"b", At(2024, 3, 8, 0, 0, 1)});
    EXPECT_EQ(ReadFile(dir.file("2024-03-07.log")), "a\r\n");
    EXPECT_EQ(ReadFile(dir.file("2024-03-08.log")), "b\r\n");
}

TEST(DailyLog, ASecondRunOfTheDayAddsAfterTheFirst)
{
    TempDir dir;
    // An existing file of the day is appended to, not replaced.
    test::WriteFile(dir.file("2024-03-07.log"), "first run\r\n");
    common::DailyLog log;
    log.SetFolder(dir.path());
    log.Append({"second run", At(2024, 3, 7, 10, 0, 0)});
    EXPECT_EQ(ReadFile(dir.file("2024-03-07.log")), "first run\r\nsecond run\r\n");
}

TEST(DailyLog, LinesBeforeTheFolderIsKnownAreHeldNotLost)
{
    TempDir dir;
    common::DailyLog log;
    // With no folder set yet, the line is held in memory instead of written.
    log.Append({"early", At(2024, 3, 7, 10, 0, 0)});
    EXPECT_EQ(log.HeldLines(), 1u);
    log.SetFolder(dir.path());
    log.Append({"later", At(2024, 3, 7, 10, 0, 1)});
    EXPECT_EQ(ReadFile(dir.file("2024-03-07.log")), "early\r\nlater\r\n");
    EXPECT_EQ(log.HeldLines(), 0u);
}

TEST(DailyLog, AFailingFolderIsReportedOnceAndTheLinesAreKeptForTheNextTry)
{
    TempDir dir;
    int reports = 0;
    // The callback counts how often a write failure is reported.
    common::DailyLog log([&](const std::string&) { ++reports; });
    const std::string missing = dir.file("not-yet");
    log.SetFolder(missing);
    log.Append({"one", At(2024, 3, 7, 10, 0, 0)});
    log.Append({"two", At(2024, 3, 7, 10, 0, 1)});
    // Two failed writes give a single report.
    EXPECT_EQ(reports, 1);
    EXPECT_EQ(log.HeldLines(), 2u);
    // The log does not make the missing folder itself; once it exists, the next Append writes the
    // held lines first, in their order.
    ASSERT_EQ(::mkdir(missing.c_str(), 0755), 0);
    log.Append({"three", At(2024, 3, 7, 10, 0, 2)});
    EXPECT_EQ(ReadFile(missing + "/2024-03-07.log"), "one\r\ntwo\r\nthree\r\n");
}

TEST(DailyLog, NothingIsFiledAfterTheRunIsSealed)
{
    TempDir dir;
    common::DailyLog log;
    log.SetFolder(dir.path());
    log.Append({"ORVA Closed.", At(2024, 3, 7, 10, 0, 0)});
    // After Seal, every further Append is ignored.
    log.Seal();
    log.Append({"Compression started for: x", At(2024, 3, 7, 10, 0, 1)});
    EXPECT_EQ(ReadFile(dir.file("2024-03-07.log")), "ORVA Closed.\r\n");
}

// A folder that stays unwritable must not make the held lines grow without bound: the oldest
// give way, and once the file can be written again it says how many are missing, where they
// were, before the lines that were kept.
TEST(DailyLog, HeldLinesAreCappedAndTheDroppedCountIsLoggedInTheirPlace)
{
    common::SetLogFormats("%Y-%m-%d", "%H:%M:%S");
    TempDir dir;
    const std::string missing = dir.file("not-yet");
    // No report callback, and at most 3 held lines.
    common::DailyLog log({}, 3);
    log.SetFolder(missing);
    for (int i = 0; i < 5; ++i)
        log.Append({"line " + std::to_string(i), At(2024, 3, 7, 10, 0, i)});
    EXPECT_EQ(log.HeldLines(), 3u);
    EXPECT_EQ(log.DroppedLines(), 2u);
    ASSERT_EQ(::mkdir(missing.c_str(), 0755), 0);
    log.Append({"line 5", At(2024, 3, 7, 10, 0, 5)});
    // The notice carries the time of the first dropped line (10:00:00), uses the formats set
    // above, and comes before the kept lines.
    EXPECT_EQ(ReadFile(missing + "/2024-03-07.log"),
              "2024-03-07 @ 10:00:00; 2 log lines were dropped: the daily log could not be written and held no more\r\n"
              "line 2\r\nline 3\r\nline 4\r\nline 5\r\n");
    // Both counts go back to zero once the held lines are written.
    EXPECT_EQ(log.DroppedLines(), 0u);
    EXPECT_EQ(log.HeldLines(), 0u);
}

TEST(DailyLog, ALineBreakInsideAMessageNeverSplitsTheLine)
{
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"Cannot record from mic0\rthe sound server is not reachable",
         "Cannot record from mic0: the sound server is not reachable"},
        {"check the connections.\r\nSome sound cards", "check the connections. Some sound cards"},
        {"reason:\nthe disk", "reason: the disk"},
        {"two \n\n breaks", "two  breaks"},
        {"trailing\r\n", "trailing"},
        {"plain", "plain"},
    };
    // A lone CR becomes a colon and a space, CR LF becomes a space, and a break at the end is
    // dropped.
    for (const auto& c : cases)
        EXPECT_EQ(common::SingleLineText(c.in), c.out) << c.in;

    TempDir dir;
    common::DailyLog log;
    log.SetFolder(dir.path());
    // Append cleans the line the same way, so the file still has one line per entry.
    log.Append({"x; Cannot record from mic0\rthe sound server", At(2024, 3, 7, 10, 0, 0)});
    EXPECT_EQ(ReadFile(dir.file("2024-03-07.log")), "x; Cannot record from mic0: the sound server\r\n");
}
