/*
 * Tests the virtual playback stream, which pulls bytes from a ByteSource as the virtual output
 * advances. While started, N frames of 16-bit mono pull 2N bytes; whatever the source supplies
 * counts as heard, and where it runs dry the output still records zeros. The fixture's source
 * holds 300 bytes of a repeating pattern that Bytes reproduces. Also tested are gain range checks,
 * a lost stream refusing to start until it is reopened, and injected failure codes for Start and
 * OpenStream.
 */
#include "platform/sound/VirtualPlaybackStream.h"
#include "platform/ManualClock.h"
#include "platform/sound/VirtualSoundServices.h"
#include "support/ByteSource.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace orva::platform;
using orva::test::ByteSource;

namespace {

// A 16-bit mono stream at 8000 Hz over a source of 300 bytes 0..149, 0..149 played once.
class VirtualPlaybackStreamTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        output = sound.AddPlaybackDevice("Speakers");
        ASSERT_EQ(sound.CreatePlayback(output->Id(), device), std::error_code());
        ASSERT_EQ(device->OpenStream(PcmFormat{8000, 1, 16}, source, stream), std::error_code());
    }

    static std::vector<std::uint8_t> Bytes(int from, int count)
    {
        std::vector<std::uint8_t> v;
        for (int i = from; i < from + count; ++i)
            v.push_back(static_cast<std::uint8_t>(i % 150));
        return v;
    }

    ManualClock clock;
    VirtualSoundServices sound{clock};
    std::shared_ptr<VirtualPlaybackOutput> output;
    // Declared before stream, so the stream, which pulls from it, is destroyed first.
    ByteSource source{Bytes(0, 300), false};
    std::unique_ptr<PlaybackDevice> device;
    std::unique_ptr<PlaybackStream> stream;
};

TEST_F(VirtualPlaybackStreamTest, PullsOnlyWhileStartedAndCountsWhatWasHeard)
{
    output->AdvanceFrames(50);
    EXPECT_TRUE(output->Played().empty());
    EXPECT_EQ(source.Pulled(), 0u);
    ASSERT_EQ(stream->Start(), std::error_code());
    output->AdvanceFrames(50);
    // 50 frames of 16-bit mono are 100 bytes.
    EXPECT_EQ(stream->HeardBytes(), 100u);
    EXPECT_EQ(output->Played(), Bytes(0, 100));
    ASSERT_EQ(stream->Stop(), std::error_code());
    output->AdvanceFrames(50);
    EXPECT_EQ(stream->HeardBytes(), 100u) << "kept after stopping";
    EXPECT_EQ(output->PlayingStreams(), 0);

    ASSERT_EQ(stream->Start(), std::error_code());
    // Start resets the heard count but not the source: the next pull continues at byte 100, so
    // Played holds bytes 0 to 259 as one run (100 + 160).
    EXPECT_EQ(stream->HeardBytes(), 0u) << "counted from the start";
    sound.AdvanceMs(10); // 80 frames at 8000 Hz
    EXPECT_EQ(stream->HeardBytes(), 160u);
    EXPECT_EQ(output->Played(), Bytes(0, 260));
}

TEST_F(VirtualPlaybackStreamTest, SilenceWhereTheSourceHasNothingIsPlayedButNotHeard)
{
    ASSERT_EQ(stream->Start(), std::error_code());
    output->AdvanceFrames(200); // 400 bytes asked for, 300 there
    // Heard stops at the 300 bytes the source supplied; the remaining 100 reach the output as
    // zeros.
    EXPECT_EQ(stream->HeardBytes(), 300u);
    auto expected = Bytes(0, 300);
    expected.resize(400, 0);
    EXPECT_EQ(output->Played(), expected);
}

TEST_F(VirtualPlaybackStreamTest, GainsAreCheckedAndKept)
{
    struct Case {
        double left, right;
        std::error_code expected;
    };
    // {0, 1} shows both ends of 0..1 are accepted, while 1.01, -0.1 and NaN are refused. Refused
    // calls keep the last accepted pair, so the gains end at 0 and 1.
    const Case cases[] = {
        {0.5, 0.25, {}},
        {0, 1, {}},
        {1.01, 0, SoundError::InvalidArgument},
        {0, -0.1, SoundError::InvalidArgument},
        {std::nan(""), 1, SoundError::InvalidArgument},
    };
    for (const Case& c : cases)
        EXPECT_EQ(stream->SetGains(c.left, c.right), c.expected) << c.left << "/" << c.right;
    auto* virtualStream = dynamic_cast<VirtualPlaybackStream*>(stream.get());
    ASSERT_NE(virtualStream, nullptr);
    EXPECT_EQ(virtualStream->Gains().first, 0);
    EXPECT_EQ(virtualStream->Gains().second, 1);
}

TEST_F(VirtualPlaybackStreamTest, ALostStreamStopsAndRefusesToStartUntilOpenedAnew)
{
    ASSERT_EQ(stream->Start(), std::error_code());
    // Losing the streams marks them lost and stops them, so Start then answers StreamLost.
    output->LoseStreams();
    EXPECT_TRUE(stream->Lost());
    EXPECT_EQ(output->PlayingStreams(), 0);
    EXPECT_EQ(stream->Start(), SoundError::StreamLost);

    // Reopening into the same pointer replaces the lost stream and reuses the fixture's source,
    // after which one stream is open.
    ASSERT_EQ(device->OpenStream(PcmFormat{8000, 1, 16}, source, stream), std::error_code());
    EXPECT_FALSE(stream->Lost());
    EXPECT_EQ(stream->Start(), std::error_code());
    EXPECT_EQ(output->OpenStreams(), 1);
}

TEST_F(VirtualPlaybackStreamTest, InjectedFailuresAnswerTheirCode)
{
    // A failure stays set for its operation until cleared, so Start is cleared before the
    // OpenStream failure is tested.
    output->SetFailure(VirtualPlaybackOp::Start, SoundError::Busy);
    EXPECT_EQ(stream->Start(), SoundError::Busy);
    output->ClearFailure(VirtualPlaybackOp::Start);
    output->SetFailure(VirtualPlaybackOp::OpenStream, SoundError::OutOfMemory);
    std::unique_ptr<PlaybackStream> other;
    EXPECT_EQ(device->OpenStream(PcmFormat{8000, 1, 16}, source, other), SoundError::OutOfMemory);
    // A failed open leaves the out pointer empty.
    EXPECT_EQ(other, nullptr);
}

} // namespace
