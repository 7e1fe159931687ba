// A recorder with its web console, spoken to with curl as a script or a browser would.
#pragma once
#include "common/EventLog.h"
#include "platform/SystemClock.h"
#include "support/ChildProcess.h"
#include "support/FreePort.h"
#include "support/OrvaRun.h"
#include "support/PulseServer.h"
#include "support/TempDir.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <utility>
#include <string>

namespace orva::test {

using namespace std::chrono_literals;

// Status as curl's %{http_code} reports it (0 when no reply came), headers as the raw block curl
// saved.
struct Reply {
    int status = 0;
    std::string headers;
    std::string body;
};

// SetUp only chooses the port and one channel; a test may change Settings further and must then
// call start(), which writes them before the recorder runs.
class WebConsoleFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        port = orva::test::FreePort();
        orva.Settings().Web.Port = port;
        orva.Settings().Number = 1;
    }
    void start()
    {
        orva.WriteSettings();
        ASSERT_TRUE(orva.Start()) << orva.Stdout() << orva.Stderr();
        // The token file is read only once the console has announced itself; trailing line breaks
        // are cut so the token fits in a header.
        ASSERT_TRUE(orva.WaitFor("Web console: ", 1, 20s)) << orva.Stdout();
        token = ReadFile(orva.Base() + "web-token");
        while (!token.empty() && token.back() == '\n')
            token.pop_back();
    }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port) + path; }
    // curl with the given options; the reply's status, headers and body.
    Reply curl(const std::string& options, const std::string& path)
    {
        const std::string dir = files.path();
        // Body and headers go to the same two files in the temporary folder on every call, so
        // calls must not overlap and each Reply holds only its own call's files.
        const std::string code = Shell("curl -s --max-time 20 -o " + dir + "/body -D " + dir +
                                       "/headers -w '%{http_code}' " + options + " '" + url(path) + "'");
        return Reply{std::atoi(code.c_str()), ReadFile(dir + "/headers"), ReadFile(dir + "/body")};
    }
    std::string bearer() const { return "-H 'Authorization: Bearer " + token + "'"; }
    // Logs in as the page does and returns the session cookie ("orva_session=...").
    std::string login()
    {
        // The cookie is cut from "orva_session=" up to the next ';'; with no such header the
        // result is empty.
        const Reply r = curl("-X POST --data '{\"token\":\"" + token + "\"}'", "/api/login");
        EXPECT_EQ(r.status, 200) << r.body;
        const auto at = r.headers.find("orva_session=");
        const auto end = r.headers.find(';', at);
        return at == std::string::npos ? std::string() : r.headers.substr(at, end - at);
    }
    // Records a couple of seconds on channel 0; the recording's id and its audio file, once it
    // is ready (compressed).
    std::pair<std::string, std::string> record()
    {
        EXPECT_EQ(curl(bearer() + " -X POST -d ''", "/api/channels/0/start").status, 200);
        std::this_thread::sleep_for(2s);
        EXPECT_EQ(curl(bearer() + " -X POST -d ''", "/api/channels/0/stop").status, 200);
        Reply list;
        EXPECT_TRUE(ChildProcess::WaitUntil(
            [&] {
                // Polls until the list filtered to Channel0 with status 3 holds exactly one row,
                // the status this fixture waits for as finished.
                list = curl(bearer(), "/api/recordings?channel=Channel0&status=3");
                return list.body.find("\"total\":1,") != std::string::npos;
            },
            20s))
            << list.body;
        // Adds the length of "id":" to land on the first character of the first row's id.
        const auto idAt = list.body.find("\"id\":\"") + 6;
        std::string audioPath;
        for (const auto& e : std::filesystem::recursive_directory_iterator(orva.Base() + "Recordings"))
            if (e.is_regular_file()) {
                // Exactly one file is expected under Recordings; a second one fails the test
                // rather than being picked at random.
                EXPECT_TRUE(audioPath.empty()) << "a second file: " << e.path();
                audioPath = e.path();
            }
        return {list.body.substr(idAt, list.body.find('"', idAt) - idAt), audioPath};
    }
    std::string origin() const { return "http://127.0.0.1:" + std::to_string(port); }
    std::string todaysLog() const
    {
        const orva::platform::SystemClock clock;
        return ReadFile(orva.Base() + "Logs/" + orva::common::LogDateText(clock.Now()) + ".log");
    }

    // server comes before orva because members are built in this order and orva is given
    // server.Address().
    orva::test::PulseServer server{2};
    OrvaRun orva{server.Address()};
    orva::test::TempDir files;
    int port = 0;
    std::string token;
};

} // namespace orva::test
