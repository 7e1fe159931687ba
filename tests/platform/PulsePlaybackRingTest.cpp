// The playback ring without a sound server: what it feeds (stereo, mono made stereo, looping,
// silence after a single play) and where it says the play cursor is.
#include "platform/sound/PulsePlaybackRing.h"

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <vector>

using namespace orva::platform;

namespace {

// 1000 frames a second keeps the latency arithmetic readable: 1 ms is one frame.
PcmFormat format(int channels, int bits)
{
    PcmFormat f;
    f.sampleRate = 1000;
    f.channels = channels;
    f.bitsPerSample = bits;
    return f;
}

void fill(PulsePlaybackRing& ring)
{
    void* p1;
    void* p2;
    std::uint32_t n1;
    std::uint32_t n2;
    ASSERT_EQ(ring.Lock(0, ring.Size(), p1, n1, p2, n2), std::error_code());
    auto* bytes = static_cast<std::uint8_t*>(p1);
    std::iota(bytes, bytes + n1, std::uint8_t{1});
    ASSERT_EQ(ring.Unlock(p1, n1, p2, n2), std::error_code());
}

std::vector<std::uint8_t> render(PulsePlaybackRing& ring, std::size_t outBytes)
{
    std::vector<std::uint8_t> out(outBytes, 0xEE);
    ring.Render(out.data(), out.size());
    return out;
}

constexpr std::uint64_t usec(int ms)
{
    return static_cast<std::uint64_t>(ms) * 1000;
}

} // namespace

TEST(PulsePlaybackRing, LoopingStereoFeedWrapsAtTheEnd)
{
    PulsePlaybackRing ring(format(2, 8), 8); // 4 frames of bytes 1..8
    fill(ring);
    ring.Start(true);
    EXPECT_EQ(render(ring, 12), (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 1, 2, 3, 4}));
}

TEST(PulsePlaybackRing, SinglePlayIsFollowedBySilence)
{
    PulsePlaybackRing ring(format(2, 8), 8);
    fill(ring);
    ring.SetPosition(4);
    ring.Start(false);
    EXPECT_EQ(render(ring, 8), (std::vector<std::uint8_t>{5, 6, 7, 8, 128, 128, 128, 128}));
}

TEST(PulsePlaybackRing, MonoIsFedAsStereoWithBothSidesAlike)
{
    PulsePlaybackRing ring(format(1, 16), 4); // two 16-bit samples: bytes 1,2 and 3,4
    fill(ring);
    ring.Start(true);
    EXPECT_EQ(render(ring, 8), (std::vector<std::uint8_t>{1, 2, 1, 2, 3, 4, 3, 4}));
}

TEST(PulsePlaybackRing, CursorTrailsTheFeedByTheServersLatency)
{
    // 100 frames of 2 bytes (8-bit stereo); the feed runs 60 frames ahead.
    PulsePlaybackRing ring(format(2, 8), 200);
    ring.SetPosition(20);
    ring.Start(true);
    EXPECT_EQ(ring.Cursor(std::nullopt), 20u) << "latency unknown: nothing counts as heard yet";
    render(ring, 2 * 150); // 150 frames fed: 80 past the end, wrapped
    struct Case {
        int latencyMs;
        std::uint32_t cursor;
    };
    const Case cases[] = {
        {150, 20}, // nothing heard yet
        {200, 20}, // a latency beyond what was fed never puts the cursor before the start
        {60, 0},   // 90 frames heard: (20 + 180) % 200
        {0, 120},  // all 150 heard: (20 + 300) % 200
    };
    for (const Case& c : cases)
        EXPECT_EQ(ring.Cursor(usec(c.latencyMs)), c.cursor) << "latency " << c.latencyMs << " ms";
}

TEST(PulsePlaybackRing, SinglePlayEndsOnceTheEndIsHeard)
{
    PulsePlaybackRing ring(format(2, 8), 20); // 10 frames
    ring.SetPosition(10);                     // 5 frames left to play
    ring.Start(false);
    render(ring, 2 * 12); // 5 frames of audio, 7 of silence
    EXPECT_FALSE(ring.ReachedEnd(usec(8))) << "4 frames heard";
    EXPECT_EQ(ring.Cursor(usec(8)), 18u);
    EXPECT_TRUE(ring.ReachedEnd(usec(7))) << "5 frames heard";
    ring.Finish();
    EXPECT_FALSE(ring.Playing());
    EXPECT_EQ(ring.Cursor(std::nullopt), 0u);
}

TEST(PulsePlaybackRing, StopKeepsTheCursorAndPlayGoesOnFromThere)
{
    PulsePlaybackRing ring(format(2, 8), 20);
    fill(ring);
    ring.Start(true);
    render(ring, 2 * 6);
    ring.Stop(usec(2)); // 4 frames heard
    EXPECT_EQ(ring.Cursor(std::nullopt), 8u);
    ring.Start(true);
    EXPECT_EQ(render(ring, 4), (std::vector<std::uint8_t>{9, 10, 11, 12}));
}

TEST(PulsePlaybackRing, SetPositionWhilePlayingRestartsTheFeedThere)
{
    PulsePlaybackRing ring(format(2, 8), 20);
    fill(ring);
    ring.Start(true);
    render(ring, 2 * 6);
    ring.SetPosition(14);
    EXPECT_EQ(ring.Cursor(usec(0)), 14u);
    EXPECT_EQ(render(ring, 4), (std::vector<std::uint8_t>{15, 16, 17, 18}));
}
