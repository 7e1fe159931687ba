#include "BrowserTestFiles.h"
#include "browser/playback/PlaybackOutput.h"
#include "browser/playback/FilePlayer.h"
#include "platform/Clock.h"
#include "platform/ManualClock.h"
#include "platform/sound/SoundFailure.h"
#include "platform/sound/VirtualSoundServices.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

using namespace orva;
using browser::FilePlayer;
using browser::PlaybackOutput;

namespace {

// The channel over the virtual sound layer in simulated time: each step moves the output and
// the clock on and runs the refill step the channel's thread would run; end notices queue up
// like posts to the main thread.
class FilePlayerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FilePlayer::Options o;
        o.post = [this](std::function<void()> fn) { posted.push_back(std::move(fn)); };
        o.refillThread = false;
        channel = std::make_unique<FilePlayer>(mixer, clock, o);
        channel->OnEnd = [this](FilePlayer&) { endAt.push_back(now); };
        channel->OnStreamLost = [this](FilePlayer&) { ++lost; };
    }
    void TearDown() override { channel.reset(); }
    void step(int ms = 50)
    {
        output->AdvanceMs(ms);
        clock.AdvanceMs(ms);
        now += ms;
        channel->Tick();
        auto calls = std::move(posted);
        posted.clear();
        for (auto& f : calls)
            f();
    }
    // A 16-bit file and its samples as the file holds them.
    std::string makeFile(const char* name, double seconds, int channels = 2, int rate = 44100)
    {
        const std::string path = dir.file(name);
        test::MakeAudio(path,
                        "sine=frequency=440:sample_rate=" + std::to_string(rate) + ":duration=" +
                            std::to_string(seconds) + ",aeval=val(0)*(0.3+0.6*t/" + std::to_string(seconds) + ")",
                        "-ac " + std::to_string(channels) + " -c:a pcm_s16le");
        pcm = test::DecodeWithFfmpeg(path);
        return path;
    }
    std::vector<std::uint8_t> pcmBytes(std::size_t fromByte = 0) const
    {
        const auto* b = reinterpret_cast<const std::uint8_t*>(pcm.data());
        return std::vector<std::uint8_t>(b + fromByte, b + pcm.size() * 2);
    }

    test::TempDir dir;
    platform::ManualClock clock;
    platform::VirtualSoundServices sound{clock};
    std::shared_ptr<platform::VirtualPlaybackOutput> output = sound.PrimaryOutput();
    PlaybackOutput mixer{sound};
    std::unique_ptr<FilePlayer> channel;
    std::vector<std::function<void()>> posted;
    std::vector<std::int64_t> endAt;
    std::int64_t now = 0;
    int lost = 0;
    std::vector<std::int16_t> pcm;
};

} // namespace

TEST_F(FilePlayerTest, PlaysTheWholeFileOnceAndTellsTheEndWithinOneRefill)
{
    channel->OpenFile(makeFile("five.wav", 5));
    EXPECT_EQ(channel->Duration(), 5000);
    channel->Play();
    std::int64_t positionAfterData = -1;
    while (endAt.empty() && now < 20000) {
        step();
        if (now == 4000)
            positionAfterData = channel->Position();
    }
    ASSERT_EQ(endAt.size(), 1u);
    EXPECT_GE(endAt[0], 5000);
    EXPECT_LE(endAt[0], 5000 + 400 + 50);
    EXPECT_NEAR(double(positionAfterData), 4000, 10); // the play cursor's time, not the decoder's
    const auto played = output->Played();
    const auto expected = pcmBytes();
    ASSERT_GE(played.size(), expected.size());
    EXPECT_EQ(0, std::memcmp(played.data(), expected.data(), expected.size()));
    // After the data only silence, never the start of the file again.
    for (std::size_t i = expected.size(); i < played.size(); ++i)
        ASSERT_EQ(played[i], 0) << i;
    EXPECT_EQ(channel->GetState(), FilePlayer::Stopped);
    // Nothing more after the end.
    const std::size_t heard = output->Played().size();
    for (int i = 0; i < 40; ++i)
        step();
    EXPECT_EQ(output->Played().size(), heard);
}

TEST_F(FilePlayerTest, AFileShorterThanOneRefillEndsOnTimeNotARingLater)
{
    channel->OpenFile(makeFile("short.wav", 0.1));
    channel->Play();
    while (endAt.empty() && now < 10000)
        step();
    ASSERT_EQ(endAt.size(), 1u);
    EXPECT_GE(endAt[0], 100);
    EXPECT_LE(endAt[0], 100 + 400 + 50);
}

