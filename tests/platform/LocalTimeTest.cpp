// Wall-clock times on the days summer time begins and ends, in a real time zone.
#include "platform/DateTime.h"
#include "platform/LocalTime.h"

#include "support/TimeZone.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <string>

namespace {

using orva::test::InTimeZone;
using orva::test::Utc;

double Local(int y, int mo, int d, int h, int mi)
{
    return orva::platform::EncodeDateTime({y, mo, d, h, mi, 0, 0});
}

} // namespace

TEST(LocalTime, BerlinAcrossBothChangesOf2027)
{
    InTimeZone berlin("Europe/Berlin");
    struct Case {
        const char* what;
        double local;
        std::time_t moment;
    } cases[] = {
        {"an ordinary winter time", Local(2027, 1, 15, 12, 0), Utc(2027, 1, 15, 11, 0)},
        {"an ordinary summer time", Local(2027, 7, 15, 12, 0), Utc(2027, 7, 15, 10, 0)},
        // 28 March: 02:00 CET becomes 03:00 CEST at 01:00 UTC.
        {"before the skipped hour", Local(2027, 3, 28, 1, 59), Utc(2027, 3, 28, 0, 59)},
        {"inside the skipped hour: the jump", Local(2027, 3, 28, 2, 30), Utc(2027, 3, 28, 1, 0)},
        {"the start of the skipped hour: the jump", Local(2027, 3, 28, 2, 0), Utc(2027, 3, 28, 1, 0)},
        {"after the skipped hour", Local(2027, 3, 28, 3, 0), Utc(2027, 3, 28, 1, 0)},
        // 31 October: 03:00 CEST becomes 02:00 CET at 01:00 UTC; 02:00-03:00 happens twice.
        {"the repeated hour: its first time", Local(2027, 10, 31, 2, 30), Utc(2027, 10, 31, 0, 30)},
        {"after the repeated hour", Local(2027, 10, 31, 3, 0), Utc(2027, 10, 31, 2, 0)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(orva::platform::LocalToUnix(c.local), c.moment) << c.what;
}

// A timer set during the repeated hour waits for the occurrence still to come: set at 02:10 in
// the second pass, 02:30 is the second 02:30, not the first that has gone by.
TEST(LocalTime, FromAMomentOnTheRepeatedHourIsWaitedForOnceMore)
{
    InTimeZone berlin("Europe/Berlin");
    const double twoThirty = Local(2027, 10, 31, 2, 30);
    struct Case {
        const char* what;
        double local;
        std::time_t from;
        std::time_t moment;
    } cases[] = {
        {"set before the repeated hour: its first time", twoThirty, Utc(2027, 10, 30, 23, 0), Utc(2027, 10, 31, 0, 30)},
        {"set in the second pass: the second time", twoThirty, Utc(2027, 10, 31, 1, 10), Utc(2027, 10, 31, 1, 30)},
        {"set after both: the last, due already", twoThirty, Utc(2027, 10, 31, 2, 0), Utc(2027, 10, 31, 1, 30)},
        {"an ordinary time, due already", Local(2027, 1, 15, 12, 0), Utc(2027, 1, 15, 13, 0), Utc(2027, 1, 15, 11, 0)},
        {"a skipped time: the jump", Local(2027, 3, 28, 2, 30), Utc(2027, 3, 28, 0, 0), Utc(2027, 3, 28, 1, 0)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(orva::platform::LocalToUnix(c.local, c.from), c.moment) << c.what;
}

namespace {

using std::chrono::milliseconds;
using std::chrono::system_clock;

system_clock::time_point UtcAt(int y, int mo, int d, int h, int mi, int s, int ms)
{
    return system_clock::from_time_t(Utc(y, mo, d, h, mi)) + std::chrono::seconds(s) + milliseconds(ms);
}

double LocalAt(int y, int mo, int d, int h, int mi, int s, int ms)
{
    return orva::platform::EncodeDateTime({y, mo, d, h, mi, s, ms});
}

} // namespace

// Moments to local day counts and back in Berlin, at the edges where a conversion goes wrong: a
// day that ends at another hour in UTC than locally, the last millisecond before a change and
// the first after it. A whole millisecond gives the very day count its parts give, so a stored
// time reads back as the same number; the second pass of the repeated hour reads as its first.
TEST(LocalTime, MomentsAndLocalDayCountsConvertBothWaysAcrossMidnightAndTheChanges)
{
    InTimeZone berlin("Europe/Berlin");
    struct Case {
        const char* what;
        system_clock::time_point moment;
        double local;
        system_clock::time_point back; // the moment the local day count stands for
    } cases[] = {
        {"winter, with milliseconds", UtcAt(2027, 1, 15, 11, 0, 0, 250), LocalAt(2027, 1, 15, 12, 0, 0, 250),
         UtcAt(2027, 1, 15, 11, 0, 0, 250)},
        {"the last millisecond of a summer day", UtcAt(2027, 7, 15, 21, 59, 59, 999),
         LocalAt(2027, 7, 15, 23, 59, 59, 999), UtcAt(2027, 7, 15, 21, 59, 59, 999)},
        {"local midnight, still the day before in UTC", UtcAt(2027, 7, 15, 22, 0, 0, 0),
         LocalAt(2027, 7, 16, 0, 0, 0, 0), UtcAt(2027, 7, 15, 22, 0, 0, 0)},
        {"UTC midnight, already the next local day", UtcAt(2027, 1, 16, 0, 0, 0, 0), LocalAt(2027, 1, 16, 1, 0, 0, 0),
         UtcAt(2027, 1, 16, 0, 0, 0, 0)},
        {"the last millisecond before the jump", UtcAt(2027, 3, 28, 0, 59, 59, 999),
         LocalAt(2027, 3, 28, 1, 59, 59, 999), UtcAt(2027, 3, 28, 0, 59, 59, 999)},
        {"the jump", UtcAt(2027, 3, 28, 1, 0, 0, 0), LocalAt(2027, 3, 28, 3, 0, 0, 0), UtcAt(2027, 3, 28, 1, 0, 0, 0)},
        {"the repeated hour, first pass", UtcAt(2027, 10, 31, 0, 30, 0, 500), LocalAt(2027, 10, 31, 2, 30, 0, 500),
         UtcAt(2027, 10, 31, 0, 30, 0, 500)},
        {"the repeated hour, second pass", UtcAt(2027, 10, 31, 1, 30, 0, 500), LocalAt(2027, 10, 31, 2, 30, 0, 500),
         UtcAt(2027, 10, 31, 0, 30, 0, 500)},
        {"after the repeated hour", UtcAt(2027, 10, 31, 2, 0, 0, 0), LocalAt(2027, 10, 31, 3, 0, 0, 0),
         UtcAt(2027, 10, 31, 2, 0, 0, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(orva::platform::ToLocalDayCount(c.moment), c.local);
        EXPECT_EQ(orva::platform::FromLocalDayCount(c.local), c.back);
    }
}

// A local time that never happens (the hour skipped in spring) stands for the jump, as a timer
// set for it fires then; what it has below the second stays with it.
TEST(LocalTime, ASkippedLocalTimeStandsForTheJump)
{
    InTimeZone berlin("Europe/Berlin");
    EXPECT_EQ(orva::platform::FromLocalDayCount(LocalAt(2027, 3, 28, 2, 30, 0, 0)), UtcAt(2027, 3, 28, 1, 0, 0, 0));
    EXPECT_EQ(orva::platform::FromLocalDayCount(LocalAt(2027, 3, 28, 2, 0, 0, 250)), UtcAt(2027, 3, 28, 1, 0, 0, 250));
}

// A day count is a double: one computed another way than from its parts lies some units of the
// last place (about 0.6 us each) off the millisecond it means, and must still stand for that
// millisecond, not for 10:29:59.999995; a tenth of a millisecond that is really there (a clock
// just short of a boundary) is kept both ways.
TEST(LocalTime, AHairOffAMillisecondIsThatMillisecondAndAFractionOfOneIsKept)
{
    InTimeZone berlin("Europe/Berlin");
    const double halfPast = LocalAt(2027, 7, 15, 10, 30, 0, 0);
    for (const double towards : {0.0, 1e6}) {
        double off = halfPast;
        for (int i = 0; i < 8; ++i)
            off = std::nextafter(off, towards);
        EXPECT_EQ(orva::platform::FromLocalDayCount(off), UtcAt(2027, 7, 15, 8, 30, 0, 0))
            << (towards > 0 ? "above" : "below");
    }

    const auto shortOfBoundary = UtcAt(2027, 7, 15, 8, 17, 59, 999) + std::chrono::microseconds(600);
    const double local = orva::platform::ToLocalDayCount(shortOfBoundary);
    EXPECT_LT(local, LocalAt(2027, 7, 15, 10, 18, 0, 0));
    EXPECT_GT(local, LocalAt(2027, 7, 15, 10, 17, 59, 999));
    EXPECT_EQ(orva::platform::FromLocalDayCount(local), shortOfBoundary);
}
