// A channel recorder fed by a real capture device over the virtual sound layer: the device's
// thread, its split into sides and its delivery under the list lock, down to the files.
#include "engine/Channel.h"

#include "WavFileCheck.h"
#include "config/Config.h"
#include "engine/FinishedFileSink.h"
#include "engine/RecordingWriter.h"
#include "engine/Sidecar.h"
#include "engine/DeviceCapture.h"
#include "platform/SystemClock.h"
#include "platform/sound/VirtualCaptureSource.h"
#include "platform/sound/VirtualSoundServices.h"
#include "support/RecordingEventSink.h"
#include "support/TempDir.h"
#include "engine/FileAccessMutex.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>

namespace orva::engine {
namespace {

namespace fs = std::filesystem;

// Collects the sidecar paths handed over as files close. The mutex lets Add be called from any
// thread; the test reads paths only after the writer and device have left their scope.
class LockedSink final : public FinishedFileSink {
public:
    void Add(const std::string& sidecarPath) override
    {
        std::lock_guard lock(mutex);
        paths.push_back(sidecarPath);
    }
    std::mutex mutex;
    std::vector<std::string> paths;
};

// Polls until the file holds the bytes; the limit only keeps a broken build from hanging.
bool WaitForBytes(const std::string& path, std::uintmax_t bytes)
{
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::error_code ec;
    // While the file does not exist yet, file_size sets ec and returns the all-ones value, so it
    // is the ec check, not the size comparison, that keeps the loop waiting.
    while (fs::file_size(path, ec) < bytes || ec) {
        if (std::chrono::steady_clock::now() > limit)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

TEST(ChannelOnDevice, TwoChannelsOfOneDeviceRecordItsTwoSidesOfTheSamePasses)
{
    test::TempDir dir;
    const platform::SystemClock clock;
    test::RecordingEventSink ui{clock};
    orva::engine::FileAccessMutex::Shared().SetFolder(dir.path());
    platform::VirtualSoundServices sound{clock};
    auto source =
        sound.AddCaptureDevice("Line", [](std::int64_t, int frames, const platform::PcmFormat&, std::int16_t* out) {
            for (int i = 0; i < frames; ++i) {
                out[2 * i] = 1000;
                out[2 * i + 1] = -2000;
            }
        });
    LockedSink queue;
    {
        RecordingWriter writer;
        RecordingSettings files;
        files.dataFolder = dir.path();
        writer.FileSettings().Publish(files);
        writer.Start();
        DeviceCapture device(sound, clock, "", -1, 8000, 2, 16);
        Channel leftCh("Left", device, common::ChannelSide::Left, writer, &queue, clock);
        Channel rightCh("Right", device, common::ChannelSide::Right, writer, &queue, clock);
        for (Channel* ch : {&leftCh, &rightCh}) {
            ch->SetFolder(dir.path());
            ch->SetMode(common::RecordMode::Manual);
            ch->Attach(device);
            ch->Start();
        }
        // The names are taken before the device starts: a manual channel opens its file at Start,
        // before any audio arrives.
        const std::string leftFile = leftCh.Writer()->FileName();
        const std::string rightFile = rightCh.Writer()->FileName();
        device.Start();
        // The virtual source delivers only when advanced, so this one call decides exactly how
        // much audio the channels get.
        source->AdvanceFrames(8000); // one second: eight blocks
        // 44 header bytes plus 8000 frames of one side at 2 bytes each gives 16000 data bytes.
        // Waiting until both files reach this size means every pass has been written.
        ASSERT_TRUE(WaitForBytes(leftFile, 44 + 16000));
        ASSERT_TRUE(WaitForBytes(rightFile, 44 + 16000));
        // The device is stopped before the peaks are read, so no later pass can change them.
        device.Stop();
        EXPECT_EQ(leftCh.LastPeak(), 1000);
        // The right side holds -2000, and its peak is reported as the magnitude, 2000.
        EXPECT_EQ(rightCh.LastPeak(), 2000);
        leftCh.Stop();
        rightCh.Stop();
        leftCh.Detach();
        rightCh.Detach();

        const test::WavFacts l = test::ReadWav(leftFile), r = test::ReadWav(rightFile);
        EXPECT_EQ(l.dataSize, 16000u);
        EXPECT_EQ(r.dataSize, 16000u);
        // Byte offset 15998 is the last of the 8000 two-byte samples, so this checks the end of
        // the file.
        EXPECT_EQ(static_cast<short>(test::LeU16(l.samples, 15998)), 1000);
        EXPECT_EQ(static_cast<short>(test::LeU16(r.samples, 15998)), -2000);
        EXPECT_DOUBLE_EQ(test::SoxDuration(leftFile), 1.0);
    }
    // Both files, one per channel, have reached the sink by the time the writer's scope has
    // closed.
    EXPECT_EQ(queue.paths.size(), 2u);
}

} // namespace
} // namespace orva::engine
