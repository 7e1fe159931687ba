#include "archive/ArchiveCopy.h"
#include "archive/RecordingArchiver.h"
#include "compress/RecordingConverter.h"
#include "engine/WavHeader.h"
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
#include "platform/SystemClock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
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
    const platform::SystemClock clock;
    test::RecordingEventSink sink{clock};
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
        auto a = std::make_unique<RecordingArchiver>(clock, data, settings());
        a->SetRetryDelays(std::chrono::milliseconds(20), std::chrono::milliseconds(100));
        a->Start();
        return a;
    }

    // A compressed recording of a minute from the local time given, holding content.
    std::string recording(const std::string& name, platform::DateParts start, const std::string& content,
                          int status = engine::SidecarRecord::kCompressed, const std::string& channel = "Line 1")
    {
        const std::string file = audio + "/" + name;
        test::WriteFile(file, content);
        engine::SidecarRecord r;
        r.startTime = platform::EncodeDateTime(start);
        r.endTime = r.startTime + 60.5 * platform::kOneSecond;
        r.peakLevel = 1234;
        r.status = status;
        r.outputKind = 1;
        r.channelName = channel;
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

    int loggedTimes(const std::string& start) const
    {
        const auto messages = sink.Messages();
        return static_cast<int>(std::count_if(messages.begin(), messages.end(),
                                              [&](const std::string& m) { return m.rfind(start, 0) == 0; }));
    }

    // The whole line that starts so, or "".
    std::string line(const std::string& start) const
    {
        for (const std::string& m : sink.Messages())
            if (m.rfind(start, 0) == 0)
                return m;
        return {};
    }

    std::string databaseName() const { return database.substr(database.rfind("dbname=") + 7); }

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
    const double now = clock.Now();
    const auto daysAgo = [&](double days) { return platform::DecodeDateTime(now - days); };
    const std::string neverArchived = recording("never.mp3", daysAgo(40), "never", engine::SidecarRecord::kClosed);
    const std::string old = recording("old.mp3", daysAgo(31), "old");
    const std::string older = recording("older.mp3", daysAgo(33), std::string(3 << 19, 'o'));
    const std::string recent = recording("recent.mp3", daysAgo(29), "recent");
    auto a = std::make_unique<RecordingArchiver>(clock, data, ArchiveSettings{database, archiveFolder, "desk", 30});
    a->SetRecordingFolders({audio});
    a->Start();
    a->Add(old);
    a->Add(recent);
    a->Add(older);
    ASSERT_TRUE(test::WaitFor([&] { return !fs::exists(old) && !fs::exists(older); }));
    EXPECT_FALSE(fs::exists(audio + "/old.mp3"));
    // One line for the run: how many, how much, their span, and that the archive had them.
    const auto made = [&](double days) {
        return platform::FormatDateTime("%Y-%m-%d %H:%M", platform::EncodeDateTime(daysAgo(days)));
    };
    EXPECT_TRUE(test::WaitFor([&] {
        return logged("Archive: 2 recordings (1.5 MB, made " + made(33) + " to " + made(31) +
                      ") deleted locally, older than 30 days (KeepLocalDays); each was in the archive first.");
    })) << line("Archive: 2");
    EXPECT_EQ(loggedTimes("Archive: 2 recordings ("), 1);
    EXPECT_TRUE(fs::exists(recent));
    EXPECT_TRUE(fs::exists(audio + "/recent.mp3"));
    EXPECT_TRUE(fs::exists(neverArchived));
    EXPECT_EQ(archived().size(), 3u) << "the archive keeps them all";
    // The list is rewritten once the deletions are done.
    EXPECT_TRUE(test::WaitFor([&] { return test::ReadFile(data + "/archived.orvd") == recent + "\r\n"; }))
        << test::ReadFile(data + "/archived.orvd");
}

