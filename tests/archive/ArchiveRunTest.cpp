// The real program with the archive: recorders on private sound servers, one private
// PostgreSQL and one archive folder for all of them.
#include "config/Config.h"
#include "config/SettingsFile.h"
#include "engine/FileAccessMutex.h"
#include "engine/Sidecar.h"
#include "platform/Clock.h"
#include "platform/DateTime.h"
#include "support/ChildProcess.h"
#include "support/OrvaRun.h"
#include "support/PostgresServer.h"
#include "support/PulseServer.h"
#include "support/ShellCommand.h"
#include "support/TempDir.h"
#include "support/TestPaths.h"
#include "support/WaitFor.h"
#include "system/SmallDisk.h"
#include "platform/SystemClock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace orva {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// UTC now as the listing writes it, to the second ("2026-12-13T09:00:05").
std::string utcNow()
{
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    ::gmtime_r(&now, &t);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &t);
    return text;
}

std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

std::vector<std::string> fields(const std::string& line)
{
    std::vector<std::string> out;
    std::istringstream in(line);
    for (std::string field; std::getline(in, field, '\t');)
        out.push_back(field);
    return out;
}

// One recorder: its own sound server and installation, archiving into the shared catalogue.
struct Recorder {
    Recorder(const std::string& name, const std::string& database, const std::string& folder)
        : sound(1)
        , orva(sound.Address())
    {
        auto& s = orva.Settings();
        s.Codec = 1;
        s.ArchiveDatabase = database;
        s.ArchiveFolder = folder;
        s.ArchiveRecorder = name;
    }
    void SetAutostart(bool on)
    {
        orva.Settings().Autostart = on;
        orva.WriteSettings();
    }
    // orva with arguments in this installation, as a script beside the recorder runs it.
    std::string Run(const std::string& arguments) const
    {
        return test::RunShell("ORVA_BASE_DIR=" + test::ShellQuote(orva.Folder() + "/data") + " LC_ALL=C " +
                              test::ShellQuote(test::ProgramPath()) + " " + arguments);
    }
    test::PulseServer sound;
    test::OrvaRun orva;
};

class ArchiveRun : public ::testing::Test {
protected:
    test::PostgresServer catalogue;
    test::TempDir shared;
    std::string database = catalogue.FreshDatabase();
    std::string folder = shared.file("archive");

    int rows() { return std::stoi(catalogue.Query("SELECT count(*) FROM orva_recordings", database)); }
    bool catalogued(int count)
    {
        return test::WaitFor([&] {
            try {
                return rows() >= count;
            } catch (const std::exception&) {
                return false; // no table before the first recorder made it
            }
        });
    }
};

// Two recorders, each with a recording that is compressed at its next start, end up in one
// listing with their own names, UTC start times and the copies in the shared folder.
TEST_F(ArchiveRun, TwoRecordersAreListedTogetherWithTheirTimesAndCopies)
{
    fs::create_directories(folder);
    Recorder alpha("alpha", database, folder);
    Recorder beta("beta", database, folder);
    const std::string before = utcNow();
    for (Recorder* r : {&alpha, &beta}) {
        r->SetAutostart(true);
        ASSERT_TRUE(r->orva.Start()) << r->orva.Stdout() << r->orva.Stderr();
    }
    std::this_thread::sleep_for(2s);
    for (Recorder* r : {&alpha, &beta}) {
        ASSERT_EQ(r->orva.Stop(), 0);
        r->SetAutostart(false);
        ASSERT_TRUE(r->orva.Start()) << r->orva.Stdout();
    }
    EXPECT_TRUE(catalogued(2)) << alpha.orva.Stdout() << beta.orva.Stdout();
    for (Recorder* r : {&alpha, &beta})
        EXPECT_EQ(r->orva.Stop(), 0);
    const std::string after = utcNow();

    const auto listed = lines(alpha.Run("--list-recordings --archive"));
    ASSERT_EQ(listed.size(), 3u) << alpha.Run("--list-recordings --archive");
    EXPECT_EQ(listed[0], "recorder\tchannel\tstart\tduration\tformat\tpath");
    std::vector<std::string> recorders;
    for (std::size_t i = 1; i < listed.size(); ++i) {
        const auto f = fields(listed[i]);
        ASSERT_EQ(f.size(), 6u) << listed[i];
        recorders.push_back(f[0]);
        EXPECT_GE(f[2].substr(0, 19), before) << listed[i];
        EXPECT_LE(f[2].substr(0, 19), after) << listed[i];
        EXPECT_EQ(f[2].back(), 'Z') << listed[i];
        EXPECT_EQ(f[4], "MP3");
        EXPECT_EQ(f[5].rfind(folder + "/" + f[0] + "/", 0), 0u) << listed[i];
        ASSERT_TRUE(fs::exists(f[5])) << f[5];
        const Recorder& own = f[0] == "alpha" ? alpha : beta;
        const auto local = lines(own.Run("--list-recordings"));
        ASSERT_EQ(local.size(), 2u);
        EXPECT_EQ(test::ReadFile(fields(local[1]).back()), test::ReadFile(f[5])) << "the copy is the recording";
    }
    std::sort(recorders.begin(), recorders.end());
    EXPECT_EQ(recorders, (std::vector<std::string>{"alpha", "beta"}));

    const auto onlyBeta = lines(beta.Run("--list-recordings --archive --recorder beta"));
    ASSERT_EQ(onlyBeta.size(), 2u);
    EXPECT_EQ(fields(onlyBeta[1])[0], "beta");
    EXPECT_EQ(lines(alpha.Run("--list-recordings --archive --from " + after + "Z")).size(), 1u);
    const std::string json = alpha.Run("--list-recordings --archive --json --channel " + test::ShellQuote("Channel0"));
    EXPECT_EQ(test::OrvaRun::Count(json, "\"channel\": \"Channel0\""), 2) << json;
    EXPECT_EQ(json.front(), '[') << json;
}

