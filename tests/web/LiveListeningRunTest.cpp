// Live listening through the real program on a private sound server: a tone played into the
// channel's source comes out of /api/channels/<index>/live as Ogg Opus at its own pitch, while
// the recording beside it stays whole.
#include "engine/FileAccessMutex.h"
#include "engine/Sidecar.h"
#include "support/ChildProcess.h"
#include "support/FreePort.h"
#include "support/OrvaRun.h"
#include "support/PulseServer.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <vector>

using namespace std::chrono_literals;
using orva::test::ChildProcess;
using orva::test::OrvaRun;
using orva::test::ReadFile;
using orva::test::Shell;

namespace {

constexpr int kTone = 1000;
constexpr int kDecodeRate = 48000;

// The power of one frequency in the samples (Goertzel), per sample.
double PowerAt(const std::vector<std::int16_t>& s, double hertz)
{
    const double k = 2 * std::cos(2 * M_PI * hertz / kDecodeRate);
    double a = 0, b = 0;
    for (std::int16_t x : s) {
        const double c = x + k * a - b;
        b = a;
        a = c;
    }
    return (a * a + b * b - k * a * b) / static_cast<double>(s.size() * s.size());
}

class LiveListeningRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        port = orva::test::FreePort();
        orva.Settings().Web.Port = port;
        orva.Settings().Number = 1;
        orva.Settings().Channels[0].Mode = 1; // manual
        const std::string tone = files.path() + "/tone.wav";
        orva::test::MakeToneWav(tone, 44100, 30, kTone, 0.5, 0.5);
        server.Play(0, tone, true);
        orva.WriteSettings();
        ASSERT_TRUE(orva.Start()) << orva.Stdout() << orva.Stderr();
        ASSERT_TRUE(orva.WaitFor("Web console: ", 1, 20s)) << orva.Stdout();
        token = ReadFile(orva.Base() + "web-token");
        while (!token.empty() && token.back() == '\n')
            token.pop_back();
    }
    // curl for the live stream of a channel into file for at most seconds; the HTTP status. A
    // player asks for "bytes=0-" (range), which a stream that has no ranges answers in full.
    std::string listen(int channel, const std::string& file, int seconds, bool withToken = true,
                       bool range = false) const
    {
        return "curl -s -N -o " + file + " -w '%{http_code}' --max-time " + std::to_string(seconds) +
               (withToken ? " -H 'Authorization: Bearer " + token + "'" : std::string()) +
               (range ? " -H 'Range: bytes=0-'" : "") + " 'http://127.0.0.1:" + std::to_string(port) +
               "/api/channels/" + std::to_string(channel) + "/live'";
    }
    int status(int channel, int seconds = 1) const
    {
        return std::atoi(Shell(listen(channel, files.path() + "/one", seconds)).c_str());
    }
    std::string post(const std::string& path) const
    {
        return Shell("curl -s -X POST -d '' -H 'Authorization: Bearer " + token +
                     "' 'http://127.0.0.1:" + std::to_string(port) + path + "'");
    }
    // The stream decoded to 48 kHz mono.
    std::vector<std::int16_t> decode(const std::string& file) const
    {
        const std::string raw = file + ".raw";
        Shell("ffmpeg -v error -y -i " + file + " -f s16le -ac 1 -ar 48000 " + raw);
        const std::string bytes = ReadFile(raw);
        std::vector<std::int16_t> s(bytes.size() / 2);
        std::memcpy(s.data(), bytes.data(), s.size() * 2);
        return s;
    }

    orva::test::TempDir files;
    orva::test::PulseServer server{1};
    OrvaRun orva{server.Address()};
    int port = 0;
    std::string token;
};

} // namespace

