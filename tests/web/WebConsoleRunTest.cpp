// The web console of the real program, spoken to with curl as a script or a browser would:
// who gets in, what each call answers, and what the recorder does with a console it cannot run.
#include "common/EventLog.h"
#include "compress/CodecLayer.h"
#include "compress/FormatTagDetails.h"
#include "platform/SystemClock.h"
#include "support/ChildProcess.h"
#include "support/FreePort.h"
#include "support/OrvaRun.h"
#include "support/PulseServer.h"
#include "support/TempDir.h"
#include "support/TestPaths.h"
#include "web/WebConsoleFixture.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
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

class WebConsoleRun : public orva::test::WebConsoleFixture {};

// Runs the program twice against the same folder, so the token file written on the first start
// must be read back and reused on the second.
TEST_F(WebConsoleRun, LogsItsAddressAndKeepsOneSecretTokenAcrossStarts)
{
    start();
    // The console announces its own address on standard output, built from the port the fixture
    // chose, so a script can find it without reading the settings.
    EXPECT_NE(orva.Stdout().find("Web console: http://127.0.0.1:" + std::to_string(port) + "/"), std::string::npos);
    struct stat st {};
    ASSERT_EQ(::stat((orva.Base() + "web-token").c_str(), &st), 0);
    // Only the owner may read or write the token file: group and other bits must all be clear.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // 32 bytes encode to 32 × 4 / 3 = 42.67 characters, which rounds up to 43 when the trailing
    // padding is dropped.
    EXPECT_EQ(token.size(), 43u) << token; // 32 bytes, URL-safe base64 without padding
    EXPECT_EQ(token.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
              std::string::npos);
    const std::string first = token;
    ASSERT_EQ(orva.Stop(), 0) << orva.Stderr();
    ASSERT_TRUE(orva.Start()) << orva.Stderr();
    ASSERT_TRUE(orva.WaitFor("Web console: ", 1, 20s));
    // The file holds the token and one newline, and after a restart it still holds the first run's
    // token rather than a new one.
    EXPECT_EQ(ReadFile(orva.Base() + "web-token"), first + "\n");
    EXPECT_EQ(orva.Stop(), 0);
}

TEST_F(WebConsoleRun, LetsInOnlyTheTokenOrASessionAndCookiesOnlyFromThePageItself)
{
    start();
    // A session cookie obtained through the fixture's login, used below to compare cookie callers
    // with token callers.
    const std::string cookie = login();
    ASSERT_FALSE(cookie.empty());
    const std::string withCookie = "-H 'Cookie: " + cookie + "'";
    // The two headers a page of the console sends with a changing call: the custom request header
    // and an Origin equal to the console's own.
    const std::string page = "-H 'X-ORVA-Request: 1' -H 'Origin: " + origin() + "'";
    // Each case is one curl call with its extra options, a path and the status it must answer.
    // Token callers may change things freely, but cookie callers need both the custom header and
    // the matching Origin.
    const struct {
        const char* what;
        std::string options;
        std::string path;
        int status;
    } cases[] = {
        {"no token", "", "/api/channels", 401},
        {"wrong token", "-H 'Authorization: Bearer " + std::string(43, 'A') + "'", "/api/channels", 401},
        {"token in another scheme", "-H 'Authorization: Basic " + token + "'", "/api/channels", 401},
        {"the token", bearer(), "/api/channels", 200},
        {"a session", withCookie, "/api/channels", 200},
        {"a made-up session", "-H 'Cookie: orva_session=" + token + "'", "/api/channels", 401},
        {"token change", bearer() + " -X POST -d ''", "/api/channels/0/start", 200},
        {"cookie change without the header", withCookie + " -H 'Origin: " + origin() + "' -X POST -d ''",
         "/api/channels/0/start", 403},
        {"cookie change from another site",
         withCookie + " -H 'X-ORVA-Request: 1' -H 'Origin: http://evil.example' -X POST -d ''", "/api/channels/0/start",
         403},
        {"cookie change without an origin", withCookie + " -H 'X-ORVA-Request: 1' -X POST -d ''",
         "/api/channels/0/start", 403},
        {"cookie change from the page", withCookie + " " + page + " -X POST -d ''", "/api/channels/0/start", 200},
        {"a path up out of the console", bearer() + " --path-as-is", "/../web-token", 404},
        {"a path up to the settings", bearer() + " --path-as-is", "/api/../../config.xml", 404},
        {"an id walking up", bearer(), "/api/recordings/..%2F..%2Fconfig.xml/audio", 404},
        {"an id that is no recording", bearer(), "/api/recordings/nothing.xml/audio", 404},
        {"an unknown channel", bearer() + " -X POST -d ''", "/api/channels/7/start", 404},
        {"an unknown call", bearer(), "/api/nothing", 404},
    };
    // Whatever the status, no body may carry the settings file's opening marker or the token
    // itself, so a refused or misrouted call cannot leak either.
    for (const auto& c : cases) {
        const Reply r = curl(c.options, c.path);
        EXPECT_EQ(r.status, c.status) << c.what << ": " << r.body;
        EXPECT_EQ(r.body.find("<ORVA Version"), std::string::npos) << c.what << " reached the settings: " << r.body;
        EXPECT_EQ(r.body.find(token), std::string::npos) << c.what << " reached the token: " << r.body;
    }
    // Every call above, including the ones that sent the token, must leave it out of both standard
    // output and the daily log file.
    EXPECT_EQ(orva.Stdout().find(token), std::string::npos) << "the token reached the log";
    EXPECT_EQ(todaysLog().find(token), std::string::npos) << "the token reached the daily log";
    EXPECT_EQ(orva.Stop(), 0);
}

