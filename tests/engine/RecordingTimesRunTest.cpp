// The real program recording timed tone bursts from a private sound server: the burst
// must sit in the file where the wall clock says, counted from the sidecar's start time, and
// the sidecar's span must be the length of the audio. A channel started with the program used
// to lose its first two seconds while its start time was already taken.
#include "engine/Sidecar.h"
#include "platform/SystemClock.h"
#include "support/OrvaRun.h"
#include "support/PulseServer.h"
#include "engine/FileAccessMutex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using namespace orva;
using orva::test::OrvaRun;
namespace fs = std::filesystem;

namespace {

constexpr double kSecondsPerDay = 86400.0;
// One block of capture is an eighth of a second; a little more for the player's own start.
constexpr double kTolerance = 0.15;
constexpr int kRate = 44100;

double WallNow()
{
    return platform::SystemClock().Now();
}

struct Recording {
    std::string wav;
    engine::SidecarRecord sidecar;
};

std::vector<Recording> Recordings(const std::string& dataFolder)
{
    std::vector<Recording> out;
    for (const auto& f : fs::directory_iterator(dataFolder))
        if (f.path().extension() == ".orva") {
            const auto record = engine::ReadSidecar(f.path());
            out.push_back({record.audioPath, record});
        }
    std::sort(out.begin(), out.end(),
              [](const auto& x, const auto& y) { return x.sidecar.startTime < y.sidecar.startTime; });
    return out;
}

// The first channel of a 16-bit PCM WAV file with the plain 44-byte header (a one-side
// channel records mono, a stereo channel both sides).
std::vector<std::int16_t> FirstChannel(const std::string& wav)
{
    std::ifstream in(wav, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() < 44)
        return {};
    const std::size_t frame = 2 * static_cast<std::size_t>(bytes[22]);
    std::vector<std::int16_t> samples;
    for (std::size_t i = 44; i + frame <= bytes.size(); i += frame)
        samples.push_back(static_cast<std::int16_t>(static_cast<std::uint8_t>(bytes[i]) |
                                                    (static_cast<std::uint8_t>(bytes[i + 1]) << 8)));
    return samples;
}

// Seconds from the file's start to the first loud sample, -1 when there is none.
double FirstLoudSecond(const std::vector<std::int16_t>& side)
{
    const auto it = std::find_if(side.begin(), side.end(), [](std::int16_t s) { return std::abs(s) > 1000; });
    return it == side.end() ? -1 : static_cast<double>(it - side.begin()) / kRate;
}

double Seconds(const std::vector<std::int16_t>& side)
{
    return static_cast<double>(side.size()) / kRate;
}

class RecordingTimesRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto& settings = orva.Settings();
        settings.Number = 1;
        settings.Autostart = true;
        settings.Channels[0].Ch = 0; // the left side, where the burst is
        settings.Channels[0].Mode = 1;
    }

    void TearDown() override
    {
        if (feed)
            ::pclose(feed);
    }

    // Connects a player to the source's sink that plays what it is given, at once. A player
    // started for each burst takes its own start-up (a process, a connection, a stream; on
    // PipeWire the session manager linking it) on top of the burst's time, a few tenths of a
    // second on a busy machine, which the check cannot tell from a recorder that puts audio in
    // the wrong place. Connected only once the recorder runs, so a cold source stays cold
    // until then.
    void OpenFeed()
    {
        feed = ::popen("exec pacat --playback --device=dev0 --raw --format=s16le --rate=44100 --channels=2 "
                       "--latency-msec=20 >/dev/null 2>&1",
                       "w");
        ASSERT_NE(feed, nullptr);
        std::this_thread::sleep_for(1s); // its stream is up
    }

    // Plays the burst (0.3 s of 1 kHz at half scale on the left) now and returns the wall-clock
    // time it was handed to the player.
    double PlayBurst()
    {
        std::vector<std::int16_t> samples(2 * kRate * 3 / 10, 0);
        for (std::size_t i = 0; i < samples.size() / 2; ++i)
            samples[2 * i] = static_cast<std::int16_t>(16384 * std::sin(2 * M_PI * 1000 * i / kRate));
        if (!feed)
            return WallNow();
        const double at = WallNow();
        EXPECT_EQ(std::fwrite(samples.data(), sizeof samples[0], samples.size(), feed), samples.size());
        std::fflush(feed);
        return at;
    }

    // The burst in the file must be where the wall clock put it, counted from the sidecar's
    // start, and the sidecar must span the audio. Both hold only when a recording takes its
    // start and end times from the capture times of its first and last samples (the capture
    // stream's capture ticks), not from the moments it was switched on and closed: a split
    // file's first block was captured up to a block and more before the split, and the last
    // audio before a stop was captured well before the file is closed.
    void CheckRecording(const Recording& r, double burstWall)
    {
        const std::vector<std::int16_t> left = FirstChannel(r.wav);
        const double audio = Seconds(left);
        const double sidecarSpan = (r.sidecar.endTime - r.sidecar.startTime) * kSecondsPerDay;
        const double expectedBurst = (burstWall - r.sidecar.startTime) * kSecondsPerDay;
        const double burstInFile = FirstLoudSecond(left);
        ASSERT_GE(burstInFile, 0) << r.wav << ": the burst is missing";
        EXPECT_NEAR(burstInFile, expectedBurst, kTolerance) << r.wav;
        EXPECT_NEAR(audio, sidecarSpan, kTolerance) << r.wav;
    }

    // Cold: the source has nothing to give for up to two seconds after a recorder connects.
    test::PulseServer server{1, test::PulseServer::Sinks::Cold};
    OrvaRun orva{server.Address()};
    FILE* feed = nullptr;
};

} // namespace

