/*
 * Tests MatchNamingRule, which reads a file name back against the naming rule that made it.
 * Parameterized round trips expand a rule with ExpandNamingRuleAt at one fixed moment and check
 * the channel name and start time that the match recovers. Further cases check that names the rule
 * could not have made are refused or give no date, and that a number added after the date is left
 * out of it.
 */
#include "config/NamingRuleMatch.h"

#include "config/Config.h"
#include "config/NamingRule.h"
#include "platform/DateTime.h"

#include <gtest/gtest.h>

namespace orva::config {
namespace {

using platform::DateParts;
using platform::EncodeDateTime;

// The one moment that every round trip expands and reads back.
const double kMonday = EncodeDateTime(DateParts{2013, 8, 5, 9, 7, 3, 0});

struct RoundTrip {
    const char* what;
    const char* rule;
    const char* channel;
    // Differs from channel when expansion changes characters, as in "1/2" becoming "1_2".
    const char* expectedChannel; // what the name gives back
    bool hasStart;
};

class NamingRuleReadBack : public testing::TestWithParam<RoundTrip> {};

// A name the rule made reads back as the channel and the moment it was made at.
TEST_P(NamingRuleReadBack, GivesTheChannelAndTheStart)
{
    const RoundTrip& c = GetParam();
    const std::string name = ExpandNamingRuleAt(c.channel, c.rule, kMonday);
    const auto found = MatchNamingRule(c.rule, name);
    ASSERT_TRUE(found) << name;
    EXPECT_EQ(found->channelName, c.expectedChannel);
    ASSERT_EQ(found->start.has_value(), c.hasStart);
    if (c.hasStart) {
        // The start is a floating-point day count, so it is compared to within a tenth of a
        // second.
        EXPECT_NEAR(*found->start, kMonday, platform::kOneSecond / 10);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rules, NamingRuleReadBack,
    testing::Values(RoundTrip{"default", kDefaultMask, "Studio", "Studio", true},
                    RoundTrip{"name holds the separators", kDefaultMask, "Line-1 - 2", "Line-1 - 2", true},
                    RoundTrip{"month and day names, short year", "%name%_%dw%_%mm%%dd%%ys% %hh%.%nn%.%ss%", "Gate",
                              "Gate", true},
                    RoundTrip{"name first, twice", "%name%-%yy%%mn%%dd%-%hh%%nn%%ss%-%name%", "A-B", "A-B", true},
                    RoundTrip{"forbidden characters in rule and name", "rec:%name%|%yy%-%mn%-%dd% %hh%.%nn%.%ss%",
                              "1/2", "1_2", true},
                    RoundTrip{"no date", "%name%-%hh%%nn%", "Studio", "Studio", false}),
    [](const testing::TestParamInfo<RoundTrip>& i) {
        // Test names may only hold letters, digits and underscores, so every other character of
        // the label becomes '_'.
        std::string n = i.param.what;
        for (char& ch : n)
            if (!std::isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return n;
    });

TEST(NamingRuleMatch, NamesTheRuleDidNotMakeAreRefused)
{
    EXPECT_FALSE(MatchNamingRule(kDefaultMask, "holiday-recording"));
    // value_or lets a name that matches but carries no date pass as a refusal of the start, the
    // same as no match at all.
    EXPECT_FALSE(MatchNamingRule(kDefaultMask, "2013-13-05-09-07-03-Studio").value_or(NamedRecording{}).start)
        << "month 13 is no date";
    EXPECT_FALSE(MatchNamingRule(kDefaultMask, "2013-02-31-09-07-03-Studio").value_or(NamedRecording{}).start)
        << "31 February is no date";
    // "7" is one digit where the rule's hour needs more, so the name is refused.
    EXPECT_FALSE(MatchNamingRule("%name%-%hh%", "Studio-7"));
}

TEST(NamingRuleMatch, ANumberTheWriterAddedToATakenNameIsNotPartOfTheDate)
{
    const auto found = MatchNamingRule("%name%-%yy%%mn%%dd%", "Studio-20130805-2");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->channelName, "Studio");
    ASSERT_TRUE(found->start);
    // The trailing "-2" is left out of the date, so the start is midnight of the day the name
    // gives.
    EXPECT_NEAR(*found->start, EncodeDateTime(DateParts{2013, 8, 5, 0, 0, 0, 0}), 1e-9);
}

} // namespace
} // namespace orva::config
