// When each byte of a capture ring was captured: audio that runs on in step, a break in the
// capture (the tick jumps), a ring that has wrapped, and bytes that were never written.
#include "platform/sound/CaptureTimeline.h"

#include <gtest/gtest.h>

using orva::platform::CaptureTimeline;

namespace {

// 1000 bytes a second, so a byte is a millisecond; a ring of two seconds.
constexpr int kRate = 1000;
constexpr std::uint32_t kRing = 2000;

} // namespace

TEST(CaptureTimeline, EveryByteTellsWhenItWasCaptured)
{
    CaptureTimeline timeline(kRing, kRate);
    std::int64_t tick = 0;
    EXPECT_FALSE(timeline.TickAt(0, tick)) << "nothing written yet";
    EXPECT_FALSE(timeline.NextTick(tick));

    // 500 ms in small pieces, in step, starting at tick 10000 (with a millisecond of wobble).
    for (int i = 0; i < 50; ++i)
        timeline.Wrote(10, 10000 + i * 10 + (i % 2));
    // A break: the next piece was captured 300 ms later than the audio so far would say.
    timeline.Wrote(500, 10800);

    struct Case {
        std::uint32_t offset;
        std::int64_t tick;
    };
    const Case cases[] = {{0, 10000}, {250, 10250}, {499, 10499}, {500, 10800}, {999, 11299}};
    for (const Case& c : cases) {
        ASSERT_TRUE(timeline.TickAt(c.offset, tick)) << c.offset;
        EXPECT_NEAR(static_cast<double>(tick), static_cast<double>(c.tick), 1.0) << c.offset; // the wobble
    }
    ASSERT_TRUE(timeline.NextTick(tick));
    EXPECT_EQ(tick, 11300);
    EXPECT_FALSE(timeline.TickAt(1500, tick)) << "beyond what was written";
}

TEST(CaptureTimeline, AfterTheRingWrapsOffsetsMeanTheNewestLap)
{
    CaptureTimeline timeline(kRing, kRate);
    // Five seconds in 100 ms pieces, in step from tick 0.
    for (int i = 0; i < 50; ++i)
        timeline.Wrote(100, i * 100);
    // The ring ends at offset 1000 (5000 % 2000); offset 1000 is the oldest byte (3000 ms),
    // offset 999 the newest (4999 ms), offset 0 at 4000 ms.
    std::int64_t tick = 0;
    ASSERT_TRUE(timeline.TickAt(1000, tick));
    EXPECT_EQ(tick, 3000);
    ASSERT_TRUE(timeline.TickAt(999, tick));
    EXPECT_EQ(tick, 4999);
    ASSERT_TRUE(timeline.TickAt(0, tick));
    EXPECT_EQ(tick, 4000);
    EXPECT_FALSE(timeline.TickAt(kRing, tick)) << "outside the ring";
}
