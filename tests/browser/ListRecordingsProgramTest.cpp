// `orva --list-recordings` as a user runs it: no display, the data folder of the installation.
#include "engine/Sidecar.h"
#include "platform/DateTime.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace orva;

TEST(ListRecordingsProgram, PrintsTheDataFolderWithoutADisplay)
{
    test::TempDir dir;
    const std::string data = dir.path() + "/Quennick/ORVA/2.0/Data";
    std::filesystem::create_directories(data);
    engine::SidecarRecord r;
    r.channelName = "Desk";
    r.startTime = platform::EncodeDateTime({2008, 3, 5, 14, 3, 10, 0});
    r.endTime = r.startTime + 90.0 / 86400;
    r.status = 3;
    r.outputKind = 1;
    r.audioPath = "/srv/rec/desk.mp3";
    engine::CreateSidecar(data + "/desk.orva", r);
    test::WriteFile(data + "/broken.orva", "short");

    const std::map<std::string, std::string> env = {
        {"ORVA_BASE_DIR", dir.path()}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"QT_QPA_PLATFORM", ""}};
    test::ChildProcess text({test::ProgramPath(), "--list-recordings"}, env, dir.path());
    ASSERT_EQ(text.Wait(std::chrono::seconds(20)), 0) << text.Stderr();
    EXPECT_EQ(text.Stdout(), "channel\tstart\tduration\tformat\tstatus\tpath\n"
                             "Desk\t2008-03-05T14:03:10\t90\tMP3\tReady\t/srv/rec/desk.mp3\n");
    EXPECT_NE(text.Stderr().find("1 sidecar file(s) could not be read"), std::string::npos) << text.Stderr();

    test::ChildProcess json({test::ProgramPath(), "--list-recordings", "--json"}, env, dir.path());
    ASSERT_EQ(json.Wait(std::chrono::seconds(20)), 0) << json.Stderr();
    EXPECT_EQ(json.Stdout(), "[\n  {\"channel\": \"Desk\", \"start\": \"2008-03-05T14:03:10\", \"duration\": 90, "
                             "\"format\": \"MP3\", \"status\": \"Ready\", \"path\": \"/srv/rec/desk.mp3\"}\n]\n");
}
