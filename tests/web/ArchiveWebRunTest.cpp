// The web console of the real program with the shared archive as the source, spoken to with
// curl: every recorder's archived recordings listed and narrowed, one served from the archive
// folder (whole and in part), and what is refused: no token, no such recording, a catalogue row
// whose path leads out of the archive folder, a catalogue that is down.
#include "config/Config.h"
#include "engine/FileAccessMutex.h"
#include "engine/Sidecar.h"
#include "platform/Clock.h"
#include "platform/DateTime.h"
#include "support/FreePort.h"
#include "support/OrvaRun.h"
#include "support/PostgresServer.h"
#include "support/PulseServer.h"
#include "support/TempDir.h"
#include "support/WaitFor.h"
#include "platform/SystemClock.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace orva {
namespace {

// One curl exchange. status comes from curl's write-out and is 0 when no reply came ("000");
// headers and body are read back from the files curl wrote.
struct Reply {
    int status = 0;
    std::string headers;
    std::string body;
};

// Members initialise in declaration order: the database comes from the catalogue, the archive
// folder lies inside shared, and the program is pointed at the sound server created just before
// it.
class ArchiveWebRun : public ::testing::Test {
protected:
    test::PostgresServer catalogue;
    test::TempDir shared;
    test::TempDir files;
    std::string database = catalogue.FreshDatabase();
    std::string folder = shared.file("archive");
    test::PulseServer sound{1};
    test::OrvaRun orva{sound.Address()};
    int port = test::FreePort();
    std::string token;

    // One channel, with the archive catalogue, folder and this recorder's name "desk" in the
    // settings written before the start.
    void SetUp() override
    {
        fs::create_directories(folder);
        auto& s = orva.Settings();
        s.Web.Port = port;
        s.Number = 1;
        s.ArchiveDatabase = database;
        s.ArchiveFolder = folder;
        s.ArchiveRecorder = "desk";
        orva.WriteSettings();
    }

    // A compressed recording of this recorder an hour ago, not yet archived: the start finds it.
    void recording(const std::string& name, const std::string& channel, double hoursAgo, const std::string& content)
    {
        // The shared file mutex must know the data folder before a sidecar is written into it.
        engine::FileAccessMutex::Shared().SetFolder(orva.DataFolder());
        fs::create_directories(orva.DataFolder());
        fs::create_directories(orva.Base() + "Recordings");
        engine::SidecarRecord r;
        // Times count in days here, so hours are divided by 24: 2 hours back is 2/24 ≈ 0.083 of a
        // day. The recording ends one minute after its start.
        r.startTime = platform::SystemClock().Now() - hoursAgo / 24.0;
        r.endTime = r.startTime + 60 * platform::kOneSecond;
        r.status = engine::SidecarRecord::kCompressed;
        r.outputKind = 1;
        r.channelName = channel;
        r.audioPath = orva.Base() + "Recordings/" + name;
        r.sampleRate = 44100;
        r.format = config::DefaultFormat(44100);
        test::WriteFile(r.audioPath, content);
        engine::CreateSidecar(engine::SidecarPathFor(r.audioPath, orva.DataFolder()), r);
    }

    void start()
    {
        ASSERT_TRUE(orva.Start()) << orva.Stdout() << orva.Stderr();
        ASSERT_TRUE(orva.WaitFor("Web console: ", 1, 20s)) << orva.Stdout();
        // The token file's trailing newlines are stripped so the header carries only the token.
        token = test::ReadFile(orva.Base() + "web-token");
        while (!token.empty() && token.back() == '\n')
            token.pop_back();
    }

    Reply curl(const std::string& options, const std::string& path)
    {
        const std::string dir = files.path();
        // Body and headers go to fixed files in the temporary folder; -w prints only the status
        // code, and --max-time bounds a request that hangs.
        const std::string code =
            test::Shell("curl -s --max-time 20 -o " + dir + "/body -D " + dir + "/headers -w '%{http_code}' " +
                        options + " 'http://127.0.0.1:" + std::to_string(port) + path + "'");
        return Reply{std::atoi(code.c_str()), test::ReadFile(dir + "/headers"), test::ReadFile(dir + "/body")};
    }
    std::string bearer() const { return "-H 'Authorization: Bearer " + token + "'"; }
    Reply get(const std::string& path) { return curl(bearer(), path); }

