// A channel recording onto a small tmpfs until it is full, beside a channel of the same device
// recording elsewhere: the full disk ends the file cleanly, is told once, holds nobody else up,
// and the channel goes on in a new file once there is room again.
#include "RecordingRig.h"

#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <fstream>

namespace orva::engine {
namespace {

namespace fs = std::filesystem;
using test::RecordingRig;

// A tmpfs of a few megabytes on a folder of its own, unmounted however the test ends.
class SmallDisk {
public:
    SmallDisk(const std::string& path, int megabytes) : path_(path)
    {
        fs::create_directories(path_);
        if (::geteuid() != 0) {
            why_ = "mounting a tmpfs needs root";
            return;
        }
        const std::string options = "size=" + std::to_string(megabytes) + "m";
        if (::mount("tmpfs", path_.c_str(), "tmpfs", 0, options.c_str()) != 0)
            why_ = "this machine cannot mount a tmpfs";
        else
            mounted_ = true;
    }
    ~SmallDisk()
    {
        if (mounted_)
            ::umount2(path_.c_str(), MNT_DETACH);
    }
    const std::string& Unavailable() const { return why_; }

    // Takes all but about keepBytes of the free space with a file of its own.
    void FillLeaving(std::uintmax_t keepBytes)
    {
        const std::uintmax_t free = fs::space(path_).available;
        std::ofstream out(Filler(), std::ios::binary);
        const std::string block(4096, 'x');
        for (std::uintmax_t n = 0; n + keepBytes < free; n += block.size())
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
    void Empty() { fs::remove(Filler()); }

private:
    std::string Filler() const { return path_ + "/filler"; }

    std::string path_, why_;
    bool mounted_ = false;
};

class DiskFullRig : public RecordingRig {
protected:
    int Count(const std::string& prefix) const
    {
        const auto messages = ui.Messages();
        return static_cast<int>(std::count_if(messages.begin(), messages.end(),
                                              [&](const std::string& m) { return m.rfind(prefix, 0) == 0; }));
    }
};

TEST_F(DiskFullRig, AFullDiskEndsTheFileCleanlyOnceAndRecordingResumesWhenThereIsRoom)
{
    SmallDisk disk(dir.file("small"), 4);
    if (!disk.Unavailable().empty())
        GTEST_SKIP() << disk.Unavailable();
    DeviceCapture& device = AddDevice();
    Channel& full = AddChannel(device, common::ChannelSide::Left, common::RecordMode::Manual, "Full");
    Channel& free = AddChannel(device, common::ChannelSide::Right, common::RecordMode::Manual, "Free");
    full.SetFolder(dir.file("small"));
    disk.FillLeaving(160 * 1024); // about ten seconds of 8000 Hz mono
    full.Start();
    free.Start();
    StartDevices();

    Run(15);
    EXPECT_FALSE(full.Recording());
    EXPECT_TRUE(full.SwitchedOn()) << "the channel waits for room, it is not switched off";
    EXPECT_TRUE(free.Recording());
    EXPECT_EQ(Count("Disk full, recording paused for Full: Error writing audio data"), 1);
    EXPECT_EQ(ui.Errors().size(), 1u);

    // The full file: closed, handed on, its header and sidecar telling exactly what it holds.
    const auto closed = RecordsOf("Full");
    ASSERT_EQ(closed.size(), 1u);
    const SidecarRecord& first = closed[0];
    EXPECT_EQ(first.status, SidecarRecord::kClosed);
    const std::vector<std::int16_t> samples = Samples(first.audioPath);
    ASSERT_GT(samples.size(), std::size_t{8 * test::kRigRate});
    for (std::size_t k = 0; k < samples.size(); ++k)
        ASSERT_EQ(samples[k], test::RigLeft(static_cast<std::int64_t>(k))) << "sample " << k;
    EXPECT_NEAR(first.startTime, start, test::kRigMs);
    EXPECT_NEAR((first.endTime - first.startTime) * 86400.0, static_cast<double>(samples.size()) / test::kRigRate,
                1e-3);

    // Still full for a long while: nothing more is said, no file is tried on the full disk.
    Run(30);
    EXPECT_EQ(Count("Disk full, recording paused for Full"), 1);
    EXPECT_EQ(Count("Record started: Full"), 1);
    EXPECT_EQ(ui.Errors().size(), 1u);

    disk.Empty();
    Run(10);
    ASSERT_TRUE(full.Recording()) << "recording resumes once there is room";
    EXPECT_EQ(Count("Recording resumed for Full, the disk has space again"), 1);
    EXPECT_EQ(Count("Record started: Full"), 2);
    full.Stop();
    free.Stop();

    // The new file holds the device's stream from the moment it opened, with its true time.
    const auto records = RecordsOf("Full");
    ASSERT_EQ(records.size(), 2u);
    const std::vector<std::int16_t> resumed = Samples(records[1].audioPath);
    ASSERT_FALSE(resumed.empty());
    const auto opened = std::llround((records[1].startTime - start) * 86400.0 * test::kRigRate);
    EXPECT_GT(opened, static_cast<long long>(samples.size()));
    for (std::size_t k = 0; k < resumed.size(); ++k)
        ASSERT_EQ(resumed[k], test::RigLeft(opened + static_cast<std::int64_t>(k))) << "sample " << k;

    // The other channel of the device never missed a sample.
    const auto other = RecordsOf("Free");
    ASSERT_EQ(other.size(), 1u);
    const std::vector<std::int16_t> right = Samples(other[0].audioPath);
    ASSERT_EQ(right.size(), static_cast<std::size_t>(frames[0]));
    for (std::size_t k = 0; k < right.size(); ++k)
        ASSERT_EQ(right[k], test::RigRight(static_cast<std::int64_t>(k))) << "sample " << k;
}

} // namespace
} // namespace orva::engine
