/*
 * Tests TSCapture's mixer side against a virtual mixer built from the shared card tree. It covers
 * which destination counts as the recording one and how selecting a line writes either the
 * recording selector or the line's mute switch. It also covers how channel modes map onto left and
 * right volumes and how automatic gain control nudges a line's volumes after one pass. Tests
 * inspect the mixer's stored values and its write count, including on a device without a mixer,
 * where every mixer call must leave things untouched.
 */
#include "CaptureTestKit.h"
#include "VirtualMixerTrees.h"
#include "engine/TSCapture.h"

#include <gtest/gtest.h>

using namespace orva;
using namespace orva::engine;
using namespace orva::test::ids;
using orva::test::TestSink;
using orva::test::WaitFor;
using V = std::vector<std::int32_t>;

namespace {

// The mixer is created before source so the capture device named Card carries it; sound, from the
// base fixture, already exists.
class CaptureMixerTest : public test::CaptureFixture {
protected:
    std::shared_ptr<platform::VirtualMixer> card = test::CardMixer();
    std::shared_ptr<platform::VirtualCaptureSource> source = sound.AddCaptureDevice("Card", {}, card);
};

TEST_F(CaptureMixerTest, RecordingDestinationIsTheLastWaveInDestinationWithControls)
{
    TSCapture device(sound, "", 0, 8000, 2, 16);
    EXPECT_EQ(device.RecordingDestination(), test::kRecordingDestination);

    // A later wave-in destination without controls does not count; one with controls does.
    auto tree = test::CardTree();
    // A wave-in destination appended with no controls is passed over, keeping destination 1; once
    // it gets a volume control it becomes the chosen destination 2.
    platform::MixerDestinationInfo bare;
    bare.line = test::Line(900, 7, 2, "Bare input", {});
    tree.push_back(bare);
    sound.AddCaptureDevice("Second card", {}, std::make_shared<platform::VirtualMixer>(tree));
    // Ids follow the order devices were added, so Second card is virtual-in-2 here and the later
    // ones are 3 and 4.
    EXPECT_EQ(TSCapture(sound, "virtual-in-2", 0, 8000, 2, 16).RecordingDestination(), 1);
    tree.back().line.controls = {test::Control(901, platform::MixerControlKind::Volume)};
    sound.AddCaptureDevice("Third card", {}, std::make_shared<platform::VirtualMixer>(tree));
    EXPECT_EQ(TSCapture(sound, "virtual-in-3", 0, 8000, 2, 16).RecordingDestination(), 2);

    // No wave-in destination at all: the first destination.
    auto playbackOnly = test::CardTree();
    // Dropping the last destination leaves no wave-in destination, so the choice falls back to
    // index 0.
    playbackOnly.pop_back();
    sound.AddCaptureDevice("Playback only", {}, std::make_shared<platform::VirtualMixer>(playbackOnly));
    EXPECT_EQ(TSCapture(sound, "virtual-in-4", 0, 8000, 2, 16).RecordingDestination(), 0);
}

TEST_F(CaptureMixerTest, SelectLineMakesTheLineTheSourceAndKeepsItsVolumes)
{
    TSCapture device(sound, "", 0, 8000, 2, 16);
    // Selecting a selector line sets its entry to 1 and every other entry to 0, leaving the line's
    // own volume as it was.
    card->SetValues(kRecSelector, {0, 1, 0});
    card->SetValues(kMicVolume, {12000});
    device.SelectLine(test::kMicSource);
    EXPECT_EQ(device.Line(), test::kMicSource);
    EXPECT_EQ(card->Values(kRecSelector), (V{1, 0, 0}));
    EXPECT_EQ(card->Values(kMicVolume), V{12000});

    // A line with its own mute switch is unmuted instead; the selector stays as it is.
    card->SetValues(kLineInMute, {1});
    card->SetValues(kLineInVolume, {100, 200});
    device.SelectLine(test::kLineInSource);
    EXPECT_EQ(card->Values(kLineInMute), V{0});
    EXPECT_EQ(card->Values(kLineInVolume), (V{100, 200}));
    EXPECT_EQ(card->Values(kRecSelector), (V{1, 0, 0}));
}

TEST_F(CaptureMixerTest, ChannelVolumesFollowTheChannelMode)
{
    TSCapture device(sound, "", 0, 8000, 2, 16);
    device.SelectLine(test::kLineInSource);
    struct Case {
        int mode;
        V expected;
    };
    // Each case starts from {10000, 20000} and writes 5000: mode 0 changes left only, mode 1 right
    // only, mode 2 both sides, and mode 3 neither.
    const Case cases[] = {{0, {5000, 20000}}, {1, {10000, 5000}}, {2, {5000, 5000}}, {3, {10000, 20000}}};
    for (const Case& c : cases) {
        card->SetValues(kLineInVolume, {10000, 20000});
        device.SetChannelVolume(c.mode, 5000);
        EXPECT_EQ(card->Values(kLineInVolume), c.expected) << "mode " << c.mode;
    }

    // Odd values show mode 2's rounding: 30001 / 2 gives 15000 and 20001 / 2 gives 10000, so the
    // sum is 25000, not the exact average 25001.
    card->SetValues(kLineInVolume, {30001, 20001});
    EXPECT_EQ(device.GetChannelVolume(0), 30001);
    EXPECT_EQ(device.GetChannelVolume(1), 20001);
    EXPECT_EQ(device.GetChannelVolume(2), 25000); // each side halved toward zero first
    // Mode 3 and an unknown mode such as 9 both read as 0.
    EXPECT_EQ(device.GetChannelVolume(3), 0);
    EXPECT_EQ(device.GetChannelVolume(9), 0);
    int left = 0, right = 0;
    EXPECT_TRUE(device.GetLineVolumes(left, right));
    EXPECT_EQ(left, 30001);
    EXPECT_EQ(right, 20001);
}

TEST_F(CaptureMixerTest, SourceLinesAndDestinationUnmute)
{
    TSCapture device(sound, "", 0, 8000, 2, 16);
    const mixer::TMixerConnections* lines = device.SourceLines();
    ASSERT_NE(lines, nullptr);
    // The card tree's recording destination has three source lines.
    ASSERT_EQ(lines->Count(), 3);
    EXPECT_EQ(lines->Item(1)->LineInfo().name, "Line In");

    card->SetValues(kRecMute, {1});
    device.UnmuteDestination();
    EXPECT_EQ(card->Values(kRecMute), V{0});
    EXPECT_EQ(card->Values(kRecVolume), (V{40000, 40000}));
}

TEST_F(CaptureMixerTest, WithoutAMixerTheMixerFunctionsDoNothing)
{
    auto plain = sound.AddCaptureDevice("No mixer");
    TSCapture device(sound, plain->Id(), 1, 8000, 2, 16);
    // MixerId -1 marks a capture source with no mixer; each mixer call below must then do nothing,
    // read as 0 or null, and write nothing.
    EXPECT_EQ(device.Mixer().MixerId(), -1);
    device.SelectLine(2);
    device.SetChannelVolume(0, 100);
    device.UnmuteDestination();
    EXPECT_EQ(device.GetChannelVolume(0), 0);
    // Both outputs start at 7, so the check shows a failed GetLineVolumes leaves them untouched.
    int left = 7, right = 7;
    EXPECT_FALSE(device.GetLineVolumes(left, right));
    EXPECT_EQ(left, 7);
    EXPECT_EQ(device.SourceLines(), nullptr);
    EXPECT_EQ(card->TotalWrites(), 0);

    // Capturing works all the same, gain control included.
    device.SetAGC(true);
    TestSink sink(0);
    device.Channels().Add(&sink);
    device.Start();
    plain->AdvanceFrames(1000);
    ASSERT_TRUE(WaitFor([&] { return device.Passes() >= 1; }));
    device.Stop();
    EXPECT_EQ(sink.Calls(), 1);
}

// One AGC row: the constant samples fed for one pass, the line-in volumes before it and the
// volumes expected after.
struct AgcCase {
    const char* what;
    std::int16_t leftSample, rightSample;
    int left, right;
    int expectLeft, expectRight;
};

class AutomaticGainTest : public CaptureMixerTest, public ::testing::WithParamInterface<AgcCase> {};

// One pass with AGC on over a stereo line; the peaks come from constant samples.
TEST_P(AutomaticGainTest, OnePassNudgesEachSideOnItsOwn)
{
    const AgcCase& c = GetParam();
    TSCapture device(sound, "", 0, 8000, 2, 16);
    device.SelectLine(test::kLineInSource);
    card->SetValues(kLineInVolume, {c.left, c.right});
    // The write count is read after the line is selected and its volumes set, so only writes made
    // during the pass are counted.
    const int writesBefore = card->TotalWrites();
    source->SetSignal(test::ConstantSignal(c.leftSample, c.rightSample));
    device.SetAGC(true);
    device.Start();
    source->AdvanceFrames(1000);
    ASSERT_TRUE(WaitFor([&] { return device.Passes() >= 1; }));
    device.Stop();

    EXPECT_EQ(card->Values(kLineInVolume), (V{c.expectLeft, c.expectRight}));
    const bool changed = c.expectLeft != c.left || c.expectRight != c.right;
    // A write sends the volumes and the line's activation (here its mute switch).
    EXPECT_EQ(card->TotalWrites() - writesBefore, changed ? 2 : 0);
}

// Each side moves on its own: a quiet peak raises it by 300 and a loud one lowers it by 300, while
// peaks of 20000 and 25000 both count as in the band. A side at 300 is not lowered and one at
// 65000 is not raised. In the right-at-its-floor row, left 22000 is in the band and right 300
// stays, so no write happens. Full-scale negative samples count as loud, so 1000 falls to 700.
INSTANTIATE_TEST_SUITE_P(
    Table, AutomaticGainTest,
    ::testing::Values(AgcCase{"loud right, quiet left", 10000, 30000, 30000, 30000, 30300, 29700},
                      AgcCase{"quiet right, loud left", 30000, 10000, 30000, 30000, 29700, 30300},
                      AgcCase{"both in the band", 22000, 22000, 30000, 30000, 30000, 30000},
                      AgcCase{"band edges", 20000, 25000, 30000, 30000, 30000, 30000},
                      AgcCase{"right at its floor", 22000, 30000, 30000, 300, 30000, 300},
                      AgcCase{"left at its ceiling", 10000, 22000, 65000, 30000, 65000, 30000},
                      AgcCase{"floor kept while the other side rises", 10000, 30000, 30000, 300, 30300, 300},
                      AgcCase{"ceiling kept while the other side falls", 10000, 30000, 65000, 30000, 65000, 29700},
                      AgcCase{"full-scale negative", -32768, -32768, 1000, 1000, 700, 700}),
    [](const ::testing::TestParamInfo<AgcCase>& info) { return "case" + std::to_string(info.index); });

TEST_F(CaptureMixerTest, GainControlOnASelectorLineKeepsItSelected)
{
    TSCapture device(sound, "", 0, 8000, 2, 16);
    // The mic is a selector line, so the pass lowers its mono volume from 30000 to 29700 and must
    // not change which selector entry is set.
    device.SelectLine(test::kMicSource);
    card->SetValues(kMicVolume, {30000});
    source->SetSignal(test::ConstantSignal(30000, 30000));
    device.SetAGC(true);
    device.Start();
    source->AdvanceFrames(1000);
    ASSERT_TRUE(WaitFor([&] { return device.Passes() >= 1; }));
    device.Stop();
    EXPECT_EQ(card->Values(kMicVolume), V{29700}) << "a mono control gets the left value only";
    EXPECT_EQ(card->Values(kRecSelector), (V{1, 0, 0}));
}

TEST_F(CaptureMixerTest, GainControlOffOrWithoutAVolumeWritesNothing)
{
    TSCapture device(sound, "", 0, 8000, 2, 16);
    device.SelectLine(test::kLineInSource);
    // Gain control is off until switched on, so this loud pass must write nothing.
    source->SetSignal(test::ConstantSignal(30000, 30000));
    const int writes = card->TotalWrites();
    device.Start();
    source->AdvanceFrames(1000);
    ASSERT_TRUE(WaitFor([&] { return device.Passes() >= 1; }));
    device.Stop();
    EXPECT_EQ(card->TotalWrites(), writes);

    // A line whose volume cannot be read has nothing to adjust.
    card->SetReadFailure(kLineInVolume, true);
    device.SetAGC(true);
    device.Start();
    source->AdvanceFrames(1000);
    // Passes keeps counting across Stop and Start, so the second run is awaited as pass 2; with
    // the volume unreadable the pass still finishes but writes nothing.
    ASSERT_TRUE(WaitFor([&] { return device.Passes() >= 2; }));
    device.Stop();
    EXPECT_EQ(card->TotalWrites(), writes);
}

} // namespace
