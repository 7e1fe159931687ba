// The real program recording onto a small tmpfs that is short of the free space the settings
// ask for: the oldest finished recordings on it are deleted, oldest first, each with a log
// line, and the recording in progress goes on without a break.
#include "SmallDisk.h"
#include "engine/Sidecar.h"
#include "platform/Clock.h"
#include "support/OrvaRun.h"
#include "support/PulseServer.h"
#include "engine/FileAccessMutex.h"
#include "platform/SystemClock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

using namespace std::chrono_literals;
using namespace orva;
using orva::test::OrvaRun;
using orva::test::Shell;
namespace fs = std::filesystem;

namespace {

double Seconds(const std::string& wav)
{
    return std::atof(Shell("soxi -D '" + wav + "' 2>/dev/null").c_str());
}

} // namespace

TEST(FreeSpaceRun, OldestFinishedRecordingsMakeRoomAndRecordingGoesOn)
{
    test::TempDir dir;
    const std::string disk = dir.path() + "/disk";
    test::SmallDisk small(disk, "8m");
    if (!small.Unavailable().empty())
        GTEST_SKIP() << small.Unavailable();

    test::PulseServer server(1);
    const std::string tone = dir.path() + "/tone.wav";
    test::MakeToneWav(tone, 44100, 60, 440, 0.5, 0.5);
    OrvaRun orva(server.Address());
    auto& settings = orva.Settings();
    settings.Number = 1;
    settings.Autostart = true;
    settings.Days = 0;
    settings.MinFreeMB = 3;
    settings.Channels[0].Ch = 0;
    settings.Channels[0].Mode = 1;
    settings.Channels[0].Folder = disk;
    orva.WriteSettings();

    // Three finished recordings of 1 MB from earlier hours and 4 MB of other files: about
    // 1 MB is free of the 3 MB wanted.
    fs::create_directories(orva.DataFolder());
    const double now = platform::SystemClock().Now();
    const std::vector<std::string> old{"old-1", "old-2", "old-3"};
    for (std::size_t i = 0; i < old.size(); ++i) {
        engine::SidecarRecord r;
        r.status = engine::SidecarRecord::kCompressed;
        r.startTime = now - double(old.size() - i) / 24.0;
        r.endTime = r.startTime + 1.0 / 24.0;
        r.audioPath = disk + "/" + old[i] + ".wav";
        test::WriteFile(r.audioPath, std::string(1 << 20, 'x'));
        engine::CreateSidecar(orva.DataFolder() + "/" + old[i] + ".orva", r);
    }
    test::WriteFile(disk + "/other.bin", std::string(4 << 20, 'y'));
    server.Play(0, tone, true);

    ASSERT_TRUE(orva.Start()) << orva.Stdout() << orva.Stderr();
    ASSERT_TRUE(orva.WaitFor("Record started", 1, 10s)) << orva.Stdout();
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(orva.WaitFor("Recording deleted to keep free space: old-2", 1, 30s)) << orva.Stdout();
    std::this_thread::sleep_for(3s); // recording goes on after the deletions
    const double ran = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    ASSERT_EQ(orva.Stop(), 0) << orva.Stderr();
    const std::string out = orva.Stdout();

    // Oldest first: a recording is gone only when every older one is.
    bool gone = true;
    for (const auto& name : old) {
        const bool deleted = !fs::exists(orva.DataFolder() + "/" + name + ".orva");
        EXPECT_EQ(deleted, !fs::exists(disk + "/" + name + ".wav")) << name;
        EXPECT_EQ(test::OrvaRun::Count(out, "Recording deleted to keep free space: " + name), deleted ? 1 : 0) << name;
        if (deleted) {
            EXPECT_TRUE(gone) << name << " went before an older one";
        }
        gone = deleted;
    }
    EXPECT_TRUE(fs::exists(disk + "/other.bin")) << "files that are no recordings are not touched";
    EXPECT_EQ(out.find("Audio capture stopped"), std::string::npos) << out;

    // The recording made meanwhile is whole: as long as the run, in one piece.
    std::vector<engine::SidecarRecord> made;
    orva::engine::FileAccessMutex::Shared().SetFolder(orva.DataFolder());
    for (const auto& f : fs::directory_iterator(orva.DataFolder())) {
        if (f.path().extension() != ".orva")
            continue;
        const auto r = engine::ReadSidecar(f.path());
        if (r.status != engine::SidecarRecord::kCompressed)
            made.push_back(r);
    }
    ASSERT_EQ(made.size(), 1u) << out;
    EXPECT_EQ(made[0].audioPath.rfind(disk, 0), 0u) << made[0].audioPath;
    EXPECT_GT(Seconds(made[0].audioPath), ran - 1.0) << out;
}
