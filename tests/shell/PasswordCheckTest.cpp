/*
 * Tests the password comparison and which guarded actions ask for the password. The GuardRequired
 * tests change the global config::config. Their fixture copies the key and the three switches out
 * first and writes them back afterwards, so the global is left as it was found.
 */
#include "shell/PasswordCheck.h"

#include "config/Config.h"

#include <gtest/gtest.h>

using namespace orva;
using shell::Guard;

namespace {

TEST(PasswordMatches, ExactBytesOnly)
{
    const struct {
        const char* typed;
        const char* stored;
        bool ok;
    } cases[] = {
        {"Secret", "Secret", true},
        {"secret", "Secret", false}, // letter case counts
        {"Secre", "Secret", false},
        {"Secrets", "Secret", false},
        {"", "Secret", false},
        {"", "", false}, // an empty answer is never right
        {"Säcret", "Säcret", true},
        {"S\xc3\xa4", "S\xc3\xa5", false},
        {"Secret ", "Secret", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(shell::PasswordMatches(c.typed, c.stored), c.ok) << c.typed << " / " << c.stored;
    // Explicit lengths keep the embedded zero byte, so the comparison must look past it instead of
    // stopping there as C-string handling would.
    EXPECT_FALSE(shell::PasswordMatches(std::string("ab\0c", 4), std::string("ab\0d", 4)));
    EXPECT_TRUE(shell::PasswordMatches(std::string("ab\0c", 4), std::string("ab\0c", 4)));
}

class GuardRequiredTest : public ::testing::Test {
protected:
    // A default-built record that serves only as storage for the four saved fields.
    config::TConfig saved_ = config::TConfig();
    void SetUp() override
    {
        saved_.PasswordKey = config::config.PasswordKey;
        saved_.PasswordSettings = config::config.PasswordSettings.get();
        saved_.PasswordBrowser = config::config.PasswordBrowser.get();
        saved_.PasswordExit = config::config.PasswordExit.get();
    }
    void TearDown() override
    {
        config::config.PasswordKey = saved_.PasswordKey;
        config::config.PasswordSettings = saved_.PasswordSettings.get();
        config::config.PasswordBrowser = saved_.PasswordBrowser.get();
        config::config.PasswordExit = saved_.PasswordExit.get();
    }
    // Sets the key and all three switches in one call; the password window has no switch of its
    // own.
    void set(const char* key, bool settings, bool browser, bool exit)
    {
        config::config.PasswordKey = key;
        config::config.PasswordSettings = settings;
        config::config.PasswordBrowser = browser;
        config::config.PasswordExit = exit;
    }
};

TEST_F(GuardRequiredTest, AnEmptyPasswordSwitchesEveryGuardOff)
{
    set("", true, true, true);
    // The password window is included here: with no key set, not even it asks.
    for (Guard g : {Guard::Settings, Guard::Browser, Guard::Exit, Guard::PasswordWindow})
        EXPECT_FALSE(shell::GuardRequired(g));
}

TEST_F(GuardRequiredTest, WithoutSwitchesOnlyThePasswordWindowAsks)
{
    set("pw", false, false, false);
    EXPECT_FALSE(shell::GuardRequired(Guard::Settings));
    EXPECT_FALSE(shell::GuardRequired(Guard::Browser));
    EXPECT_FALSE(shell::GuardRequired(Guard::Exit));
    // The password window asks whenever a key is set, whatever the switches say.
    EXPECT_TRUE(shell::GuardRequired(Guard::PasswordWindow));
}

TEST_F(GuardRequiredTest, EachSwitchGuardsItsGroup)
{
    set("pw", true, false, false);
    EXPECT_TRUE(shell::GuardRequired(Guard::Settings));
    EXPECT_FALSE(shell::GuardRequired(Guard::Browser));
    set("pw", false, true, false);
    EXPECT_TRUE(shell::GuardRequired(Guard::Browser));
    EXPECT_FALSE(shell::GuardRequired(Guard::Exit));
    set("pw", false, false, true);
    EXPECT_TRUE(shell::GuardRequired(Guard::Exit));
    EXPECT_FALSE(shell::GuardRequired(Guard::Settings));
}

} // namespace
