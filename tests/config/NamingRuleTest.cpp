/*
 * Checks how a naming rule and a channel name become a file name at a given moment, and how a rule
 * is judged before use. A parameterised table feeds ExpandNamingRuleAt a fixed encoded time, so no
 * clock is involved. It covers each date and time variable, literal text, forbidden characters and
 * case sensitivity. ExpandNamingRule is then checked against a ManualClock, and CheckNamingRule
 * against a few rules plus every character of kForbiddenNameChars.
 */
#include "config/NamingRule.h"

#include "config/Config.h"

#include "platform/Clock.h"
#include "platform/DateTime.h"
#include "platform/ManualClock.h"

#include <gtest/gtest.h>

namespace orva::config {
namespace {

using platform::DateParts;
using platform::EncodeDateTime;

// 2013-08-05 09:07:03 was a Monday.
const double kMonday = EncodeDateTime(DateParts{2013, 8, 5, 9, 7, 3, 0});

// One table row: what labels a failure in the output, rule and name are the inputs, and when is a
// value as EncodeDateTime returns it.
struct ExpandCase {
    const char* what;
    const char* rule;
    const char* name;
    double when;
    const char* expected;
};

// Empty fixture whose only job is to let TEST_P take ExpandCase rows as parameters.
class ExpandNamingRuleTable : public testing::TestWithParam<ExpandCase> {};

// Each row runs on its own, and the row's what string is printed beside any mismatch.
TEST_P(ExpandNamingRuleTable, GivesTheExpectedName)
{
    const ExpandCase& c = GetParam();
    EXPECT_EQ(ExpandNamingRuleAt(c.name, c.rule, c.when), c.expected) << c.what;
}

// The rows pin down several rules. The name is inserted without being expanded again, so a name
// spelling a variable stays literal. A lone % next to a complete variable stays as text. All nine
// characters a file name can't hold become underscores. Milliseconds are truncated, not rounded.
// Test names use the index because gtest allows only letters, digits and underscores there.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExpandNamingRuleTable,
    testing::Values(
        ExpandCase{"year", "%yy%", "Desk", kMonday, "2013"}, ExpandCase{"month name", "%mm%", "Desk", kMonday, "aug"},
        ExpandCase{"day", "%dd%", "Desk", kMonday, "05"}, ExpandCase{"short year", "%ys%", "Desk", kMonday, "13"},
        ExpandCase{"month number", "%mn%", "Desk", kMonday, "08"},
        ExpandCase{"weekday", "%dw%", "Desk", kMonday, "Mon"}, ExpandCase{"hour", "%hh%", "Desk", kMonday, "09"},
        ExpandCase{"minutes", "%nn%", "Desk", kMonday, "07"}, ExpandCase{"seconds", "%ss%", "Desk", kMonday, "03"},
        ExpandCase{"name", "%name%", "Desk", kMonday, "Desk"},
        ExpandCase{"default rule", "%yy%-%mn%-%dd%-%hh%-%nn%-%ss%-%name%", "Desk", kMonday, "2013-08-05-09-07-03-Desk"},
        ExpandCase{"compact date", "%yy%%mn%%dd%_%name%", "Desk", kMonday, "20130805_Desk"},
        ExpandCase{"Sunday in December", "%dw%-%mm%-%name%", "A",
                   EncodeDateTime(DateParts{2013, 12, 29, 23, 59, 59, 0}), "Sun-dec-A"},
        ExpandCase{"Saturday in January", "%dw%-%mm%-%hh%", "A", EncodeDateTime(DateParts{2000, 1, 1, 0, 0, 0, 0}),
                   "Sat-jan-00"},
        ExpandCase{"every occurrence", "%name%-%name%-%ss%%ss%", "X", kMonday, "X-X-0303"},
        ExpandCase{"slash in the name", "%yy%-%mn%-%dd%-%hh%-%nn%-%ss%-%name%", "Line 1/2", kMonday,
                   "2013-08-05-09-07-03-Line 1_2"},
        ExpandCase{"all nine forbidden characters", "a\\b/c:d*e?f\"g<h>i|j-%name%", "<*>", kMonday,
                   "a_b_c_d_e_f_g_h_i_j-___"},
        ExpandCase{"variables are case-sensitive", "%YY%-%Name%-%name%", "n", kMonday, "%YY%-%Name%-n"},
        ExpandCase{"a name that looks like a variable stays literal", "%yy%-%mn%-%dd%-%hh%-%nn%-%ss%-%name%", "%yy%",
                   kMonday, "2013-08-05-09-07-03-%yy%"},
        ExpandCase{"a name holding every variable stays literal", "%name%", "%mm%%dd%%ss%%name%", kMonday,
                   "%mm%%dd%%ss%%name%"},
        ExpandCase{"plain text and half variables", "rec%%yy%%-%y%", "n", kMonday, "rec%2013%-%y%"},
        ExpandCase{"milliseconds never round the second up", "%ss%", "n",
                   EncodeDateTime(DateParts{2013, 8, 5, 9, 7, 3, 999}), "03"}),
    [](const testing::TestParamInfo<ExpandCase>& info) { return "case" + std::to_string(info.index); });

// The clock overload must take its time from the clock passed in, here a ManualClock. The expected
// string shows kDefaultMask's layout: date and time fields joined by dashes, then the name.
TEST(ExpandNamingRule, ReadsTheClockItIsGiven)
{
    platform::ManualClock clock(EncodeDateTime(DateParts{2021, 2, 3, 4, 5, 6, 0}));
    const std::string name = ExpandNamingRule("Ch", kDefaultMask, clock);
    EXPECT_EQ(name, "2021-02-03-04-05-06-Ch");
}

// 200 characters come back whole: expansion applies no length cap of its own.
TEST(ExpandNamingRule, LongNamesAreNotShortened)
{
    const std::string name(200, 'n');
    EXPECT_EQ(ExpandNamingRuleAt(name, "%name%", kMonday), name);
}

struct CheckCase {
    const char* rule;
    NamingRuleProblem expected;
};

// Forbidden characters are reported ahead of a missing %name%. %Name% doesn't count as the name
// because variables are case-sensitive, and an empty rule lacks the name.
TEST(CheckNamingRule, RefusesForbiddenCharactersFirstThenAMissingName)
{
    const CheckCase cases[] = {
        {"%yy%-%name%", NamingRuleProblem::None},
        {"%name%", NamingRuleProblem::None},
        {"%yy%:%name%", NamingRuleProblem::ForbiddenCharacter},
        {"%yy%:%hh%", NamingRuleProblem::ForbiddenCharacter}, // both wrong: the characters win
        {"a|b%name%", NamingRuleProblem::ForbiddenCharacter},
        {"%yy%-%Name%", NamingRuleProblem::MissingName},
        {"%yy%-%hh%", NamingRuleProblem::MissingName},
        {"", NamingRuleProblem::MissingName},
    };
    for (const CheckCase& c : cases)
        EXPECT_EQ(CheckNamingRule(c.rule), c.expected) << c.rule;
    // Walks the null-terminated kForbiddenNameChars. Each character added to an otherwise valid
    // rule must make the rule fail.
    for (const char* ch = kForbiddenNameChars; *ch; ++ch)
        EXPECT_EQ(CheckNamingRule(std::string("%name%") + *ch), NamingRuleProblem::ForbiddenCharacter) << *ch;
}

} // namespace
} // namespace orva::config
