// `orva --list-recordings` as a user runs it: no display, the data folder of the installation.
#include "engine/Sidecar.h"
#include "platform/DateTime.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <limits>

using namespace orva;

TEST(ListRecordingsProgram, PrintsTheDataFolderWithoutADisplay)
{
    test::TempDir dir;
    // ORVA_BASE_DIR below points the program at this tree: BaseFolderPath puts Quennick/ORVA/2.0/
    // under that base, and the sidecars sit in its Data folder.
    const std::string data = dir.path() + "/Quennick/ORVA/2.0/Data";
    std::filesystem::create_directories(data);
    engine::SidecarRecord r;
    r.channelName = "Desk";
    r.startTime = platform::EncodeDateTime({2008, 3, 5, 14, 3, 10, 0});
    // Times count in days, so adding 90 / 86400 of a day gives the 90 in the duration column.
    r.endTime = r.startTime + 90.0 / 86400;
    // Status 3 and output kind 1 are expected back as Ready and MP3 in both listings.
    r.status = 3;
    r.outputKind = 1;
    r.audioPath = "/srv/rec/desk.mp3";
    engine::CreateSidecar(data + "/desk.orva", r);
    // Too short to be a sidecar: it must be counted on stderr and left out of the listing, without
    // stopping the run.
    test::WriteFile(data + "/broken.orva", "short");

    // Emptying the display variables runs the program with no desktop, as from a plain terminal,
    // and the listing must still print.
    const std::map<std::string, std::string> env = {
        {"ORVA_BASE_DIR", dir.path()}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"QT_QPA_PLATFORM", ""}};
    test::ChildProcess text({test::ProgramPath(), "--list-recordings"}, env, dir.path());
    // While one sidecar cannot be read, the run is expected to end within 20 seconds with status
    // 3; the failure message shows stderr.
    ASSERT_EQ(text.Wait(std::chrono::seconds(20)), 3) << "a sidecar was left out: " << text.Stderr();
    EXPECT_EQ(text.Stdout(), "channel\tstart\tduration\tformat\tstatus\tpath\n"
                             "Desk\t2008-03-05T14:03:10\t90\tMP3\tReady\t/srv/rec/desk.mp3\n");
    // The count is searched for rather than matched exactly, so other stderr lines do not break
    // this check.
    EXPECT_NE(text.Stderr().find("1 sidecar file(s) could not be read"), std::string::npos) << text.Stderr();

    // The same data as JSON: an array with one object per sidecar, the duration as a number and
    // the other fields as strings.
    test::ChildProcess json({test::ProgramPath(), "--list-recordings", "--json"}, env, dir.path());
    ASSERT_EQ(json.Wait(std::chrono::seconds(20)), 3) << json.Stderr();
    EXPECT_EQ(json.Stdout(), "[\n  {\"channel\": \"Desk\", \"start\": \"2008-03-05T14:03:10\", \"duration\": 90, "
                             "\"format\": \"MP3\", \"status\": \"Ready\", \"path\": \"/srv/rec/desk.mp3\"}\n]\n");
}

namespace {

// What python3's json module makes of a text: the names it read, one a line, or its error.
std::string ReadByPythonJson(const std::string& file)
{
    // stderr is merged into the output, so a Python parse error becomes the returned text and
    // fails the comparison; PYTHONIOENCODING keeps the printed names in UTF-8 whatever the locale.
    const std::string cmd =
        "PYTHONIOENCODING=utf-8 python3 -c 'import json,sys; print(\"\\n\".join(r[\"channel\"] + \"|\" + r[\"path\"] "
        "for r in json.load(open(sys.argv[1], encoding=\"utf-8\"))))' '" +
        file + "' 2>&1";
    // If popen fails, the loop never runs and an empty string is returned.
    FILE* p = ::popen(cmd.c_str(), "r");
    std::string out;
    char buf[512];
    std::size_t n;
    // Reads in 512-byte pieces until fread returns 0 at the end of the output.
    while (p && (n = std::fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    // pclose waits for python3 to exit; only the text is checked, not the exit status.
    if (p)
        ::pclose(p);
    return out;
}

} // namespace

TEST(ListRecordingsProgram, JsonIsValidUtf8WhateverTheNamesAndDamagedSidecarsAreCounted)
{
    test::TempDir dir;
    const std::string data = dir.path() + "/Quennick/ORVA/2.0/Data";
    std::filesystem::create_directories(data);
    engine::SidecarRecord r;
    r.startTime = platform::EncodeDateTime({2008, 3, 5, 14, 3, 10, 0});
    r.endTime = r.startTime + 90.0 / 86400;
    r.status = 3;
    r.channelName = "Lab \xfc";                         // Latin-1, from a settings file another tool saved
    r.audioPath = "/srv/rec/Lab \xfc \xe6\x97\xa5.wav"; // Latin-1 and UTF-8 mixed: not UTF-8
    engine::CreateSidecar(data + "/lab.orva", r);
    r.channelName = "K\xc3\xbc"
                    "che \xe6\x97\xa5"; // UTF-8 stays as it is
    r.audioPath = "/srv/rec/k.wav";
    // This record starts one day later, since times count in days; the expected listing puts Lab
    // before it.
    r.startTime += 1;
    engine::CreateSidecar(data + "/kitchen.orva", r);
    // A start time that is not a number: only the other two sidecars are listed, so this is the
    // one counted as unreadable.
    r.startTime = std::numeric_limits<double>::quiet_NaN();
    engine::CreateSidecar(data + "/nan.orva", r);

    const std::map<std::string, std::string> env = {
        {"ORVA_BASE_DIR", dir.path()}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"QT_QPA_PLATFORM", ""}};
    test::ChildProcess json({test::ProgramPath(), "--list-recordings", "--json"}, env, dir.path());
    EXPECT_EQ(json.Wait(std::chrono::seconds(20)), 3);
    // Matched exactly, so nothing else may reach stderr in this run.
    EXPECT_EQ(json.Stderr(), "1 sidecar file(s) could not be read and were left out\n");
    // The JSON goes to a separate parser, so Python judges whether it is valid rather than a
    // string comparison.
    test::WriteFile(dir.file("out.json"), json.Stdout());
    // The name and the path that are not UTF-8 come back re-encoded byte by byte; the UTF-8 name
    // comes back unchanged.
    EXPECT_EQ(ReadByPythonJson(dir.file("out.json")),
              "Lab \xc3\xbc|/srv/rec/Lab \xc3\xbc \xc3\xa6\xc2\x97\xc2\xa5.wav\n"
              "K\xc3\xbc"
              "che \xe6\x97\xa5|/srv/rec/k.wav\n");
}
