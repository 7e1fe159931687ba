// The player against a private PulseAudio server: files are played into its sink "out" and
// what the sink plays is recorded from "out.monitor" by parec, then compared with the file.
#include "BrowserTestFiles.h"
#include "browser/playback/PlaybackOutput.h"
#include "browser/playback/FilePlayer.h"
#include "platform/sound/PulseSoundServices.h"
#include "support/ChildProcess.h"
#include "support/PulseServer.h"
#include "support/TempDir.h"
#include "platform/SystemClock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <csignal>
#include <mutex>
#include <thread>

using namespace orva;
using browser::FilePlayer;
using browser::PlaybackOutput;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kRate = 16000;

// A rising sweep: every stretch of it is unlike every other, so a match places it exactly.
const char* kSweep = "aevalsrc=exprs=0.6*sin(2*PI*(200+300*t)*t):s=16000:d=";

std::vector<std::int16_t> readRaw(const std::string& path)
{
    const std::string bytes = test::ReadFile(path);
    std::vector<std::int16_t> s(bytes.size() / 2);
    std::memcpy(s.data(), bytes.data(), s.size() * 2);
    return s;
}

class PulsePlayer : public ::testing::Test {
protected:
    void SetUp() override
    {
        FilePlayer::Options o;
        o.post = [this](std::function<void()> fn) {
            std::lock_guard lock(mutex);
            posted.push_back(std::move(fn));
        };
        channel = std::make_unique<FilePlayer>(mixer, systemClock, o);
        channel->OnEnd = [this](FilePlayer&) { endedAt = Clock::now(); };
    }
    void TearDown() override
    {
        stopCapture();
        channel.reset();
    }
    // Runs the posted end notices, as the main thread's event loop would, for a while.
    void runFor(std::chrono::milliseconds span)
    {
        const auto until = Clock::now() + span;
        while (Clock::now() < until) {
            std::vector<std::function<void()>> calls;
            {
                std::lock_guard lock(mutex);
                calls.swap(posted);
            }
            for (auto& f : calls)
                f();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    void startCapture()
    {
        capturePath = dir.file("heard.raw");
        capture = std::make_unique<test::ChildProcess>(
            std::vector<std::string>{"/usr/bin/parec", "--device=out.monitor", "--format=s16le", "--rate=16000",
                                     "--channels=1", "--raw", "--latency-msec=20", capturePath},
            std::map<std::string, std::string>{{"PULSE_SERVER", server.Address()}}, dir.path());
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
    }
    std::vector<std::int16_t> stopCapture()
    {
        if (!capture)
            return {};
        capture->Signal(SIGTERM);
        capture->Wait(std::chrono::seconds(5));
        capture.reset();
        return readRaw(capturePath);
    }

    test::TempDir dir;
    test::PulseServer server{1};
    const platform::SystemClock systemClock;
    platform::PulseSoundServices sound{systemClock};
    PlaybackOutput mixer{sound};
    std::unique_ptr<FilePlayer> channel;
    std::mutex mutex;
    std::vector<std::function<void()>> posted;
    Clock::time_point endedAt{};
    std::unique_ptr<test::ChildProcess> capture;
    std::string capturePath;
};

struct Kind {
    const char* name;
    const char* options;
};

} // namespace

TEST_F(PulsePlayer, PcmImaAdpcmAndMp3RecordingsAreHeardWholeAndEndOnTime)
{
    const Kind kinds[] = {
        {"pcm.wav", "-ac 1 -c:a pcm_s16le"},
        {"ima.wav", "-ac 1 -c:a adpcm_ima_wav"},
        {"cbr.mp3", "-ac 1 -c:a libmp3lame -b:a 64k"},
    };
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.name);
        const std::string path = dir.file(k.name);
        test::MakeAudio(path, std::string(kSweep) + "3", k.options);
        const auto source = test::DecodeWithFfmpeg(path);
        channel->OpenFile(path);
        channel->SetVolume(0);
        startCapture();
        endedAt = {};
        const auto started = Clock::now();
        channel->Play();
        std::int64_t last = -1;
        bool advancing = true;
        for (int i = 0; i < 5; ++i) {
            runFor(std::chrono::milliseconds(400));
            const std::int64_t p = channel->Position();
            advancing = advancing && p > last;
            last = p;
        }
        EXPECT_TRUE(advancing) << last;
        runFor(std::chrono::milliseconds(2000));
        const auto heard = stopCapture();
        ASSERT_NE(endedAt, Clock::time_point{}) << "no end notice";
        // The end: after the last sample (3 s from the start, plus the server's latency), and
        // within one refill period of it. A starved machine (a sanitizer build, or two builds
        // beside the suite) underruns the stream, and each underrun delays the rest of the
        // audio and its end by its length: ends at 3.72 s were seen. A player that plays
        // on into silence or misses its end is later than that by whole refills, or never ends.
        const auto endMs = std::chrono::duration_cast<std::chrono::milliseconds>(endedAt - started).count();
        EXPECT_GE(endMs, 2900);
        EXPECT_LE(endMs, 3000 + 400 + 1000);
        // Stretches from the start, the middle and the end of the file are found in what the
        // sink played (two of three, so one glitch of a starved test machine is forgiven).
        int found = 0;
        for (const int at : {kRate / 2, kRate * 3 / 2, kRate * 5 / 2}) {
            std::vector<std::int16_t> part(source.begin() + at, source.begin() + at + kRate / 8);
            found += test::BestCorrelation(heard, part, 1, int(heard.size()) - kRate / 8) > 0.9 ? 1 : 0;
        }
        EXPECT_GE(found, 2);
        channel->OpenFile("");
    }
}