// The catalogue is down while a recording becomes ready and while the recorder is closed and
// started again: the recording waits in the data folder's list and arrives once, when the
// catalogue is back; later starts add nothing.
TEST_F(ArchiveRun, ARecordingMadeWhileTheCatalogueIsDownArrivesOnceWhenItIsBack)
{
    fs::create_directories(folder);
    Recorder desk("desk", database, folder);
    catalogue.Stop();
    desk.SetAutostart(true);
    ASSERT_TRUE(desk.orva.Start()) << desk.orva.Stderr();
    std::this_thread::sleep_for(2s);
    ASSERT_EQ(desk.orva.Stop(), 0);
    desk.SetAutostart(false);
    ASSERT_TRUE(desk.orva.Start());
    ASSERT_TRUE(desk.orva.WaitFor("Archive: the catalogue cannot be reached (", 1, 30s)) << desk.orva.Stdout();
    ASSERT_EQ(desk.orva.Stop(), 0);
    EXPECT_EQ(test::OrvaRun::Count(desk.orva.Stdout(), "Archive: the catalogue cannot be reached ("), 1);
    const std::string waiting = test::ReadFile(desk.orva.DataFolder() + "/archivetask.orvd");
    EXPECT_NE(waiting.find(".orva\r\n"), std::string::npos) << waiting;

    catalogue.Start();
    ASSERT_TRUE(desk.orva.Start());
    EXPECT_TRUE(desk.orva.WaitFor("Archive: 1 recording waits for the archive.", 1, 10s)) << desk.orva.Stdout();
    EXPECT_TRUE(catalogued(1)) << desk.orva.Stdout();
    EXPECT_TRUE(test::WaitFor([&] { return test::ReadFile(desk.orva.DataFolder() + "/archivetask.orvd").empty(); }));
    ASSERT_EQ(desk.orva.Stop(), 0);
    ASSERT_TRUE(desk.orva.Start());
    ASSERT_EQ(desk.orva.Stop(), 0);
    EXPECT_EQ(rows(), 1);
    std::size_t files = 0;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        files += e.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 1u);
    EXPECT_EQ(lines(desk.Run("--list-recordings")).size(), 2u) << "the local recording stays";
}

