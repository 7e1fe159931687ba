// Wall-clock times on the days summer time begins and ends, in a real time zone.
#include "platform/DateTime.h"
#include "platform/LocalTime.h"

#include "support/TimeZone.h"

#include <gtest/gtest.h>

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