TEST_F(WebConsoleRun, LogsInByTokenOrPassword)
{
    // A password is set so that both ways of logging in are open in this test.
    orva.Settings().PasswordKey = "Secret";
    start();
    // Opening the page with the token in the query logs in: the answer is a redirect back to the
    // bare root, with a session cookie that scripts cannot read and that other sites cannot send.
    const Reply page = curl("", "/?token=" + token);
    EXPECT_EQ(page.status, 303);
    EXPECT_NE(page.headers.find("Location: /\r\n"), std::string::npos) << page.headers;
    EXPECT_NE(page.headers.find("HttpOnly"), std::string::npos) << page.headers;
    EXPECT_NE(page.headers.find("SameSite=Strict"), std::string::npos) << page.headers;
    EXPECT_EQ(curl("-X POST --data '{\"password\":\"Secret\"}'", "/api/login").status, 200);
    // The right password is still refused when the Origin names another site, so a foreign page
    // cannot log in for the user.
    EXPECT_EQ(curl("-X POST -H 'Origin: http://evil.example' --data '{\"password\":\"Secret\"}'", "/api/login").status,
              403);
    // Five wrong guesses: the password must match exactly, with no change of case and no trailing
    // space, and an empty password, an unknown member or an empty object all fail. No failed guess
    // may set a cookie.
    for (const char* guess : {"{\"password\":\"secret\"}", "{\"token\":\"x\"}", "{\"password\":\"Secret \"}",
                              "{\"password\":\"\"}", "{}"}) {
        const Reply r = curl("-X POST --data '" + std::string(guess) + "'", "/api/login");
        EXPECT_EQ(r.status, 401) << guess;
        EXPECT_EQ(r.headers.find("Set-Cookie"), std::string::npos) << guess;
    }
    // The sixth wrong guess in a row is refused unchecked, at once, until a pause has passed.
    const Reply sixth = curl("", "/?token=wrong");
    // 429 answers too many requests, and Retry-After gives the pause in seconds before the next
    // guess is checked.
    EXPECT_EQ(sixth.status, 429);
    EXPECT_NE(sixth.headers.find("Retry-After: 1\r\n"), std::string::npos) << sixth.headers;
    EXPECT_EQ(orva.Stop(), 0);
}

TEST_F(WebConsoleRun, StartsAndStopsChannelsBehindThePasswordGuard)
{
    orva.Settings().PasswordKey = "Secret";
    // With PasswordExit on, a session must send the password before it can stop a channel.
    orva.Settings().PasswordExit = true;
    start();
    const Reply list = curl(bearer(), "/api/channels");
    ASSERT_EQ(list.status, 200);
    // The list is JSON, and channel 0 is named Channel0 in the fixture's settings.
    EXPECT_NE(list.body.find("\"index\":0,\"name\":\"Channel0\""), std::string::npos) << list.body;
    const Reply started = curl(bearer() + " -X POST -d ''", "/api/channels/0/start");
    EXPECT_NE(started.body.find("\"ok\":true"), std::string::npos) << started.body;
    EXPECT_NE(started.body.find("\"on\":true"), std::string::npos) << started.body;

    const std::string asPage =
        "-H 'Cookie: " + login() + "' -H 'X-ORVA-Request: 1' -H 'Origin: " + origin() + "' -X POST";
    // Stopping from a page session without a password is refused, and a password in the wrong case
    // is refused the same way.
    EXPECT_EQ(curl(asPage + " -d ''", "/api/channels/0/stop").status, 403);
    EXPECT_EQ(curl(asPage + " --data '{\"password\":\"secret\"}'", "/api/channels/0/stop").status, 403);
    const Reply stopped = curl(asPage + " --data '{\"password\":\"Secret\"}'", "/api/channels/0/stop");
    EXPECT_EQ(stopped.status, 200);
    EXPECT_NE(stopped.body.find("\"on\":false"), std::string::npos) << stopped.body;
    // A script holds the token, which opens more than the password does.
    EXPECT_EQ(curl(bearer() + " -X POST -d ''", "/api/channels/0/start").status, 200);
    EXPECT_EQ(curl(bearer() + " -X POST -d ''", "/api/channels/0/stop").status, 200);
    EXPECT_EQ(orva.Stop(), 0);
}

