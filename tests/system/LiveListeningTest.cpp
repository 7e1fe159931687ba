// Live listeners of the running recorder, over the virtual sound layer in simulated time: what
// they hear, what they are refused, and that one who never reads takes nothing from the
// recording.
#include "SimulatedRecorderTest.h"
#include "engine/LiveTap.h"
#include "engine/DeviceCapture.h"
#include "platform/sound/SoundError.h"
#include "platform/sound/VirtualCaptureSource.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

using namespace orva;

namespace {

constexpr int kRamp = 16384;

// The left side counts frames up, the right side down: each side's samples show where they
// came from and whether any went missing.
void Ramp(std::int64_t firstFrame, int frames, const platform::PcmFormat& format, std::int16_t* out)
{
    for (int i = 0; i < frames; ++i) {
        const auto v = static_cast<std::int16_t>((firstFrame + i) % kRamp);
        out[i * format.channels] = v;
        out[i * format.channels + 1] = static_cast<std::int16_t>(-v);
    }
}

// Samples that do not follow each other step by step (the step's sign says which side).
int Breaks(const std::vector<std::int16_t>& samples, int step)
{
    int breaks = 0;
    for (std::size_t i = 1; i < samples.size(); ++i) {
        const int expected = samples[i - 1] + step;
        if (samples[i] != expected && !(expected == kRamp * step && samples[i] == 0))
            ++breaks;
    }
    return breaks;
}

std::vector<std::int16_t> WavSamples(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::int16_t> samples(bytes.size() > 44 ? (bytes.size() - 44) / 2 : 0);
    std::memcpy(samples.data(), bytes.data() + 44, samples.size() * 2);
    return samples;
}

class LiveListening : public test::SimulatedRecorderTest {
protected:
    void SetUp() override
    {
        SimulatedRecorderTest::SetUp();
        addChannel(entry("A", 1, 0, 0)); // manual, left
        addChannel(entry("B", 1, 0, 1)); // manual, right
        input = sound.AddCaptureDevice("Input A", Ramp);
    }
    // Moves time on an eighth of a second at a time, each step captured before the next: the
    // device hands over whole fragments and takes whole blocks, so its audio may end up to a
    // fragment and a block before now, never more.
    void capture(int seconds)
    {
        const engine::DeviceCapture& device = *recorder->Capture(0);
        for (int i = 0; i < seconds * 8; ++i) {
            clock.AdvanceMs(125);
            const std::int64_t due = clock.TickMs() - device.FragmentMs() - 125 - 1;
            ASSERT_TRUE(test::WaitFor([&] { return device.CapturedUntilMs() >= due; }));
        }
    }
    std::shared_ptr<engine::LiveTap> listen(int index, system::ListenRefusal expected)
    {
        system::ListenRefusal refusal = system::ListenRefusal::None;
        auto tap = recorder->ListenTo(index, refusal);
        EXPECT_EQ(refusal, expected) << "channel " << index;
        EXPECT_EQ(tap != nullptr, expected == system::ListenRefusal::None);
        return tap;
    }

    std::shared_ptr<platform::VirtualCaptureSource> input;
};

} // namespace

TEST_F(LiveListening, AListenerThatNeverReadsNeitherStallsNorThinsTheRecording)
{
    start();
    ASSERT_TRUE(recorder->StartChannel(0));
    const auto idle = listen(0, system::ListenRefusal::None);
    capture(10); // five times what the listener's ring holds
    ASSERT_TRUE(recorder->StopChannel(0));

    EXPECT_GT(idle->DroppedSamples(), 0u); // the listener fell behind and lost its audio...
    const auto wavs = test::FilesIn(output, ".wav");
    ASSERT_EQ(wavs.size(), 1u);
    const std::vector<std::int16_t> recorded = WavSamples(wavs[0]);
    const int rate = recorder->Capture(0)->Format().sampleRate;
    EXPECT_GE(recorded.size(), static_cast<std::size_t>(rate * 9)); // ...the recording none
    EXPECT_EQ(Breaks(recorded, 1), 0);
}

