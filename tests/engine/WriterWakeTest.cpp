// The writer thread drains on its own period, not after every capture pass. What must still
// reach it at once is woken by the capture side: a ring filling up (or audio would be lost
// while the writer sleeps), a voice recording opening or closing (its status, its file), a
// device that goes (its file is closed and handed on). Here the writer's own period never
// comes, so whatever it drains it drains because it was woken; a stop drains by itself.
#include "RecordingRig.h"

#include "platform/sound/SoundError.h"

#include <chrono>

namespace orva::engine {
namespace {

using common::ChannelSide;
using common::RecordMode;
using test::kRigRate;

constexpr WriterWakes kNoPeriod{std::chrono::hours(1), false};

// Silence, then loud from 1 s to 2.5 s, then silence again.
constexpr std::int64_t kLoudFrom = kRigRate;
constexpr std::int64_t kLoudTo = 5 * kRigRate / 2;
std::int16_t VoiceSample(std::int64_t k)
{
    return k >= kLoudFrom && k < kLoudTo ? 10000 : 0;
}

class WriterWake : public test::RecordingRig {
protected:
    explicit WriterWake(int ringSeconds = RecordingWriter::kDefaultRingSeconds)
        : RecordingRig(ringSeconds, WriteBatch{}, kNoPeriod)
    {
    }

    // One pass of every device, without waking the writer; then whatever the pass woke it
    // for is drained before the test looks.
    void QuietStep()
    {
        stepDevices(125);
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!writer.AtRest()) {
            ASSERT_LT(std::chrono::steady_clock::now(), limit) << "the writer did not drain";
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }

    bool LoggedGap() const
    {
        for (const std::string& line : ui.Lines())
            if (line.find("Gap of ") != std::string::npos)
                return true;
        return false;
    }

    void ExpectRamp(const std::string& wav, std::int64_t frames)
    {
        const std::vector<std::int16_t> samples = Samples(wav);
        ASSERT_EQ(static_cast<std::int64_t>(samples.size()), frames);
        std::size_t wrong = 0;
        for (std::size_t k = 0; k < samples.size(); ++k)
            wrong += samples[k] != test::RigLeft(static_cast<std::int64_t>(k));
        EXPECT_EQ(wrong, 0u);
    }
};

class WriterWakeSmallRing : public WriterWake {
protected:
    WriterWakeSmallRing() : WriterWake(2) {}
};

// Ten seconds through a ring of two: only the ring's fill wakes the writer, often enough that
// nothing is lost, and far less often than once a pass. The stop writes the rest.
TEST_F(WriterWakeSmallRing, AFillingRingWakesTheWriterBeforeAudioIsLost)
{
    Channel& ch = AddChannel(AddDevice(), ChannelSide::Left, RecordMode::Manual, "Desk");
    ch.Start();
    StartDevices();
    const std::uint64_t drains0 = writer.DrainsBegun();
    constexpr int kPasses = 80;
    for (int i = 0; i < kPasses; ++i)
        QuietStep();
    EXPECT_FALSE(LoggedGap());
    EXPECT_GT(writer.DrainsBegun(), drains0) << "the writer was woken";
    EXPECT_LE(writer.DrainsBegun() - drains0, static_cast<std::uint64_t>(kPasses / 2)) << "not after every pass";
    const std::int64_t delivered = frames[0];
    ch.Stop();
    EXPECT_FALSE(LoggedGap());
    const auto records = RecordsOf("Desk");
    ASSERT_EQ(records.size(), 1u);
    ExpectRamp(records[0].audioPath, delivered);
}

// The loud block opens the file in its own pass, and the silence that ends it closes the file
// and hands it on, each without waiting for the writer's period.
TEST_F(WriterWake, AVoiceRecordingOpensAndClosesAtOnce)
{
    DeviceCapture& device = AddDevice([](std::int64_t first, int n, const platform::PcmFormat&, std::int16_t* out) {
        for (int i = 0; i < n; ++i)
            out[2 * i] = out[2 * i + 1] = VoiceSample(first + i);
    });
    Channel& ch = AddChannel(device, ChannelSide::Left, RecordMode::Voice, "Desk");
    ch.SetVOXLevel(1);
    ch.SetVOXTime(1);
    ch.Start();
    StartDevices();
    while (frames[0] <= kLoudFrom) {
        QuietStep();
        ASSERT_EQ(ch.Recording(), frames[0] > kLoudFrom) << "after " << frames[0] << " frames";
    }
    while (frames[0] < kLoudTo + 2 * kRigRate && ch.Recording())
        QuietStep();
    EXPECT_FALSE(ch.Recording()) << "the silence closed the file";
    EXPECT_EQ(RecordsOf("Desk").size(), 1u) << "and handed it on";
    ch.Stop();
}

TEST_F(WriterWake, ALostDeviceClosesItsFileAtOnce)
{
    Channel& ch = AddChannel(AddDevice(), ChannelSide::Left, RecordMode::Manual, "Desk");
    ch.Start();
    StartDevices();
    for (int i = 0; i < 8; ++i)
        QuietStep();
    const std::int64_t delivered = frames[0];
    sources[0]->SetFailure(platform::VirtualCaptureOp::Available, platform::SoundError::Other);
    stepDevices(125);
    ASSERT_TRUE(test::WaitFor([&] { return !RecordsOf("Desk").empty(); }));
    EXPECT_FALSE(ch.Recording());
    ExpectRamp(RecordsOf("Desk")[0].audioPath, delivered);
}

} // namespace
} // namespace orva::engine