// The channel list names the file each channel writes now, and no file once it stops.
TEST_F(WebConsoleRun, NamesTheFileEachChannelIsWriting)
{
    start();
    // Pulls out the text after the "file" member. The offset 8 is the length of the quoted name,
    // its colon and the opening quote, so from at + 8 the value runs to the next quote. A reply
    // with no such member gives a marker text, so an absent member never passes for an empty name.
    const auto fileOf = [&](const Reply& r) {
        const auto at = r.body.find("\"file\":\"");
        return at == std::string::npos ? std::string("(no file member)")
                                       : r.body.substr(at + 8, r.body.find('"', at + 8) - at - 8);
    };
    // Before any channel starts, the member is present and empty.
    EXPECT_EQ(fileOf(curl(bearer(), "/api/channels")), "");
    ASSERT_EQ(curl(bearer() + " -X POST -d ''", "/api/channels/0/start").status, 200);
    std::string file;
    // Recording starts a moment after the call returns, so the list is polled until it names a
    // file.
    ASSERT_TRUE(ChildProcess::WaitUntil(
        [&] {
            file = fileOf(curl(bearer(), "/api/channels"));
            return !file.empty();
        },
        20s));
    // The name in the list is a path to a file that exists now.
    EXPECT_TRUE(std::filesystem::exists(file)) << file;
    ASSERT_EQ(curl(bearer() + " -X POST -d ''", "/api/channels/0/stop").status, 200);
    // Once stopped, the list names no file again, which may also take a moment.
    EXPECT_TRUE(ChildProcess::WaitUntil([&] { return fileOf(curl(bearer(), "/api/channels")).empty(); }, 20s));
    EXPECT_EQ(orva.Stop(), 0);
}

