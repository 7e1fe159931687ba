// Simulated time: the wall clock as a moment, read locally only through the conversion.
#include "platform/DateTime.h"
#include "platform/ManualClock.h"

#include "support/TimeZone.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using orva::platform::EncodeDateTime;
using orva::platform::ManualClock;

// Many small steps add up to exactly their sum (a day count added up step by step would drift
// off the millisecond), and across the night summer time ends the local reading goes back an
// hour while the monotonic clock runs straight on.
TEST(ManualClock, StepsAddUpExactlyAndTheLocalReadingFollowsTheZone)
{
    orva::test::InTimeZone berlin("Europe/Berlin");
    ManualClock clock(EncodeDateTime({2027, 10, 31, 1, 0, 0, 0}));
    EXPECT_EQ(clock.Wall(), std::chrono::system_clock::from_time_t(orva::test::Utc(2027, 10, 30, 23, 0)));
    for (int i = 0; i < 3 * 3600 * 8; ++i)
        clock.AdvanceMs(125);
    EXPECT_EQ(clock.TickMs(), 3 * 3600 * 1000);
    EXPECT_EQ(clock.Now(), EncodeDateTime({2027, 10, 31, 3, 0, 0, 0})) << "three hours later, one of them repeated";
}

TEST(ManualClock, AWallClockStepLeavesTheMonotonicClockAlone)
{
    ManualClock clock;
    clock.AdvanceMs(500);
    clock.SetNow(EncodeDateTime({2031, 1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(clock.Now(), EncodeDateTime({2031, 1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(clock.TickMs(), 500);
}

} // namespace