TEST_F(FilePlayerTest, SeekStopsAndPlaysFromTheTargetWhenPlayedAgain)
{
    channel->OpenFile(makeFile("five.wav", 5));
    channel->Play();
    for (int i = 0; i < 10; ++i)
        step();
    channel->Seek(2500);
    EXPECT_EQ(channel->GetState(), FilePlayer::Stopped);
    EXPECT_EQ(channel->Position(), 2500);
    output->ClearPlayed();
    channel->Play();
    step(200);
    EXPECT_NEAR(double(channel->Position()), 2700, 10);
    const auto played = output->Played();
    const auto expected = pcmBytes(2500u * 44100 / 1000 * 4);
    ASSERT_GE(played.size(), 4000u);
    EXPECT_EQ(0, std::memcmp(played.data(), expected.data(), 4000));
}

TEST_F(FilePlayerTest, PauseHoldsThePositionAndPlayResumes)
{
    channel->OpenFile(makeFile("five.wav", 5));
    channel->Play();
    for (int i = 0; i < 20; ++i)
        step();
    channel->Pause();
    const std::int64_t held = channel->Position();
    EXPECT_NEAR(double(held), 1000, 10);
    const std::size_t heard = output->Played().size();
    for (int i = 0; i < 20; ++i)
        step();
    EXPECT_EQ(channel->Position(), held);
    EXPECT_EQ(output->Played().size(), heard);
    channel->Play();
    step(500);
    EXPECT_NEAR(double(channel->Position()), 1500, 10);
}

TEST_F(FilePlayerTest, OperationsWithoutAFile)
{
    try {
        channel->Pause();
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "No file opened");
    }
    channel->Stop(); // no buffer: nothing
    const auto w = channel->LockPlayWindow(0, 44100);
    EXPECT_EQ(w.n1 + w.n2, 0u);

    const std::string empty = dir.file("empty.wav");
    ASSERT_EQ(std::system(("sox -n -r 8000 -c 1 -b 16 '" + empty + "' trim 0 0").c_str()), 0);
    try {
        channel->OpenFile(empty);
        FAIL();
    } catch (const std::exception& e) {
        EXPECT_TRUE(std::string(e.what()) == "Audio file is empty." ||
                    dynamic_cast<const platform::SoundFailure*>(&e) == nullptr)
            << e.what();
    }
    EXPECT_EQ(channel->FileName(), "");
}

TEST_F(FilePlayerTest, VolumeIsKeptUntilTheNextFileAndThePlayWindowShowsWhatComes)
{
    channel->OpenFile(makeFile("five.wav", 5));
    channel->SetVolume(-3000);
    channel->Play();
    EXPECT_EQ(channel->Volume(), -3000);
    step(1000);
    const auto w = channel->LockPlayWindow(0, 44100 * 4);
    ASSERT_GT(w.n1, 0u);
    const auto expected = pcmBytes(1000u * 44100 / 1000 * 4);
    EXPECT_EQ(0, std::memcmp(w.p1, expected.data(), std::min<std::uint32_t>(w.n1, 8820)));
    channel->UnlockPlayWindow();
    channel->Stop();
    const auto after = channel->LockPlayWindow(0, 44100 * 4);
    EXPECT_EQ(after.n1 + after.n2, 0u);
    channel->OpenFile(dir.file("five.wav"));
    EXPECT_EQ(channel->Volume(), 0);
}

TEST_F(FilePlayerTest, ALostStreamStopsWithTheEndNoticeAndPlayOpensANewOne)
{
    channel->OpenFile(makeFile("five.wav", 5));
    channel->Play();
    for (int i = 0; i < 10; ++i)
        step();
    output->LoseStreams();
    for (int i = 0; i < 10; ++i)
        step();
    EXPECT_EQ(lost, 1);
    EXPECT_EQ(endAt.size(), 1u);
    EXPECT_EQ(channel->GetState(), FilePlayer::Stopped);
    const std::size_t heard = output->Played().size();
    channel->Play();
    step(500);
    EXPECT_GT(output->Played().size(), heard);
}

// The spectrum reads its window on the owner's thread while the refill thread finds the stream
// lost and lets the ring go. Nothing orders the two but the window itself: the read and the
// release are unordered on purpose (a relaxed flag), which ThreadSanitizer reports as a race on
// freed memory unless the window keeps what it points into.
TEST_F(FilePlayerTest, APlayWindowStaysReadableWhenTheRefillThreadLosesTheStream)
{
    channel->OpenFile(makeFile("five.wav", 5));
    channel->Play();
    // Lent from the start of the ring: ThreadSanitizer watches the first kilobyte of a freed block.
    const auto w = channel->LockPlayWindow(0, 44100 * 4);
    ASSERT_GT(w.n1, 0u);
    std::atomic<bool> read{false};
    std::thread refill([&] {
        while (!read.load(std::memory_order_relaxed))
            std::this_thread::yield();
        output->LoseStreams();
        step(500);
        step(500);
    });
    std::vector<std::uint8_t> seen(w.p1, w.p1 + w.n1);
    read.store(true, std::memory_order_relaxed);
    refill.join();
    EXPECT_EQ(lost, 1);
    const auto expected = pcmBytes();
    const std::uint32_t n = std::min<std::uint32_t>(w.n1, 8820);
    EXPECT_EQ(0, std::memcmp(seen.data(), expected.data(), n));
    EXPECT_EQ(0, std::memcmp(w.p1, expected.data(), n)) << "the window still shows what it showed";
    channel->UnlockPlayWindow();
}

