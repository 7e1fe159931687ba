// The real program recording from a private PulseAudio server while its disks misbehave: the
// output folder full, read-only or deleted, the data folder full or deleted. Whatever was
// written stays, the log says what happened, the program never crashes, and recording goes on
// once the disk lets it.
#include "RunSidecars.h"
#include "SmallDisk.h"
#include "engine/Sidecar.h"
#include "support/OrvaRun.h"
#include "support/PulseServer.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cstdlib>
#include <filesystem>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;
using namespace orva;
using test::OrvaRun;
using test::Shell;
namespace fs = std::filesystem;
using engine::SidecarRecord;

namespace {

double SoxSeconds(const std::string& wav)
{
    return std::atof(Shell("soxi -D '" + wav + "' 2>/dev/null").c_str());
}

// A WAV file whose header promises exactly the bytes it holds, read by sox.
void ExpectSoundWav(const std::string& wav, double atLeastSeconds)
{
    SCOPED_TRACE(wav);
    ASSERT_TRUE(fs::exists(wav));
    EXPECT_EQ(Shell("soxi -t '" + wav + "' 2>&1"), "wav\n");
    const std::string bytes = test::ReadFile(wav);
    ASSERT_GE(bytes.size(), 44u);
    const std::uint32_t dataSize = std::uint8_t(bytes[40]) | std::uint8_t(bytes[41]) << 8 |
                                   std::uint8_t(bytes[42]) << 16 | std::uint32_t(std::uint8_t(bytes[43])) << 24;
    EXPECT_EQ(dataSize, bytes.size() - 44);
    EXPECT_GE(SoxSeconds(wav), atLeastSeconds);
}

class DiskFault : public ::testing::Test {
protected:
    DiskFault() : orva(server.Address())
    {
        const std::string tone = server.Folder() + "/tone.wav";
        test::MakeToneWav(tone, 44100, 30, 440, 0.5, 0.5);
        server.Play(0, tone, true);
        auto& s = orva.Settings();
        s.Number = 1;
        s.Autostart = true;
        s.Codec = 1;
        s.Channels[0].Ch = 0;
        s.Channels[0].Mode = 1; // continuous
        s.Channels[0].Folder = Output();
        fs::create_directories(Output());
    }
    std::string Output() const { return orva.Folder() + "/out"; }
    std::string Name() { return orva.Settings().Channels[0].Name; }
    bool WaitFor(const std::string& text, std::chrono::milliseconds limit = 15s)
    {
        return orva.WaitFor(text, 1, limit);
    }

    test::PulseServer server{1};
    OrvaRun orva;
};

} // namespace

