#include "platform/Text.h"

#include <gtest/gtest.h>

using namespace orva::platform;

TEST(Text, NamesCompareWithoutAsciiCaseOnly)
{
    EXPECT_TRUE(SameTextNoCase("MixerLine", "mixerline"));
    EXPECT_FALSE(SameTextNoCase("Mixer", "Mixers"));
    // Bytes outside ASCII compare as they are: "Ä" (C3 84) is not "ä" (C3 A4).
    EXPECT_FALSE(SameTextNoCase("\xC3\x84", "\xC3\xA4"));
    EXPECT_TRUE(StartsWithNoCase("HEX:00,01", "hex:"));
    EXPECT_FALSE(StartsWithNoCase("he", "hex:"));
}

TEST(Text, TrimTakesOnlyTheGivenBlanksFromBothEnds)
{
    EXPECT_EQ(Trim("  a b\t"), "a b");
    EXPECT_EQ(Trim(" \r\n"), "\r\n");
    EXPECT_EQ(Trim(" \r\n /x \n", kWhiteSpace), "/x");
    EXPECT_EQ(Trim("   "), "");
    EXPECT_EQ(Trim(""), "");
}
