// The writer gathers each file's audio in a batch and writes it in one go. What batching can
// get wrong: the audio still in the batch when a file ends (a split, a stop, the silence that
// ends a voice recording, a device that goes, the channel closing with the program) must reach
// that file, sample for sample; and while recording goes on, audio older than the batch's
// bound must already be on the disk, where a crash cannot take it.
#include "RecordingRig.h"

#include "platform/sound/SoundError.h"

#include <filesystem>
#include <functional>
#include <ostream>

namespace orva::engine {
namespace {

using common::ChannelSide;
using common::RecordMode;
using test::kRigRate;

constexpr double kSecond = 1.0 / 86400.0;

// 800 ms is no divisor of the files' lengths here (blocks of 125 ms, flushed every seventh
// block), so a batch is part-full whenever a file ends.
constexpr WriteBatch kEndBatch{64 * 1024, 800};

// Loud for the first 2.5 s (the ramp), then silence: the voice recording ends 1 s into it.
constexpr std::int64_t kLoudFrames = 5 * kRigRate / 2;
std::int16_t VoiceSample(std::int64_t k)
{
    return k < kLoudFrames ? test::RigLeft(k) : 0;
}

enum class End { Stop, Split, VoiceSilence, DeviceLost, ChannelClosed };

struct EndCase {
    const char* name;
    End end;
};

void PrintTo(const EndCase& c, std::ostream* os)
{
    *os << c.name;
}

class WriteBatchEnd : public test::RecordingRig, public ::testing::WithParamInterface<EndCase> {
protected:
    WriteBatchEnd() : RecordingRig(RecordingWriter::kDefaultRingSeconds, kEndBatch) {}

    // The left side's data bytes on the disk now.
    static std::uint64_t OnDisk(const Channel& ch) { return std::filesystem::file_size(ch.Writer()->FileName()) - 44; }

