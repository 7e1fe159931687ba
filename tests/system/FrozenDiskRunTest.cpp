// The real program recording from a private PulseAudio server into a folder whose file
// system is frozen for three seconds (fsfreeze on a loop-mounted image, as a disk that hangs):
// capture goes on meanwhile, and the recording has no hole once the disk is back.
#include "engine/Sidecar.h"
#include "support/OrvaRun.h"
#include "support/PulseServer.h"
#include "engine/FileAccessMutex.h"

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

// A small ext4 image mounted on a folder of its own; freezable while it lives. Unfreezes,
// unmounts and removes everything however the test ends.
class FreezableFolder {
public:
    explicit FreezableFolder(const std::string& dir) : image_(dir + "/disk.img"), mount_(dir + "/disk")
    {
        fs::create_directories(mount_);
        if (::geteuid() != 0) {
            why_ = "mounting a loop image needs root";
            return;
        }
        if (std::system(
                ("truncate -s 256M '" + image_ + "' && mkfs.ext4 -q -F '" + image_ + "' >/dev/null 2>&1").c_str()) !=
            0) {
            why_ = "mkfs.ext4 is not available";
            return;
        }
        if (std::system(("mount -o loop '" + image_ + "' '" + mount_ + "' 2>/dev/null").c_str()) != 0) {
            why_ = "this machine cannot mount a loop image";
            return;
        }
        mounted_ = true;
        if (std::system(("fsfreeze -f '" + mount_ + "' 2>/dev/null && fsfreeze -u '" + mount_ + "'").c_str()) != 0)
            why_ = "fsfreeze does not work here";
    }
    ~FreezableFolder()
    {
        Thaw();
        if (mounted_)
            std::system(("umount '" + mount_ + "'").c_str());
        std::error_code ec;
        fs::remove(image_, ec);
    }
    // Empty when the folder can be frozen; otherwise why not.
    const std::string& Unavailable() const { return why_; }
    const std::string& Path() const { return mount_; }
    void Freeze() { frozen_ = std::system(("fsfreeze -f '" + mount_ + "'").c_str()) == 0; }
    void Thaw()
    {
        if (frozen_)
            std::system(("fsfreeze -u '" + mount_ + "'").c_str());
        frozen_ = false;
    }

private:
    std::string image_, mount_, why_;
    bool mounted_ = false;
    bool frozen_ = false;
};

// The length sox reports after running effects on a file.
double SoxLength(const std::string& wav, const std::string& effects)
{
    const std::string out = Shell("sox '" + wav + "' -n " + effects + " stat 2>&1 | grep 'Length (seconds)'");
    const auto colon = out.find(':');
    return colon == std::string::npos ? -1 : std::atof(out.c_str() + colon + 1);
}

double Seconds(const std::string& wav)
{
    return std::atof(Shell("soxi -D '" + wav + "' 2>/dev/null").c_str());
}

} // namespace

TEST(FrozenDiskRun, CaptureGoesOnWhileTheDiskIsFrozenAndTheRecordingHasNoHole)
{
    test::TempDir dir;
    FreezableFolder folder(dir.path());
    if (!folder.Unavailable().empty())
        GTEST_SKIP() << "No freezable file system: " << folder.Unavailable();

    test::PulseServer server(1);
    const std::string tone = dir.path() + "/tone.wav";
    test::MakeToneWav(tone, 44100, 30, 440, 0.5, 0.5);
    OrvaRun orva(server.Address());
    auto& settings = orva.Settings();
    settings.Number = 1;
    settings.Autostart = true;
    settings.Channels[0].Ch = 0;
    settings.Channels[0].Mode = 1;
    settings.Channels[0].Folder = folder.Path();
    orva.WriteSettings();
    server.Play(0, tone, true);

    ASSERT_TRUE(orva.Start()) << orva.Stdout() << orva.Stderr();
    std::this_thread::sleep_for(3s);
    folder.Freeze();
    std::this_thread::sleep_for(3s);
    folder.Thaw();
    std::this_thread::sleep_for(3s);
    ASSERT_EQ(orva.Stop(), 0) << orva.Stderr();
    const std::string out = orva.Stdout();

    EXPECT_EQ(out.find("Gap of "), std::string::npos) << "the ring lost audio:\n" << out;
    EXPECT_EQ(out.find("Audio capture stopped"), std::string::npos) << out;
    // Files and their times: one recording, as long as its sidecar says, with no silent hole.
    orva::engine::FileAccessMutex::Shared().SetFolder(orva.DataFolder());
    std::vector<engine::SidecarRecord> records;
    for (const auto& f : fs::directory_iterator(orva.DataFolder()))
        if (f.path().extension() == ".orva")
            records.push_back(engine::ReadSidecar(f.path()));
    ASSERT_EQ(records.size(), 1u) << out;
    const engine::SidecarRecord& r = records[0];
    EXPECT_EQ(r.audioPath.rfind(folder.Path(), 0), 0u) << r.audioPath;
    const double audio = Seconds(r.audioPath);
    EXPECT_NEAR((r.endTime - r.startTime) * 86400.0, audio, 0.15);
    EXPECT_GT(audio, 7.0);
    // The tone never stops: cutting the recording at its first silent tenth of a second (after
    // any silence at its very start) leaves all of it.
    const double sounding = SoxLength(r.audioPath, "silence 1 0.1 0.5%");
    const double untilHole = SoxLength(r.audioPath, "silence 1 0.1 0.5% 1 0.1 0.5%");
    EXPECT_GT(sounding, 5.0);
    EXPECT_NEAR(untilHole, sounding, 0.15) << "a silent hole in the recording";
}