// The disk fills while a file records: the file is closed there with a header that promises
// exactly what the disk took, the channel says so once and stays on, and it records into a new
// file once there is room again. Its compression waits for space rather than failing.
TEST_F(DiskFault, AFullOutputDiskLosesNothingWrittenAndRecordingAndCompressionGoOnWhenThereIsRoom)
{
    test::SmallDisk disk(Output(), "4m");
    if (!disk.Unavailable().empty())
        GTEST_SKIP() << disk.Unavailable();
    orva.Settings().MinFreeMB = 0; // nothing finished to delete here anyway; keep the log to the point
    orva.WriteSettings();
    ASSERT_TRUE(orva.Start()) << orva.Stdout() << orva.Stderr();
    std::this_thread::sleep_for(1s);
    disk.Fill();
    EXPECT_TRUE(WaitFor("Disk full, recording paused for " + Name())) << orva.Stdout();
    std::this_thread::sleep_for(2s);
    disk.Free();
    EXPECT_TRUE(WaitFor("Recording resumed for " + Name(), 20s)) << orva.Stdout();
    std::this_thread::sleep_for(2s);
    ASSERT_EQ(orva.Stop(), 0) << orva.Stderr();
    EXPECT_EQ(OrvaRun::Count(orva.Stdout(), "Disk full, recording paused"), 1) << "told once:\n" << orva.Stdout();

    auto records = test::SidecarsIn(orva.DataFolder());
    ASSERT_EQ(records.size(), 2u) << orva.Stdout();
    for (const auto& r : records) {
        EXPECT_GE(r.status, SidecarRecord::kClosed) << r.audioPath;
        if (r.status == SidecarRecord::kClosed) {
            ExpectSoundWav(r.audioPath, 0.5);
            EXPECT_NEAR(SoxSeconds(r.audioPath), (r.endTime - r.startTime) * 86400.0, 0.5) << r.audioPath;
        }
    }
    EXPECT_LE(records[0].endTime, records[1].startTime) << "the second file begins after the first ended";

    // Compression into the full disk waits for room and finishes when there is some. The first
    // file may have been compressed already while the second recorded.
    const auto waiting = std::count_if(records.begin(), records.end(),
                                       [](const SidecarRecord& r) { return r.status == SidecarRecord::kClosed; });
    ASSERT_GE(waiting, 1) << "the file recording at the stop waits for compression";
    orva.Settings().Autostart = false;
    orva.WriteSettings();
    disk.Fill();
    ASSERT_TRUE(orva.Start()) << orva.Stdout() << orva.Stderr();
    EXPECT_TRUE(WaitFor("Compression postponed for")) << orva.Stdout();
    disk.Free();
    EXPECT_TRUE(orva.WaitFor(" compressed.", static_cast<int>(waiting), 30s)) << orva.Stdout();
    ASSERT_EQ(orva.Stop(), 0);
    records = test::SidecarsIn(orva.DataFolder());
    ASSERT_EQ(records.size(), 2u);
    for (const auto& r : records) {
        EXPECT_EQ(r.status, SidecarRecord::kCompressed) << r.audioPath;
        EXPECT_EQ(Shell("ffmpeg -v error -i '" + r.audioPath + "' -f null - 2>&1"), "");
    }
    EXPECT_EQ(OrvaRun::Count(orva.Stdout(), "Compression failed"), 0) << orva.Stdout();
}

// A read-only output folder: the channel says why it cannot record, and records as soon as
// the folder can be written.
TEST_F(DiskFault, AReadOnlyOutputFolderIsReportedAndRecordingStartsOnceItIsWritable)
{
    test::SmallDisk disk(Output(), "4m", true);
    if (!disk.Unavailable().empty())
        GTEST_SKIP() << disk.Unavailable();
    orva.WriteSettings();
    ASSERT_TRUE(orva.Start()) << orva.Stdout() << orva.Stderr();
    EXPECT_TRUE(WaitFor("Recording failed for " + Name() + ": Cannot create the recording " + Output()))
        << orva.Stdout();
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(OrvaRun::Count(orva.Stdout(), "Recording failed for"), 1) << "told once:\n" << orva.Stdout();
    disk.MakeWritable();
    EXPECT_TRUE(WaitFor("Record started: " + Name())) << orva.Stdout();
    std::this_thread::sleep_for(2s);
    ASSERT_EQ(orva.Stop(), 0) << orva.Stderr();
    const auto records = test::SidecarsIn(orva.DataFolder());
    ASSERT_EQ(records.size(), 1u) << orva.Stdout();
    EXPECT_EQ(records[0].status, SidecarRecord::kClosed);
    ExpectSoundWav(records[0].audioPath, 1.5);
}

// The output folder removed with the file that records in it: the audio recorded so far is
// put back in a folder made again, and the recording goes on in it.
TEST_F(DiskFault, AnOutputFolderDeletedWhileRecordingIsMadeAgainWithTheAudioRecordedSoFar)
{
    orva.WriteSettings();
    ASSERT_TRUE(orva.Start()) << orva.Stdout() << orva.Stderr();
    std::this_thread::sleep_for(3s);
    fs::remove_all(Output());
    EXPECT_TRUE(WaitFor("The recording folder was removed")) << orva.Stdout();
    std::this_thread::sleep_for(2s);
    ASSERT_EQ(orva.Stop(), 0) << orva.Stderr();
    const auto records = test::SidecarsIn(orva.DataFolder());
    ASSERT_EQ(records.size(), 1u) << orva.Stdout();
    EXPECT_EQ(records[0].status, SidecarRecord::kClosed);
    ExpectSoundWav(records[0].audioPath, 4.0);
    EXPECT_NEAR(SoxSeconds(records[0].audioPath), (records[0].endTime - records[0].startTime) * 86400.0, 0.5);
}

