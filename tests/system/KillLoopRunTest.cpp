// The real program killed with SIGKILL at random moments, run after run, while it records a
// continuous channel and a voice-activated one and compresses what they finish to MP3 (and
// what the last run left behind). After every kill each file on the disk is what its sidecar
// says, and after every restart nothing is left open; at the end every recording is compressed
// and playable, the queue lists nothing twice and loses nothing.
//
// ORVA_KILL_RUNS sets the number of kills (tools/fault-kill-loop.sh runs 50); ORVA_KILL_SEED
// repeats a run's moments.
#include "engine/Sidecar.h"
#include "support/OrvaRun.h"
#include "support/PulseServer.h"
#include "engine/FileAccessMutex.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <thread>

using namespace std::chrono_literals;
using namespace orva;
using test::OrvaRun;
using test::Shell;
namespace fs = std::filesystem;
using engine::SidecarRecord;

namespace {

int EnvInt(const char* name, int fallback)
{
    const char* v = std::getenv(name);
    return v && *v ? std::atoi(v) : fallback;
}

std::string Trimmed(std::string s)
{
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
        s.pop_back();
    return s;
}

double ProbedSeconds(const std::string& file)
{
    return std::atof(
        Shell("ffprobe -v error -show_entries format=duration -of default=nw=1:nk=1 '" + file + "'").c_str());
}

// Empty when the whole file decodes without a single error.
std::string DecodeErrors(const std::string& file)
{
    return Trimmed(Shell("ffmpeg -v error -i '" + file + "' -f null - 2>&1"));
}

std::vector<std::string> ListLines(const std::string& path)
{
    std::vector<std::string> lines;
    std::string text = test::ReadFile(path), line;
    for (char c : text) {
        if (c == '\n') {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            if (!line.empty())
                lines.push_back(line);
            line.clear();
        } else {
            line += c;
        }
    }
    return lines;
}

class KillLoop : public ::testing::Test {
protected:
    KillLoop() : orva(server.Address())
    {
        server.Play(0, Bursts(), true);
        auto& s = orva.Settings();
        s.Autostart = true;
        s.Number = 2;
        s.Codec = 1;          // MP3
        s.Channels[0].Ch = 0; // left, continuous
        s.Channels[0].Mode = 1;
        s.Channels[1].Ch = 1; // right, voice-activated: a file per burst
        s.Channels[1].Mode = 0;
        s.Channels[1].VOXLevel = 5;
        s.Channels[1].VOXTime = 1;
        s.Channels[1].DelIfSmaller = 0;
        orva.WriteSettings();
        orva::engine::FileAccessMutex::Shared().SetFolder(orva.DataFolder());
    }

    // Tone bursts of one second on both sides with pauses longer than the detect time.
    std::string Bursts()
    {
        const std::string out = server.Folder() + "/bursts.wav";
        Shell("sox -n -r 44100 -c 2 -b 16 '" + out + "' synth 1 sine 500 vol 0.5 pad 0 2");
        return out;
    }

    std::map<std::string, SidecarRecord> Records(std::vector<std::string>* unreadable = nullptr)
    {
        std::map<std::string, SidecarRecord> out;
        std::error_code ec;
        for (const auto& f : fs::directory_iterator(orva.DataFolder(), ec)) {
            if (f.path().extension() != ".orva")
                continue;
            try {
                out[f.path().string()] = engine::ReadSidecar(f.path().string());
            } catch (const std::exception& e) {
                if (unreadable)
                    unreadable->push_back(f.path().string() + ": " + e.what());
            }
        }
        return out;
    }

    // What a kill may leave: recordings open (status 1), waiting (2) or compressed (3), each
    // with the file its status promises; checked once per sidecar and status.
    void CheckAfterKill()
    {
        std::vector<std::string> unreadable;
        for (const auto& [path, r] : Records(&unreadable)) {
            SCOPED_TRACE(path + " status " + std::to_string(r.status));
            if (checked_[path] == r.status)
                continue;
            checked_[path] = r.status;
            EXPECT_TRUE(r.status >= SidecarRecord::kRecording && r.status <= SidecarRecord::kCompressed);
            EXPECT_TRUE(fs::exists(r.audioPath)) << r.audioPath;
            if (r.status == SidecarRecord::kCompressed) {
                EXPECT_EQ(fs::path(r.audioPath).extension(), ".mp3");
                EXPECT_GT(ProbedSeconds(r.audioPath), 0.0);
                EXPECT_EQ(DecodeErrors(r.audioPath), "");
                EXPECT_FALSE(fs::exists(fs::path(r.audioPath).replace_extension(".wav")));
            } else if (r.status == SidecarRecord::kClosed) {
                EXPECT_GE(std::atof(Shell("soxi -D '" + r.audioPath + "' 2>/dev/null").c_str()), 0.0);
                EXPECT_EQ(Trimmed(Shell("soxi -t '" + r.audioPath + "' 2>&1")), "wav");
            }
        }
        EXPECT_EQ(unreadable, std::vector<std::string>{});
    }

    // Recovery has run once the program is active: nothing from an earlier run is still open.
    void CheckAfterRestart(const std::set<std::string>& openBefore)
    {
        const std::string out = orva.Stdout();
        for (const auto& [path, r] : Records()) {
            // A recording killed before any of its audio reached the disk is deleted by the
            // recovery, and a recording started in the same second may take its name.
            if (out.find("Recording deleted, it holds no audio: " + fs::path(path).stem().string() + "\n") !=
                std::string::npos)
                continue;
            if (openBefore.count(path)) {
                EXPECT_NE(r.status, SidecarRecord::kRecording) << path << " was not recovered\n" << orva.Stdout();
            }
        }
    }