TEST_F(LiveListening, AListenerHearsItsChannelsSideWhetherItRecordsOrNot)
{
    start();
    const auto right = listen(1, system::ListenRefusal::None); // channel B, switched off
    ASSERT_FALSE(recorder->ChannelStateOf(1).switchedOn);
    capture(1);
    std::vector<std::int16_t> heard(static_cast<std::size_t>(right->SampleRate()));
    heard.resize(right->Read(heard.data(), heard.size()));
    EXPECT_EQ(right->Channels(), 1);
    ASSERT_GT(heard.size(), static_cast<std::size_t>(right->SampleRate() / 2));
    EXPECT_LE(heard[1], 0);
    EXPECT_EQ(Breaks(heard, -1), 0);
}

TEST_F(LiveListening, RefusesUnknownChannelsAndListenersBeyondTheLimitAndFreesThoseThatLeave)
{
    start();
    listen(2, system::ListenRefusal::NoChannel);
    listen(-1, system::ListenRefusal::NoChannel);
    std::vector<std::shared_ptr<engine::LiveTap>> taps;
    for (int i = 0; i < system::LiveListeners::kMax; ++i)
        taps.push_back(listen(i % 2, system::ListenRefusal::None));
    EXPECT_EQ(recorder->Capture(0)->Channels().Count(), 2 + system::LiveListeners::kMax);
    listen(0, system::ListenRefusal::TooMany);

    // A listener that lets go is taken off the device by the next reap.
    taps.pop_back();
    recorder->ReapListeners();
    EXPECT_EQ(recorder->Capture(0)->Channels().Count(), 1 + system::LiveListeners::kMax);
    taps.push_back(listen(0, system::ListenRefusal::None));
    taps.clear();
    recorder->ReapListeners();
    EXPECT_EQ(recorder->Capture(0)->Channels().Count(), 2);
}

// A listener hears the audio as it comes: its device switches to short fragments as soon as it
// is let in, without waiting for the long fragment under way, and back once it has gone.
TEST_F(LiveListening, AListenerHasItsDeviceCaptureInShortFragmentsWhileItListens)
{
    start();
    const engine::DeviceCapture& device = *recorder->Capture(0);
    ASSERT_EQ(device.FragmentMs(), engine::DeviceCapture::kUnwatchedFragmentMs);
    auto tap = listen(0, system::ListenRefusal::None);
    EXPECT_TRUE(test::WaitFor([&] { return device.FragmentMs() == engine::DeviceCapture::kWatchedFragmentMs; }));
    tap.reset();
    recorder->ReapListeners();
    capture(1);
    EXPECT_TRUE(test::WaitFor([&] { return device.FragmentMs() == engine::DeviceCapture::kUnwatchedFragmentMs; }));
}

TEST_F(LiveListening, ADeviceThatIsGoneIsRefusedAndEndsTheListenersItHad)
{
    start();
    const auto tap = listen(0, system::ListenRefusal::None);
    input->SetFailure(platform::VirtualCaptureOp::Available, platform::SoundError::Other);
    runOneFragment();
    ASSERT_TRUE(test::WaitFor([&] { return recorder->Capture(0)->Lost(); }));
    // The capture thread marks the device lost before it tells the channels and listeners.
    EXPECT_TRUE(test::WaitFor([&] { return tap->Ended(); }));
    listen(0, system::ListenRefusal::DeviceNotOpen);
}

TEST_F(LiveListening, ANewSampleRateEndsTheListenersOfTheOldOne)
{
    start();
    const auto tap = listen(0, system::ListenRefusal::None);
    ASSERT_TRUE(recorder->SetSampleRate(16000));
    EXPECT_TRUE(tap->Ended());
    capture(1);
    std::vector<std::int16_t> heard(44100);
    EXPECT_EQ(tap->Read(heard.data(), heard.size()), 0u); // nothing at a rate it was not made for
    EXPECT_EQ(listen(0, system::ListenRefusal::None)->SampleRate(), 16000);
}
