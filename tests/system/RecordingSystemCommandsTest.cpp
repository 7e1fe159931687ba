// The commands a window, the scheduler or a command line give the running recorder, over the
// virtual sound layer in simulated time: what each one changes in the channels, the settings
// and the files recorded next.
#include "config/Config.h"
#include "config/SettingsFile.h"
#include "engine/Sidecar.h"
#include "engine/TSCapture.h"
#include "platform/ManualClock.h"
#include "platform/sound/VirtualSoundServices.h"
#include "support/RecordingEventSink.h"
#include "support/TempDir.h"
#include "system/RecordingSystem.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>

using namespace orva;
namespace fs = std::filesystem;

namespace {

// Polls until pred holds; the limit only keeps a broken build from hanging the suite.
bool WaitFor(const std::function<bool()>& pred)
{
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > limit)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

std::vector<fs::path> FilesIn(const std::string& folder, const std::string& extension)
{
    std::vector<fs::path> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec))
        if (e.path().extension() == extension)
            out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
}

std::uint32_t SampleRateOf(const fs::path& wav)
{
    std::ifstream in(wav, std::ios::binary);
    unsigned char header[44] = {};
    in.read(reinterpret_cast<char*>(header), sizeof header);
    return header[24] | (header[25] << 8) | (header[26] << 16) | (static_cast<std::uint32_t>(header[27]) << 24);
}

class RecordingSystemCommands : public ::testing::Test {
protected:
    test::TempDir dir;
    test::RecordingEventSink sink;
    platform::ManualClock clock{46000.5};
    platform::VirtualSoundServices sound;
    std::unique_ptr<config::TConfig> settings = std::make_unique<config::TConfig>();
    std::unique_ptr<system::RecordingSystem> recorder;
    std::string output;

    void SetUp() override
    {
        ::setenv("ORVA_BASE_DIR", dir.path().c_str(), 1);
        platform::SetCurrentClock(&clock);
        const std::string base = dir.path() + "/Quennick/ORVA/2.0/";
        output = dir.path() + "/rec";
        fs::create_directories(base);
        fs::create_directories(output);
        settings->BaseFolder = base;
        config::SetDefaults(*settings);
        settings->OutputPath = output;
        settings->Number = 2;
        for (int i = 0; i < 2; ++i) {
            config::Tchannelentry& e = settings->Channels[i];
            e.Name = i == 0 ? "A" : "B";
            e.Mode = 0; // voice activation: switching on opens no file
            e.Folder = output;
            e.DelIfSmaller = 0;
        }
        sound.AddCaptureDevice("Input A");
        sound.AddCaptureDevice("Input B");
    }

    void TearDown() override
    {
        if (recorder)
            recorder->Close();
        recorder.reset();
        sound.StopFollowingClock();
        platform::SetCurrentClock(nullptr);
        ::unsetenv("ORVA_BASE_DIR");
    }

    void start()
    {
        config::WriteSettingsFile(*settings);
        recorder = std::make_unique<system::RecordingSystem>(&sound);
        recorder->Startup();
        sound.FollowClock(clock);
    }

    // Simulated time in blocks of an eighth of a second, as the devices deliver it.
    void runSeconds(int seconds)
    {
        for (int i = 0; i < seconds * 8; ++i)
            clock.AdvanceMs(125);
    }

    config::Tchannelentry entry(const std::string& name, int mode, int card = 0, int side = 0) const
    {
        config::Tchannelentry e;
        e.Name = name;
        e.Mode = mode;
        e.Card = card;
        e.Ch = side;
        e.Folder = output;
        e.DelIfSmaller = 0;
        return e;
    }