// A codec WAV goes out as PCM WAV, decoded; every range holds what ffmpeg decodes at that place.
TEST_F(WebConsoleRun, ServesACodecWavDecodedInAnyRange)
{
    // The codec format is built for one channel at the rate the settings already use, so only the
    // encoding changes.
    const int rate = orva::config::SampleRateFromIndex(orva.Settings().SamplingRate);
    orva.Settings().Format = *orva::compress::CodecLayer::StandardFormat(orva::compress::kTagImaAdpcm, 1, rate);
    // The block's sample count follows the wave format; ffmpeg decodes the last block whole.
    const auto& format = orva.Settings().Format;
    // Reads two bytes of the format at kWaveFormatSize, low byte first, as a sample count, then
    // doubles it for 16-bit mono output. Bytes 0x10 0x02 give 0x0210 = 528 samples, which is 1056
    // decoded bytes.
    const std::size_t blockBytes =
        2u * (format[orva::config::kWaveFormatSize] | std::size_t(format[orva::config::kWaveFormatSize + 1]) << 8);
    const std::string tone = orva.Folder() + "/tone.wav";
    // sox writes a four-second stereo sweep from 300 to 3000 Hz at half volume, long enough to
    // cover three seconds of recording.
    Shell("sox -n -r 44100 -c 2 -b 16 '" + tone + "' synth 4 sine 300-3000 vol 0.5");
    start();
    // The fixture's sound server plays the tone into channel 0's source before recording starts.
    server.Play(0, tone, true);
    ASSERT_EQ(curl(bearer() + " -X POST -d ''", "/api/channels/0/start").status, 200);
    std::this_thread::sleep_for(3s);
    ASSERT_EQ(curl(bearer() + " -X POST -d ''", "/api/channels/0/stop").status, 200);
    Reply list;
    ASSERT_TRUE(ChildProcess::WaitUntil(
        [&] {
            // Polls the list filtered by status 3 until exactly one recording matches, since the
            // file is closed some time after the stop call returns.
            list = curl(bearer(), "/api/recordings?status=3");
            return list.body.find("\"total\":1,") != std::string::npos;
        },
        30s))
        << list.body;
    server.StopPlayers();
    // The offset 6 skips the quoted id name, its colon and the opening quote, and the id runs to
    // the next quote.
    const auto idAt = list.body.find("\"id\":\"") + 6;
    const std::string id = list.body.substr(idAt, list.body.find('"', idAt) - idAt);
    std::string audioPath;
    // Only one recording exists here, so the single .wav file under Recordings is the one just
    // made.
    for (const auto& e : std::filesystem::recursive_directory_iterator(orva.Base() + "Recordings"))
        if (e.is_regular_file() && e.path().extension() == ".wav")
            audioPath = e.path();
    // Checks that the file on disk really is IMA ADPCM, so any PCM served below must have been
    // decoded by the console.
    ASSERT_EQ(Shell("ffprobe -v error -show_entries stream=codec_name -of csv=p=0 '" + audioPath + "'"),
              "adpcm_ima_wav\n");
    const std::string decodedPath = files.path() + "/decoded.raw";
    // ffmpeg's decoding to raw 16-bit little-endian samples is what the served data is compared
    // against.
    Shell("ffmpeg -v error -y -i '" + audioPath + "' -f s16le -c:a pcm_s16le '" + decodedPath + "'");
    const std::string decoded = ReadFile(decodedPath);
    // Guards against a recording too short to hold the ranges tested below.
    ASSERT_GT(decoded.size(), 20000u);

    const Reply whole = curl(bearer(), "/api/recordings/" + id + "/audio");
    ASSERT_EQ(whole.status, 200);
    EXPECT_EQ(whole.body.substr(0, 4), "RIFF");
    // Bytes 20 and 21 of a WAV header hold the audio format, and 1, stored little-endian, means
    // PCM.
    EXPECT_EQ(whole.body.substr(20, 2), std::string("\x01\x00", 2)) << "PCM";
    EXPECT_NE(whole.headers.find("Content-Type: audio/wav"), std::string::npos) << whole.headers;
    // 44 bytes is the size of a plain PCM WAV header: 12 for RIFF, 24 for fmt and 8 for the data
    // chunk header.
    const std::size_t dataSize = whole.body.size() - 44;
    // The header counts the frames the encoder was given; ffmpeg decodes the last block whole.
    ASSERT_LE(dataSize, decoded.size());
    // The served data may fall short of ffmpeg's by less than one block, since ffmpeg decodes the
    // last block whole.
    ASSERT_GT(dataSize + blockBytes, decoded.size());
    EXPECT_TRUE(whole.body.compare(44, dataSize, decoded, 0, dataSize) == 0) << "the whole file";

    const struct {
        std::size_t from, to; // data bytes, inclusive
    } ranges[] = {{0, 999}, {dataSize / 2 + 1, dataSize / 2 + 12345}, {dataSize - 777, dataSize - 1}, {7, 7}};
    for (const auto& r : ranges) {
        const Reply part =
            curl(bearer() + " -H 'Range: bytes=" + std::to_string(44 + r.from) + "-" + std::to_string(44 + r.to) + "'",
                 "/api/recordings/" + id + "/audio");
        EXPECT_EQ(part.status, 206) << r.from;
        // Content-Range must give the asked file offsets and the full decoded size, not the size
        // of the codec file on disk.
        EXPECT_NE(part.headers.find("Content-Range: bytes " + std::to_string(44 + r.from) + "-" +
                                    std::to_string(44 + r.to) + "/" + std::to_string(whole.body.size())),
                  std::string::npos)
            << part.headers;
        EXPECT_EQ(part.body, decoded.substr(r.from, r.to - r.from + 1)) << "data bytes " << r.from << "-" << r.to;
    }
    // A range inside the 44-byte header gives the same header bytes as the whole reply.
    EXPECT_EQ(curl(bearer() + " -H 'Range: bytes=10-29'", "/api/recordings/" + id + "/audio").body,
              whole.body.substr(10, 20))
        << "a range of the header";
    EXPECT_EQ(orva.Stop(), 0);
}