    // Every file of the channel, in order: its header holds what is on the disk, its length is
    // its sidecar's, and its samples are the signal's, each file going on where the last ended.
    // Returns the frames of all files.
    std::int64_t ExpectWholeFiles(const std::function<std::int16_t(std::int64_t)>& signal)
    {
        std::int64_t frame = 0;
        for (const SidecarRecord& r : RecordsOf("Desk")) {
            const test::WavFacts wav = test::ReadWav(r.audioPath);
            EXPECT_EQ(wav.dataSize + 44u, wav.fileBytes) << r.audioPath;
            const std::vector<std::int16_t> samples = Samples(r.audioPath);
            EXPECT_NEAR(static_cast<double>(samples.size()), (r.endTime - r.startTime) / kSecond * kRigRate, 1.0)
                << "the sidecar's length is the file's: " << r.audioPath;
            std::size_t wrong = 0;
            for (std::size_t k = 0; k < samples.size(); ++k)
                wrong += samples[k] != signal(frame + static_cast<std::int64_t>(k));
            EXPECT_EQ(wrong, 0u) << r.audioPath << " from frame " << frame;
            frame += static_cast<std::int64_t>(samples.size());
        }
        return frame;
    }
};

TEST_P(WriteBatchEnd, TheBatchReachesTheFileBeforeItCloses)
{
    const End end = GetParam().end;
    DeviceCapture& device =
        end == End::VoiceSilence
            ? AddDevice([](std::int64_t first, int n, const platform::PcmFormat&, std::int16_t* out) {
                  for (int i = 0; i < n; ++i)
                      out[2 * i] = out[2 * i + 1] = VoiceSample(first + i);
              })
            : AddDevice();
    Channel& ch = AddChannel(device, ChannelSide::Left,
                             end == End::VoiceSilence ? RecordMode::Voice : RecordMode::Manual, "Desk");
    ch.SetVOXLevel(1);
    ch.SetVOXTime(1);
    ch.Start();
    StartDevices();

    std::int64_t expected = 0;
    switch (end) {
    case End::Stop:
    case End::ChannelClosed:
    case End::DeviceLost:
        Run(2.5);
        ASSERT_LT(OnDisk(ch), 2.5 * kRigRate * 2) << "part of the audio waits in the batch";
        expected = frames[0];
        if (end == End::Stop) {
            ch.Stop();
        } else if (end == End::ChannelClosed) {
            ch.Detach();
            channels.clear();
        } else {
            sources[0]->SetFailure(platform::VirtualCaptureOp::Available, platform::SoundError::Other);
            Step();
        }
        break;
    case End::Split:
        Run(61); // the rig splits its files every minute
        expected = frames[0];
        ch.Stop();
        break;
    case End::VoiceSilence:
        Run(5);
        EXPECT_FALSE(ch.Recording()) << "the silence ended the recording";
        ch.Stop();
        break;
    }
    ASSERT_TRUE(test::WaitFor([&] { return !RecordsOf("Desk").empty(); }));

    const auto records = RecordsOf("Desk");
    ASSERT_EQ(records.size(), end == End::Split ? 2u : 1u);
    if (end == End::VoiceSilence) {
        const std::int64_t total = ExpectWholeFiles(VoiceSample);
        EXPECT_GT(total, kLoudFrames) << "the file holds its loud part and the silence after it";
    } else {
        EXPECT_EQ(ExpectWholeFiles(test::RigLeft), expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Ends, WriteBatchEnd,
                         ::testing::Values(EndCase{"Stop", End::Stop}, EndCase{"Split", End::Split},
                                           EndCase{"VoiceSilence", End::VoiceSilence},
                                           EndCase{"DeviceLost", End::DeviceLost},
                                           EndCase{"ChannelClosed", End::ChannelClosed}),
                         [](const ::testing::TestParamInfo<EndCase>& info) { return std::string(info.param.name); });

// While recording goes on, what waits in the batch is less than its bound, in bytes and in
// time of audio, and what is on the disk is the audio so far, in order.
struct BoundCase {
    const char* name;
    WriteBatch batch;
    ChannelSide side;
};

void PrintTo(const BoundCase& c, std::ostream* os)
{
    *os << c.name;
}

class WriteBatchBound : public test::RecordingRig, public ::testing::WithParamInterface<BoundCase> {
protected:
    WriteBatchBound() : RecordingRig(RecordingWriter::kDefaultRingSeconds, GetParam().batch) {}
};

TEST_P(WriteBatchBound, AudioOlderThanTheBoundIsOnTheDisk)
{
    const BoundCase& c = GetParam();
    const std::int64_t frameBytes = c.side == ChannelSide::Stereo ? 4 : 2;
    DeviceCapture& device = AddDevice();
    Channel& ch = AddChannel(device, c.side, RecordMode::Manual, "Desk");
    ch.Start();
    StartDevices();
    std::uint64_t onDisk = 0;
    for (int step = 0; step < 40; ++step) {
        Step();
        const std::string path = ch.Writer()->FileName();
        onDisk = std::filesystem::file_size(path) - 44;
        const std::int64_t waiting = frames[0] * frameBytes - static_cast<std::int64_t>(onDisk);
        ASSERT_GE(waiting, 0);
        ASSERT_LT(static_cast<std::uint64_t>(waiting), c.batch.bytes) << "after " << frames[0] << " frames";
        ASSERT_LT(waiting / frameBytes * 1000 / kRigRate, c.batch.ms) << "after " << frames[0] << " frames";
    }
    const std::vector<std::int16_t> samples = Samples(ch.Writer()->FileName());
    ASSERT_EQ(samples.size() * 2, onDisk);
    std::size_t wrong = 0;
    for (std::size_t k = 0; k < samples.size(); ++k)
        wrong += samples[k] != Expected(c.side, k);
    EXPECT_EQ(wrong, 0u);
    ch.Stop();
}

INSTANTIATE_TEST_SUITE_P(Bounds, WriteBatchBound,
                         ::testing::Values(BoundCase{"TimeBinds", WriteBatch{64 * 1024, 1000}, ChannelSide::Left},
                                           BoundCase{"BytesBind", WriteBatch{6000, 60000}, ChannelSide::Stereo},
                                           BoundCase{"BlocksLargerThanTheBatch", WriteBatch{1, 1}, ChannelSide::Mono}),
                         [](const ::testing::TestParamInfo<BoundCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace orva::engine
