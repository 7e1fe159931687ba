/*
 * Tests the XML helpers behind the settings files: case-insensitive name lookups, the integer and
 * boolean text rules, the exact layout FormatXmlDocument writes, and LoadXmlDocument with
 * SaveXmlDocument. The file tests expect Latin-1 bytes to survive a round trip and malformed input
 * to throw std::runtime_error. Each test builds its own pugixml document, and the file tests write
 * into a fresh TempDir.
 */
#include "config/XmlFile.h"
#include "config/XmlNames.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

using namespace orva::config;
using orva::test::ReadFile;
using orva::test::TempDir;
using orva::test::WriteFile;

namespace {

TEST(XmlNames, LookupsIgnoreLetterCaseAndSkipOtherNodes)
{
    pugi::xml_document doc;
    // The comments and the text node are there so the lookups must step over nodes that are not
    // elements.
    ASSERT_TRUE(
        doc.load_string("<Root><!-- c --><PlayBack Card='1' VOLUME='2'/>text<Cards><a/><!--x--><b/></Cards></Root>"));
    const pugi::xml_node root = doc.document_element();
    const pugi::xml_node playback = FindChild(root, "playback");
    ASSERT_TRUE(playback);
    EXPECT_STREQ(FindAttribute(playback, "card").value(), "1");
    EXPECT_STREQ(FindAttribute(playback, "Volume").value(), "2");
    EXPECT_FALSE(FindAttribute(playback, "Vol"));
    EXPECT_FALSE(FindChild(root, "Play"));
    // Cards holds a, a comment and b, and only the two elements count.
    EXPECT_EQ(ChildElements(FindChild(root, "CARDS")).size(), 2u);
    EXPECT_TRUE(SameName("MixerLine", "Mixerline"));
    // Names must match in full, so a prefix is not enough.
    EXPECT_FALSE(SameName("Mixer", "Mixerline"));
}

TEST(XmlNames, IntegerAndBooleanRules)
{
    // XmlInt32 is expected to give -1 for anything it cannot read whole, so a real -1 and a
    // refusal look the same. The int range holds: -2147483648 is read and one below it is refused.
    // A leading blank is allowed.
    const std::pair<const char*, int> ints[] = {
        {"0", 0},
        {"-1", -1},
        {"+15", 15},
        {"abc", -1},
        {"1.0", -1},
        {"", -1},
        {"-2147483648", -2147483647 - 1},
        {"-2147483649", -1},
        {"12abc", -1},
        {"+-3", -1},
        {" 7", 7},
    };
    for (const auto& [text, value] : ints)
        EXPECT_EQ(XmlInt32(text), value) << text;
    // The rows expect true and false in any letter case, a nonzero number to be true ("0.5" and a
    // value too big for an int), "00" and ".0" to be false, and words such as yes or on to be
    // false.
    const std::pair<const char*, bool> bools[] = {
        {"0", false},
        {"-1", true},
        {"2", true},
        {"TRUE", true},
        {"tRuE", true},
        {"false", false},
        {"yes", false},
        {"", false},
        {"00", false},
        {"0.5", true},
        {".0", false},
        {"1e", false},
        {"99999999999999999999", true},
        {"on", false},
    };
    for (const auto& [text, value] : bools)
        EXPECT_EQ(XmlBool(text), value) << text;
    // True is written as -1 and false as 0, both forms XmlBool reads back.
    EXPECT_STREQ(XmlBoolText(true), "-1");
    EXPECT_STREQ(XmlBoolText(false), "0");
}

TEST(XmlFile, LayoutAndEscapes)
{
    pugi::xml_document doc;
    pugi::xml_node root = doc.append_child("Scheduler");
    root.append_attribute("Version").set_value("3");
    pugi::xml_node inner = root.append_child("Scheduler");
    inner.append_attribute("Enabled").set_value("-1");
    inner.append_attribute("Note").set_value("a&b<c>d\"e'f\tg\nh");
    root.append_child("Empty");
    // Expected: a Latin-1 declaration, CRLF line ends, two blanks of indent per level and
    // self-closed empty elements. In attribute values &, <, >, both quote kinds, tab and newline
    // are all escaped.
    EXPECT_EQ(FormatXmlDocument(doc),
              "<?xml version=\"1.0\" encoding=\"iso-8859-1\" standalone=\"no\"?>\r\n"
              "<Scheduler Version=\"3\">\r\n"
              "  <Scheduler Enabled=\"-1\" Note=\"a&amp;b&lt;c&gt;d&quot;e&apos;f&#9;g&#10;h\"/>\r\n"
              "  <Empty/>\r\n"
              "</Scheduler>\r\n");

    // Adding a text node under the root makes the document one the formatter refuses.
    root.append_child(pugi::node_pcdata).set_value("text");
    EXPECT_THROW(FormatXmlDocument(doc), std::invalid_argument);
}

TEST(XmlFile, LoadReadsTheDeclaredLatin1AndWritesItBackTheSame)
{
    TempDir dir;
    // The file declares iso-8859-1, so each raw byte becomes one character: C3 A4 turns into two
    // characters, and E9 into one. Character references, even beyond Latin-1, still give their
    // code point. The loaded value is UTF-8.
    WriteFile(dir.file("a.xml"), "<?xml version=\"1.0\" encoding=\"iso-8859-1\" standalone=\"no\"?>\r\n"
                                 "<R N=\"\xC3\xA4 \xE9 &#26085; &#13;&#10;x\"/>\r\n");
    pugi::xml_document doc;
    LoadXmlDocument(dir.file("a.xml"), doc);
    EXPECT_STREQ(doc.document_element().attribute("N").value(), "\xC3\x83\xC2\xA4 \xC3\xA9 \xE6\x97\xA5 \r\nx");

    // Written back, the same bytes come out.
    SaveXmlDocument(doc, dir.file("b.xml"));
    // Saving must turn those characters back into the same bytes and references, so the two files
    // match byte for byte.
    EXPECT_EQ(ReadFile(dir.file("b.xml")), ReadFile(dir.file("a.xml")));
}

TEST(XmlFile, LoadRefusesWhatIsNotWellFormed)
{
    TempDir dir;
    // Empty text, an unclosed element, a repeated attribute, two roots, a mismatched end tag and
    // plain text must each throw.
    const char* broken[] = {"", "<a>", "<a x='1' x='2'/>", "<a/><b/>", "<a></b>", "no xml"};
    for (const char* text : broken) {
        WriteFile(dir.file("x.xml"), text);
        pugi::xml_document doc;
        EXPECT_THROW(LoadXmlDocument(dir.file("x.xml"), doc), std::runtime_error) << text;
    }
    pugi::xml_document doc;
    EXPECT_THROW(LoadXmlDocument(dir.file("missing.xml"), doc), std::runtime_error);

    // Deep nesting is checked without recursion, down to the innermost element.
    std::string deep;
    // The duplicate attribute sits only in the innermost of 200000 levels, so the throw shows the
    // check reached the bottom.
    for (int i = 0; i < 200000; ++i)
        deep += "<a>";
    deep += "<b x='1' x='1'/>";
    for (int i = 0; i < 200000; ++i)
        deep += "</a>";
    WriteFile(dir.file("deep.xml"), deep);
    EXPECT_THROW(LoadXmlDocument(dir.file("deep.xml"), doc), std::runtime_error);
    // The 12 replaced characters rename the second attribute, leaving the same depth with no
    // fault, so this file must load.
    deep.replace(deep.find(" x='1' x='1'"), 12, " x='1' y='1'");
    WriteFile(dir.file("deep.xml"), deep);
    EXPECT_NO_THROW(LoadXmlDocument(dir.file("deep.xml"), doc));
}

} // namespace