    // Capture and writing follow the simulated clock on their own threads. A recording closed
    // before its first block reached the file holds no audio, and the queue deletes it with its
    // sidecar, so a test that means to keep its files lets time run until they hold audio.
    bool runUntilRecordingsHoldAudio(std::size_t count)
    {
        for (int i = 0; i < 200; ++i) {
            const auto wavs = FilesIn(output, ".wav");
            if (wavs.size() == count && std::all_of(wavs.begin(), wavs.end(), [](const fs::path& w) {
                    std::error_code ec;
                    return fs::file_size(w, ec) > 44 && !ec;
                }))
                return true;
            clock.AdvanceMs(125);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    int channelNotices() const
    {
        const auto n = sink.Notices();
        return static_cast<int>(std::count(n.begin(), n.end(), "channels"));
    }
};

} // namespace

TEST_F(RecordingSystemCommands, AddChangeAndRemoveKeepChannelsSettingsAndIndicesInStep)
{
    start();
    const int notices = channelNotices();

    ASSERT_TRUE(recorder->AddChannel(entry("C", 0, 1, 1)));
    EXPECT_EQ(recorder->ChannelCount(), 3);
    EXPECT_EQ(config::config.Number, 3);
    EXPECT_EQ(recorder->ChannelStateOf(2).name, "C");
    EXPECT_EQ(recorder->ChannelStateOf(2).deviceName, "Input B");
    EXPECT_EQ(recorder->ChannelStateOf(2).side, common::ChannelSide::Right);

    ASSERT_TRUE(recorder->ChangeChannel(0, entry("A2", 1, 0, 2)));
    EXPECT_EQ(recorder->ChannelStateOf(0).name, "A2");
    EXPECT_EQ(recorder->ChannelStateOf(0).mode, common::RecordMode::Manual);
    EXPECT_EQ(recorder->ChannelStateOf(0).side, common::ChannelSide::Mono);
    EXPECT_EQ(config::config.Channels[0].Name, "A2");

    ASSERT_TRUE(recorder->RemoveChannel(0));
    EXPECT_EQ(recorder->ChannelCount(), 2);
    EXPECT_EQ(config::config.Number, 2);
    EXPECT_EQ(config::config.Channels[0].Name, "B");
    EXPECT_EQ(config::config.Channels[1].Name, "C");
    EXPECT_EQ(recorder->ChannelStateOf(0).name, "B");
    EXPECT_EQ(channelNotices() - notices, 3);

    // The channel that moved up reports its statuses under its new index.
    sink.Clear();
    recorder->StartChannel(1);
    const auto statuses = sink.Statuses();
    ASSERT_FALSE(statuses.empty());
    EXPECT_EQ(statuses.back(), std::make_pair(1, common::ToInt(common::ChannelStatus::Listening)));
}

TEST_F(RecordingSystemCommands, AnEntryForADeviceThatIsNotOpenIsRefusedWithAMessage)
{
    start();
    EXPECT_FALSE(recorder->AddChannel(entry("X", 0, 7)));
    EXPECT_FALSE(recorder->ChangeChannel(0, entry("X", 0, 7)));
    EXPECT_EQ(recorder->ChannelCount(), 2);
    EXPECT_EQ(config::config.Channels[0].Name, "A");
    ASSERT_EQ(sink.Errors().size(), 2u);
    EXPECT_EQ(sink.Errors()[0].second, "The device of the channel X is not open.");
}

TEST_F(RecordingSystemCommands, RemovingARecordingChannelFinishesItsFile)
{
    settings->Channels[0].Mode = 1;
    start();
    ASSERT_TRUE(recorder->StartChannel(0));
    runSeconds(2);
    ASSERT_TRUE(runUntilRecordingsHoldAudio(1));
    ASSERT_TRUE(recorder->RemoveChannel(0));
    const auto sidecars = FilesIn(config::config.DataFolder.get(), ".orva");
    ASSERT_EQ(sidecars.size(), 1u);
    EXPECT_TRUE(WaitFor([&] { return engine::ReadSidecar(sidecars[0].string()).status >= 2; }));
    EXPECT_TRUE(sink.HasMessage("Record complete: A"));
}

TEST_F(RecordingSystemCommands, ANewSampleRateMakesTheNextRecordingsAtThatRate)
{
    settings->Channels[0].Mode = 1;
    settings->SamplingRate = 5; // 44100
    start();
    ASSERT_TRUE(recorder->StartChannel(0));
    runSeconds(2);
    ASSERT_TRUE(runUntilRecordingsHoldAudio(1));
    clock.AdvanceMs(1000); // a new second, so the next file gets a name of its own
    recorder->SetSampleRate(2); // 16000
    runSeconds(2);
    ASSERT_TRUE(runUntilRecordingsHoldAudio(2));
    EXPECT_TRUE(recorder->ChannelStateOf(0).switchedOn);
    recorder->StopChannel(0);

    const auto wavs = FilesIn(output, ".wav");
    ASSERT_EQ(wavs.size(), 2u);
    EXPECT_EQ(SampleRateOf(wavs[0]), 44100u);
    EXPECT_EQ(SampleRateOf(wavs[1]), 16000u);
    EXPECT_EQ(config::SampleRateFromIndex(config::config.SamplingRate), 16000);
}

TEST_F(RecordingSystemCommands, NamingRuleSplittingAndFormatReachTheNextRecording)
{
    settings->Channels[0].Mode = 1;
    start();
    recorder->SetNamingRule("take-%name%");
    recorder->SetSplitting(1, 0, false);
    config::FormatBlock format = config::DefaultFormat(44100);
    format[0] = 0x11; // IMA ADPCM tag: only the stored block matters here
    recorder->SetOutputFormat(0, format);
    recorder->SetMp3Settings(2, 3, 4, 1, 7, false);
    ASSERT_TRUE(recorder->StartChannel(0));
    runSeconds(1);
    ASSERT_TRUE(runUntilRecordingsHoldAudio(1));
    recorder->StopChannel(0);

    const auto wavs = FilesIn(output, ".wav");
    ASSERT_EQ(wavs.size(), 1u);
    EXPECT_EQ(wavs[0].filename(), "take-A.wav");
    const auto sidecars = FilesIn(config::config.DataFolder.get(), ".orva");
    ASSERT_EQ(sidecars.size(), 1u);
    const engine::SidecarRecord r = engine::ReadSidecar(sidecars[0].string());
    EXPECT_EQ(r.outputKind, 0);
    EXPECT_EQ(r.format[0], 0x11);
    EXPECT_EQ(r.mp3.Mode, 2);
    EXPECT_EQ(r.mp3.VBRQuality, 7);
    EXPECT_FALSE(r.mp3.CRC);
    EXPECT_EQ(config::config.SplitInterval, 1);
}

TEST_F(RecordingSystemCommands, GainControlReachesEveryOpenDevice)
{
    start();
    recorder->SetGainControl(true);
    EXPECT_TRUE(config::config.AGCEnabled);
    EXPECT_TRUE(recorder->Capture(0)->AGC());
    EXPECT_TRUE(recorder->Capture(1)->AGC());
    recorder->SetGainControl(false);
    EXPECT_FALSE(recorder->Capture(1)->AGC());
}