    // The value of a string member of the first object that holds marker.
    static std::string member(const std::string& json, const std::string& marker, const std::string& name)
    {
        // Walks back from the marker to the '{' before it, then finds "name":" from there. The +4
        // skips the two quotes, colon and opening quote, so for "start" the value begins 9
        // characters past the match. The marker and member must be present.
        const auto object = json.rfind('{', json.find(marker));
        const auto at = json.find("\"" + name + "\":\"", object) + name.size() + 4;
        return json.substr(at, json.find('"', at) - at);
    }
};

TEST_F(ArchiveWebRun, ListsEveryRecorderServesFromTheArchiveFolderAndRefusesWhatItMust)
{
    // Desk starts two hours ago and Booth one hour ago; the 4096 padding bytes come before each
    // distinct tail.
    recording("desk-1.mp3", "Desk", 2, std::string(4096, 'd') + "desk one");
    recording("booth-1.mp3", "Booth", 1, std::string(4096, 'b') + "booth one");
    start();
    // Waits until the program has archived both recordings into the catalogue.
    ASSERT_TRUE(test::WaitFor([&] {
        try {
            return catalogue.Query("SELECT count(*) FROM orva_recordings", database) == "2\n";
        } catch (const std::exception&) {
            return false;
        }
    })) << orva.Stdout();
    // Another recorder's copy of the desk recording, a second later, only in the archive folder.
    const std::string own =
        catalogue.Query("SELECT archive_path FROM orva_recordings WHERE channel = 'Desk'", database);
    // The query result ends in a newline, which is dropped.
    const std::string deskPath = own.substr(0, own.size() - 1);
    // Replaces the first path part with the studio's name: "desk/a/b.mp3" becomes
    // "studio/a/b.mp3".
    const std::string studioPath = "studio/" + deskPath.substr(deskPath.find('/') + 1);
    fs::create_directories(fs::path(folder + "/" + studioPath).parent_path());
    test::WriteFile(folder + "/" + studioPath, "studio's own audio");
    // The copy keeps the desk row but sets recorder studio and channel Mic, starts one second
    // later, and takes the studio path appended below.
    const std::string copyRow = "INSERT INTO orva_recordings SELECT 'studio', file_name, 'Mic', start_time + "
                                "interval '1 second', end_time, duration_ms, format, sample_rate, channels, "
                                "size_bytes, sha256, peak, '";
    catalogue.Query(copyRow + studioPath + "' FROM orva_recordings WHERE channel = 'Desk'", database);

    const Reply all = get("/api/recordings?source=archive");
    ASSERT_EQ(all.status, 200) << all.body;
    EXPECT_EQ(all.body.rfind("{\"total\":3,\"rows\":[{\"id\":\"desk/", 0), 0u) << all.body;
    const auto desk = all.body.find("\"recorder\":\"desk\",\"channel\":\"Desk\"");
    const auto studio = all.body.find("\"recorder\":\"studio\",\"channel\":\"Mic\"");
    const auto booth = all.body.find("\"recorder\":\"desk\",\"channel\":\"Booth\"");
    ASSERT_NE(studio, std::string::npos) << all.body;
    // Ordered by start: Desk two hours ago, the studio copy one second after it, then Booth one
    // hour ago.
    EXPECT_TRUE(desk < studio && studio < booth) << "by start: " << all.body;
    // A start ending in 'Z' marks the time as UTC.
    EXPECT_EQ(member(all.body, "\"channel\":\"Mic\"", "start").back(), 'Z') << all.body;

    // A limit leaves the total at 3, and an offset past the three rows yields an empty row list.
    const struct {
        const char* query;
        const char* total;
    } narrowed[] = {
        {"&recorder=studio", "{\"total\":1,"},
        {"&channel=Booth", "{\"total\":1,"},
        {"&from=2999-01-01", "{\"total\":0,"},
        {"&limit=1", "{\"total\":3,"},
        {"&limit=1&offset=5", "{\"total\":3,\"rows\":[]}"},
    };
    for (const auto& n : narrowed) {
        SCOPED_TRACE(n.query);
        const Reply r = get(std::string("/api/recordings?source=archive") + n.query);
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.body.rfind(n.total, 0), 0u) << r.body;
    }
    EXPECT_EQ(test::OrvaRun::Count(get("/api/recordings?source=archive&limit=1").body, "\"id\":"), 1);
    // A from value that is not a date is refused with 400.
    EXPECT_EQ(get("/api/recordings?source=archive&from=yesterday").status, 400);

    // The studio's recording, from the archive folder: whole and a part of it.
    const std::string audio = member(all.body, "\"channel\":\"Mic\"", "audio");
    const Reply whole = get(audio);
    EXPECT_EQ(whole.status, 200) << whole.body;
    EXPECT_EQ(whole.body, "studio's own audio");
    EXPECT_NE(whole.headers.find("Content-Type: audio/mpeg"), std::string::npos) << whole.headers;
    // Bytes 9 to 11 of "studio's own audio", counted from 0 and inclusive, are "own".
    const Reply part = curl(bearer() + " -H 'Range: bytes=9-11'", audio);
    EXPECT_EQ(part.status, 206);
    EXPECT_EQ(part.body, "own");

    // A catalogue row whose path climbs out of the archive folder is not followed.
    const std::string escape = deskPath.substr(0, deskPath.rfind('/')) + "/../../../../../escaped.mp3";
    test::WriteFile(shared.file("escaped.mp3"), "outside the archive");
    catalogue.Query("INSERT INTO orva_recordings SELECT 'desk', 'escaped.mp3', channel, start_time, end_time, "
                    "duration_ms, format, sample_rate, channels, size_bytes, sha256, peak, '" +
                        escape + "' FROM orva_recordings WHERE recorder = 'desk' AND channel = 'Desk'",
                    database);
    // Each refusal must not leak the escaped file's text. The cases are: no token gives 401, an
    // unknown id gives 404, a traversing id gives 404, the escaping catalogue row gives 404, and
    // listing without a token gives 401.
    const struct {
        std::string options;
        std::string path;
        int status;
    } refused[] = {
        {"", audio, 401},
        {bearer(), "/api/archive/audio?id=desk%2F2026%2F01%2F01%2Fnone.mp3", 404},
        {bearer(), "/api/archive/audio?id=..%2F..%2Fetc%2Fpasswd", 404},
        {bearer(), "/api/archive/audio?id=" + escape, 404},
        {"", "/api/recordings?source=archive", 401},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.path);
        const Reply reply = curl(r.options, r.path);
        EXPECT_EQ(reply.status, r.status) << reply.body;
        EXPECT_EQ(reply.body.find("outside the archive"), std::string::npos);
    }

    // With the catalogue stopped, listing gives 503 and a message saying why.
    catalogue.Stop();
    const Reply down = get("/api/recordings?source=archive");
    EXPECT_EQ(down.status, 503);
    EXPECT_NE(down.body.find("The archive cannot be listed: "), std::string::npos) << down.body;
    EXPECT_EQ(orva.Stop(), 0);
}

} // namespace
} // namespace orva