// One batch goes in at once: a recording whose channel name is Latin-1 (a hand-edited
// config.xml) is catalogued with the name in UTF-8, and a row the catalogue turns down for its
// content is set aside with the server's reason, once, without holding back the others, and
// stays set aside (and locally) after a restart.
TEST_F(RecordingArchiverTest, ARowTheCatalogueRefusesIsSetAsideAndTheOthersGoOn)
{
    std::unique_ptr<RecordingArchiver> a = archiver();
    a->Add(recording("first.mp3", {2026, 12, 13, 9, 0, 0, 0}, "first"));
    ASSERT_TRUE(test::WaitFor([&] { return drained(*a); }));
    server.Query("ALTER TABLE orva_recordings ADD CONSTRAINT no_rejected CHECK (channel <> 'Rejected')", database);
    server.Stop();
    const std::string rejected =
        recording("rejected.mp3", {2026, 12, 13, 10, 0, 0, 0}, "r", engine::SidecarRecord::kCompressed, "Rejected");
    a->Add(rejected);
    a->Add(recording("kitchen.mp3", {2026, 12, 13, 10, 1, 0, 0}, "k", engine::SidecarRecord::kCompressed,
                     "K\xfc"
                     "che"));
    a->Add(recording("hall.mp3", {2026, 12, 13, 10, 2, 0, 0}, "h"));
    ASSERT_TRUE(test::WaitFor([&] { return logged("Archive: the catalogue cannot be reached ("); }));
    server.Start();
    ASSERT_TRUE(test::WaitFor([&] { return drained(*a); }));

    EXPECT_EQ(server.Query("SELECT file_name, channel FROM orva_recordings ORDER BY start_time", database),
              "first.mp3|Line 1\nkitchen.mp3|K\xc3\xbc"
              "che\nhall.mp3|Line 1\n");
    const std::string told = line("Archive: rejected is set aside: the catalogue refused its row (ERROR: ");
    EXPECT_NE(told.find("no_rejected"), std::string::npos) << told;
    EXPECT_NE(told.find("); it is kept locally and the other recordings go on."), std::string::npos) << told;
    EXPECT_EQ(told.find("  "), std::string::npos) << "the server's message on one line, one space apart: " << told;
    EXPECT_FALSE(logged("Archive: the catalogue refused the recordings"));
    EXPECT_TRUE(a->IsPending(rejected)) << "kept locally";
    EXPECT_EQ(test::ReadFile(data + "/archiveaside.orvd"), rejected + "\r\n");

    a.reset();
    a = archiver();
    a->Add(recording("later.mp3", {2026, 12, 13, 11, 0, 0, 0}, "l"));
    ASSERT_TRUE(test::WaitFor([&] { return drained(*a); }));
    EXPECT_EQ(server.Query("SELECT count(*) FROM orva_recordings", database), "4\n");
    EXPECT_EQ(loggedTimes("Archive: rejected is set aside"), 1);
    EXPECT_TRUE(a->IsPending(rejected));
}

// A catalogue that answers but turns every statement down is "refused", not "cannot be
// reached"; while it lasts a reminder tells how many wait and for how long, in words that
// agree with the count, and once it accepts again they go through.
TEST_F(RecordingArchiverTest, AnOutageIsToldForWhatItIsAndRemindedOfWhileRecordingsWait)
{
    const double now = clock.Now();
    const auto hoursAgo = [&](double hours) { return platform::DecodeDateTime(now - hours / 24.0); };
    server.Query("ALTER DATABASE " + databaseName() + " SET default_transaction_read_only = on");
    auto a = archiver();
    a->SetReminderInterval(std::chrono::milliseconds(50));
    a->Add(recording("old.mp3", hoursAgo(5.5), "old"));
    ASSERT_TRUE(test::WaitFor([&] { return logged("Archive: the catalogue refused the recordings (ERROR: "); }))
        << line("Archive:");
    EXPECT_TRUE(test::WaitFor([&] { return logged("Archive: still out; 1 recording waits, the oldest for 5 hours."); }))
        << line("Archive: still");
    a->Add(recording("new.mp3", hoursAgo(0.5), "new"));
    EXPECT_TRUE(
        test::WaitFor([&] { return logged("Archive: still out; 2 recordings wait, the oldest for 5 hours."); }));
    EXPECT_FALSE(logged("Archive: the catalogue cannot be reached"));

    a.reset();
    a = archiver();
    EXPECT_TRUE(logged("Archive: 2 recordings wait for the archive."));
    server.Query("ALTER DATABASE " + databaseName() + " RESET default_transaction_read_only");
    ASSERT_TRUE(test::WaitFor([&] { return drained(*a); }));
    EXPECT_EQ(server.Query("SELECT count(*) FROM orva_recordings", database), "2\n");
    EXPECT_EQ(loggedTimes("Archive: the catalogue refused the recordings ("), 2) << "once per run";
}

