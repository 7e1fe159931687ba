// The real program started over files that a crash, a full disk or a hand edit damaged: each
// of its own files corrupted, cut to 0 bytes, 1 byte and half its size, or replaced by a
// folder. It must start, name the bad file in the log, keep a bad settings, queue or schedule
// file aside instead of overwriting it, and lose no recording.
#include "RunSidecars.h"
#include "engine/Sidecar.h"
#include "support/OrvaRun.h"
#include "support/PulseServer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

using namespace std::chrono_literals;
using namespace orva;
using test::OrvaRun;
using test::Shell;
namespace fs = std::filesystem;

namespace {

enum class Damage { Garbage, Empty, OneByte, Half, Folder };

struct DamageCase {
    const char* file;
    Damage damage;
    bool reported; // whether the damage can be told from the file at all
};

std::string DamageName(Damage d)
{
    switch (d) {
    case Damage::Garbage: return "Garbage";
    case Damage::Empty: return "Empty";
    case Damage::OneByte: return "OneByte";
    case Damage::Half: return "Half";
    case Damage::Folder: return "Folder";
    }
    return "?";
}

void Apply(const std::string& path, Damage d)
{
    const std::string content = fs::exists(path) ? test::ReadFile(path) : std::string();
    fs::remove_all(path);
    switch (d) {
    case Damage::Garbage:
        test::WriteFile(path, "\x01\xff<not\r\n\x7f/what it was\0\r\n" + content.substr(content.size() / 3));
        break;
    case Damage::Empty: test::WriteFile(path, ""); break;
    case Damage::OneByte: test::WriteFile(path, content.substr(0, 1)); break;
    case Damage::Half: test::WriteFile(path, content.substr(0, content.size() / 2)); break;
    case Damage::Folder: fs::create_directories(path + "/inside"); break;
    }
}

std::vector<std::string> KeptAside(const std::string& base, const std::string& file)
{
    std::vector<std::string> kept;
    for (const auto& f : fs::directory_iterator(base))
        if (f.path().filename().string().rfind(file + ".bad-", 0) == 0)
            kept.push_back(f.path().string());
    return kept;
}

void PlayTone(test::PulseServer& server)
{
    const std::string tone = server.Folder() + "/tone.wav";
    Shell("sox -n -r 44100 -c 2 -b 16 '" + tone + "' synth 30 sine 440 vol 0.5");
    server.Play(0, tone, true);
}

class DamagedFileRun : public testing::TestWithParam<DamageCase> {};

TEST_P(DamagedFileRun, TheProgramStartsNamesTheFileAndKeepsEveryRecording)
{
    const DamageCase& c = GetParam();
    test::PulseServer server(1);
    PlayTone(server);
    OrvaRun orva(server.Address());
    auto& s = orva.Settings();
    s.Autostart = true;
    s.Codec = 1;
    orva.WriteSettings();
    ASSERT_TRUE(orva.Start()) << orva.Stdout();
    std::this_thread::sleep_for(2s);
    ASSERT_EQ(orva.Stop(), 0); // the last recording waits in the queue file for the next start
    ASSERT_EQ(test::SidecarsIn(orva.DataFolder()).size(), 1u);
    s.Autostart = false;
    orva.WriteSettings();
    if (std::string(c.file) == "brokenfiles.orvd") // make it hold something to damage
        test::WriteFile(orva.Base() + c.file, orva.DataFolder() + "/long-gone.orva\r\n");

    Apply(orva.Base() + c.file, c.damage);
    ASSERT_TRUE(orva.Start()) << orva.Stdout() << orva.Stderr();
    EXPECT_TRUE(orva.WaitFor(" compressed.", 1, 30s)) << orva.Stdout();
    EXPECT_EQ(orva.Stop(), 0) << orva.Stderr();

    const std::string out = orva.Stdout();
    if (c.reported) {
        EXPECT_NE(out.find(c.file), std::string::npos) << "the log names the bad file:\n" << out;
        EXPECT_EQ(KeptAside(orva.Base(), c.file).size(), 1u) << "kept aside, not overwritten:\n" << out;
    }
    const auto records = test::SidecarsIn(orva.DataFolder());
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].status, engine::SidecarRecord::kCompressed);
    EXPECT_GT(std::atof(Shell("ffprobe -v error -show_entries format=duration -of default=nw=1:nk=1 '" +
                              records[0].audioPath + "'")
                            .c_str()),
              1.0);
    EXPECT_TRUE(fs::is_regular_file(orva.Base() + c.file) || !fs::exists(orva.Base() + c.file))
        << "the close writes a file again where the folder was";
}