TEST_F(LiveListeningRun, StreamsTheTonePlayedIntoTheSourceAsOggOpusAndLeavesTheRecordingWhole)
{
    EXPECT_EQ(Shell(listen(0, files.path() + "/none", 5, false)), "401");
    EXPECT_EQ(status(1), 404);
    EXPECT_EQ(post("/api/channels/0/start").find("error"), std::string::npos);
    ASSERT_TRUE(orva.WaitFor("Record started", 1, 10s)) << orva.Stdout();

    // Two listeners at once; one leaves after a second, the other listens for four.
    const std::string kept = files.path() + "/kept.ogg", left = files.path() + "/left.ogg";
    Shell("(" + listen(0, kept, 4, true, true) + " > " + kept + ".code) & (" + listen(0, left, 1) + " > " + left +
          ".code) & wait");
    EXPECT_EQ(ReadFile(kept + ".code"), "200");
    EXPECT_EQ(ReadFile(left + ".code"), "200");

    EXPECT_EQ(Shell("ffprobe -v error -show_entries stream=codec_name:format=format_name -of csv=p=0 " + kept),
              "opus\nogg\n");
    const std::vector<std::int16_t> heard = decode(kept);
    // Four seconds of listening bring well over two seconds of sound: the delay stays short.
    EXPECT_GT(heard.size(), static_cast<std::size_t>(kDecodeRate * 5 / 2));
    const double tone = PowerAt(heard, kTone);
    for (const double other : {kTone * 0.7, kTone * 1.3, kTone * 2.0})
        EXPECT_GT(tone, 100 * PowerAt(heard, other)) << other << " Hz";
    EXPECT_FALSE(decode(left).empty());

    post("/api/channels/0/stop");
    ASSERT_TRUE(orva.WaitFor("Record complete", 1, 20s)) << orva.Stdout();
    EXPECT_EQ(orva.Stop(), 0);
    orva::engine::FileAccessMutex::Shared().SetFolder(orva.DataFolder());
    std::vector<orva::engine::SidecarRecord> records;
    for (const auto& e : std::filesystem::directory_iterator(orva.DataFolder()))
        if (e.path().extension() == ".orva")
            records.push_back(orva::engine::ReadSidecar(e.path()));
    ASSERT_EQ(records.size(), 1u);
    const std::string wav = ReadFile(records[0].audioPath);
    ASSERT_GT(wav.size(), 44u);
    std::uint32_t dataBytes = 0;
    std::memcpy(&dataBytes, wav.data() + 40, 4);
    EXPECT_EQ(dataBytes, wav.size() - 44);
    const double fileSeconds = dataBytes / (records[0].sampleRate * 2.0);
    const double sidecarSeconds = (records[0].endTime - records[0].startTime) * 86400;
    EXPECT_NEAR(fileSeconds, sidecarSeconds, 0.5);
}

TEST_F(LiveListeningRun, RefusesAListenerBeyondTheLimitAndFreesThoseThatLeave)
{
    std::string eight;
    for (int i = 0; i < 8; ++i)
        eight += "(" + listen(0, files.path() + "/l" + std::to_string(i), 8) + " >/dev/null) & ";
    Shell(eight + "true");
    // All eight hear something before the ninth asks.
    ASSERT_TRUE(ChildProcess::WaitUntil(
        [&] {
            for (int i = 0; i < 8; ++i)
                if (ReadFile(files.path() + "/l" + std::to_string(i)).size() < 1000)
                    return false;
            return true;
        },
        10s));
    EXPECT_EQ(status(0), 503);
    // Once they have gone, a listener is let in again.
    ASSERT_TRUE(ChildProcess::WaitUntil([&] { return status(0) == 200; }, 20s));
    // The close ends a stream rather than waiting for its listener to leave.
    const std::string staying = files.path() + "/staying";
    Shell("(" + listen(0, staying, 120) + " > " + staying + ".code) & true");
    ASSERT_TRUE(ChildProcess::WaitUntil([&] { return ReadFile(staying).size() > 1000; }, 10s))
        << ReadFile(staying + ".code");
    EXPECT_EQ(orva.Stop(), 0);
    EXPECT_TRUE(ChildProcess::WaitUntil([&] { return ReadFile(staying + ".code") == "200"; }, 10s));
}
