// The web console of the real program under attack: idle, slow and guessing clients, other host
// names, other sites, hostile ranges and parameters, a FIFO where a recording should be.
#include "web/WebConsoleFixture.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;
using orva::test::ChildProcess;
using orva::test::OrvaRun;
using orva::test::ReadFile;
using orva::test::Reply;
using orva::test::Shell;

namespace {

class ConsoleDefenceRun : public orva::test::WebConsoleFixture {
protected:
    // A connection to the console that sends what it is given and nothing more.
    int connectRaw() const
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        return fd;
    }
    // Everything the console sends until it closes, or until the limit.
    static std::string readAll(int fd, std::chrono::milliseconds limit)
    {
        std::string got;
        const auto until = std::chrono::steady_clock::now() + limit;
        for (;;) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
            pollfd p{fd, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0)
                return got;
            char buf[4096];
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0)
                return got;
            got.append(buf, static_cast<std::size_t>(n));
        }
    }
    std::string rawRequest(const std::string& text, std::chrono::milliseconds limit = 20s) const
    {
        const int fd = connectRaw();
        ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
        std::string reply = readAll(fd, limit);
        ::close(fd);
        return reply;
    }
    std::string host() const { return "127.0.0.1:" + std::to_string(port); }
};

// Idle connections, ones that send half a request and never the rest, and a flood of wrong
// logins, all at once: the owner's token call is answered meanwhile, every guess is answered at
// once (most refused before any check), and the idle ones are closed after a while.
TEST_F(ConsoleDefenceRun, IdleSlowAndGuessingClientsDoNotKeepTheOwnerOut)
{
    start();
    std::vector<int> idle;
    for (int i = 0; i < 100; ++i)
        idle.push_back(connectRaw());
    std::vector<int> slow;
    for (int i = 0; i < 30; ++i) {
        slow.push_back(connectRaw());
        const std::string half = "POST /api/login HTTP/1.1\r\nHost: " + host() + "\r\nContent-Le";
        ::send(slow.back(), half.data(), half.size(), MSG_NOSIGNAL);
    }
    std::vector<std::string> answers(100);
    std::vector<std::thread> guesses;
    const std::string body = R"({"password":"guess"})";
    for (auto& answer : answers)
        guesses.emplace_back([&] {
            answer = rawRequest("POST /api/login HTTP/1.1\r\nHost: " + host() + "\r\nContent-Length: " +
                                std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
        });
    // Before the change, the first 26 connections held every request thread for 30 s.
    const Reply owner = curl(bearer() + " --max-time 5", "/api/channels");
    EXPECT_EQ(owner.status, 200) << "the owner's call was not answered within 5 s";
    for (auto& t : guesses)
        t.join();
    int refusedAtOnce = 0, wrong = 0;
    for (const std::string& a : answers) {
        refusedAtOnce += a.rfind("HTTP/1.1 429", 0) == 0 && a.find("Retry-After: ") != std::string::npos;
        wrong += a.rfind("HTTP/1.1 401", 0) == 0;
    }
    EXPECT_EQ(refusedAtOnce + wrong, 100) << answers.front();
    EXPECT_EQ(wrong, 5) << "a few guesses are checked, the rest refused unchecked";
    EXPECT_EQ(OrvaRun::Count(todaysLog(), "Web console: failed login from 127.0.0.1"), 5) << todaysLog();
    EXPECT_EQ(OrvaRun::Count(todaysLog(), "Web console: logins from 127.0.0.1 refused for"), 1) << todaysLog();
    // A connection that never finishes its request is closed: the gate's 10 s, well within 20.
    for (int fd : {idle.front(), slow.front()}) {
        const auto opened = std::chrono::steady_clock::now();
        EXPECT_EQ(readAll(fd, 20s), "");
        EXPECT_LT(std::chrono::steady_clock::now() - opened, 19s) << "still open after 20 s";
    }
    for (int fd : idle)
        ::close(fd);
    for (int fd : slow)
        ::close(fd);
    // One address holding more connections than it may: its oldest idle one is closed to
    // make room, long before its time is up, and the owner still gets in.
    const auto opened = std::chrono::steady_clock::now();
    std::vector<int> many;
    for (std::size_t i = 0; i < 300; ++i)
        many.push_back(connectRaw());
    EXPECT_EQ(readAll(many.front(), 20s), "");
    EXPECT_LT(std::chrono::steady_clock::now() - opened, 9s) << "the oldest was closed by its 10 s, not to make room";
    EXPECT_EQ(curl(bearer() + " --max-time 5", "/api/channels").status, 200);
    for (int fd : many)
        ::close(fd);
    EXPECT_EQ(orva.Stop(), 0);
}

// DNS rebinding: a page of another site whose name now points here names that name as Host.
TEST_F(ConsoleDefenceRun, AnswersOnlyRequestsThatNameTheConsoleItself)
{
    orva.Settings().Web.Hosts = "recorder.lan, desk";
    start();
    const std::string cookie = login();
    const struct {
        std::string host;
        int status;
    } cases[] = {
        {"evil.example:" + std::to_string(port), 421},
        {"127.0.0.1.evil.example", 421},
        {"localhost.:" + std::to_string(port), 421},
        {"", 421},
        {host(), 200},
        {"localhost:" + std::to_string(port), 200},
        {"LOCALHOST", 200},
        {"[::1]:" + std::to_string(port), 200},
        {"recorder.lan:" + std::to_string(port), 200},
        {"desk", 200},
    };
    for (const auto& c : cases) {
        const Reply r = curl(bearer() + " -H 'Host: " + c.host + "'", "/api/channels");
        EXPECT_EQ(r.status, c.status) << c.host;
        if (c.status != 200) {
            EXPECT_NE(r.body.find("\"error\":"), std::string::npos) << c.host;
        }
    }
    // What the rebinding page would do: log in, then stop a channel, with its own name and origin.
    const std::string evil = "-H 'Host: evil.example:" + std::to_string(port) +
                             "' -H 'Origin: http://evil.example:" + std::to_string(port) + "'";
    const Reply evilLogin = curl(evil + " -X POST --data '{\"token\":\"" + token + "\"}'", "/api/login");
    EXPECT_EQ(evilLogin.status, 421);
    EXPECT_EQ(evilLogin.headers.find("Set-Cookie"), std::string::npos) << evilLogin.headers;
    EXPECT_EQ(
        curl(evil + " -H 'Cookie: " + cookie + "' -H 'X-ORVA-Request: 1' -X POST -d ''", "/api/channels/0/stop").status,
        421);
    // HTTP/1.0 without a Host is refused as well.
    EXPECT_EQ(rawRequest("GET /api/channels HTTP/1.0\r\nAuthorization: Bearer " + token + "\r\n\r\n").substr(0, 12),
              "HTTP/1.1 421");
    EXPECT_EQ(orva.Stop(), 0);
}

// Wrong stop passwords and wrong logins count together; the pause refuses both at once.
TEST_F(ConsoleDefenceRun, EveryPasswordCheckSharesOneBrake)
{
    orva.Settings().PasswordKey = "Secret";
    orva.Settings().PasswordExit = true;
    start();
    const std::string asPage =
        "-H 'Cookie: " + login() + "' -H 'X-ORVA-Request: 1' -H 'Origin: " + origin() + "' -X POST";
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(curl(asPage + " --data '{\"password\":\"guess\"}'", "/api/channels/0/stop").status, 403) << i;
    const Reply paused = curl(asPage + " --data '{\"password\":\"Secret\"}'", "/api/channels/0/stop");
    EXPECT_EQ(paused.status, 429) << "even the right password waits out the pause";
    EXPECT_NE(paused.headers.find("Retry-After: "), std::string::npos) << paused.headers;
    EXPECT_EQ(curl("-X POST --data '{\"password\":\"Secret\"}'", "/api/login").status, 429);
    EXPECT_EQ(curl("", "/?token=" + token).status, 429);
    EXPECT_EQ(OrvaRun::Count(todaysLog(), "Web console: failed login from 127.0.0.1"), 5);
    // A script's token is no guess: it is not held back.
    EXPECT_EQ(curl(bearer(), "/api/channels").status, 200);
    EXPECT_TRUE(ChildProcess::WaitUntil(
        [&] { return curl("-X POST --data '{\"password\":\"Secret\"}'", "/api/login").status == 200; }, 10s));
    EXPECT_EQ(orva.Stop(), 0);
}

TEST_F(ConsoleDefenceRun, SessionsEndAtLogoutAndWhenThePasswordOrTheTokenChanges)
{
    orva.Settings().PasswordKey = "Secret";
    start();
    const auto page = [&](const std::string& cookie) {
        return "-H 'Cookie: " + cookie + "' -H 'X-ORVA-Request: 1' -H 'Origin: " + origin() + "'";
    };
    const std::string first = login();
    ASSERT_EQ(curl(page(first), "/api/channels").status, 200);
    const Reply out = curl(page(first) + " -X POST -d ''", "/api/logout");
    EXPECT_EQ(out.status, 200);
    EXPECT_NE(out.headers.find("orva_session=; Path=/; Max-Age=0"), std::string::npos) << out.headers;
    EXPECT_EQ(curl(page(first), "/api/channels").status, 401) << "after logout";

    const std::string second = login();
    orva.Settings().PasswordKey = "Other";
    orva.WriteSettings();
    orva.Signal(SIGHUP);
    EXPECT_TRUE(ChildProcess::WaitUntil([&] { return curl(page(second), "/api/channels").status == 401; }, 20s))
        << "a session made with the old password";
    EXPECT_EQ(curl("-X POST --data '{\"password\":\"Other\"}'", "/api/login").status, 200);

    const std::string third = login();
    const std::string newToken(43, 'N');
    {
        std::ofstream(orva.Base() + "web-token") << newToken << "\n";
    }
    orva.Signal(SIGHUP);
    EXPECT_TRUE(ChildProcess::WaitUntil([&] { return curl(page(third), "/api/channels").status == 401; }, 20s))
        << "a session made before the token changed";
    EXPECT_EQ(curl("-H 'Authorization: Bearer " + newToken + "'", "/api/channels").status, 200);
    EXPECT_EQ(curl(bearer(), "/api/channels").status, 401) << "the old token";
    EXPECT_EQ(orva.Stop(), 0);
}

// The logout ends a session; nobody else may end it for the page, and it says so in JSON.
TEST_F(ConsoleDefenceRun, LogoutIsRefusedWithoutASessionOrFromElsewhere)
{
    start();
    const std::string cookie = "-H 'Cookie: " + login() + "'";
    const std::string page = " -H 'X-ORVA-Request: 1' -H 'Origin: " + origin() + "'";
    const std::string evilHost = " -H 'Host: evil.example:" + std::to_string(port) + "'";
    const struct {
        const char* what;
        std::string options;
        std::string path;
        int status;
    } cases[] = {
        {"no session", page, "/api/logout", 401},
        {"a made-up session", "-H 'Cookie: orva_session=" + std::string(43, 'x') + "'" + page, "/api/logout", 401},
        {"a wrong token", "-H 'Authorization: Bearer " + std::string(43, 'A') + "'", "/api/logout", 401},
        {"without the page's header", cookie + " -H 'Origin: " + origin() + "'", "/api/logout", 403},
        {"from another site", cookie + " -H 'X-ORVA-Request: 1' -H 'Origin: http://evil.example'", "/api/logout", 403},
        {"another host name", cookie + page + evilHost, "/api/logout", 421},
        {"a path walking up", cookie + page + " --path-as-is", "/api/logout/../../web-token", 404},
        {"a query", cookie + page, "/api/logout?all=1&token=../web-token", 200},
    };
    for (const auto& c : cases) {
        const Reply r = curl(c.options + " -X POST -d ''", c.path);
        EXPECT_EQ(r.status, c.status) << c.what;
        EXPECT_EQ(r.body.rfind(c.status == 200 ? "{\"ok\":true}" : "{\"error\":\"", 0), 0u) << c.what << ": " << r.body;
        EXPECT_EQ(r.body.find(token), std::string::npos) << c.what;
    }
    EXPECT_EQ(curl(cookie, "/api/channels").status, 401) << "the session ended by the last case";
    EXPECT_EQ(curl(bearer() + " -X POST -d ''", "/api/logout").status, 200) << "a script has no session to end";
    EXPECT_EQ(curl(bearer(), "/api/channels").status, 200) << "and keeps its token";
    EXPECT_EQ(orva.Stop(), 0);
}

// Ranges a player never asks for: beyond the end, empty, or the same range many times.
TEST_F(ConsoleDefenceRun, RangesBeyondTheEndAreRefusedAndOnlyTheFirstRangeIsServed)
{
    start();
    const auto [id, audioPath] = record();
    const std::string file = ReadFile(audioPath);
    ASSERT_GT(file.size(), 1000u);
    const std::string size = std::to_string(file.size());
    for (const std::string& range : {std::string("bytes=99999999-"), "bytes=" + size + "-", std::string("bytes=-0")}) {
        const Reply r = curl(bearer() + " -H 'Range: " + range + "'", "/api/recordings/" + id + "/audio");
        EXPECT_EQ(r.status, 416) << range;
        EXPECT_NE(r.headers.find("Content-Range: bytes */" + size + "\r\n"), std::string::npos) << range << r.headers;
    }
    std::string many = "bytes=0-";
    for (int i = 0; i < 19; ++i)
        many += ",0-";
    const Reply once = curl(bearer() + " -H 'Range: " + many + "'", "/api/recordings/" + id + "/audio");
    EXPECT_EQ(once.status, 206);
    EXPECT_EQ(once.body, file) << "one copy, not twenty";
    EXPECT_EQ(orva.Stop(), 0);
}

// A FIFO where a recording should be: the request is refused at once, and neither it nor a
// client stalled in the middle of a request keeps the recorder from closing.
TEST_F(ConsoleDefenceRun, AFifoOrAStalledClientHangsNeitherARequestNorTheShutdown)
{
    start();
    const auto [id, audioPath] = record();
    ASSERT_EQ(::unlink(audioPath.c_str()), 0);
    ASSERT_EQ(::mkfifo(audioPath.c_str(), 0644), 0);
    const Reply fifo = curl(bearer() + " --max-time 10", "/api/recordings/" + id + "/audio");
    EXPECT_EQ(fifo.status, 404) << "no answer within 10 s";
    // A body announced and never sent holds a request thread; the close does not wait for it.
    const int stalled = connectRaw();
    const std::string head = "PUT /api/schedule HTTP/1.1\r\nHost: " + host() + "\r\nAuthorization: Bearer " + token +
                             "\r\nContent-Length: 500000\r\n\r\n{";
    ::send(stalled, head.data(), head.size(), MSG_NOSIGNAL);
    std::this_thread::sleep_for(500ms);
    const auto stopping = std::chrono::steady_clock::now();
    EXPECT_EQ(orva.Stop(), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - stopping, 15s);
    ::close(stalled);
}

TEST_F(ConsoleDefenceRun, EveryRefusalSaysWhyInJson)
{
    start();
    const struct {
        std::string options;
        std::string path;
        int status;
        const char* says;
    } cases[] = {
        {bearer(), "/api/nothing", 404, "no such call"},
        {bearer(), "/nothing.html", 404, "no such call"},
        {bearer() + " -X POST -d ''", "/api/channels/1234/start", 404, "no such channel"},
        {bearer() + " -X POST -d ''", "/api/channels/99999999999/start", 404, ""},
        {bearer(), "/api/recordings?offset=-1", 400, "offset"},
        {bearer(), "/api/recordings?offset=99999999999", 400, "offset"},
        {bearer(), "/api/recordings?limit=abc", 400, "limit"},
        {bearer(), "/api/recordings?limit=5000", 400, "limit"},
        {bearer(), "/api/recordings?status=ready", 400, "status"},
        {bearer(), "/api/recordings?from=2026-02-31", 400, "from"},
        {bearer(), "/api/recordings?to=2025-02-29", 400, "to"},
        {bearer(), "/api/recordings?source=archive&limit=-5", 400, "limit"},
    };
    for (const auto& c : cases) {
        const Reply r = curl(c.options, c.path);
        EXPECT_EQ(r.status, c.status) << c.path;
        EXPECT_EQ(r.body.rfind("{\"error\":\"", 0), 0u) << c.path << ": " << r.body;
        EXPECT_NE(r.headers.find("Content-Type: application/json"), std::string::npos) << c.path;
        std::string lower = r.body;
        for (char& ch : lower)
            ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        EXPECT_NE(lower.find(c.says), std::string::npos) << c.path << ": " << r.body;
    }
    EXPECT_EQ(curl(bearer(), "/api/recordings?from=2024-02-29").status, 200) << "a leap day";
    EXPECT_EQ(curl(bearer(), "/api/recordings?limit=0").status, 200) << "the count alone";
    // The way help/api.html shows it, curl -d (a form type), with a list longer than 8 KiB.
    std::string entries;
    for (int i = 0; i < 300; ++i)
        entries += std::string(i ? "," : "") + R"({"channel":0,"start":"08:00","stop":"09:00","days":127})";
    const Reply put =
        curl(bearer() + " -X PUT -d '{\"enabled\":false,\"entries\":[" + entries + "]}'", "/api/schedule");
    EXPECT_EQ(put.status, 200) << put.body.substr(0, 200);
    EXPECT_EQ(OrvaRun::Count(curl(bearer(), "/api/schedule").body, "\"channel\":0"), 300);
    // A client that waits to be told to go on before it sends its body is told so.
    const int waiting = connectRaw();
    const std::string head = "PUT /api/schedule HTTP/1.1\r\nHost: " + host() + "\r\nAuthorization: Bearer " + token +
                             "\r\nContent-Length: 30\r\nExpect: 100-continue\r\n\r\n";
    ::send(waiting, head.data(), head.size(), MSG_NOSIGNAL);
    std::string told;
    pollfd p{waiting, POLLIN, 0};
    if (::poll(&p, 1, 5000) > 0) {
        char buf[256];
        const ssize_t n = ::recv(waiting, buf, sizeof buf, 0);
        told.assign(buf, static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
    }
    EXPECT_EQ(told.rfind("HTTP/1.1 100 Continue", 0), 0u) << told;
    ::close(waiting);
    EXPECT_EQ(orva.Stop(), 0);
}

// The three calls that read a JSON body (login, the guarded stop, the schedule) given bodies a
// hostile client writes: text after a NUL byte, nesting without end, bytes that are no UTF-8,
// numbers beyond range, values of the wrong kind. Each is refused with why; none logs in, stops
// a channel or changes the schedule, and the console answers on.
TEST_F(ConsoleDefenceRun, HostileJsonBodiesAreRefusedWithoutEffect)
{
    orva.Settings().PasswordKey = "Secret";
    orva.Settings().PasswordExit = true;
    start();
    const std::string deep = std::string(40, '[') + std::string(40, ']');
    const auto send = [&](const std::string& options, const std::string& body, const std::string& path) {
        const std::string file = files.path() + "/request-body";
        std::ofstream(file, std::ios::binary) << body;
        return curl(options + " --data-binary @" + file, path);
    };
    const std::string withToken = "{\"token\":\"" + token + "\"";
    const std::string logins[] = {
        withToken + "}" + std::string(1, '\0') + "junk",
        withToken,
        "[" + withToken + "}]",
        "{\"token\":[\"" + token + "\"]}",
        withToken + ",\"x\":" + deep + "}",
        withToken + ",\"x\":\"\xff\"}",
    };
    for (const std::string& body : logins) {
        const Reply r = send("-X POST", body, "/api/login");
        EXPECT_TRUE(r.status == 401 || r.status == 429) << r.status << " for " << body.size() << " bytes";
        EXPECT_EQ(r.headers.find("Set-Cookie"), std::string::npos) << r.headers;
    }
    // Only a script's token skips the stop password; the page's session does not.
    ASSERT_TRUE(ChildProcess::WaitUntil(
        [&] { return curl("-X POST --data '{\"password\":\"Secret\"}'", "/api/login").status == 200; }, 70s));
    EXPECT_EQ(curl(bearer() + " -X POST -d ''", "/api/channels/0/start").status, 200);
    const std::string channelsBefore = curl(bearer(), "/api/channels").body;
    const std::string asPage =
        "-H 'Cookie: " + login() + "' -H 'X-ORVA-Request: 1' -H 'Origin: " + origin() + "' -X POST";
    const Reply stop = send(asPage, "{\"password\":\"Secret\"}" + std::string(1, '\0'), "/api/channels/0/stop");
    EXPECT_EQ(stop.status, 403) << stop.body;
    EXPECT_EQ(curl(bearer(), "/api/channels").body.find("\"on\":true") != std::string::npos,
              channelsBefore.find("\"on\":true") != std::string::npos)
        << "the channel as it was";

    const std::string scheduleBefore = curl(bearer(), "/api/schedule").body;

    const std::string entry = R"({"channel":0,"start":"08:00","stop":"09:00","days":127})";
    const std::string schedules[] = {
        "{\"enabled\":true,\"entries\":[" + entry + "]}" + std::string(1, '\0') + "{",
        "{\"enabled\":true,\"entries\":[" + entry + "," + deep + "]}",
        R"({"enabled":true,"entries":[{"channel":1e400,"start":"08:00","stop":"09:00"}]})",
        R"({"enabled":true,"entries":[{"channel":0,"start":"08:00)"
        "\xc3"
        R"(","stop":"09:00"}]})",
        R"({"enabled":"yes","entries":[]})",
        R"({"enabled":true,"entries":{"channel":0}})",
        "[" + entry + "]",
    };
    for (const std::string& body : schedules) {
        const Reply r = send(bearer() + " -X PUT", body, "/api/schedule");
        EXPECT_EQ(r.status, 400) << body.size() << " bytes: " << r.body;
        EXPECT_EQ(r.body.rfind("{\"error\":\"", 0), 0u) << r.body;
    }
    EXPECT_EQ(curl(bearer(), "/api/schedule").body, scheduleBefore);
    EXPECT_EQ(orva.Stop(), 0);
}

// A page of another site (or of another port of this host) may name the console's audio, live
// stream or events in an element, and the browser would send the cookie along.
TEST_F(ConsoleDefenceRun, StreamsAreRefusedToPagesOfOtherSites)
{
    start();
    const auto [id, audioPath] = record();
    const std::string cookie = "-H 'Cookie: " + login() + "'";
    const struct {
        const char* site;
        int status;
    } cases[] = {{"cross-site", 403}, {"same-site", 403}, {"same-origin", 200}, {"none", 200}};
    for (const auto& c : cases) {
        const std::string options = cookie + " --max-time 5 -H 'Sec-Fetch-Site: " + c.site + "'";
        EXPECT_EQ(curl(options, "/api/recordings/" + id + "/audio").status, c.status) << c.site;
        if (c.status == 403) {
            EXPECT_EQ(curl(options, "/api/events").status, 403) << c.site;
            EXPECT_EQ(curl(options, "/api/channels/0/live").status, 403) << c.site;
        }
    }
    EXPECT_EQ(orva.Stop(), 0);
}

} // namespace