TEST_F(WebConsoleRun, ListsServesInRangesAndDeletesRecordings)
{
    start();
    // record() gives the new recording's id and the path of its audio file.
    const auto [id, audioPath] = record();
    const Reply list = curl(bearer(), "/api/recordings?channel=Channel0");
    EXPECT_NE(list.body.find("\"channel\":\"Channel0\""), std::string::npos) << list.body;
    EXPECT_NE(list.body.find("\"format\":"), std::string::npos) << list.body;

    // Filters that must not match, that match, and paging. With offset 1 or limit 0 the total
    // still counts every match while the rows come back empty.
    const struct {
        const char* query;
        const char* total;
    } filters[] = {{"channel=Channel1", "\"total\":0,"},
                   {"from=2000-01-01&to=2000-01-02", "\"total\":0,"},
                   {"from=2000-01-01", "\"total\":1,"},
                   {"offset=1", "\"total\":1,\"rows\":[]"},
                   {"limit=0", "\"total\":1,\"rows\":[]"}};
    for (const auto& f : filters)
        EXPECT_NE(curl(bearer(), std::string("/api/recordings?") + f.query).body.find(f.total), std::string::npos)
            << f.query;
    // A date that cannot be parsed is refused with 400 rather than treated as no filter.
    EXPECT_EQ(curl(bearer(), "/api/recordings?from=yesterday").status, 400);

    // The bytes of a range are the file's bytes at that place.
    ASSERT_FALSE(audioPath.empty());
    const std::string file = ReadFile(audioPath);
    ASSERT_GT(file.size(), 1000u);
    const Reply whole = curl(bearer(), "/api/recordings/" + id + "/audio");
    EXPECT_EQ(whole.status, 200);
    // Served unconverted, the whole reply is byte for byte the file on disk.
    EXPECT_EQ(whole.body, file);
    const Reply part = curl(bearer() + " -H 'Range: bytes=100-599'", "/api/recordings/" + id + "/audio");
    EXPECT_EQ(part.status, 206) << part.headers;
    EXPECT_EQ(part.body, file.substr(100, 500));
    EXPECT_NE(part.headers.find("Content-Range: bytes 100-599/" + std::to_string(file.size())), std::string::npos)
        << part.headers;
    // A suffix range: "-10" asks for the last ten bytes of the file.
    const Reply tail = curl(bearer() + " -H 'Range: bytes=-10'", "/api/recordings/" + id + "/audio");
    EXPECT_EQ(tail.body, file.substr(file.size() - 10));

    // Deleting removes the file. After that, the same id is unknown to both a second delete and
    // the audio call.
    EXPECT_EQ(curl(bearer() + " -X DELETE", "/api/recordings/" + id).status, 200);
    EXPECT_FALSE(std::filesystem::exists(audioPath));
    EXPECT_EQ(curl(bearer() + " -X DELETE", "/api/recordings/" + id).status, 404);
    EXPECT_EQ(curl(bearer(), "/api/recordings/" + id + "/audio").status, 404);
    EXPECT_EQ(orva.Stop(), 0);
}

TEST_F(WebConsoleRun, ServesTheDaysLogTheScheduleAndThePage)
{
    start();
    const orva::platform::SystemClock clock;
    // Today's date text names the day's log, which holds the start-up line.
    const Reply log = curl(bearer(), "/api/log?date=" + orva::common::LogDateText(clock.Now()));
    EXPECT_EQ(log.status, 200);
    EXPECT_NE(log.body.find("ORVA System Activated."), std::string::npos) << log.body;
    // A valid date with no log answers 200 with an empty list of lines, not an error.
    EXPECT_EQ(curl(bearer(), "/api/log?date=1999-01-01").body, "{\"date\":\"1999-01-01\",\"lines\":[]}");
    // A date that walks up a path, a date without zero-padding, and a missing date are all
    // refused.
    for (const char* bad : {"/api/log?date=../../config", "/api/log?date=2024-1-1", "/api/log"})
        EXPECT_EQ(curl(bearer(), bad).status, 400) << bad;
    const Reply schedule = curl(bearer(), "/api/schedule");
    EXPECT_EQ(schedule.status, 200);
    EXPECT_NE(schedule.body.find("\"entries\":[]"), std::string::npos) << schedule.body;
    // The whole list at once, each entry checked as the schedule window checks it.
    const std::string put = bearer() + " -X PUT --data ";
    // Times may leave out seconds, and days may be left out altogether. The reply shows the list
    // as stored: seconds filled in as :00 and absent days stored as 127.
    const Reply kept =
        curl(put + "'{\"enabled\":true,\"entries\":[{\"channel\":0,\"start\":\"08:00\",\"stop\":\"17:30:15\","
                   "\"days\":31},{\"channel\":0,\"start\":\"22:00\",\"stop\":\"06:00\"}]}'",
             "/api/schedule");
    EXPECT_EQ(kept.status, 200) << kept.body;
    const std::string list =
        "{\"enabled\":true,\"entries\":[{\"channel\":0,\"start\":\"08:00:00\",\"stop\":\"17:30:15\","
        "\"days\":31},{\"channel\":0,\"start\":\"22:00:00\",\"stop\":\"06:00:00\",\"days\":127}]}";
    EXPECT_EQ(kept.body, list);
    // A kept list is written at once to scheduler.xml in the base folder.
    EXPECT_NE(ReadFile(orva.Base() + "scheduler.xml").find("Channel"), std::string::npos);
    const struct {
        const char* body;
        const char* reason;
    } refused[] = {
        {R"({"entries":[{"channel":3,"start":"08:00","stop":"09:00"}]})", "There is no channel 3 to schedule."},
        {R"({"entries":[{"channel":0,"start":"08:00","stop":"08:00"}]})", "The start and stop times are the same."},
        {R"({"entries":[{"channel":0,"start":"25:00","stop":"08:00"}]})", "times of day"},
        {R"({"entries":[{"channel":0,"start":"08:00","stop":"09:00","days":0}]})", ""},
        {R"({"entries":[{"channel":0,"start":"08:00","stop":"09:00","days":128}]})", ""},
        {R"({"entries":{"channel":0}})", ""},
        {R"({"enabled":"yes","entries":[]})", ""},
        {"not json", ""},
    };
    for (const auto& r : refused) {
        const Reply reply = curl(put + "'" + r.body + "'", "/api/schedule");
        EXPECT_EQ(reply.status, 400) << r.body;
        EXPECT_NE(reply.body.find(r.reason), std::string::npos) << r.body << ": " << reply.body;
    }
    // A list with even one bad entry is refused whole, so the list kept earlier stays unchanged.
    EXPECT_EQ(curl(bearer(), "/api/schedule").body, list) << "a refused list changes nothing";
    const Reply cleared = curl(put + "'{\"enabled\":false,\"entries\":[]}'", "/api/schedule");
    EXPECT_EQ(cleared.body, "{\"enabled\":false,\"entries\":[]}");

    // The page and its script are served without a token, since a browser must load them before it
    // has a session.
    const Reply page = curl("", "/");
    EXPECT_EQ(page.status, 200);
    EXPECT_NE(page.body.find("<script src=\"/app.js\">"), std::string::npos);
    EXPECT_EQ(curl("", "/app.js").status, 200);
    EXPECT_EQ(orva.Stop(), 0);
}