// A backlog is archived by a recorder killed again and again in the middle of it: in the end
// every recording is in the catalogue once and in the archive folder once, whole, and no
// temporary copy is left.
TEST_F(ArchiveRun, KilledAgainAndAgainWhileArchivingNothingIsLostOrDoubled)
{
    constexpr int kRecordings = 120;
    fs::create_directories(folder);
    Recorder desk("desk", database, folder);
    desk.SetAutostart(false);
    engine::FileAccessMutex::Shared().SetFolder(desk.orva.DataFolder());
    fs::create_directories(desk.orva.DataFolder());
    const std::string recordings = desk.orva.Base() + "Recordings";
    fs::create_directories(recordings);
    std::string list;
    for (int i = 0; i < kRecordings; ++i) {
        const std::string name = "take-" + std::to_string(i);
        const std::string audio = recordings + "/" + name + ".mp3";
        test::WriteFile(audio, std::string(256 * 1024, static_cast<char>('a' + i % 26)) + name);
        engine::SidecarRecord r;
        r.startTime = platform::EncodeDateTime({2026, 12, 1 + i % 28, 10, i % 60, 0, 0});
        r.endTime = r.startTime + 60 * platform::kOneSecond;
        r.status = engine::SidecarRecord::kCompressed;
        r.outputKind = 1;
        r.channelName = "Channel0";
        r.audioPath = audio;
        r.sampleRate = 44100;
        r.format = config::DefaultFormat(44100);
        const std::string sidecar = engine::SidecarPathFor(audio, desk.orva.DataFolder());
        engine::CreateSidecar(sidecar, r);
        list += sidecar + "\r\n";
    }
    test::WriteFile(desk.orva.DataFolder() + "/archivetask.orvd", list);

    const auto archivedFiles = [&] {
        int n = 0;
        if (fs::exists(folder))
            for (const auto& e : fs::recursive_directory_iterator(folder))
                n += e.is_regular_file() && e.path().extension() == ".mp3" ? 1 : 0;
        return n;
    };
    int interrupted = 0;
    for (int round = 0; round < 6 && archivedFiles() < kRecordings; ++round) {
        const int before = archivedFiles();
        ASSERT_TRUE(desk.orva.Start()) << desk.orva.Stdout();
        // Killed once this round has copied something, in the middle of the backlog.
        test::WaitFor([&] { return archivedFiles() > before; });
        desk.orva.Kill();
        interrupted += archivedFiles() < kRecordings ? 1 : 0;
    }
    EXPECT_GE(interrupted, 3) << "the kills must fall into the backlog";
    ASSERT_TRUE(desk.orva.Start());
    EXPECT_TRUE(catalogued(kRecordings));
    EXPECT_TRUE(test::WaitFor([&] { return test::ReadFile(desk.orva.DataFolder() + "/archivetask.orvd").empty(); }));
    ASSERT_EQ(desk.orva.Stop(), 0);

    EXPECT_EQ(catalogue.Query("SELECT count(*), count(DISTINCT file_name), count(DISTINCT archive_path) "
                              "FROM orva_recordings",
                              database),
              std::to_string(kRecordings) + "|" + std::to_string(kRecordings) + "|" + std::to_string(kRecordings) +
                  "\n");
    int files = 0;
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
        if (!e.is_regular_file())
            continue;
        ++files;
        const std::string name = e.path().filename().string();
        ASSERT_EQ(e.path().extension(), ".mp3") << "left behind: " << e.path();
        EXPECT_EQ(test::ReadFile(e.path().string()), test::ReadFile(recordings + "/" + name)) << name;
    }
    EXPECT_EQ(files, kRecordings);
}

