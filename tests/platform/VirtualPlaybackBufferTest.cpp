/*
 * Tests the virtual playback buffer, a fixed-size buffer that a virtual output consumes frame by
 * frame as time is advanced. The fixture locks all 400 bytes once and fills them with a repeating
 * pattern, so Bytes can predict exactly what the output records. While playing, advancing the
 * output N frames moves the play cursor 2N bytes, wrapping when looping and stopping at the end
 * otherwise. Also checked are the limits on position, volume and pan, a lost buffer refusing work
 * until it is recreated, injected failure codes, and the services advancing every output by
 * milliseconds.
 */
#include "platform/sound/VirtualPlaybackBuffer.h"
#include "platform/ManualClock.h"
#include "platform/sound/VirtualSoundServices.h"

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>

using namespace orva::platform;

namespace {

// A 400-byte mono buffer (200 frames at 8000 Hz) filled with bytes 0..199, 0..199.
class VirtualPlaybackBufferTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        output = sound.AddPlaybackDevice("Speakers");
        std::unique_ptr<PlaybackDevice> device;
        ASSERT_EQ(sound.CreatePlayback(output->Id(), device), std::error_code());
        ASSERT_EQ(device->CreateBuffer(PcmFormat{8000, 1, 16}, 400, buffer), std::error_code());
        void *p1, *p2;
        std::uint32_t n1, n2;
        // Lock returns up to two regions, as for a ring buffer; from offset 0 the fixture writes
        // only the first.
        ASSERT_EQ(buffer->Lock(0, 400, p1, n1, p2, n2), std::error_code());
        for (std::uint32_t i = 0; i < n1; ++i)
            static_cast<std::uint8_t*>(p1)[i] = static_cast<std::uint8_t>(i % 200);
        ASSERT_EQ(buffer->Unlock(p1, n1, p2, n2), std::error_code());
    }

    std::uint32_t Cursor()
    {
        // 99 is a sentinel, so a call that fails without writing cannot pass for a real cursor of
        // 0.
        std::uint32_t c = 99;
        EXPECT_EQ(buffer->GetPlayCursor(c), std::error_code());
        return c;
    }

    static std::vector<std::uint8_t> Bytes(int from, int count)
    {
        std::vector<std::uint8_t> v;
        // Byte i of the played run is the buffer position (i mod 400) mapped through the fill
        // pattern (mod 200); for example, byte 450 is position 50, which holds 50.
        for (int i = from; i < from + count; ++i)
            v.push_back(static_cast<std::uint8_t>(i % 400 % 200));
        return v;
    }

    ManualClock clock;
    VirtualSoundServices sound{clock};
    std::shared_ptr<VirtualPlaybackOutput> output;
    std::unique_ptr<PlaybackBuffer> buffer;
};

TEST_F(VirtualPlaybackBufferTest, PlaysOnlyWhilePlayingAndMovesTheCursor)
{
    // Frames advanced before Play are neither recorded nor move the cursor.
    output->AdvanceFrames(50);
    EXPECT_TRUE(output->Played().empty());
    ASSERT_EQ(buffer->Play(true), std::error_code());
    output->AdvanceFrames(50);
    // 50 mono 16-bit frames are 100 bytes.
    EXPECT_EQ(Cursor(), 100u);
    EXPECT_EQ(output->Played(), Bytes(0, 100));
    buffer->Stop();
    output->AdvanceFrames(50);
    EXPECT_EQ(Cursor(), 100u);
}

TEST_F(VirtualPlaybackBufferTest, LoopingWrapsAndOneShotStopsAtTheEnd)
{
    buffer->Play(true);
    output->AdvanceFrames(250); // 500 bytes: once round and 100 more
    // 500 bytes from position 0 in a 400-byte buffer end at 500 mod 400 = 100.
    EXPECT_EQ(Cursor(), 100u);
    EXPECT_EQ(output->Played(), Bytes(0, 500));
    EXPECT_EQ(output->PlayingBuffers(), 1);

    output->ClearPlayed();
    // Play(false) from cursor 100 plays only the 300 bytes left, although 1000 frames are offered,
    // then stops with the cursor back at 0 and the buffer no longer counted as playing.
    buffer->Play(false);
    output->AdvanceFrames(1000);
    EXPECT_EQ(output->Played(), Bytes(100, 300));
    EXPECT_EQ(Cursor(), 0u);
    EXPECT_EQ(output->PlayingBuffers(), 0);
}