TEST_F(WebConsoleRun, TellsListenersOfStatusesLevelsLogLinesAndFinishedRecordings)
{
    start();
    const std::string events = files.path() + "/events";
    // The event stream needs a login like any other call.
    EXPECT_EQ(curl("", "/api/events").status, 401);
    // A background curl with -N writes the server-sent events to a file as they arrive and ends
    // after 30 seconds at most. The first peaks event shows the stream is live.
    Shell("curl -s -N --max-time 30 " + bearer() + " '" + url("/api/events") + "' > " + events + " 2>&1 &");
    ASSERT_TRUE(
        ChildProcess::WaitUntil([&] { return ReadFile(events).find("event: peaks") != std::string::npos; }, 10s));
    ASSERT_EQ(curl(bearer() + " -X POST -d ''", "/api/channels/0/start").status, 200);
    // Recording (told in a status event), with some audio in the file.
    ASSERT_TRUE(
        ChildProcess::WaitUntil([&] { return ReadFile(events).find("\"on\":true}]") != std::string::npos; }, 10s))
        << ReadFile(events);
    ASSERT_TRUE(orva.WaitFor("Record started", 1, 10s)) << orva.Stdout();
    // Levels keep coming while the page listens.
    ASSERT_TRUE(ChildProcess::WaitUntil([&] { return OrvaRun::Count(ReadFile(events), "event: peaks") >= 10; }, 10s));
    ASSERT_EQ(curl(bearer() + " -X POST -d ''", "/api/channels/0/stop").status, 200);
    ASSERT_TRUE(
        ChildProcess::WaitUntil([&] { return ReadFile(events).find("event: recording") != std::string::npos; }, 20s))
        << ReadFile(events);
    const std::string heard = ReadFile(events);
    // After the stop, a status event reports channel 0 as Idle and off.
    EXPECT_NE(
        heard.find(
            "event: status\ndata: [{\"index\":0,\"name\":\"Channel0\",\"status\":\"Status: Idle\",\"on\":false}]"),
        std::string::npos)
        << heard;
    EXPECT_NE(heard.find("event: log\ndata: \""), std::string::npos) << heard;
    EXPECT_NE(heard.find("Record started"), std::string::npos) << heard;
    // The recording event gives the channel index and the new recording's id.
    EXPECT_NE(heard.find("event: recording\ndata: {\"channel\":0,\"id\":\""), std::string::npos) << heard;
    EXPECT_NE(heard.find("Channel0.orva\"}"), std::string::npos) << heard;
    EXPECT_EQ(heard.find(token), std::string::npos);
    // The close ends the stream at once rather than waiting for the listener to leave.
    EXPECT_EQ(orva.Stop(), 0);
}

