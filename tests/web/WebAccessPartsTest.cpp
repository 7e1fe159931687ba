// The parts of the console's access that hold no connection: the brake on guessing and the
// reading of a login's body.
#include "web/JsonText.h"
#include "web/JsonValue.h"
#include "web/WebSessions.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using orva::web::JsonString;
using orva::web::JsonStringMember;
using orva::web::WebSessions;

namespace {

TEST(WebSessions, EachFailedLoginInARowWaitsLongerUpToALimitAndASuccessStartsOver)
{
    WebSessions sessions;
    std::chrono::milliseconds last{0};
    for (int i = 0; i < 5; ++i) {
        const auto wait = sessions.Failed();
        EXPECT_GT(wait, last) << "failure " << i + 1;
        last = wait;
    }
    for (int i = 0; i < 20; ++i)
        last = sessions.Failed();
    EXPECT_LE(last, 5s) << "a brake, not a lock-out";
    sessions.Succeeded();
    EXPECT_LT(sessions.Failed(), 1s);
}

TEST(WebSessions, OnlyOpenedSessionsAreValid)
{
    WebSessions sessions;
    const std::string a = sessions.Open();
    const std::string b = sessions.Open();
    EXPECT_NE(a, b);
    EXPECT_GE(a.size(), 43u);
    EXPECT_TRUE(sessions.Valid(a));
    EXPECT_FALSE(sessions.Valid(""));
    EXPECT_FALSE(sessions.Valid(a.substr(1)));
    sessions.CloseAll();
    EXPECT_FALSE(sessions.Valid(b));
}

TEST(JsonText, ReadsAStringMemberOfAnObjectAndNothingElse)
{
    const struct {
        const char* body;
        const char* name;
        const char* value; // nullptr: none
    } cases[] = {
        {R"({"token":"abc"})", "token", "abc"},
        {R"( { "password" : "p\"w\\d\u00e4" } )", "password", "p\"w\\d\xC3\xA4"},
        {R"({"other":{"token":"inner"},"list":[1,"x",true],"token":"outer"})", "token", "outer"},
        {R"({"token":"abc"})", "password", nullptr},
        {R"({"token":5})", "token", nullptr},
        {R"(["token","abc"])", "token", nullptr},
        {R"({"token":"abc)", "token", nullptr},
        {R"({"a":1 "token":"abc"})", "token", nullptr},
        {"", "token", nullptr},
        {"token=abc", "token", nullptr},
    };
    for (const auto& c : cases) {
        const auto got = JsonStringMember(c.body, c.name);
        if (c.value)
            EXPECT_EQ(got.value_or("<none>"), c.value) << c.body;
        else
            EXPECT_FALSE(got) << c.body << " gave " << *got;
    }
}

TEST(JsonValue, ReadsWholeValuesAndRefusesTrailingOrBrokenText)
{
    const auto v = orva::web::ParseJson(R"( {"a":[1,-2.5e1,true,null,{"b":"c"}],"d":false} )");
    ASSERT_TRUE(v);
    const auto* a = v->Member("a");
    ASSERT_TRUE(a);
    ASSERT_EQ(a->items.size(), 5u);
    EXPECT_EQ(a->items[1].number, -25.0);
    EXPECT_TRUE(a->items[2].boolean);
    EXPECT_EQ(a->items[3].kind, orva::web::JsonValue::Kind::Null);
    EXPECT_EQ(a->items[4].Member("b")->text, "c");
    EXPECT_FALSE(v->Member("d")->boolean);
    for (const char* bad :
         {"{} {}", "[1,]", "{\"a\"}", "[1 2]", "nan", "1e999", "\"\\x\"", "[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[["})
        EXPECT_FALSE(orva::web::ParseJson(bad)) << bad;
}

TEST(JsonText, WritesEveryTextAsAValidStringLiteral)
{
    EXPECT_EQ(JsonString("plain"), "\"plain\"");
    EXPECT_EQ(JsonString("a\"b\\c\n\x01"), "\"a\\\"b\\\\c\\u000a\\u0001\"");
    EXPECT_EQ(JsonString("B\xC3\xA4"
                         "ckerei"),
              "\"B\xC3\xA4"
              "ckerei\"");
    EXPECT_EQ(JsonString("Latin-1 \xE4!"), "\"Latin-1 \xEF\xBF\xBD!\"") << "an old file's byte is no UTF-8";
}

} // namespace
