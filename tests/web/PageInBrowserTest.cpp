// The web console's page in a real browser (Debian's chromium, driven by playwright-core from
// tests/web/browser/): the recorder runs against a private sound server with a tone playing
// into the channel's source. Screenshots land in web-screenshots/ of the build folder.
#include "engine/Sidecar.h"
#include "platform/SystemClock.h"
#include "support/ChildProcess.h"
#include "support/FreePort.h"
#include "support/OrvaRun.h"
#include "support/PulseServer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>

using namespace std::chrono_literals;
using orva::test::OrvaRun;
using orva::test::ReadFile;
using orva::test::Shell;

TEST(PageInBrowser, LogsInShowsLevelsSwitchesChannelsAndPlaysRecordings)
{
    ASSERT_TRUE(std::filesystem::exists(ORVA_WEB_NODE_MODULES "/playwright-core"))
        << "the npm packages are missing: cmake --build <build> --target web_browser_modules";
    orva::test::PulseServer server(2);
    OrvaRun orva(server.Address());
    const int port = orva::test::FreePort();
    orva.Settings().Web.Port = port;
    orva.Settings().Number = 1;
    orva.Settings().Codec = 1; // MP3, which every browser plays
    orva.WriteSettings();
    // Beside the channel's own: an IMA ADPCM recording of today, which the page plays decoded.
    const std::string codecAudio = orva.Base() + "Recordings/codec-today.wav";
    std::filesystem::create_directories(orva.Base() + "Recordings");
    std::filesystem::create_directories(orva.DataFolder());
    Shell("ffmpeg -v error -y -f lavfi -i 'anoisesrc=duration=4:amplitude=0.2' -ac 1 -ar 8000 -c:a adpcm_ima_wav '" +
          codecAudio + "'");
    orva::engine::SidecarRecord codec;
    codec.channelName = "Codec";
    codec.startTime = std::floor(orva::platform::SystemClock().Now()) + 0.5 / 24;
    codec.endTime = codec.startTime + 4.0 / 86400;
    codec.status = 3;
    codec.outputKind = 0;
    codec.audioPath = codecAudio;
    orva::engine::CreateSidecar(orva.DataFolder() + "/codec-today.orva", codec);
    const std::string tone = orva.Folder() + "/tone.wav";
    Shell("sox -n -r 44100 -c 2 -b 16 '" + tone + "' synth 3 sine 440 vol 0.5");
    ASSERT_TRUE(orva.Start()) << orva.Stdout() << orva.Stderr();
    ASSERT_TRUE(orva.WaitFor("Web console: ", 1, 20s)) << orva.Stdout();
    server.Play(0, tone, true);
    std::string token = ReadFile(orva.Base() + "web-token");
    token.erase(token.find_last_not_of('\n') + 1);
    // One folder per sound server, as the two runs may overlap.
    const char* serverKind = std::getenv("ORVA_TEST_SERVER");
    const std::string shots = std::string(ORVA_WEB_SCREENSHOTS) + "/" + (serverKind ? serverKind : "pulseaudio");
    std::filesystem::create_directories(shots);
    const std::string out =
        Shell("NODE_PATH='" ORVA_WEB_NODE_MODULES "' node '" ORVA_WEB_BROWSER_SCRIPT "' 'http://127.0.0.1:" +
              std::to_string(port) + "/' '" + token + "' '" + shots + "' 2>&1; echo exit=$?");
    EXPECT_NE(out.find("exit=0"), std::string::npos) << out << "\n" << orva.Stdout();
    server.StopPlayers();
    EXPECT_EQ(orva.Stop(), 0);
}