// Ten pages listen at once and each hears the levels; an eleventh is refused, and the calls
// still have threads to answer them.
TEST_F(WebConsoleRun, TenPagesListenAtOnceAndAnEleventhIsRefused)
{
    start();
    std::vector<std::string> pages;
    for (int i = 0; i < 10; ++i) {
        // Ten background listeners, each writing its stream to its own file.
        pages.push_back(files.path() + "/events" + std::to_string(i));
        Shell("curl -s -N --max-time 30 " + bearer() + " '" + url("/api/events") + "' > " + pages.back() + " 2>&1 &");
    }
    // Each of the ten must receive at least three peaks events, so none is starved by the others.
    for (const std::string& page : pages)
        ASSERT_TRUE(ChildProcess::WaitUntil([&] { return OrvaRun::Count(ReadFile(page), "event: peaks") >= 3; }, 20s))
            << page << ": " << ReadFile(page);
    // The eleventh listener is refused with 503 at once, and --max-time stops the test from
    // hanging if it were accepted instead.
    const Reply eleventh = curl(bearer() + " --max-time 5", "/api/events");
    EXPECT_EQ(eleventh.status, 503) << eleventh.body;
    // A plain call still succeeds while ten streams are open.
    EXPECT_EQ(curl(bearer(), "/api/channels").status, 200);
    EXPECT_EQ(orva.Stop(), 0);
}

TEST_F(WebConsoleRun, FollowsANewPortAfterAReload)
{
    start();
    const int first = port;
    // The settings on disk get a free port, and SIGHUP makes the running program reload them.
    port = orva::test::FreePort();
    orva.Settings().Web.Port = port;
    orva.WriteSettings();
    orva.Signal(SIGHUP);
    ASSERT_TRUE(orva.WaitFor("Web console: http://127.0.0.1:" + std::to_string(port) + "/", 1, 20s)) << orva.Stdout();
    EXPECT_EQ(curl(bearer(), "/api/channels").status, 200);
    // Pointing the fixture back at the old port makes curl target it, and status 0 means nothing
    // answered there.
    port = first;
    EXPECT_EQ(curl(bearer(), "/api/channels").status, 0) << "the old port is closed";
    EXPECT_EQ(orva.Stop(), 0);
}

TEST_F(WebConsoleRun, TheRecorderRunsOnWithoutAConsoleItCannotOpen)
{
    // Another program holds the port.
    const int holder = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(holder, 1), 0);
    orva.WriteSettings();
    // The program still starts, and it logs why the console is off.
    ASSERT_TRUE(orva.Start()) << orva.Stderr();
    EXPECT_TRUE(orva.WaitFor("Web console off: cannot listen on 127.0.0.1 port " + std::to_string(port), 1, 20s))
        << orva.Stdout();
    ::close(holder);
    EXPECT_EQ(orva.Stop(), 0);
    // The address line was never printed, so no script is pointed at a port the console does not
    // own.
    EXPECT_EQ(orva.Stdout().find("Web console: "), std::string::npos);
}

TEST_F(WebConsoleRun, RefusesAnOpenAddressWithoutACertificateUnlessToldOtherwise)
{
    // Listening on every address without TLS is refused unless the settings allow it explicitly.
    orva.Settings().Web.Address = "0.0.0.0";
    orva.WriteSettings();
    ASSERT_TRUE(orva.Start()) << orva.Stderr();
    EXPECT_TRUE(
        orva.WaitFor("Web console off: The web console does not listen on 0.0.0.0 without a certificate", 1, 20s))
        << orva.Stdout();
    // Status 0: the connection failed, because nothing was listening.
    EXPECT_EQ(curl("", "/").status, 0) << "nothing listens";
    EXPECT_EQ(orva.Stop(), 0);

    // Insecure allows plain HTTP on every address, and the announced address then names 0.0.0.0.
    orva.Settings().Web.Insecure = true;
    orva.WriteSettings();
    ASSERT_TRUE(orva.Start()) << orva.Stderr();
    EXPECT_TRUE(orva.WaitFor("Web console: http://0.0.0.0:" + std::to_string(port) + "/", 1, 20s)) << orva.Stdout();
    EXPECT_EQ(curl("", "/").status, 200);
    EXPECT_EQ(orva.Stop(), 0);
}