// What the catalogue says of a recording's channels is what its file holds: a stereo channel
// compressed to each format is catalogued with 2 though the settings' format block (which the
// sidecar carries) says mono, and a mono one with 1.
TEST_F(RecordingArchiverTest, TheChannelCountIsTheCompressedFilesOwn)
{
    const struct {
        int kind;
        int channels;
    } cases[] = {{engine::SidecarRecord::kMp3, 2},      {engine::SidecarRecord::kMp3, 1},
                 {engine::SidecarRecord::kOpus, 2},     {engine::SidecarRecord::kFlac, 2},
                 {engine::SidecarRecord::kCodecWav, 1}, {engine::SidecarRecord::kFlac, 1}};
    auto a = archiver();
    std::string expected;
    int minute = 0;
    for (const auto& c : cases) {
        const std::string name = "take-" + std::to_string(minute);
        const std::string wav = audio + "/" + name + ".wav";
        config::WaveFormatEx format;
        format.channels = static_cast<std::uint16_t>(c.channels);
        format.samplesPerSec = 44100;
        format.blockAlign = static_cast<std::uint16_t>(2 * c.channels);
        format.avgBytesPerSec = format.samplesPerSec * format.blockAlign;
        std::vector<std::int16_t> samples(44100 / 2 * static_cast<std::size_t>(c.channels));
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i] = static_cast<std::int16_t>(8000 * std::sin(static_cast<double>(i) * 0.05));
        const auto header = engine::WavHeader::Build(format, samples.size() * 2);
        test::WriteFile(wav, std::string(header.begin(), header.end()) +
                                 std::string(reinterpret_cast<const char*>(samples.data()), samples.size() * 2));
        engine::SidecarRecord r;
        r.startTime = platform::EncodeDateTime({2026, 12, 13, 10, minute, 0, 0});
        r.endTime = r.startTime + 0.5 * platform::kOneSecond;
        r.status = engine::SidecarRecord::kClosed;
        r.outputKind = c.kind;
        r.channelName = "Line 1";
        r.audioPath = wav;
        r.sampleRate = 44100;
        r.format = config::DefaultFormat(44100); // format.dat: mono
        r.mp3 = c.kind == engine::SidecarRecord::kOpus   ? engine::SidecarRecord::Mp3Block{0, 0, 24, 0, 10, false}
                : c.kind == engine::SidecarRecord::kFlac ? engine::SidecarRecord::Mp3Block{0, 0, 0, 0, 5, false}
                                                         : engine::SidecarRecord::Mp3Block{0, 0, 5, 5, 5, false};
        const std::string sidecar = engine::SidecarPathFor(wav, data);
        engine::CreateSidecar(sidecar, r);
        compress::RecordingConverter converter;
        ASSERT_TRUE(converter.Convert(sidecar)) << converter.LastCause();
        a->Add(sidecar);
        // A codec WAV is mixed down to the format block's one channel.
        expected += engine::SidecarRecord::FormatName(c.kind) + std::string("|") + std::to_string(c.channels) + "\n";
        ++minute;
    }
    ASSERT_TRUE(test::WaitFor([&] { return drained(*a); }));
    EXPECT_EQ(server.Query("SELECT format, channels FROM orva_recordings ORDER BY start_time", database), expected);
}

} // namespace
} // namespace orva
