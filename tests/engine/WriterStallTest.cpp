// The writer thread stalled on purpose (a finished-file hand-over that does not return, as a
// disk that hangs) while 64 channels on 21 devices record: capture goes on, and the files
// come out whole, or, when the stall outlasts the rings, with one logged gap of silence per
// channel at the true place in the file.
#include "RecordingRig.h"

#include <algorithm>
#include <map>

namespace orva::engine {
namespace {

using test::RecordingRig;

constexpr int kDevices = 21;
constexpr int kChannels = 64;

class StallRig : public RecordingRig {
protected:
    explicit StallRig(int ringSeconds) : RecordingRig(ringSeconds) {}

    // 64 manual channels spread over 21 devices and all four sides, plus a voice-activated
    // channel on a 22nd device whose burst ends the file that stalls the writer.
    void Build()
    {
        for (int d = 0; d < kDevices; ++d)
            AddDevice();
        for (int i = 0; i < kChannels; ++i) {
            const auto side = static_cast<common::ChannelSide>(i % 4);
            AddChannel(*devices[static_cast<std::size_t>(i % kDevices)], side, common::RecordMode::Manual,
                       "Ch" + std::to_string(i));
        }
        DeviceCapture& burstDevice =
            AddDevice([](std::int64_t first, int n, const platform::PcmFormat&, std::int16_t* out) {
                for (int i = 0; i < n; ++i)
                    out[2 * i] = out[2 * i + 1] = first + i < test::kRigBlockFrames ? 20000 : 0;
            });
        Channel& trigger = AddChannel(burstDevice, common::ChannelSide::Left, common::RecordMode::Voice, "Trigger");
        trigger.SetVOXLevel(10);
        trigger.SetVOXTime(1);
        for (int i = 0; i < kChannels; ++i)
            channels[static_cast<std::size_t>(i)]->Start();
        trigger.Start();
        StartDevices();
    }

    // Runs until the trigger's file is handed over, which holds the writer; then the stall.
    void StallFor(double seconds)
    {
        queue.StallNextAdd();
        Run(1.25); // the burst and the detect time of silence after it
        ASSERT_TRUE(queue.WaitUntilStalled());
        Run(seconds);
        queue.Release();
    }

    void StopAll()
    {
        for (auto& c : channels)
            c->Stop();
    }

    std::vector<std::string> GapLines() const
    {
        std::vector<std::string> out;
        for (const std::string& m : ui.Messages())
            if (m.rfind("Gap of ", 0) == 0)
                out.push_back(m);
        return out;
    }

    SidecarRecord RecordOf(int channel) const
    {
        for (const std::string& p : queue.Paths()) {
            SidecarRecord r = ReadSidecar(p);
            if (r.channelName == "Ch" + std::to_string(channel))
                return r;
        }
        ADD_FAILURE() << "no file for channel " << channel;
        return {};
    }
};

class ShortStall : public StallRig {
protected:
    ShortStall() : StallRig(8) {}
};

class LongStall : public StallRig {
protected:
    LongStall() : StallRig(2) {}
};

TEST_F(ShortStall, AThreeSecondStallOfTheWriterLosesNothing)
{
    Build();
    StallFor(3);
    Run(1);
    StopAll();
    const double seconds = static_cast<double>(frames[0]) / test::kRigRate;
    ASSERT_DOUBLE_EQ(seconds, 5.25);

    for (std::size_t d = 0; d < devices.size(); ++d)
        EXPECT_EQ(devices[d]->Passes(), passes[d]) << "device " << d << " missed or added a pass";
    EXPECT_TRUE(GapLines().empty()) << GapLines().front();
    for (int i = 0; i < kChannels; ++i) {
        const SidecarRecord r = RecordOf(i);
        const auto side = static_cast<common::ChannelSide>(i % 4);
        const std::vector<std::int16_t> samples = Samples(r.audioPath);
        const std::size_t perFrame = side == common::ChannelSide::Stereo ? 2 : 1;
        ASSERT_EQ(samples.size(), static_cast<std::size_t>(frames[0]) * perFrame) << "channel " << i;
        std::size_t wrong = 0;
        for (std::size_t k = 0; k < samples.size(); ++k)
            wrong += samples[k] != Expected(side, k);
        EXPECT_EQ(wrong, 0u) << "channel " << i;
        EXPECT_NEAR((r.endTime - r.startTime) * 86400.0, seconds, 1e-3) << "channel " << i;
        EXPECT_NEAR(r.startTime, start, test::kRigMs) << "channel " << i;
    }
}

TEST_F(LongStall, AStallLongerThanTheRingLeavesOneGapLinePerChannelAndTrueFileTimes)
{
    Build();
    StallFor(5);
    Run(1);
    StopAll();
    const double seconds = static_cast<double>(frames[0]) / test::kRigRate;

    // One line per channel, naming it and the length of its gap.
    std::map<std::string, int> linesPerChannel;
    for (const std::string& line : GapLines()) {
        const std::size_t at = line.find("in the recording of ");
        ASSERT_NE(at, std::string::npos) << line;
        const std::string rest = line.substr(at + 20);
        linesPerChannel[rest.substr(0, rest.find(','))]++;
        const double gap = std::atof(line.c_str() + 7);
        EXPECT_GT(gap, 2.0) << line;
        EXPECT_LT(gap, 5.0) << line;
    }
    for (int i = 0; i < kChannels; ++i)
        EXPECT_EQ(linesPerChannel["Ch" + std::to_string(i)], 1) << "channel " << i;

    for (int i = 0; i < kChannels; ++i) {
        const SidecarRecord r = RecordOf(i);
        const auto side = static_cast<common::ChannelSide>(i % 4);
        const std::vector<std::int16_t> samples = Samples(r.audioPath);
        const std::size_t perFrame = side == common::ChannelSide::Stereo ? 2 : 1;
        // As long as the simulated time it covers, by its samples and by its sidecar.
        ASSERT_EQ(samples.size(), static_cast<std::size_t>(frames[0]) * perFrame) << "channel " << i;
        EXPECT_NEAR((r.endTime - r.startTime) * 86400.0, seconds, 1e-3) << "channel " << i;
        // Every sample that is not the silence of the gap sits at its true place.
        std::size_t wrong = 0, silent = 0;
        for (std::size_t k = 0; k < samples.size(); ++k) {
            if (samples[k] == Expected(side, k))
                continue;
            if (samples[k] == 0)
                ++silent;
            else
                ++wrong;
        }
        EXPECT_EQ(wrong, 0u) << "channel " << i;
        EXPECT_GT(silent, 2u * test::kRigRate * perFrame) << "channel " << i;
        EXPECT_EQ(samples.back(), Expected(side, samples.size() - 1)) << "channel " << i;
    }
}

} // namespace
} // namespace orva::engine