TEST_F(WebConsoleRun, SpeaksTlsWithACertificateAndKey)
{
    const std::string dir = files.path();
    Shell("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 -keyout " + dir + "/key.pem -out " +
          dir + "/cert.pem 2>/dev/null");
    orva.Settings().Web.Certificate = dir + "/cert.pem";
    orva.Settings().Web.Key = dir + "/key.pem";
    start();
    EXPECT_NE(orva.Stdout().find("Web console: https://127.0.0.1:" + std::to_string(port) + "/"), std::string::npos);
    // curl trusts only this certificate, and -w prints just the status code.
    const std::string code = Shell("curl -s -o /dev/null -w '%{http_code}' --cacert " + dir + "/cert.pem " + bearer() +
                                   " https://127.0.0.1:" + std::to_string(port) + "/api/channels");
    EXPECT_EQ(code, "200");
    // Plain HTTP on the TLS port gets no HTTP answer.
    EXPECT_EQ(curl(bearer(), "/api/channels").status, 0) << "no plain HTTP beside TLS";
    // Logging in with the token over HTTPS; -D - prints the reply headers, which become the
    // Reply's headers.
    const Reply login = [&] {
        const std::string out =
            Shell("curl -s -D - -o /dev/null --cacert " + dir + "/cert.pem -X POST --data '{\"token\":\"" + token +
                  "\"}' https://127.0.0.1:" + std::to_string(port) + "/api/login");
        return Reply{0, out, ""};
    }();
    // Over TLS the session cookie is marked Secure, so browsers send it only over HTTPS.
    EXPECT_NE(login.headers.find("; Secure"), std::string::npos) << login.headers;
    // Bound to this host and port: a page of another port cannot set or share it.
    EXPECT_NE(login.headers.find("Set-Cookie: __Host-orva_session="), std::string::npos) << login.headers;
    EXPECT_EQ(orva.Stop(), 0);
}

// `orva --web-url`, run as a user runs it beside the recorder: the link it prints logs in.
TEST_F(WebConsoleRun, WebUrlPrintsALinkThatLogsInOrSaysWhyThereIsNone)
{
    // The helper run sees the recorder's data folder through ORVA_BASE_DIR, with DISPLAY set
    // empty.
    const std::map<std::string, std::string> env = {{"ORVA_BASE_DIR", orva.Folder() + "/data"}, {"DISPLAY", ""}};
    // Runs the program with --web-url and waits up to 20 seconds. The process is returned so its
    // exit code, read with Wait(0s), and its output can be checked.
    const auto webUrl = [&] {
        auto run = std::make_unique<ChildProcess>(std::vector<std::string>{orva::test::ProgramPath(), "--web-url"}, env,
                                                  files.path());
        run->Wait(20s);
        return run;
    };
    orva.WriteSettings();
    {
        // Before the recorder has ever started there is no token file, so the helper exits with 1
        // and prints nothing on standard output.
        auto early = webUrl();
        EXPECT_EQ(early->Wait(0s), 1);
        EXPECT_EQ(early->Stdout(), "");
        EXPECT_NE(early->Stderr().find("no web console token"), std::string::npos) << early->Stderr();
    }
    start();
    const auto link = webUrl();
    ASSERT_EQ(link->Wait(0s), 0) << link->Stderr();
    // The link is the console address with the token in the query, ended by one newline.
    EXPECT_EQ(link->Stdout(), url("/?token=" + token + "\n"));
    const std::string opened =
        Shell("curl -s -o /dev/null -D - '" + link->Stdout().substr(0, link->Stdout().size() - 1) + "'");
    EXPECT_NE(opened.find("303"), std::string::npos) << opened;
    EXPECT_NE(opened.find("orva_session="), std::string::npos) << opened;
    EXPECT_EQ(orva.Stop(), 0);

    // A console on every address is opened from this machine through the loopback address.
    const int port = orva.Settings().Web.Port;
    orva.Settings().Web.Address = "0.0.0.0";
    orva.Settings().Web.Insecure = true;
    orva.WriteSettings();
    const auto everywhere = webUrl();
    ASSERT_EQ(everywhere->Wait(0s), 0) << everywhere->Stderr();
    EXPECT_EQ(everywhere->Stdout(), "http://127.0.0.1:" + std::to_string(port) + "/?token=" + token + "\n");

    // Port 0 turns the console off: the helper exits with 1, prints no link and keeps the token
    // out of its error text.
    orva.Settings().Web.Port = 0;
    orva.WriteSettings();
    const auto off = webUrl();
    EXPECT_EQ(off->Wait(0s), 1);
    EXPECT_EQ(off->Stdout(), "");
    EXPECT_NE(off->Stderr().find("the web console is off"), std::string::npos) << off->Stderr();
    EXPECT_EQ(off->Stderr().find(token), std::string::npos);
}

} // namespace
