/*
 * Dates as day counts, with day 0 at 30 December 1899 and whole days counting up from it (1
 * January 1900 is 2), and a time of day added onto the count: dates encode to the listed counts
 * and decode back to their parts, and a time decodes to its exact hour, minute, second and
 * millisecond.
 */
#include "platform/DateTime.h"

#include <gtest/gtest.h>

using namespace orva::platform;

TEST(DateTime, KnownDayCounts)
{
    struct Case {
        int y, m, d;
        double days;
    };
    const Case cases[] = {
        {1899, 12, 30, 0}, {1900, 1, 1, 2}, {1970, 1, 1, 25569}, {2024, 3, 7, 45358}, {2000, 2, 29, 36585}};
    for (const auto& c : cases) {
        EXPECT_EQ(EncodeDate(c.y, c.m, c.d), c.days) << c.y << "-" << c.m << "-" << c.d;
        const DateParts p = DecodeDateTime(c.days);
        EXPECT_EQ(p.year, c.y);
        EXPECT_EQ(p.month, c.m);
        EXPECT_EQ(p.day, c.d);
    }
}

TEST(DateTime, TimeOfDayRoundTripsWithoutDrift)
{
    const double t = EncodeDate(2024, 3, 7) + EncodeTime(10, 30, 0);
    const DateParts p = DecodeDateTime(t);
    EXPECT_EQ(p.hour, 10);
    EXPECT_EQ(p.minute, 30);
    EXPECT_EQ(p.second, 0);
    EXPECT_EQ(p.millisecond, 0);
    // A millisecond short of midnight must decode as day 7 with 999 ms, not round up into the next
    // day.
    const DateParts q = DecodeDateTime(EncodeDate(2024, 3, 7) + EncodeTime(23, 59, 59, 999));
    EXPECT_EQ(q.day, 7);
    EXPECT_EQ(q.millisecond, 999);
}

TEST(DateTime, DayOfWeekSundayIsOne)
{
    EXPECT_EQ(DayOfWeek(EncodeDate(2024, 3, 7)), 5);  // a Thursday
    EXPECT_EQ(DayOfWeek(EncodeDate(2024, 3, 10)), 1); // a Sunday
}
