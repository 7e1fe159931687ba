// The parts of the console's access that hold no connection: the brake on guessing, the
// sessions, byte ranges and the reading of a login's body.
#include "web/ByteRange.h"
#include "web/JsonBody.h"
#include "web/LoginThrottle.h"
#include "web/WebSessions.h"

#include <gtest/gtest.h>

#include <vector>

using namespace std::chrono_literals;
using orva::web::ByteRange;
using orva::web::JsonStringMember;
using orva::web::LoginThrottle;
using orva::web::WebSessions;

namespace {

// A clock the tests move by hand.
struct FakeClock {
    // Tests move the clock by adding to now, and every Now() function handed out reads this field.
    std::chrono::steady_clock::time_point now{std::chrono::hours(1000)};
    auto Now()
    {
        // The lambda keeps a pointer to this clock, so the function reads now at each call and
        // sees every later step; the FakeClock must outlive the throttle or sessions holding it.
        return [this] { return now; };
    }
};

TEST(LoginThrottle, LetsAFewGuessesThenRefusesAtOnceForPausesThatDoubleUpToAMinute)
{
    FakeClock clock;
    std::vector<std::string> log;
    LoginThrottle throttle([&](const std::string& line) { log.push_back(line); }, clock.Now());
    for (int i = 0; i < LoginThrottle::kFreePerAddress; ++i) {
        // Admit answers the wait in seconds, 0 meaning the attempt may go ahead; each admitted
        // attempt is then reported as a wrong answer.
        ASSERT_EQ(throttle.Admit("10.0.0.1"), 0) << "attempt " << i + 1;
        throttle.Failed("10.0.0.1");
    }
    // With kFreePerAddress at 5: five lines for the five failures, and a sixth when the fifth
    // starts the pause.
    EXPECT_EQ(log.size(), LoginThrottle::kFreePerAddress + 1u) << "each failure, then the pause once";
    EXPECT_EQ(log.front(), "Web console: failed login from 10.0.0.1");
    EXPECT_EQ(log.back(), "Web console: logins from 10.0.0.1 refused for 1 s after 5 failed in a row");
    // Admit itself refuses during the pause and gives the pause's length, here the first one of 1
    // s.
    EXPECT_EQ(throttle.Admit("10.0.0.1"), 1) << "refused at once, with the wait";
    EXPECT_EQ(throttle.Admit("10.0.0.2"), 0) << "another address is not held back";
    throttle.Failed("10.0.0.2");
    // Each failure right after a pause doubles it, capped at a minute: across the ten rounds the
    // pause goes 2, 4, 8, 16, 32, then 60 (not 64) five times.
    int pause = 1;
    for (int i = 0; i < 10; ++i) {
        clock.now += std::chrono::seconds(pause);
        // Moving the clock by exactly the pause is enough: the pause is over once its length has
        // passed.
        ASSERT_EQ(throttle.Admit("10.0.0.1"), 0) << "after the pause";
        throttle.Failed("10.0.0.1");
        // Asked straight after the failure, Admit gives the new pause, which the next round waits
        // out.
        const int next = throttle.Admit("10.0.0.1");
        EXPECT_TRUE(next == std::min(pause * 2, 60)) << "pause " << next << " after " << pause;
        pause = next;
    }
    EXPECT_EQ(pause, 60);
    // A right answer after the pause starts the count again.
    clock.now += 60s;
    ASSERT_EQ(throttle.Admit("10.0.0.1"), 0);
    throttle.Succeeded("10.0.0.1");
    // Only four failures follow the success, so none of them reaches the fifth that would start a
    // pause again.
    for (int i = 0; i < LoginThrottle::kFreePerAddress - 1; ++i) {
        EXPECT_EQ(throttle.Admit("10.0.0.1"), 0);
        throttle.Failed("10.0.0.1");
    }
    // Guesses long apart are not a row.
    clock.now += LoginThrottle::kForget + 1s;
    EXPECT_EQ(throttle.Admit("10.0.0.1"), 0);
    throttle.Failed("10.0.0.1");
    EXPECT_EQ(throttle.Admit("10.0.0.1"), 0);
}

TEST(LoginThrottle, CountsAttemptsAsTheyComeInSoParallelGuessesCannotSlipPast)
{
    FakeClock clock;
    LoginThrottle throttle([](const std::string&) {}, clock.Now());
    int admitted = 0;
    // Many guesses admitted before any of them is answered.
    for (int i = 0; i < 100; ++i)
        admitted += throttle.Admit("10.0.0.1") == 0;
    // The count grows at Admit, not at Failed, so without any answer only the first five of the
    // hundred get through.
    EXPECT_EQ(admitted, LoginThrottle::kFreePerAddress);
}

TEST(LoginThrottle, ManyGuessesFromManyAddressesPauseTheWholeConsole)
{
    FakeClock clock;
    std::vector<std::string> log;
    LoginThrottle throttle([&](const std::string& line) { log.push_back(line); }, clock.Now());
    // Each address fails only once, far below its own limit, so any refusal comes from the count
    // over all addresses (20 here, as the log line shows).
    for (int i = 0; i < LoginThrottle::kFreeForAll; ++i) {
        const std::string address = "10.0.1." + std::to_string(i);
        ASSERT_EQ(throttle.Admit(address), 0) << address;
        throttle.Failed(address);
    }
    EXPECT_GT(throttle.Admit("10.0.2.1"), 0) << "a new address waits too";
    EXPECT_EQ(log.back(), "Web console: all logins refused for 1 s after 20 failed from all addresses");
}

TEST(WebSessions, EndAtLogoutWhenIdleTooLongOrAllAtOnce)
{
    FakeClock clock;
    // Sessions end after 12 hours without use.
    WebSessions sessions(12h, clock.Now());
    const std::string a = sessions.Open();
    const std::string b = sessions.Open();
    const std::string c = sessions.Open();
    EXPECT_NE(a, b);
    EXPECT_GE(a.size(), 43u);
    EXPECT_TRUE(sessions.Use(a));
    EXPECT_FALSE(sessions.Use(""));
    // A token missing one character is refused: only the whole token opens its session.
    EXPECT_FALSE(sessions.Use(a.substr(1)));
    sessions.Close(a);
    EXPECT_FALSE(sessions.Use(a)) << "after logout";
    // Used within the limit, a session lives on; left unused longer, it ends.
    clock.now += 11h;
    EXPECT_TRUE(sessions.Use(b));
    clock.now += 11h;
    EXPECT_TRUE(sessions.Use(b));
    EXPECT_FALSE(sessions.Use(c)) << "unused for 22 hours";
    sessions.CloseAll();
    EXPECT_FALSE(sessions.Use(b));
}

TEST(ByteRange, ServesTheFirstRangeWithinTheFileAndRefusesOnesBeyondItsEnd)
{
    using Kind = ByteRange::Kind;
    // For a 1000-byte file: an end past the file is cut to byte 999 (900-5000 gives 100 bytes), a
    // suffix counts from the end (-10 starts at 990), of several ranges only the first counts, and
    // a start at or past the end is BeyondEnd. Headers that cannot be read, a reversed range, or a
    // start too big for 64 bits fall back to the whole file.
    const struct {
        const char* header;
        Kind kind;
        std::uint64_t start, length;
        const char* contentRange;
    } cases[] = {
        {"", Kind::Whole, 0, 1000, nullptr},
        {"bytes=0-", Kind::Part, 0, 1000, "bytes 0-999/1000"},
        {"bytes=100-599", Kind::Part, 100, 500, "bytes 100-599/1000"},
        {"bytes=900-5000", Kind::Part, 900, 100, "bytes 900-999/1000"},
        {"bytes=-10", Kind::Part, 990, 10, "bytes 990-999/1000"},
        {"bytes=-5000", Kind::Part, 0, 1000, "bytes 0-999/1000"},
        {"bytes=999-999", Kind::Part, 999, 1, "bytes 999-999/1000"},
        {"bytes=99999999-", Kind::BeyondEnd, 0, 0, "bytes */1000"},
        {"bytes=1000-", Kind::BeyondEnd, 0, 0, "bytes */1000"},
        {"bytes=-0", Kind::BeyondEnd, 0, 0, "bytes */1000"},
        {"bytes=0-99,0-99,0-99", Kind::Part, 0, 100, "bytes 0-99/1000"},
        {"bytes=99999999999999999999-", Kind::Whole, 0, 1000, nullptr},
        {"bytes=5-3", Kind::Whole, 0, 1000, nullptr},
        {"bytes=a-b", Kind::Whole, 0, 1000, nullptr},
        {"lines=1-2", Kind::Whole, 0, 1000, nullptr},
        {"bytes=--5", Kind::Whole, 0, 1000, nullptr},
    };
    for (const auto& c : cases) {
        const ByteRange r = ByteRange::Of(c.header, 1000);
        EXPECT_EQ(r.kind, c.kind) << c.header;
        EXPECT_EQ(r.start, c.start) << c.header;
        EXPECT_EQ(r.length, c.length) << c.header;
        // A Whole answer carries no Content-Range, so it is checked only for the cases that give
        // one.
        if (c.contentRange) {
            EXPECT_EQ(r.ContentRange(1000), c.contentRange) << c.header;
        }
    }
    // In an empty file every range starts at or past the end.
    EXPECT_EQ(ByteRange::Of("bytes=0-", 0).kind, Kind::BeyondEnd) << "an empty file has no byte 0";
    EXPECT_EQ(ByteRange::Of("bytes=-1", 0).kind, Kind::BeyondEnd);
}

TEST(JsonBody, ReadsAStringMemberOfAnObjectAndNothingElse)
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
        {"{\"token\":\"L\xE4\"}", "token", nullptr}, // a body is UTF-8
        {R"({"token":"abc"} {})", "token", nullptr},
    };
    // Only a string member at the top level of one whole object counts: a nested token is passed
    // over, and a number, an array, broken or trailing text, or a body that is not UTF-8 gives
    // none.
    for (const auto& c : cases) {
        const auto got = JsonStringMember(c.body, c.name);
        // The message after EXPECT_FALSE is built only when the check fails, that is when got
        // holds a value, so dereferencing it there is sound.
        if (c.value)
            EXPECT_EQ(got.value_or("<none>"), c.value) << c.body;
        else
            EXPECT_FALSE(got) << c.body << " gave " << *got;
    }
}

} // namespace