TEST_F(RecordingTimesRun, ChannelStartedWithTheProgramRecordsFromItsFirstSecond)
{
    orva.WriteSettings();
    ASSERT_TRUE(orva.Start()) << orva.Stdout() << orva.Stderr();
    ASSERT_TRUE(orva.WaitFor("Record started", 1, 10s)) << orva.Stdout();
    OpenFeed();
    std::this_thread::sleep_for(2s);
    const double burstWall = PlayBurst();
    std::this_thread::sleep_for(3s);
    ASSERT_EQ(orva.Stop(), 0) << orva.Stderr();

    orva::engine::FileAccessMutex::Shared().SetFolder(orva.DataFolder());
    const auto recordings = Recordings(orva.DataFolder());
    ASSERT_EQ(recordings.size(), 1u) << orva.Stdout();
    CheckRecording(recordings[0], burstWall);
}

// The shortest split is a minute; aligned to the clock, the first file ends at the next whole
// minute, so the second file begins within a minute of the start.
TEST_F(RecordingTimesRun, SecondFileAfterASplitHoldsTheBurstWhereTheClockSays)
{
    orva.Settings().SplitInterval = 0; // one minute
    orva.Settings().TimeAlign = true;
    orva.WriteSettings();
    ASSERT_TRUE(orva.Start()) << orva.Stdout() << orva.Stderr();
    // The split opens the second file silently; its sidecar shows it.
    const auto sidecars = [&] {
        int n = 0;
        for (const auto& f : fs::directory_iterator(orva.DataFolder()))
            n += f.path().extension() == ".orva";
        return n;
    };
    ASSERT_TRUE(test::ChildProcess::WaitUntil([&] { return sidecars() >= 2; }, 75s)) << orva.Stdout();
    OpenFeed();
    std::this_thread::sleep_for(1s);
    const double burstWall = PlayBurst();
    std::this_thread::sleep_for(2s);
    ASSERT_EQ(orva.Stop(), 0) << orva.Stderr();

    orva::engine::FileAccessMutex::Shared().SetFolder(orva.DataFolder());
    const auto recordings = Recordings(orva.DataFolder());
    ASSERT_EQ(recordings.size(), 2u) << orva.Stdout();
    CheckRecording(recordings[1], burstWall);
    // The first file ends where the second begins.
    EXPECT_NEAR((recordings[1].sidecar.startTime - recordings[0].sidecar.endTime) * kSecondsPerDay, 0.0, kTolerance);
}