TEST_F(PulsePlayer, SeekToTheMiddlePlaysFromTheMiddleAndPauseHoldsThePosition)
{
    const std::string path = dir.file("ten.wav");
    test::MakeAudio(path, std::string(kSweep) + "10", "-ac 1 -c:a pcm_s16le");
    const auto source = test::DecodeWithFfmpeg(path);
    channel->OpenFile(path);
    channel->SetVolume(0);
    channel->Play();
    runFor(std::chrono::milliseconds(500));
    channel->Pause();
    const std::int64_t held = channel->Position();
    runFor(std::chrono::milliseconds(600));
    EXPECT_EQ(channel->Position(), held);
    EXPECT_GT(held, 100);

    startCapture();
    channel->Seek(5000);
    EXPECT_EQ(channel->Position(), 5000);
    channel->Play();
    runFor(std::chrono::milliseconds(1200));
    const std::int64_t now = channel->Position();
    EXPECT_GT(now, 5000);
    EXPECT_LT(now, 6500);
    const auto heard = stopCapture();
    // What came first after the seek is the file from 5 s on, not from where it was paused.
    std::vector<std::int16_t> fromMiddle(source.begin() + 5 * kRate, source.begin() + 5 * kRate + kRate / 4);
    std::vector<std::int16_t> fromPause(source.begin() + held * kRate / 1000,
                                        source.begin() + held * kRate / 1000 + kRate / 4);
    const int span = int(heard.size()) - kRate / 4;
    EXPECT_GT(test::BestCorrelation(heard, fromMiddle, 1, span), 0.9);
    EXPECT_LT(test::BestCorrelation(heard, fromPause, 1, span), 0.5);
}

// The server moves a stream whose sink goes away to another sink, or the stream fails and
// the buffer is lost: either way the player must come to its end notice, never hang.
TEST_F(PulsePlayer, ASinkThatDisappearsWhilePlayingStillEndsWithTheNotice)
{
    const std::string module = server.Pactl("load-module module-null-sink sink_name=spare");
    mixer.RefreshDevices();
    ASSERT_GE(mixer.DeviceCount(), 3);
    mixer.SelectDevice(mixer.DeviceCount() - 1);
    const std::string path = dir.file("three.wav");
    test::MakeAudio(path, std::string(kSweep) + "3", "-ac 1 -c:a pcm_s16le");
    channel->OpenFile(path);
    channel->Play();
    runFor(std::chrono::milliseconds(600));
    server.Pactl("unload-module " + std::to_string(std::stoi(module)));
    // The sink needs a moment to wake and the move takes another: allow twice the file.
    for (int i = 0; i < 16 && endedAt == Clock::time_point{}; ++i)
        runFor(std::chrono::milliseconds(500));
    EXPECT_EQ(channel->GetState(), FilePlayer::Stopped);
    EXPECT_NE(endedAt, Clock::time_point{});
}