TEST_F(VirtualPlaybackBufferTest, PositionVolumeAndPanAreChecked)
{
    EXPECT_EQ(buffer->SetPlayPosition(101), std::error_code());
    EXPECT_EQ(Cursor(), 100u) << "kept on a whole frame";
    // 400 equals the buffer size, one past the last byte, so it is refused.
    EXPECT_EQ(buffer->SetPlayPosition(400), SoundError::InvalidArgument);
    // Both limits are probed from each side: -10000 passes and -10001 fails, a volume of 1 fails,
    // and pan 10000 passes while -10001 fails.
    EXPECT_EQ(buffer->SetVolume(-10000), std::error_code());
    EXPECT_EQ(buffer->SetVolume(1), SoundError::InvalidArgument);
    EXPECT_EQ(buffer->SetVolume(-10001), SoundError::InvalidArgument);
    EXPECT_EQ(buffer->SetPan(10000), std::error_code());
    EXPECT_EQ(buffer->SetPan(-10001), SoundError::InvalidArgument);
    // The stored values are read through the concrete virtual buffer.
    auto* virtualBuffer = dynamic_cast<VirtualPlaybackBuffer*>(buffer.get());
    ASSERT_NE(virtualBuffer, nullptr);
    EXPECT_EQ(virtualBuffer->Volume(), -10000);
    EXPECT_EQ(virtualBuffer->Pan(), 10000);
}

TEST_F(VirtualPlaybackBufferTest, LostBufferRefusesLockAndPlayUntilMadeAnew)
{
    buffer->Play(true);
    // Losing the buffers also stops them, so none counts as playing.
    output->LoseBuffers();
    EXPECT_EQ(output->PlayingBuffers(), 0);
    void *p1, *p2;
    std::uint32_t n1, n2;
    EXPECT_EQ(buffer->Lock(0, 4, p1, n1, p2, n2), SoundError::StreamLost);
    EXPECT_EQ(buffer->Play(true), SoundError::StreamLost);

    // A buffer made through a fresh device replaces the lost one in the fixture, after which
    // exactly one buffer is open.
    std::unique_ptr<PlaybackDevice> device;
    sound.CreatePlayback(output->Id(), device);
    ASSERT_EQ(device->CreateBuffer(PcmFormat{8000, 1, 16}, 400, buffer), std::error_code());
    EXPECT_EQ(buffer->Play(true), std::error_code());
    EXPECT_EQ(output->OpenBuffers(), 1);
}

TEST_F(VirtualPlaybackBufferTest, InjectedFailuresAnswerTheirCode)
{
    // A failure stays set for its operation until cleared, so Play is cleared before the
    // CreateBuffer failure is tested.
    output->SetFailure(VirtualPlaybackOp::Play, SoundError::Busy);
    EXPECT_EQ(buffer->Play(true), SoundError::Busy);
    output->ClearFailure(VirtualPlaybackOp::Play);
    output->SetFailure(VirtualPlaybackOp::CreateBuffer, SoundError::OutOfMemory);
    std::unique_ptr<PlaybackDevice> device;
    sound.CreatePlayback(output->Id(), device);
    std::unique_ptr<PlaybackBuffer> other;
    EXPECT_EQ(device->CreateBuffer(PcmFormat{8000, 1, 16}, 400, other), SoundError::OutOfMemory);
}

TEST_F(VirtualPlaybackBufferTest, ServicesMoveEveryOutputOn)
{
    buffer->Play(true);
    // 80 mono 16-bit frames are 160 bytes, moving the cursor from 0 to 160.
    sound.AdvanceMs(10); // 80 frames at 8000 Hz
    EXPECT_EQ(Cursor(), 160u);
}

} // namespace
