/*
 * Checks the password helpers against plain and hashed stored keys. PasswordMatches compares a
 * typed password with a stored key, and HashPassword gives a different salted hash on each call.
 * HashPlainPassword replaces a plain key in a SettingsRecord once and leaves a hashed or empty key
 * alone. GuardRequired decides from the key and three switches whether a guard asks for the
 * password.
 */
#include "system/PasswordCheck.h"

#include "config/Config.h"

#include <gtest/gtest.h>

using namespace orva;
using system::Guard;

namespace {

TEST(PasswordMatches, ExactBytesOnly)
{
    // Each row pairs a typed password with a stored key and the expected result, so any byte
    // difference, including case, length, trailing space or a differing UTF-8 byte, must fail.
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
    // Lengths of 4 put the NUL inside each string, so the bytes after it take part: a comparison
    // that stopped at the NUL would see "ab" and "ab" and wrongly match.
    EXPECT_FALSE(system::PasswordMatches(std::string("ab\0c", 4), std::string("ab\0d", 4)));
    EXPECT_TRUE(system::PasswordMatches(std::string("ab\0c", 4), std::string("ab\0c", 4)));
}

// What config.xml keeps: a yescrypt hash with its own salt, which only the password opens.
TEST(PasswordHash, OnlyThePasswordOpensItsHash)
{
    const std::string hash = system::HashPassword("Säcret pw");
    // rfind at position 0 returns 0 only when the hash begins with "$y$".
    EXPECT_EQ(hash.rfind("$y$", 0), 0u) << hash;
    EXPECT_TRUE(system::IsPasswordHash(hash));
    // The hash text must not hold the password in readable form.
    EXPECT_EQ(hash.find("Säcret"), std::string::npos);
    EXPECT_NE(system::HashPassword("Säcret pw"), hash) << "the same password, the same salt";
    const struct {
        std::string typed;
        bool ok;
    } cases[] = {
        {"Säcret pw", true},
        {"säcret pw", false},
        {"Säcret p", false},
        {"Säcret pw ", false},
        {"", false},
        {hash, false}, // the stored text itself is no password
        {std::string("Säcret pw\0", 11), false},
    };
    // The last row is the 10-byte UTF-8 password plus one NUL byte (11 bytes), so extra bytes past
    // the password must not open the hash.
    for (const auto& c : cases)
        EXPECT_EQ(system::PasswordMatches(c.typed, hash), c.ok) << c.typed;
}

// A plain password from an older or hand-edited file is recognised as such, however much it
// looks like a hash, and replaced by one that the same password opens.
TEST(PasswordHash, APlainPasswordIsReplacedByItsHashOnce)
{
    // Every one of these starts like a hash or is short, but none is a complete hash, so each must
    // still count as plain text.
    for (const char* plain : {"Secret", "$y$", "$y$j9T$", "$y$j9T$salt$", "$6$abc$def", "*"}) {
        EXPECT_FALSE(system::IsPasswordHash(plain)) << plain;
        config::SettingsRecord settings;
        settings.PasswordKey = plain;
        // Before hashing, a plain stored key is compared as it stands.
        EXPECT_TRUE(system::PasswordMatches(plain, settings.PasswordKey)) << plain;
        ASSERT_TRUE(system::HashPlainPassword(settings)) << plain;
        EXPECT_TRUE(system::IsPasswordHash(settings.PasswordKey)) << plain;
        EXPECT_TRUE(system::PasswordMatches(plain, settings.PasswordKey)) << plain;
        const std::string hashed = settings.PasswordKey;
        // A second call sees a hash already, returns false and must leave the key unchanged.
        EXPECT_FALSE(system::HashPlainPassword(settings)) << "hashed twice: " << plain;
        EXPECT_EQ(settings.PasswordKey, hashed);
    }
    // An empty key has nothing to hash and must stay empty, since an empty key switches every
    // guard off.
    config::SettingsRecord none;
    none.PasswordKey.clear();
    EXPECT_FALSE(system::HashPlainPassword(none));
    EXPECT_TRUE(none.PasswordKey.empty());
}

// Sets the key and all three switches together, so each case starts from a fully known record.
class GuardRequiredTest : public ::testing::Test {
protected:
    config::SettingsRecord settings_;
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

// The password window is guarded by the key alone, with no switch of its own.
TEST_F(GuardRequiredTest, WithoutSwitchesOnlyThePasswordWindowAsks)
{
    set("pw", false, false, false);
    EXPECT_FALSE(system::GuardRequired(settings_, Guard::Settings));
    EXPECT_FALSE(system::GuardRequired(settings_, Guard::Browser));
    EXPECT_FALSE(system::GuardRequired(settings_, Guard::Exit));
    EXPECT_TRUE(system::GuardRequired(settings_, Guard::PasswordWindow));
}

// Each case turns on one switch and checks that another guard stays off, so no switch leaks into a
// second group.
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