std::vector<DamageCase> AllCases()
{
    std::vector<DamageCase> cases;
    for (const char* file : {"config.xml", "format.dat", "audiotask.orvd", "brokenfiles.orvd", "scheduler.xml"})
        for (Damage d : {Damage::Garbage, Damage::Empty, Damage::OneByte, Damage::Half, Damage::Folder}) {
            const std::string f = file;
            // A cut format.dat that still holds a whole format head, and a queue file cut to
            // nothing, are not damaged in a way the program can tell: they are read as they are.
            const bool unseen = (f == "format.dat" && d == Damage::Half) ||
                                ((f == "audiotask.orvd" || f == "brokenfiles.orvd") && d == Damage::Empty);
            cases.push_back({file, d, !unseen});
        }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Files, DamagedFileRun, testing::ValuesIn(AllCases()),
                         [](const testing::TestParamInfo<DamageCase>& i) {
                             std::string n = i.param.file;
                             for (char& ch : n)
                                 if (ch == '.')
                                     ch = '_';
                             return n + "_" + DamageName(i.param.damage);
                         });

// A recording cut short by a crash whose sidecar the crash damaged too: repaired, queued and
// compressed, its record rebuilt from the WAV file and its name.
TEST(DamagedSidecarRun, TheCutOffRecordingIsRepairedAndCompressed)
{
    for (const std::size_t keep : {std::size_t(0), std::size_t(1), engine::SidecarRecord::kSize / 2}) {
        SCOPED_TRACE(keep);
        test::PulseServer server(1);
        PlayTone(server);
        OrvaRun orva(server.Address());
        auto& s = orva.Settings();
        s.Autostart = true;
        s.Codec = 1;
        orva.WriteSettings();
        ASSERT_TRUE(orva.Start());
        std::this_thread::sleep_for(2s);
        orva.Kill();
        std::string sidecar;
        for (const auto& f : fs::directory_iterator(orva.DataFolder()))
            if (f.path().extension() == ".orva")
                sidecar = f.path().string();
        ASSERT_FALSE(sidecar.empty());
        fs::resize_file(sidecar, keep);

        s.Autostart = false;
        orva.WriteSettings();
        ASSERT_TRUE(orva.Start()) << orva.Stdout();
        EXPECT_TRUE(orva.WaitFor(" compressed.", 1, 30s)) << orva.Stdout();
        EXPECT_EQ(orva.Stop(), 0);
        EXPECT_EQ(OrvaRun::Count(orva.Stdout(), "was damaged and has been rebuilt from"), 1) << orva.Stdout();
        const auto records = test::SidecarsIn(orva.DataFolder());
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].status, engine::SidecarRecord::kCompressed);
        EXPECT_EQ(records[0].channelName, s.Channels[0].Name);
        const double probed = std::atof(Shell("ffprobe -v error -show_entries format=duration -of "
                                              "default=nw=1:nk=1 '" +
                                              records[0].audioPath + "'")
                                            .c_str());
        EXPECT_GT(probed, 1.0);
        EXPECT_NEAR(probed, (records[0].endTime - records[0].startTime) * 86400.0, 1.5);
    }
}

} // namespace