// The program ended after a recording was compressed but before the archive was handed it:
// at the next start, with the catalogue down and the disk short of the free space wanted, the
// free-space rule must not take that recording, the archive's only chance at it; once the
// catalogue is back it arrives.
TEST_F(ArchiveRun, AReadyRecordingTheArchiveWasNeverHandedIsKeptAndArchived)
{
    fs::create_directories(folder);
    test::TempDir local;
    const std::string disk = local.file("disk");
    test::SmallDisk small(disk, "8m");
    if (!small.Unavailable().empty())
        GTEST_SKIP() << small.Unavailable();
    Recorder desk("desk", database, folder);
    auto& s = desk.orva.Settings();
    s.OutputPath = disk;
    s.Days = 0;
    s.MinFreeMB = 3;
    desk.SetAutostart(false);

    // As the crash left it: compressed, on neither the waiting list nor the archived one.
    engine::FileAccessMutex::Shared().SetFolder(desk.orva.DataFolder());
    fs::create_directories(desk.orva.DataFolder());
    engine::SidecarRecord r;
    r.startTime = platform::SystemClock().Now() - 1.0 / 24.0;
    r.endTime = r.startTime + 60 * platform::kOneSecond;
    r.status = engine::SidecarRecord::kCompressed;
    r.outputKind = 1;
    r.channelName = "Channel0";
    r.audioPath = disk + "/take.mp3";
    r.sampleRate = 44100;
    r.format = config::DefaultFormat(44100);
    test::WriteFile(r.audioPath, std::string(1 << 20, 'x'));
    engine::CreateSidecar(engine::SidecarPathFor(r.audioPath, desk.orva.DataFolder()), r);
    test::WriteFile(disk + "/other.bin", std::string(6 << 20, 'y'));

    catalogue.Stop();
    ASSERT_TRUE(desk.orva.Start()) << desk.orva.Stderr();
    ASSERT_TRUE(desk.orva.WaitFor("and no finished recording is left to delete", 1, 30s)) << desk.orva.Stdout();
    EXPECT_TRUE(
        desk.orva.WaitFor("Archive: 1 ready recordings that were not handed to the archive are queued.", 1, 10s))
        << desk.orva.Stdout();
    ASSERT_EQ(desk.orva.Stop(), 0);
    EXPECT_EQ(test::OrvaRun::Count(desk.orva.Stdout(), "Recording deleted to keep free space"), 0)
        << desk.orva.Stdout();
    ASSERT_TRUE(fs::exists(r.audioPath));

    catalogue.Start();
    ASSERT_TRUE(desk.orva.Start());
    EXPECT_TRUE(catalogued(1)) << desk.orva.Stdout();
    EXPECT_TRUE(test::WaitFor([&] { return test::ReadFile(desk.orva.DataFolder() + "/archivetask.orvd").empty(); }));
    ASSERT_EQ(desk.orva.Stop(), 0);
    // Known as archived now: the next start queues nothing again.
    ASSERT_TRUE(desk.orva.Start());
    ASSERT_EQ(desk.orva.Stop(), 0);
    EXPECT_EQ(test::OrvaRun::Count(desk.orva.Stdout(), "ready recordings that were not handed"), 0)
        << desk.orva.Stdout();
    EXPECT_EQ(rows(), 1);
    const auto listed = lines(desk.Run("--list-recordings --archive"));
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(test::ReadFile(fields(listed[1]).back()), test::ReadFile(r.audioPath)) << "the copy is the recording";
}

// An archive folder that turns read-only under a running recorder: logged once, the recording
// waits and stays locally, and goes through once the folder is writable again.
TEST_F(ArchiveRun, AReadOnlyArchiveFolderHoldsRecordingsLocallyUntilItIsWritable)
{
    fs::create_directories(folder);
    test::SmallDisk disk(folder, "8m", true);
    if (!disk.Unavailable().empty())
        GTEST_SKIP() << disk.Unavailable();
    Recorder desk("desk", database, folder);
    desk.SetAutostart(true);
    ASSERT_TRUE(desk.orva.Start()) << desk.orva.Stderr();
    std::this_thread::sleep_for(2s);
    ASSERT_EQ(desk.orva.Stop(), 0);
    desk.SetAutostart(false);
    ASSERT_TRUE(desk.orva.Start());
    ASSERT_TRUE(desk.orva.WaitFor("Archive: the archive folder cannot be reached (", 1, 30s)) << desk.orva.Stdout();
    EXPECT_EQ(lines(desk.Run("--list-recordings")).size(), 2u) << "kept locally";
    disk.MakeWritable();
    EXPECT_TRUE(catalogued(1)) << desk.orva.Stdout();
    EXPECT_TRUE(desk.orva.WaitFor("Archive: reachable again; the waiting recordings are being archived.", 1, 30s))
        << desk.orva.Stdout();
    ASSERT_EQ(desk.orva.Stop(), 0);
    EXPECT_EQ(test::OrvaRun::Count(desk.orva.Stdout(), "Archive: the archive folder cannot be reached ("), 1);
    EXPECT_EQ(lines(desk.Run("--list-recordings --archive")).size(), 2u);
}

