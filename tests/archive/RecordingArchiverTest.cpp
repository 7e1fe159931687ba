#include "archive/ArchiveCopy.h"
#include "archive/RecordingArchiver.h"
#include "engine/FileAccessMutex.h"
#include "engine/Sidecar.h"
#include "platform/Clock.h"
#include "platform/DateTime.h"
#include "support/PostgresServer.h"
#include "support/RecordingEventSink.h"
#include "support/TempDir.h"
#include "support/TimeZone.h"
#include "support/WaitFor.h"
#include "system/SmallDisk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace orva {
namespace {

namespace fs = std::filesystem;
using archive::ArchiveSettings;
using archive::RecordingArchiver;

// Finished recordings in a data folder of their own, a private catalogue and an archive folder.
// Local time is Berlin's, so a time written in UTC differs from the sidecar's.
class RecordingArchiverTest : public ::testing::Test {
protected:
    test::RecordingEventSink sink;
    test::InTimeZone zone{"Europe/Berlin"};
    test::PostgresServer server;
    test::TempDir dir;
    std::string database = server.FreshDatabase();
    std::string data = dir.file("data");
    std::string audio = dir.file("recordings");
    std::string archiveFolder = dir.file("archive");

    std::string savedLockFolder = engine::FileAccessMutex::Shared().Folder();

    void SetUp() override
    {
        engine::FileAccessMutex::Shared().SetFolder(data);
        fs::create_directories(data);
        fs::create_directories(audio);
        fs::create_directories(archiveFolder);
    }

    void TearDown() override { engine::FileAccessMutex::Shared().SetFolder(savedLockFolder); }

    ArchiveSettings settings() const { return {database, archiveFolder, "desk", 0}; }

    std::unique_ptr<RecordingArchiver> archiver()
    {
        auto a = std::make_unique<RecordingArchiver>(data, settings());
        a->SetRetryDelays(std::chrono::milliseconds(20), std::chrono::milliseconds(100));
        a->Start();
        return a;
    }

    // A compressed recording of a minute from the local time given, holding content.
    std::string recording(const std::string& name, platform::DateParts start, const std::string& content,
                          int status = engine::SidecarRecord::kCompressed)
    {
        const std::string file = audio + "/" + name;
        test::WriteFile(file, content);
        engine::SidecarRecord r;
        r.startTime = platform::EncodeDateTime(start);
        r.endTime = r.startTime + 60.5 * platform::kOneSecond;
        r.peakLevel = 1234;
        r.status = status;
        r.outputKind = 1;
        r.channelName = "Line 1";
        r.audioPath = file;
        r.sampleRate = 44100;
        r.format = config::DefaultFormat(44100);
        const std::string sidecar = engine::SidecarPathFor(file, data);
        engine::CreateSidecar(sidecar, r);
        return sidecar;
    }

    std::string rows()
    {
        return server.Query("SELECT recorder, file_name, channel, start_time, end_time, duration_ms, format, "
                            "sample_rate, channels, size_bytes, peak, archive_path FROM orva_recordings "
                            "ORDER BY start_time, archive_path",
                            database);
    }

    static bool drained(const RecordingArchiver& a) { return a.Pending().empty(); }

    // Every file below the archive folder, relative to it.
    std::vector<std::string> archived() const
    {
        std::vector<std::string> files;
        for (const auto& e : fs::recursive_directory_iterator(archiveFolder))
            if (e.is_regular_file())
                files.push_back(fs::relative(e.path(), archiveFolder).string());
        std::sort(files.begin(), files.end());
        return files;
    }

