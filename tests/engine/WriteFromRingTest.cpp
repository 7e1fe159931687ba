// A file's batch refers to the audio where the channel's ring holds it, and the ring gives
// that room back to the capture side only once the batch is on the disk. What that can get
// wrong: the capture side writing over audio a batch still refers to (the file then holds
// newer audio in its place), a ring that wraps inside a block or a batch, and holding audio
// taking room from what may wait for a stalled writer.
#include "RecordingRig.h"

#include "engine/ChannelRing.h"

#include <numeric>
#include <ostream>

namespace orva::engine {
namespace {

using common::ChannelSide;
using common::RecordMode;
using test::kRigRate;

constexpr double kSecond = 1.0 / 86400.0;

std::vector<std::int16_t> Block(int n, std::int16_t first)
{
    std::vector<std::int16_t> out(static_cast<std::size_t>(n));
    std::iota(out.begin(), out.end(), first);
    return out;
}

bool Push(ChannelRing& ring, const std::vector<std::int16_t>& samples)
{
    return ring.PushAudio(samples.data(), static_cast<int>(samples.size()), RingEntry{});
}

// The samples of the front entry, as the writer refers to them.
std::vector<const std::int16_t*> FrontPointers(const ChannelRing& ring)
{
    const std::int16_t* first = nullptr;
    const std::int16_t* second = nullptr;
    int firstCount = 0, secondCount = 0;
    ring.FrontSamples(first, firstCount, second, secondCount);
    std::vector<const std::int16_t*> out;
    for (int i = 0; i < firstCount; ++i)
        out.push_back(first + i);
    for (int i = 0; i < secondCount; ++i)
        out.push_back(second + i);
    return out;
}

std::vector<std::int16_t> Read(const std::vector<const std::int16_t*>& at)
{
    std::vector<std::int16_t> out;
    for (const std::int16_t* p : at)
        out.push_back(*p);
    return out;
}

// Held samples stay as they are while the producer fills what may wait for the writer, and
// holding them takes none of that room.
TEST(ChannelRingHold, HeldSamplesStayUntilAPopGivesThemBackAndTakeNoRoomFromTheWriter)
{
    ChannelRing ring;
    ring.Reset(8, 16, 0, 4);
    const auto a = Block(4, 100), b = Block(4, 200);
    ASSERT_TRUE(Push(ring, a));
    ASSERT_TRUE(Push(ring, b));
    const std::vector<const std::int16_t*> heldA = FrontPointers(ring);
    ring.Pop(ring.ReadPosition()); // the writer holds the block it consumed
    // Eight samples may wait for the writer, as without holding anything.
    ASSERT_TRUE(Push(ring, Block(4, 300)));
    EXPECT_FALSE(Push(ring, Block(1, 400))) << "nine samples would wait";
    EXPECT_EQ(Read(heldA), a) << "the held block was written over";

    // The first block written, the second held: the producer may take the first's room, and
    // never reaches the second.
    const std::vector<const std::int16_t*> heldB = FrontPointers(ring);
    ring.Pop(ring.ReadPosition());
    ASSERT_TRUE(Push(ring, Block(4, 500)));
    EXPECT_FALSE(Push(ring, Block(1, 600)));
    EXPECT_EQ(Read(heldB), b);

    // Given back: its room goes to the producer.
    ring.Pop(ChannelRing::kNothingHeld);
    EXPECT_TRUE(Push(ring, Block(4, 700)));
}

// A ring sized without room for what is held (as a writer that holds more than it said would
// find it): the producer is refused rather than write over the held samples.
TEST(ChannelRingHold, AProducerIsRefusedRatherThanWriteOverHeldSamples)
{
    ChannelRing ring;
    ring.Reset(8, 16);
    const auto a = Block(4, 100);
    ASSERT_TRUE(Push(ring, a));
    const std::vector<const std::int16_t*> held = FrontPointers(ring);
    ring.Pop(0);
    ASSERT_TRUE(Push(ring, Block(4, 200)));
    EXPECT_FALSE(Push(ring, Block(4, 300))) << "these would land on the held block";
    EXPECT_EQ(Read(held), a);
    ring.Pop(ChannelRing::kNothingHeld); // the next block consumed, nothing held any more
    EXPECT_TRUE(Push(ring, Block(4, 300)));
}

// Channels recording through small rings with batches that hold more audio than the ring's
// stall room, so the ring wraps (inside a block, too) while a batch refers to its audio: every
// file holds the signal sample for sample from where its sidecar says it starts, the last one
// ends with the last block, and no gap was logged.
struct WrapCase {
    const char* name;
    WriteBatch batch;
    ChannelSide side;
    int overlapSeconds;
    double seconds;
    int preRollMsHalfway = -1; // a new pre-roll halfway: the ring is sized anew
};

void PrintTo(const WrapCase& c, std::ostream* os)
{
    *os << c.name;
}

class WriteFromRing : public test::RecordingRig, public ::testing::WithParamInterface<WrapCase> {
protected:
    WriteFromRing() : RecordingRig(1, GetParam().batch) {}
};

TEST_P(WriteFromRing, TheRingWrapsInsideABatchAndEveryFileHoldsItsAudio)
{
    const WrapCase& c = GetParam();
    fileSettings.overlapSeconds = c.overlapSeconds;
    PublishFileSettings();
    DeviceCapture& device = AddDevice();
    Channel& ch = AddChannel(device, c.side, RecordMode::Manual, "Desk");
    ch.Start();
    StartDevices();
    Run(c.seconds / 2);
    if (c.preRollMsHalfway >= 0)
        ch.SetPreRoll(c.preRollMsHalfway);
    Run(c.seconds / 2);
    const std::int64_t delivered = frames[0];
    ch.Stop();
    ASSERT_TRUE(test::WaitFor([&] { return !RecordsOf("Desk").empty(); }));

    const std::size_t perFrame = c.side == ChannelSide::Stereo ? 2 : 1;
    std::int64_t lastEnd = 0;
    const auto records = RecordsOf("Desk");
    ASSERT_EQ(records.size(), c.seconds > 60 ? 2u : 1u);
    for (const SidecarRecord& r : records) {
        const auto firstFrame = static_cast<std::size_t>(std::llround((r.startTime - start) / kSecond * kRigRate));
        const std::vector<std::int16_t> samples = Samples(r.audioPath);
        std::size_t wrong = 0;
        for (std::size_t k = 0; k < samples.size(); ++k)
            wrong += samples[k] != Expected(c.side, firstFrame * perFrame + k);
        EXPECT_EQ(wrong, 0u) << r.audioPath << " from frame " << firstFrame;
        lastEnd = static_cast<std::int64_t>(firstFrame + samples.size() / perFrame);
    }
    EXPECT_EQ(lastEnd, delivered) << "the last file ends with the last block";
    for (const std::string& m : ui.Messages())
        EXPECT_EQ(m.find("Gap of"), std::string::npos) << m;
}

INSTANTIATE_TEST_SUITE_P(
    Rings, WriteFromRing,
    ::testing::Values(
        // 3 s of audio per batch through a ring of 1 s.
        WrapCase{"TimeBoundBatchesOfThreeRings", WriteBatch{64 * 1024, 3000, true}, ChannelSide::Left, 0, 12},
        // Stereo, the bytes binding: 64 KiB is 2 s of its audio.
        WrapCase{"ByteBoundStereoBatches", WriteBatch{64 * 1024, 60000, true}, ChannelSide::Stereo, 0, 12},
        // A split, inside a batch, whose previous file runs on for its overlap: both files'
        // batches refer to the same blocks of the ring.
        WrapCase{"SplitWithOverlap", WriteBatch{64 * 1024, 2800, true}, ChannelSide::Mono, 5, 70},
        // Sized anew while a batch refers to the ring's audio.
        WrapCase{"RingSizedAnewWhileABatchWaits", WriteBatch{64 * 1024, 3000, true}, ChannelSide::Left, 0, 12.5, 700}),
    [](const ::testing::TestParamInfo<WrapCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace orva::engine