// The archive folder fills up in the middle of a copy: logged, the recording stays locally and
// waits, the cut-off copy does not stay to take the space every recorder shares, and the copy
// goes through once there is room again.
TEST_F(ArchiveRun, AFullArchiveFolderKeepsTheRecordingAndLeavesNoPartialCopy)
{
    fs::create_directories(folder);
    test::SmallDisk disk(folder, "4m");
    if (!disk.Unavailable().empty())
        GTEST_SKIP() << disk.Unavailable();
    const std::string others = folder + "/other-recorders.bin";
    test::WriteFile(others, std::string(3584 * 1024, 'o'));
    Recorder desk("desk", database, folder);
    desk.SetAutostart(false);
    engine::FileAccessMutex::Shared().SetFolder(desk.orva.DataFolder());
    fs::create_directories(desk.orva.DataFolder());
    fs::create_directories(desk.orva.Base() + "Recordings");
    engine::SidecarRecord r;
    r.startTime = platform::SystemClock().Now() - 1.0 / 24.0;
    r.endTime = r.startTime + 60 * platform::kOneSecond;
    r.status = engine::SidecarRecord::kCompressed;
    r.outputKind = 1;
    r.channelName = "Channel0";
    r.audioPath = desk.orva.Base() + "Recordings/take.mp3";
    r.sampleRate = 44100;
    r.format = config::DefaultFormat(44100);
    test::WriteFile(r.audioPath, std::string(1 << 20, 't'));
    const std::string sidecar = engine::SidecarPathFor(r.audioPath, desk.orva.DataFolder());
    engine::CreateSidecar(sidecar, r);
    test::WriteFile(desk.orva.DataFolder() + "/archivetask.orvd", sidecar + "\r\n");
    // Read while the archiver may be making or removing a copy: a file gone in between is skipped.
    const auto filesInArchive = [&] {
        std::vector<std::string> names;
        std::error_code error;
        for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
            if (std::error_code kind; it->is_regular_file(kind))
                names.push_back(it->path().filename().string());
        return names;
    };

    ASSERT_TRUE(desk.orva.Start()) << desk.orva.Stderr();
    ASSERT_TRUE(desk.orva.WaitFor("Archive: the archive folder cannot be reached (", 1, 30s)) << desk.orva.Stdout();
    // The archiver tries again every few seconds, so a copy may be under way at any moment; one
    // cut off and left behind would stay for good.
    EXPECT_TRUE(test::WaitFor([&] { return filesInArchive() == std::vector<std::string>{"other-recorders.bin"}; }))
        << "no cut-off copy stays\n"
        << desk.orva.Stdout();
    EXPECT_TRUE(fs::exists(r.audioPath));
    EXPECT_NE(test::ReadFile(desk.orva.DataFolder() + "/archivetask.orvd").find(sidecar), std::string::npos);

    fs::remove(others);
    EXPECT_TRUE(catalogued(1)) << desk.orva.Stdout();
    ASSERT_EQ(desk.orva.Stop(), 0);
    EXPECT_EQ(test::OrvaRun::Count(desk.orva.Stdout(), "Archive: the archive folder cannot be reached ("), 1)
        << desk.orva.Stdout();
    EXPECT_EQ(filesInArchive(), std::vector<std::string>{"take.mp3"}) << desk.orva.Stdout();
    const auto listed = lines(desk.Run("--list-recordings --archive"));
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(test::ReadFile(fields(listed[1]).back()), test::ReadFile(r.audioPath));
}

// A stereo channel's recording is catalogued with the two channels its file holds, whatever
// the settings' format block says.
TEST_F(ArchiveRun, AStereoRecordingIsCataloguedWithTwoChannels)
{
    fs::create_directories(folder);
    Recorder desk("desk", database, folder);
    desk.orva.Settings().Channels[0].Ch = 3; // "Stereo Channel"
    desk.SetAutostart(true);
    ASSERT_TRUE(desk.orva.Start()) << desk.orva.Stderr();
    std::this_thread::sleep_for(2s);
    ASSERT_EQ(desk.orva.Stop(), 0);
    desk.SetAutostart(false);
    ASSERT_TRUE(desk.orva.Start());
    EXPECT_TRUE(catalogued(1)) << desk.orva.Stdout();
    ASSERT_EQ(desk.orva.Stop(), 0);
    EXPECT_EQ(catalogue.Query("SELECT format, channels FROM orva_recordings", database), "MP3|2\n");
}