    bool logged(const std::string& start) const
    {
        const auto messages = sink.Messages();
        return std::count_if(messages.begin(), messages.end(),
                             [&](const std::string& m) { return m.rfind(start, 0) == 0; }) == 1;
    }
};

TEST_F(RecordingArchiverTest, EachReadyRecordingIsCopiedAndCataloguedOnceInUtc)
{
    auto a = archiver();
    const std::string first = recording("a.mp3", {2026, 12, 13, 10, 0, 0, 250}, "first");
    a->Add(first);
    a->Add(recording("b.mp3", {2026, 12, 31, 23, 30, 0, 0}, "second"));
    // Not compressed yet: it comes again once it is.
    a->Add(recording("c.mp3", {2026, 12, 13, 11, 0, 0, 0}, "third", engine::SidecarRecord::kClosed));
    ASSERT_TRUE(test::WaitFor([&] { return drained(*a); }));
    a->Add(first);
    ASSERT_TRUE(test::WaitFor([&] { return drained(*a); }));

    EXPECT_EQ(rows(), "desk|a.mp3|Line 1|2026-12-13 09:00:00.25+00|2026-12-13 09:01:00.75+00|60500|MP3|44100|1|5|"
                      "1234|desk/2026/12/13/a.mp3\n"
                      "desk|b.mp3|Line 1|2026-12-31 22:30:00+00|2026-12-31 22:31:00.5+00|60500|MP3|44100|1|6|1234|"
                      "desk/2026/12/31/b.mp3\n");
    EXPECT_EQ(archived(), (std::vector<std::string>{"desk/2026/12/13/a.mp3", "desk/2026/12/31/b.mp3"}));
    EXPECT_EQ(test::ReadFile(archiveFolder + "/desk/2026/12/13/a.mp3"), "first");
    EXPECT_EQ(server.Query("SELECT sha256 FROM orva_recordings WHERE file_name = 'a.mp3'", database),
              archive::Sha256OfFile(audio + "/a.mp3") + "\n");
    // Rewritten once the batch is through.
    EXPECT_TRUE(test::WaitFor([&] { return test::ReadFile(data + "/archivetask.orvd").empty(); }));
}

// A naming rule without the date gives the same name every day; on the same day a second
// recording of that name (another folder) must not overwrite the first in the archive.
TEST_F(RecordingArchiverTest, RecordingsSharingANameAreAllKept)
{
    auto a = archiver();
    a->Add(recording("desk.mp3", {2026, 12, 13, 10, 0, 0, 0}, "monday"));
    ASSERT_TRUE(test::WaitFor([&] { return drained(*a); }));
    a->Add(recording("desk.mp3", {2026, 12, 14, 10, 0, 0, 0}, "tuesday"));
    ASSERT_TRUE(test::WaitFor([&] { return drained(*a); }));
    a->Add(recording("desk.mp3", {2026, 12, 14, 12, 0, 0, 0}, "tuesday noon"));
    ASSERT_TRUE(test::WaitFor([&] { return drained(*a); }));
    EXPECT_EQ(archived(), (std::vector<std::string>{"desk/2026/12/13/desk.mp3", "desk/2026/12/14/desk-2.mp3",
                                                    "desk/2026/12/14/desk.mp3"}));
    EXPECT_EQ(test::ReadFile(archiveFolder + "/desk/2026/12/14/desk-2.mp3"), "tuesday noon");
    EXPECT_EQ(server.Query("SELECT count(*) FROM orva_recordings", database), "3\n");
}

// The catalogue stops and starts again, with the recorder closed and started in between:
// the outage is logged once, the list on disk keeps what waits, and every recording arrives
// once when the catalogue is back.
TEST_F(RecordingArchiverTest, RecordingsWaitOnDiskThroughACatalogueOutageAndArriveOnce)
{
    server.Stop();
    std::vector<std::string> sidecars;
    {
        auto a = archiver();
        for (int i = 0; i < 5; ++i) {
            sidecars.push_back(
                recording("r" + std::to_string(i) + ".mp3", {2026, 12, 13, 10, i, 0, 0}, "take " + std::to_string(i)));
            a->Add(sidecars.back());
        }
        ASSERT_TRUE(test::WaitFor([&] { return logged("Archive: the catalogue cannot be reached ("); }));
        EXPECT_EQ(a->Pending(), sidecars);
        EXPECT_TRUE(a->IsPending(sidecars[2]));
    }
    server.Start();
    auto a = archiver();
    EXPECT_EQ(a->Pending().size(), 5u);
    ASSERT_TRUE(test::WaitFor([&] { return drained(*a); }));
    EXPECT_EQ(server.Query("SELECT count(*), count(DISTINCT file_name) FROM orva_recordings", database), "5|5\n");
    EXPECT_EQ(archived().size(), 5u);
    EXPECT_FALSE(a->IsPending(sidecars[2]));

    // Down again while the recorder runs: logged once more, and it recovers by itself.
    server.Stop();
    a->Add(recording("late.mp3", {2026, 12, 13, 11, 0, 0, 0}, "late"));
    ASSERT_TRUE(test::WaitFor([&] {
        const auto m = sink.Messages();
        return std::count_if(m.begin(), m.end(), [](const std::string& s) {
                   return s.rfind("Archive: the catalogue cannot be reached (", 0) == 0;
               }) == 2;
    }));
    server.Start();
    ASSERT_TRUE(test::WaitFor([&] { return drained(*a); }));
    EXPECT_EQ(server.Query("SELECT count(*) FROM orva_recordings", database), "6\n");
    EXPECT_TRUE(sink.HasMessage("Archive: reachable again; the waiting recordings are being archived."));
}

// A read-only archive folder holds the recordings back (logged once) without losing any; once
// it is writable they go through, and no temporary copy is left behind.
TEST_F(RecordingArchiverTest, AReadOnlyArchiveFolderHoldsRecordingsUntilItIsWritable)
{
    test::SmallDisk disk(archiveFolder, "4m", true);
    if (!disk.Unavailable().empty())
        GTEST_SKIP() << disk.Unavailable();
    auto a = archiver();
    const std::string sidecar = recording("a.mp3", {2026, 12, 13, 10, 0, 0, 0}, "first");
    a->Add(sidecar);
    ASSERT_TRUE(test::WaitFor([&] { return logged("Archive: the archive folder cannot be reached ("); }));
    EXPECT_TRUE(a->IsPending(sidecar));
    EXPECT_EQ(server.Query("SELECT count(*) FROM orva_recordings", database), "0\n");
    disk.MakeWritable();
    ASSERT_TRUE(test::WaitFor([&] { return drained(*a); }));
    EXPECT_EQ(archived(), std::vector<std::string>{"desk/2026/12/13/a.mp3"});
    EXPECT_EQ(server.Query("SELECT count(*) FROM orva_recordings", database), "1\n");
}

// A recording deleted by hand before it was archived is dropped with a line, and does not
// hold up those behind it.
TEST_F(RecordingArchiverTest, ARecordingGoneBeforeItsTurnIsDroppedWithALine)
{
    server.Stop();
    auto a = archiver();
    const std::string gone = recording("gone.mp3", {2026, 12, 13, 10, 0, 0, 0}, "gone");
    a->Add(gone);
    a->Add(recording("kept.mp3", {2026, 12, 13, 10, 1, 0, 0}, "kept"));
    fs::remove(audio + "/gone.mp3");
    server.Start();
    ASSERT_TRUE(test::WaitFor([&] { return drained(*a); }));
    EXPECT_TRUE(logged("Archive: gone is no longer there and is not archived ("));
    EXPECT_EQ(archived(), std::vector<std::string>{"desk/2026/12/13/kept.mp3"});
}

// A sidecar that is there but cannot be read now (its lock cannot be taken) is no verdict on
// the recording: it waits, and is archived once the sidecar can be read.
TEST_F(RecordingArchiverTest, ASidecarThatCannotBeReadForNowKeepsItsRecordingWaiting)
{
    engine::FileAccessMutex::Shared().SetFolder("");
    auto a = archiver();
    const std::string sidecar = recording("a.mp3", {2026, 12, 13, 10, 0, 0, 0}, "first");
    a->Add(sidecar);
    ASSERT_TRUE(test::WaitFor([&] { return logged("Archive: the data folder cannot be reached ("); }));
    EXPECT_TRUE(a->IsPending(sidecar));
    engine::FileAccessMutex::Shared().SetFolder(data);
    ASSERT_TRUE(test::WaitFor([&] { return drained(*a); }));
    EXPECT_EQ(archived(), std::vector<std::string>{"desk/2026/12/13/a.mp3"});
}

// With KeepLocalDays the local copy of an archived recording goes once it is older than that;
// a recording the archive never took (it never became ready) stays, however old.
TEST_F(RecordingArchiverTest, KeepLocalDaysDeletesOnlyArchivedRecordingsOlderThanThat)
{
    const double now = platform::CurrentClock().Now();
    const auto daysAgo = [&](double days) { return platform::DecodeDateTime(now - days); };
    const std::string neverArchived = recording("never.mp3", daysAgo(40), "never", engine::SidecarRecord::kClosed);
    const std::string old = recording("old.mp3", daysAgo(31), "old");
    const std::string recent = recording("recent.mp3", daysAgo(29), "recent");
    auto a = std::make_unique<RecordingArchiver>(data, ArchiveSettings{database, archiveFolder, "desk", 30});
    a->SetRecordingFolders({audio});
    a->Start();
    a->Add(old);
    a->Add(recent);
    ASSERT_TRUE(test::WaitFor([&] { return !fs::exists(old); }));
    EXPECT_FALSE(fs::exists(audio + "/old.mp3"));
    EXPECT_TRUE(fs::exists(recent));
    EXPECT_TRUE(fs::exists(audio + "/recent.mp3"));
    EXPECT_TRUE(fs::exists(neverArchived));
    EXPECT_EQ(archived().size(), 2u) << "the archive keeps both";
    // The list is rewritten once the deletions are done.
    EXPECT_TRUE(test::WaitFor([&] { return test::ReadFile(data + "/archived.orvd") == recent + "\r\n"; }))
        << test::ReadFile(data + "/archived.orvd");
}

} // namespace
} // namespace orva
