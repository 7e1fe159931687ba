/*
 * Named values parsed from text laid out like a registry export: a bracketed key line, comments
 * starting with ";" or "#", blank lines, and name=value lines whose value is a quoted string,
 * "dword:" and eight hex digits, or "hex:" and comma-separated bytes. Names are found whatever
 * their case. A value of the wrong form stays listed as Invalid with its raw text, a line that is
 * no value becomes a problem naming its line, and Open reads the text from a file.
 */
#include "platform/NamedValueStore.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

using orva::platform::NamedValueStore;
using Kind = NamedValueStore::Kind;

namespace {

TEST(NamedValueStore, ReadsTheThreeKindsByName)
{
    const NamedValueStore s = NamedValueStore::Parse("[HKEY_LOCAL_MACHINE\\Software\\Quennick\\ORVA\\Settings]\r\n"
                                                     "; comment\r\n"
                                                     "# comment\r\n"
                                                     "\r\n"
                                                     "OutFolder = \"C:/x \\\"q\\\" \\\\ end\"\r\n"
                                                     "\"quoted name\"=dword:00000003\r\n"
                                                     "neg=DWORD:fffff448\r\n"
                                                     "max=dword:7fffffff\r\n"
                                                     "format=hex:01,00,ff,\\\r\n"
                                                     "   10,2\r\n"
                                                     "empty=hex:\r\n"
                                                     "blank=\"\"\r\n");
    EXPECT_TRUE(s.Problems().empty()) << s.Problems()[0];
    // "outfolder" finds "OutFolder", as "QUOTED NAME" finds "quoted name" below.
    EXPECT_EQ(s.ReadString("outfolder"), "C:/x \"q\" \\ end");
    EXPECT_EQ(s.ReadInteger("QUOTED NAME"), 3);
    EXPECT_EQ(s.ReadInteger("neg"), -3000);
    EXPECT_EQ(s.ReadInteger("max"), 2147483647);
    EXPECT_EQ(s.ReadBinary("format"), (std::vector<std::uint8_t>{1, 0, 0xff, 0x10, 2}));
    EXPECT_EQ(s.ReadBinary("empty"), std::vector<std::uint8_t>{});
    EXPECT_EQ(s.ReadString("blank"), "");
}

TEST(NamedValueStore, MissingAndWrongKindsReadAsAbsentButStayVisible)
{
    // Each bad value here: a bare number with no prefix, a dword of nine digits, a hex byte with a
    // non-hex digit, an unclosed quote and an unknown escape.
    const NamedValueStore s =
        NamedValueStore::Parse("num=\"3\"\nn2=3\nn3=dword:123456789\nn4=hex:1g\ns=\"open\nb=\"a\\x\"\n");
    // A string read as an integer is absent, like a missing name, yet Find still shows it as a
    // String.
    EXPECT_FALSE(s.ReadInteger("num"));
    EXPECT_FALSE(s.ReadString("absent"));
    EXPECT_EQ(s.Find("absent"), nullptr);
    ASSERT_NE(s.Find("num"), nullptr);
    EXPECT_EQ(s.Find("num")->kind, Kind::String);
    for (const char* invalid : {"n2", "n3", "n4", "s", "b"}) {
        ASSERT_NE(s.Find(invalid), nullptr) << invalid;
        EXPECT_EQ(s.Find(invalid)->kind, Kind::Invalid) << invalid;
    }
    // raw keeps the text after "=" of an invalid value.
    EXPECT_EQ(s.Find("n2")->raw, "3");
}

TEST(NamedValueStore, LinesThatAreNotValuesAreReportedWithTheirNumber)
{
    // A line with no "=", an empty name, an unclosed bracket, and a name that repeats "a" in
    // another case are each reported with their line.
    const NamedValueStore s = NamedValueStore::Parse("a=dword:1\njust words\n=\"x\"\n[open\nA=dword:2\n");
    ASSERT_EQ(s.Problems().size(), 4u);
    EXPECT_EQ(s.Problems()[0].rfind("line 2:", 0), 0u) << s.Problems()[0];
    EXPECT_EQ(s.Problems()[1].rfind("line 3:", 0), 0u) << s.Problems()[1];
    EXPECT_EQ(s.Problems()[2].rfind("line 4:", 0), 0u) << s.Problems()[2];
    EXPECT_EQ(s.Problems()[3].rfind("line 5:", 0), 0u) << s.Problems()[3];
    EXPECT_EQ(s.ReadInteger("a"), 2); // the later of two values counts
    // a and A are one name, so only one value is kept.
    EXPECT_EQ(s.Values().size(), 1u);
}

TEST(NamedValueStore, OpenReadsAFileAndTreatsAMissingOneAsAbsent)
{
    orva::test::TempDir dir;
    // Both a missing file and a folder give no store.
    EXPECT_FALSE(NamedValueStore::Open(dir.file("Settings.ini")));
    EXPECT_FALSE(NamedValueStore::Open(dir.path()));
    orva::test::WriteFile(dir.file("Settings.ini"), "num=dword:3");
    const auto s = NamedValueStore::Open(dir.file("Settings.ini"));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->ReadInteger("num"), 3);
}

} // namespace