    std::set<std::string> OpenRecordings()
    {
        std::set<std::string> open;
        for (const auto& [path, r] : Records())
            if (r.status == SidecarRecord::kRecording)
                open.insert(path);
        return open;
    }

    // Every output file belongs to a recording: no orphan of an interrupted conversion.
    std::vector<std::string> Orphans()
    {
        std::set<std::string> owned;
        for (const auto& [path, r] : Records())
            owned.insert(r.audioPath);
        std::vector<std::string> orphans;
        std::error_code ec;
        for (const auto& f : fs::recursive_directory_iterator(orva.Base() + "Recordings", ec))
            if (f.is_regular_file() && !owned.count(f.path().string()))
                orphans.push_back(f.path().string());
        return orphans;
    }

    test::PulseServer server{1};
    OrvaRun orva;
    std::map<std::string, int> checked_;
    std::string logs_;
};

} // namespace

TEST_F(KillLoop, EveryFileStaysPlayableAndTheQueueNeitherRepeatsNorLosesARecording)
{
    const int runs = EnvInt("ORVA_KILL_RUNS", 4);
    const unsigned seed =
        static_cast<unsigned>(EnvInt("ORVA_KILL_SEED", static_cast<int>(std::random_device{}() & 0x7fffffff)));
    SCOPED_TRACE("ORVA_KILL_SEED=" + std::to_string(seed));
    std::mt19937 random(seed);
    // Right after the start a recovered recording is being compressed; later a burst's file.
    std::uniform_int_distribution<int> moment(0, 6000);
    for (int run = 0; run < runs; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        const std::set<std::string> openBefore = OpenRecordings();
        ASSERT_TRUE(orva.Start()) << orva.Stdout() << orva.Stderr();
        CheckAfterRestart(openBefore);
        std::this_thread::sleep_for(std::chrono::milliseconds(moment(random)));
        orva.Kill();
        logs_ += orva.Stdout();
        CheckAfterKill();
        if (HasFailure())
            break;
    }

    // An orderly close at once: the saved queue lists each waiting recording once.
    orva.Settings().Autostart = false;
    orva.WriteSettings();
    ASSERT_TRUE(orva.Start()) << orva.Stdout() << orva.Stderr();
    ASSERT_EQ(orva.Stop(), 0);
    logs_ += orva.Stdout();
    const std::vector<std::string> queued = ListLines(orva.Base() + "audiotask.orvd");
    const std::set<std::string> queuedOnce(queued.begin(), queued.end());
    EXPECT_EQ(queuedOnce.size(), queued.size()) << test::ReadFile(orva.Base() + "audiotask.orvd");
    for (const auto& [path, r] : Records()) {
        EXPECT_NE(r.status, SidecarRecord::kRecording) << path;
        if (r.status == SidecarRecord::kClosed) {
            EXPECT_TRUE(queuedOnce.count(path)) << path << " waits but is not queued";
        }
    }
    for (const auto& path : queued)
        EXPECT_TRUE(fs::exists(path)) << path << " is queued but gone";

    // The next run compresses everything that waits. A sidecar says "compressed" before the
    // main thread has taken the result off the queue; a close in between keeps the file listed
    // until the next start drops it, so the run is settled only once the saved queue is empty.
    ASSERT_TRUE(orva.Start()) << orva.Stdout() << orva.Stderr();
    const auto settled = [&] {
        for (const auto& [path, r] : Records())
            if (r.status == SidecarRecord::kRecording || r.status == SidecarRecord::kClosed)
                return false;
        return ListLines(orva.Base() + "audiotask.orvd").empty();
    };
    EXPECT_TRUE(test::PollUntil(settled, 60s)) << orva.Stdout();
    ASSERT_EQ(orva.Stop(), 0);
    logs_ += orva.Stdout();

    const auto records = Records();
    EXPECT_FALSE(records.empty());
    for (const auto& [path, r] : records) {
        SCOPED_TRACE(path);
        ASSERT_EQ(r.status, SidecarRecord::kCompressed);
        EXPECT_EQ(fs::path(r.audioPath).extension(), ".mp3");
        EXPECT_EQ(DecodeErrors(r.audioPath), "");
        EXPECT_GT(ProbedSeconds(r.audioPath), 0.0);
        // A recording a kill cut off ends where its audio ends.
        if (logs_.find("Recording recovered after an interruption: " + fs::path(path).stem().string() + "\n") !=
            std::string::npos) {
            EXPECT_NEAR(ProbedSeconds(r.audioPath), (r.endTime - r.startTime) * 86400.0, 0.5);
        }
    }
    EXPECT_EQ(Orphans(), std::vector<std::string>{});
    EXPECT_EQ(ListLines(orva.Base() + "audiotask.orvd"), std::vector<std::string>{});
    EXPECT_EQ(ListLines(orva.Base() + "brokenfiles.orvd"), std::vector<std::string>{});
    EXPECT_EQ(OrvaRun::Count(logs_, "Unable to compress"), 0) << logs_;
    EXPECT_EQ(OrvaRun::Count(logs_, "could not be recovered"), 0) << logs_;
}