// The refills stall (a slow disk): the stream plays what the ring holds, then silence, never
// the ring's old audio again; and the position stays with what was heard.
TEST_F(FilePlayerTest, AStalledRefillIsHeardAsSilenceNotAsTheRingAgain)
{
    channel->OpenFile(makeFile("five.wav", 5));
    channel->Play();
    for (int i = 0; i < 10; ++i)
        step();
    output->AdvanceMs(4500); // no refill meanwhile
    const auto played = output->Played();
    ASSERT_EQ(played.size(), 5000u * 44100 / 1000 * 4);
    std::size_t audioEnd = played.size();
    while (audioEnd > 0 && played[audioEnd - 1] == 0)
        --audioEnd;
    // At least the primed ring, at most what the last refill could add to it.
    EXPECT_GE(audioEnd, 4000u * 44100 / 1000 * 4);
    EXPECT_LE(audioEnd, 4500u * 44100 / 1000 * 4) << "old audio played again after the ring ran out";
    const auto expected = pcmBytes();
    EXPECT_EQ(0, std::memcmp(played.data(), expected.data(), audioEnd));
    EXPECT_NEAR(double(channel->Position()), double(audioEnd / 4) * 1000 / 44100, 10);
}

TEST_F(FilePlayerTest, DevicesListTheDefaultFirstAndClosingStopsTheChannel)
{
    sound.AddPlaybackDevice("Speakers");
    mixer.RefreshDevices();
    ASSERT_EQ(mixer.DeviceCount(), 2);
    EXPECT_EQ(mixer.DeviceName(1), "Speakers");
    mixer.SelectDevice(1);
    mixer.SelectDevice(7); // ignored
    EXPECT_EQ(mixer.SelectedDevice(), 1);
    channel->OpenFile(makeFile("five.wav", 5));
    channel->Play();
    step();
    EXPECT_EQ(sound.PrimaryOutput()->OpenStreams(), 0);
    mixer.CloseDevice();
    EXPECT_EQ(channel->GetState(), FilePlayer::Stopped);
    mixer.SelectDevice(0);
    channel->Play();
    EXPECT_EQ(sound.PrimaryOutput()->OpenStreams(), 1);
    EXPECT_EQ(channel->GetState(), FilePlayer::Playing);
}

// A failure names the output device it happened on, in the sound server's terms.
TEST_F(FilePlayerTest, AFailureNamesTheOutputDeviceAndWhatHappened)
{
    auto speakers = sound.AddPlaybackDevice("Speakers");
    mixer.RefreshDevices();
    channel->OpenFile(makeFile("one.wav", 1));
    struct Case {
        int device;
        std::shared_ptr<platform::VirtualPlaybackOutput> output;
        platform::SoundError error;
        std::string name;
        const char* text;
    };
    const Case cases[] = {
        {0, output, platform::SoundError::Busy, "default",
         "Sound device default: the device is in use by another stream"},
        {1, speakers, platform::SoundError::FormatRefused, speakers->Id(), "the sample format was refused"},
    };
    for (const Case& c : cases) {
        mixer.CloseDevice();
        mixer.SelectDevice(c.device);
        c.output->SetFailure(platform::VirtualPlaybackOp::OpenStream, c.error);
        try {
            channel->Play();
            ADD_FAILURE() << "no failure on " << c.name;
        } catch (const platform::SoundFailure& e) {
            EXPECT_EQ(e.code(), c.error);
            EXPECT_EQ(e.Device(), c.name);
            EXPECT_EQ(std::string(e.what()),
                      "Sound device " + c.name + ": " + platform::make_error_code(c.error).message());
            EXPECT_NE(std::string(e.what()).find(c.text), std::string::npos) << e.what();
        }
        c.output->ClearFailure(platform::VirtualPlaybackOp::OpenStream);
        EXPECT_EQ(channel->GetState(), FilePlayer::Stopped);
    }
    channel->Play();
    EXPECT_EQ(channel->GetState(), FilePlayer::Playing);
}

TEST_F(FilePlayerTest, AnOutputThatStopsMovingEndsPlaybackInsteadOfWaitingForever)
{
    channel->OpenFile(makeFile("five.wav", 5));
    channel->Play();
    for (int i = 0; i < 10; ++i)
        step();
    // The device takes no more audio: time goes on, the play cursor stands still.
    for (int i = 0; i < 120 && endAt.empty(); ++i) {
        clock.AdvanceMs(50);
        now += 50;
        channel->Tick();
        auto calls = std::move(posted);
        posted.clear();
        for (auto& f : calls)
            f();
    }
    ASSERT_EQ(endAt.size(), 1u);
    EXPECT_LE(endAt[0], 500 + 4000 + 800);
    EXPECT_EQ(channel->GetState(), FilePlayer::Stopped);
}
