#include "system/PasswordCheck.h"

#include "config/Config.h"

#include <gtest/gtest.h>

using namespace orva;
using system::Guard;

namespace {

TEST(PasswordMatches, ExactBytesOnly)
{
    const struct {
        const char* typed;
        const char* stored;
        bool ok;
    } cases[] = {
        {"Secret", "Secret", true},   {"secret", "Secret", false}, // letter case counts
        {"Secre", "Secret", false},   {"Secrets", "Secret", false},
        {"", "Secret", false},        {"", "", false}, // an empty answer is never right
        {"Säcret", "Säcret", true},   {"S\xc3\xa4", "S\xc3\xa5", false},
        {"Secret ", "Secret", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(system::PasswordMatches(c.typed, c.stored), c.ok) << c.typed << " / " << c.stored;
    EXPECT_FALSE(system::PasswordMatches(std::string("ab\0c", 4), std::string("ab\0d", 4)));
    EXPECT_TRUE(system::PasswordMatches(std::string("ab\0c", 4), std::string("ab\0c", 4)));
}

class GuardRequiredTest : public ::testing::Test {
protected:
    config::TConfig settings_;
    void set(const char* key, bool settings, bool browser, bool exit)
    {
        settings_.PasswordKey = key;
        settings_.PasswordSettings = settings;
        settings_.PasswordBrowser = browser;
        settings_.PasswordExit = exit;
    }
};

TEST_F(GuardRequiredTest, AnEmptyPasswordSwitchesEveryGuardOff)
{
    set("", true, true, true);
    for (Guard g : {Guard::Settings, Guard::Browser, Guard::Exit, Guard::PasswordWindow})
        EXPECT_FALSE(system::GuardRequired(settings_, g));
}

TEST_F(GuardRequiredTest, WithoutSwitchesOnlyThePasswordWindowAsks)
{
    set("pw", false, false, false);
    EXPECT_FALSE(system::GuardRequired(settings_, Guard::Settings));
    EXPECT_FALSE(system::GuardRequired(settings_, Guard::Browser));
    EXPECT_FALSE(system::GuardRequired(settings_, Guard::Exit));
    EXPECT_TRUE(system::GuardRequired(settings_, Guard::PasswordWindow));
}

TEST_F(GuardRequiredTest, EachSwitchGuardsItsGroup)
{
    set("pw", true, false, false);
    EXPECT_TRUE(system::GuardRequired(settings_, Guard::Settings));
    EXPECT_FALSE(system::GuardRequired(settings_, Guard::Browser));
    set("pw", false, true, false);
    EXPECT_TRUE(system::GuardRequired(settings_, Guard::Browser));
    EXPECT_FALSE(system::GuardRequired(settings_, Guard::Exit));
    set("pw", false, false, true);
    EXPECT_TRUE(system::GuardRequired(settings_, Guard::Exit));
    EXPECT_FALSE(system::GuardRequired(settings_, Guard::Settings));
}

} // namespace