// A recorder name from a hand-edited config.xml that would leave the archive folder switches
// the archive off, told once at the start and not again at a reload; nothing is written
// outside the folder or catalogued, and the listing says why. Once the name is a plain one,
// what was recorded meanwhile is archived under it.
TEST_F(ArchiveRun, ARecorderNameLeavingTheArchiveFolderSwitchesTheArchiveOff)
{
    fs::create_directories(folder);
    Recorder desk("../escape", database, folder);
    desk.SetAutostart(true);
    const std::string off = "Archive: off, its settings cannot be used: A recorder's name in the archive must be a "
                            "plain name, without \"/\", \"\\\", \"..\" or control characters.";
    ASSERT_TRUE(desk.orva.Start()) << desk.orva.Stderr();
    ASSERT_TRUE(desk.orva.WaitFor(off, 1, 10s)) << desk.orva.Stdout();
    std::this_thread::sleep_for(2s);
    desk.orva.Signal(SIGHUP);
    ASSERT_TRUE(desk.orva.WaitFor("Settings reloaded.", 1, 10s)) << desk.orva.Stdout();
    ASSERT_EQ(desk.orva.Stop(), 0);
    EXPECT_EQ(test::OrvaRun::Count(desk.orva.Stdout(), "Archive: off,"), 1) << desk.orva.Stdout();
    EXPECT_FALSE(fs::exists(shared.file("escape")));
    EXPECT_TRUE(fs::is_empty(folder));
    EXPECT_THROW(rows(), std::exception) << "no catalogue was made";
    const std::string listed = desk.Run("--list-recordings --archive 2>&1; true");
    EXPECT_EQ(listed.rfind("orva: the archive is off: A recorder's name in the archive must be a plain name", 0), 0u)
        << listed;

    desk.orva.Settings().ArchiveRecorder = "desk";
    desk.SetAutostart(false);
    ASSERT_TRUE(desk.orva.Start());
    EXPECT_TRUE(catalogued(1)) << desk.orva.Stdout();
    ASSERT_EQ(desk.orva.Stop(), 0);
    EXPECT_EQ(test::OrvaRun::Count(desk.orva.Stdout(), "Archive: off,"), 0);
    EXPECT_EQ(catalogue.Query("SELECT DISTINCT recorder FROM orva_recordings", database), "desk\n");
    EXPECT_FALSE(fs::exists(shared.file("escape")));
}

// The archive's options stand only where they mean something, and a listing without an
// archive or with a time that is none says why instead of printing an empty list.
TEST_F(ArchiveRun, TheListingsOptionsAndFailuresAreTold)
{
    test::TempDir dir;
    const std::map<std::string, std::string> env = {{"ORVA_BASE_DIR", dir.path() + "/data"},
                                                    {"XDG_RUNTIME_DIR", dir.path()}};
    const auto run = [&](std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), test::ProgramPath());
        auto child = std::make_unique<test::ChildProcess>(arguments, env, dir.path());
        child->Wait(20s);
        return child;
    };
    const struct {
        std::vector<std::string> arguments;
        int status;
        const char* told;
    } cases[] = {
        {{"--archive"}, 2, "orva: --archive goes with --list-recordings"},
        {{"--list-recordings", "--recorder", "a"},
         2,
         "orva: --recorder, --channel, --from and --to go with --list-recordings --archive"},
        {{"--list-recordings", "--archive", "--from"}, 2, "orva: --from needs a value"},
        {{"--list-recordings", "--archive"}, 1, "orva: no archive is set up (Archive Database in config.xml)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.told);
        const auto child = run(c.arguments);
        EXPECT_EQ(child->Wait(20s), c.status);
        EXPECT_EQ(child->Stderr().rfind(c.told, 0), 0u) << child->Stderr();
        EXPECT_EQ(child->Stdout(), "");
    }

    // An archive that is set up: a time that is none, and a catalogue that is down.
    auto settings = std::make_unique<config::SettingsRecord>();
    settings->BaseFolder = dir.path() + "/data/Quennick/ORVA/2.0/";
    config::SetDefaults(*settings);
    settings->ArchiveDatabase = database;
    settings->ArchiveFolder = folder;
    config::WriteSettingsFile(*settings);
    auto refused = run({"--list-recordings", "--archive", "--from", "yesterday-ish"});
    EXPECT_EQ(refused->Wait(20s), 1);
    EXPECT_EQ(refused->Stderr().rfind("orva: the archive cannot be listed: ", 0), 0u) << refused->Stderr();
    catalogue.Stop();
    auto down = run({"--list-recordings", "--archive"});
    EXPECT_EQ(down->Wait(20s), 1);
    EXPECT_EQ(down->Stderr().rfind("orva: the archive cannot be listed: ", 0), 0u) << down->Stderr();
}

} // namespace
} // namespace orva
