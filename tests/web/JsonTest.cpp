// The program's one JSON writer and reader (platform/Json.h), as the console's answers, its
// event feed and the command-line listings use them.
#include "platform/Json.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace {

using orva::platform::Json;
using orva::platform::JsonListingLine;
using orva::platform::JsonText;
using orva::platform::ReadJson;

TEST(JsonWriter, WritesTextsNumbersAndOrderAsClientsReadThem)
{
    const struct {
        Json value;
        const char* text;
    } cases[] = {
        {"plain", R"("plain")"},
        // One way of escaping for every answer, feed message and listing: a line break is \n.
        {"a\"b\\c\n\r\t\x01\x1f", R"("a\"b\\c\n\r\t\u0001\u001f")"},
        {"B\xC3\xA4"
         "ckerei \xE6\x97\xA5",
         "\"B\xC3\xA4"
         "ckerei \xE6\x97\xA5\""},
        // File names are bytes: what is no UTF-8 becomes U+FFFD instead of an exception.
        {"Latin-1 \xE4!", "\"Latin-1 \xEF\xBF\xBD!\""},
        {"cut \xC3", "\"cut \xEF\xBF\xBD\""},
        {"\xFF\xFE", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
        // Durations in milliseconds as seconds: no more digits than the milliseconds have.
        {1234 / 1000.0, "1.234"},
        {90500 / 1000.0, "90.5"},
        {32768, "32768"},
        {-1, "-1"},
        {Json::array({1, "x", true, nullptr}), R"([1,"x",true,null])"},
        // Members stay in the order they were added: the page and scripts read them so.
        {{{"total", 2}, {"rows", Json::array()}, {"index", 0}}, R"({"total":2,"rows":[],"index":0})"},
        {{{"z", 1}, {"a", {{"y", false}, {"b", "x"}}}}, R"({"z":1,"a":{"y":false,"b":"x"}})"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(JsonText(c.value), c.text) << c.text;
}

TEST(JsonWriter, WritesAListingsObjectOnOneSpacedLine)
{
    EXPECT_EQ(JsonListingLine({{"channel", "Desk\t\"1\""}, {"duration", 90}, {"path", "/srv/rec/d\n.mp3"}}),
              R"({"channel": "Desk\t\"1\"", "duration": 90, "path": "/srv/rec/d\n.mp3"})");
    EXPECT_EQ(JsonListingLine(Json::object()), "{}");
}

TEST(JsonReader, ReadsOneWholeValue)
{
    const auto v = ReadJson(R"( {"a":[1,-2.5e1,true,null,{"b":"c"}],"d":false,"e":"\u00e4\ud83c\udfb5\/"} )");
    ASSERT_TRUE(v);
    const Json* a = orva::platform::JsonMember(*v, "a");
    ASSERT_TRUE(a && a->is_array());
    ASSERT_EQ(a->size(), 5u);
    EXPECT_EQ((*a)[1].get<double>(), -25.0);
    EXPECT_TRUE((*a)[2].get<bool>());
    EXPECT_TRUE((*a)[3].is_null());
    EXPECT_EQ(orva::platform::JsonMember((*a)[4], "b")->get<std::string>(), "c");
    EXPECT_FALSE(orva::platform::JsonMember(*v, "d")->get<bool>());
    EXPECT_EQ(orva::platform::JsonMember(*v, "e")->get<std::string>(), "\xC3\xA4\xF0\x9F\x8E\xB5/");
    EXPECT_EQ(orva::platform::JsonMember(*v, "missing"), nullptr);
    EXPECT_EQ(orva::platform::JsonMember(*a, "a"), nullptr) << "an array has no members";
    // What the reader took, the writer gives back as the same value.
    EXPECT_EQ(ReadJson(JsonText(*v)), v);
}

TEST(JsonReader, RefusesWhatIsNotExactlyOneValueWithoutThrowing)
{
    const std::string deepest =
        std::string(orva::platform::kMaxJsonDepth, '[') + "1" + std::string(orva::platform::kMaxJsonDepth, ']');
    EXPECT_TRUE(ReadJson(deepest)) << "as deep as allowed";
    for (const std::string& bad : std::vector<std::string>{
             "",
             " ",
             "{} {}",
             "[1,]",
             "{\"a\"}",
             "[1 2]",
             "{'a':1}",
             "nan",
             "1e999",
             "-",
             "\"\\x\"",
             "\"\\ud800\"",
             "\"tab\tinside\"",
             "\"L\xE4\"",
             "[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[",
             "[" + deepest + "]",
             std::string("{\"a\":1}\0", 8),
             std::string("{\"a\":1}\0{\"b\":", 13),
             std::string("\"a\0b\"", 5),
         })
        EXPECT_FALSE(ReadJson(bad)) << bad;
}

} // namespace