// The data folder's disk full (sidecars, settings, queue files): a recording that cannot have
// its sidecar does not start, says so, and starts once there is room; the settings file is not
// replaced by a cut-off one.
TEST_F(DiskFault, AFullDataDiskIsReportedAndRecordingStartsWhenThereIsRoom)
{
    test::SmallDisk disk(orva.Base(), "4m");
    if (!disk.Unavailable().empty())
        GTEST_SKIP() << disk.Unavailable();
    orva.WriteSettings();
    const std::string settings = test::ReadFile(orva.Base() + "config.xml");
    ASSERT_FALSE(settings.empty());
    disk.Fill();
    ASSERT_TRUE(orva.Start()) << orva.Stdout() << orva.Stderr();
    EXPECT_TRUE(WaitFor("Disk full, recording paused for " + Name() + ": Cannot write the sidecar")) << orva.Stdout();
    disk.Free();
    // The channel tries again with growing waits, up to 8 s apart.
    EXPECT_TRUE(WaitFor("Recording resumed for " + Name(), 20s)) << orva.Stdout();
    EXPECT_TRUE(WaitFor("Record started: " + Name())) << orva.Stdout();
    std::this_thread::sleep_for(2s);
    disk.Fill();
    ASSERT_EQ(orva.Stop(), 0) << orva.Stderr();
    disk.Free();
    EXPECT_EQ(test::ReadFile(orva.Base() + "config.xml"), settings);
    const auto records = test::SidecarsIn(orva.DataFolder());
    ASSERT_EQ(records.size(), 1u) << orva.Stdout();
    ExpectSoundWav(records[0].audioPath, 1.5);
}

// The data folder removed while a file records: its sidecar is written again when the file
// closes, so the recording is still listed and compressed, and the next ones get theirs.
TEST_F(DiskFault, ADataFolderDeletedWhileRecordingIsMadeAgainAndNoRecordingLosesItsSidecar)
{
    orva.Settings().SplitInterval = 0; // one minute: the deletion falls into the first file
    orva.WriteSettings();
    ASSERT_TRUE(orva.Start()) << orva.Stdout() << orva.Stderr();
    std::this_thread::sleep_for(2s);
    fs::remove_all(orva.DataFolder());
    std::this_thread::sleep_for(2s);
    ASSERT_EQ(orva.Stop(), 0) << orva.Stderr();
    EXPECT_NE(orva.Stdout().find("written again"), std::string::npos) << orva.Stdout();
    auto records = test::SidecarsIn(orva.DataFolder());
    ASSERT_EQ(records.size(), 1u) << orva.Stdout();
    EXPECT_EQ(records[0].status, SidecarRecord::kClosed);
    ExpectSoundWav(records[0].audioPath, 3.0);
    EXPECT_NEAR(SoxSeconds(records[0].audioPath), (records[0].endTime - records[0].startTime) * 86400.0, 0.5);

    // And the next run records and compresses into it as before.
    ASSERT_TRUE(orva.Start()) << orva.Stdout() << orva.Stderr();
    EXPECT_TRUE(WaitFor(" compressed.", 20s)) << orva.Stdout();
    std::this_thread::sleep_for(1s);
    ASSERT_EQ(orva.Stop(), 0);
    records = test::SidecarsIn(orva.DataFolder());
    ASSERT_EQ(records.size(), 2u) << orva.Stdout();
    EXPECT_EQ(records[0].status, SidecarRecord::kCompressed);
}
