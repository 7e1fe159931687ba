// The recording line and level of a capture device's source, on the virtual sound layer: the
// lines are the source's ports (or the source itself), selecting one makes it the recorded one
// without touching the level, levels follow the channel mode, gain control nudges each side on
// its own, and what the server refuses comes back as the sound error.
#include "mixer/RecordingLevel.h"
#include "platform/ManualClock.h"
#include "platform/sound/VirtualSoundServices.h"
#include "support/CardControls.h"

#include <gtest/gtest.h>

#include <vector>

using namespace orva;
using namespace orva::test;
using platform::SideVolumes;
using platform::SoundError;
using platform::VirtualControlsOp;
using Names = std::vector<std::string>;

namespace {

// Each test builds its own virtual sound layer with three capture devices, added in order so their
// ids are virtual-in-1 (the card with ports), virtual-in-2 (no controls) and virtual-in-3 (a
// source without ports); a fourth device added inside a test becomes virtual-in-4.
class RecordingLevelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        sound.AddCaptureDevice("Card", {}, card);
        sound.AddCaptureDevice("No controls");
        sound.AddCaptureDevice("Portless", {}, portless);
        // The source without ports starts muted, so a later test can see that selecting its one
        // line, or a gain step on it, unmutes it.
        portless->SetMuted(true);
    }

    platform::ManualClock clock;
    // The clock is declared first because the sound services take it at construction and members
    // are built in declaration order.
    platform::VirtualSoundServices sound{clock};
    std::shared_ptr<platform::VirtualSourceSettings> card = CardControls();
    std::shared_ptr<platform::VirtualSourceSettings> portless =
        std::make_shared<platform::VirtualSourceSettings>("Built-in Microphone");
};

TEST_F(RecordingLevelTest, LinesAreThePortsOrTheSourceItself)
{
    mixer::RecordingLevel level(sound, "virtual-in-1");
    EXPECT_TRUE(level.Available());
    EXPECT_EQ(level.Lines(), (Names{"Microphone", "Line In", "Stereo Mix"}));
    mixer::RecordingLevel single(sound, "virtual-in-3");
    EXPECT_EQ(single.Lines(), Names{"Built-in Microphone"});
    // An empty id picks the primary input, which is the first device; three lines show it is the
    // card with ports.
    mixer::RecordingLevel primary(sound, "");
    EXPECT_EQ(primary.Lines().size(), 3u) << "the primary input is the first";
}

TEST_F(RecordingLevelTest, WithoutControlsEverythingAnswersNotOpen)
{
    // The three ids cover a device that exists but has no controls, an id that matches no device,
    // and no id at all.
    for (const std::optional<std::string>& id :
         {std::optional<std::string>("virtual-in-2"), std::optional<std::string>("no-such-input"),
          std::optional<std::string>()}) {
        mixer::RecordingLevel level(sound, id);
        EXPECT_FALSE(level.Available());
        EXPECT_TRUE(level.Lines().empty());
        EXPECT_EQ(level.SelectLine(0), SoundError::NotOpen);
        EXPECT_EQ(level.SetLevel(0, 100), SoundError::NotOpen);
        EXPECT_EQ(level.Unmute(), SoundError::NotOpen);
        // The outputs start at 7 so the check shows that a failing Levels call leaves them
        // untouched.
        int left = 7, right = 7;
        EXPECT_EQ(level.Levels(left, right), SoundError::NotOpen);
        EXPECT_EQ(left, 7);
        EXPECT_EQ(level.Level(0), 0);
        // Gain control on a level without controls must simply do nothing; the card's write count
        // below confirms no call reached any device.
        level.AdjustGain(30000, 30000);
    }
    EXPECT_EQ(card->TotalWrites(), 0);
}

TEST_F(RecordingLevelTest, OpeningSaysWhyThereAreNoControls)
{
    mixer::RecordingLevel level(sound, "virtual-in-1");
    // Open re-targets an existing level object and reports why: Unsupported for a device without
    // controls, DeviceGone for an unknown id, and the server's own error when the ports cannot be
    // read.
    EXPECT_EQ(level.Open("virtual-in-2"), SoundError::Unsupported);
    EXPECT_FALSE(level.Available());
    EXPECT_EQ(level.Open("virtual-in-9"), SoundError::DeviceGone);
    card->SetFailure(VirtualControlsOp::Ports, SoundError::ServerUnreachable);
    EXPECT_EQ(level.Open("virtual-in-1"), SoundError::ServerUnreachable);
    EXPECT_FALSE(level.Available());
    // Passing an empty error clears the injected failure, so the next Open succeeds.
    card->SetFailure(VirtualControlsOp::Ports, {});
    EXPECT_EQ(level.Open("virtual-in-3"), std::error_code());
    EXPECT_EQ(level.Lines(), Names{"Built-in Microphone"}) << "the other device's controls";
}

TEST_F(RecordingLevelTest, SelectingALineMakesItsPortActiveAndKeepsTheLevel)
{
    mixer::RecordingLevel level(sound, "virtual-in-1");
    card->SetVolume({100000, 12000}); // above full on the left: written back it could be cut
    // Stereo Mix is the card's third port, whose port name is monitor.
    ASSERT_EQ(level.SelectLine(kMixLine), std::error_code());
    EXPECT_EQ(level.Line(), kMixLine);
    EXPECT_EQ(card->ActivePortName(), "monitor");
    EXPECT_EQ(card->Volume(), (SideVolumes{100000, 12000}));
    EXPECT_EQ(card->Writes(VirtualControlsOp::SetVolume), 0);
    EXPECT_EQ(card->Writes(VirtualControlsOp::SetMuted), 0) << "a port is chosen, not unmuted";

    // With three lines, 3 is one past the end and -1 is below it; neither changes the active port.
    EXPECT_EQ(level.SelectLine(3), SoundError::InvalidArgument);
    EXPECT_EQ(level.SelectLine(-1), SoundError::InvalidArgument);
    EXPECT_EQ(card->ActivePortName(), "monitor");
}

TEST_F(RecordingLevelTest, SelectingTheLineOfASourceWithoutPortsUnmutesIt)
{
    mixer::RecordingLevel level(sound, "virtual-in-3");
    ASSERT_EQ(level.SelectLine(0), std::error_code());
    EXPECT_FALSE(portless->Muted());
    // A source without ports has exactly one line, index 0, so 1 is out of range.
    EXPECT_EQ(level.SelectLine(1), SoundError::InvalidArgument);
}

TEST_F(RecordingLevelTest, LevelsFollowTheChannelMode)
{
    mixer::RecordingLevel level(sound, "virtual-in-1");
    ASSERT_EQ(level.SelectLine(kLineInLine), std::error_code());
    struct Case {
        int mode;
        SideVolumes expected;
    };
    // Mode 0 writes only the left side, 1 only the right, 2 both, and 3 writes nothing; for
    // example mode 0 with 5000 turns 10000/20000 into 5000/20000.
    const Case cases[] = {{0, {5000, 20000}}, {1, {10000, 5000}}, {2, {5000, 5000}}, {3, {10000, 20000}}};
    for (const Case& c : cases) {
        card->SetVolume({10000, 20000});
        // The port is moved away before each case so that setting a level can be seen to select
        // the chosen line again.
        card->SetActivePortName("analog-input-mic");
        EXPECT_EQ(level.SetLevel(c.mode, 5000), std::error_code()) << "mode " << c.mode;
        EXPECT_EQ(card->Volume(), c.expected) << "mode " << c.mode;
        if (c.mode != 3) {
            EXPECT_EQ(card->ActivePortName(), "analog-input-linein") << "the line is selected again";
        }
    }

    // Reading mode 2 with 30001/20001 halves each side first, 15000 and 10000, then adds them to
    // give 25000 rather than the 25001 of halving the sum.
    card->SetVolume({30001, 20001});
    EXPECT_EQ(level.Level(0), 30001);
    EXPECT_EQ(level.Level(1), 20001);
    EXPECT_EQ(level.Level(2), 25000); // each side halved toward zero first
    EXPECT_EQ(level.Level(3), 0);
    EXPECT_EQ(level.Level(9), 0);
    int left = 0, right = 0;
    EXPECT_EQ(level.Levels(left, right), std::error_code());
    EXPECT_EQ(left, 30001);
    EXPECT_EQ(right, 20001);
}

TEST_F(RecordingLevelTest, MonoSourceHasOneLevelForBothSides)
{
    auto mono = CardControls(1);
    sound.AddCaptureDevice("Mono card", {}, mono);
    mixer::RecordingLevel level(sound, "virtual-in-4");
    // The right value stored here is ignored: a one-channel source reads its left value on both
    // sides.
    mono->SetVolume({12345, 0});
    EXPECT_EQ(level.Level(0), 12345);
    EXPECT_EQ(level.Level(1), 12345);
    // Mode 1 would set only the right side, but a mono source has no right of its own, so the
    // existing left value 12345 is written to both.
    ASSERT_EQ(level.SetLevel(1, 1000), std::error_code());
    EXPECT_EQ(mono->Volume(), (SideVolumes{12345, 12345})) << "a mono source takes the left value";
    ASSERT_EQ(level.SetLevel(0, 1000), std::error_code());
    EXPECT_EQ(mono->Volume(), (SideVolumes{1000, 1000}));
}

TEST_F(RecordingLevelTest, UnmuteUnmutesTheSource)
{
    card->SetMuted(true);
    mixer::RecordingLevel level(sound, "virtual-in-1");
    ASSERT_EQ(level.Unmute(), std::error_code());
    EXPECT_FALSE(card->Muted());
    // Unmuting writes only the mute switch; the card's level stays at its initial 30000 on each
    // side.
    EXPECT_EQ(card->Volume(), (SideVolumes{30000, 30000}));
}

TEST_F(RecordingLevelTest, FailingServerCallsComeBackAsTheSoundError)
{
    mixer::RecordingLevel level(sound, "virtual-in-1");
    card->SetFailure(VirtualControlsOp::SetVolume, SoundError::ServerUnreachable);
    EXPECT_EQ(level.SetLevel(0, 1000), SoundError::ServerUnreachable);
    card->SetFailure(VirtualControlsOp::SetVolume, {});
    card->SetFailure(VirtualControlsOp::SetActivePort, SoundError::Other);
    EXPECT_EQ(level.SelectLine(kLineInLine), SoundError::Other);
    card->SetFailure(VirtualControlsOp::SetMuted, SoundError::ServerUnreachable);
    EXPECT_EQ(level.Unmute(), SoundError::ServerUnreachable);
    // Ports that cannot be read are not chosen from blind.
    card->SetFailure(VirtualControlsOp::SetActivePort, {});
    card->SetFailure(VirtualControlsOp::Ports, SoundError::ServerUnreachable);
    EXPECT_EQ(level.SelectLine(kMixLine), SoundError::ServerUnreachable);
    // When the ports cannot be read, Lines returns the list it last read rather than an empty one.
    EXPECT_EQ(level.Lines(), (Names{"Microphone", "Line In", "Stereo Mix"})) << "the lines last listed";
    // The active port is still the card's initial microphone port, because the failed selection
    // wrote nothing.
    EXPECT_EQ(card->ActivePortName(), "analog-input-mic");

    // Without the level of the other side, setting one side would set both: nothing is written.
    card->SetFailure(VirtualControlsOp::Volume, SoundError::ServerUnreachable);
    EXPECT_EQ(level.SetLevel(0, 1000), SoundError::ServerUnreachable);
    int left = 7, right = 7;
    EXPECT_EQ(level.Levels(left, right), SoundError::ServerUnreachable);
    EXPECT_EQ(left, 7);
    EXPECT_EQ(level.Level(0), 0);
    EXPECT_EQ(card->Volume(), (SideVolumes{30000, 30000}));
    // The failed SetVolume, SetActivePort and SetMuted calls above leave the count at zero, so
    // only writes the server accepted are counted.
    EXPECT_EQ(card->TotalWrites(), 0);
}

TEST_F(RecordingLevelTest, APortThatDisappearsIsNoLongerALine)
{
    mixer::RecordingLevel level(sound, "virtual-in-1");
    ASSERT_EQ(level.SelectLine(kMixLine), std::error_code());
    // The monitor port is removed behind the level object's back, so its cached lines still list
    // Stereo Mix.
    card->SetPorts({{"analog-input-mic", "Microphone"}, {"analog-input-linein", "Line In"}});

    // Gain control still knows the old ports: the level is set, the port it asks for is gone.
    level.AdjustGain(30000, 30000);
    // Peaks of 30000 lie above the band, so each side falls by one step of 300, from 30000 to
    // 29700.
    EXPECT_EQ(card->Volume(), (SideVolumes{29700, 29700}));
    EXPECT_EQ(card->ActivePortName(), "analog-input-mic") << "the server's choice stands";

    EXPECT_EQ(level.Lines(), (Names{"Microphone", "Line In"}));
    // After re-reading, only two lines remain, so the index of Stereo Mix is now out of range.
    EXPECT_EQ(level.SelectLine(kMixLine), SoundError::InvalidArgument);
    EXPECT_EQ(level.SelectLine(kLineInLine), std::error_code());
    EXPECT_EQ(card->ActivePortName(), "analog-input-linein");
    card->SetPorts({});
    // With no ports at all, the source itself, named Test Card, is the only line.
    EXPECT_EQ(level.Lines(), Names{"Test Card"}) << "without ports the source is the one line";
}

// One gain-control case: the measured peak of each side and the card's level before and after a
// single AdjustGain call.
struct GainCase {
    const char* what;
    int leftPeak, rightPeak;
    SideVolumes before, after;
};

class GainControlTest : public RecordingLevelTest, public ::testing::WithParamInterface<GainCase> {};

TEST_P(GainControlTest, OneStepNudgesEachSideOnItsOwn)
{
    const GainCase& c = GetParam();
    mixer::RecordingLevel level(sound, "virtual-in-1");
    ASSERT_EQ(level.SelectLine(kLineInLine), std::error_code());
    card->SetVolume(c.before);
    // The port is moved off Line In first so that a write can be seen to select the line again.
    card->SetActivePortName("analog-input-mic");
    const int writesBefore = card->TotalWrites();
    level.AdjustGain(c.leftPeak, c.rightPeak);
    EXPECT_EQ(card->Volume(), c.after) << c.what;
    const bool changed = c.after != c.before;
    // A write sends the level and selects the line again.
    EXPECT_EQ(card->TotalWrites() - writesBefore, changed ? 2 : 0) << c.what;
    EXPECT_EQ(card->ActivePortName(), changed ? "analog-input-linein" : "analog-input-mic") << c.what;
}

// The table shows the rule: a peak from 20000 to 25000 inclusive keeps its side's level, a lower
// peak raises it by 300 and a higher one lowers it by 300, never below 300 or above 65000, each
// side on its own; full-scale peaks take 1000 down to 700. Tests are named by index because the
// descriptions contain spaces, which test names may not.
INSTANTIATE_TEST_SUITE_P(
    Table, GainControlTest,
    ::testing::Values(GainCase{"loud right, quiet left", 10000, 30000, {30000, 30000}, {30300, 29700}},
                      GainCase{"quiet right, loud left", 30000, 10000, {30000, 30000}, {29700, 30300}},
                      GainCase{"both in the band", 22000, 22000, {30000, 30000}, {30000, 30000}},
                      GainCase{"band edges", 20000, 25000, {30000, 30000}, {30000, 30000}},
                      GainCase{"right at its floor", 22000, 30000, {30000, 300}, {30000, 300}},
                      GainCase{"left at its ceiling", 10000, 22000, {65000, 30000}, {65000, 30000}},
                      GainCase{"floor kept while the other side rises", 10000, 30000, {30000, 300}, {30300, 300}},
                      GainCase{"ceiling kept while the other side falls", 10000, 30000, {65000, 30000}, {65000, 29700}},
                      GainCase{"full-scale peaks", 32768, 32768, {1000, 1000}, {700, 700}}),
    [](const ::testing::TestParamInfo<GainCase>& info) { return "case" + std::to_string(info.index); });

TEST_F(RecordingLevelTest, GainControlWithoutAReadableLevelWritesNothing)
{
    mixer::RecordingLevel level(sound, "virtual-in-1");
    // Without the current level a step has no base to start from, so no write happens at all.
    card->SetFailure(VirtualControlsOp::Volume, SoundError::ServerUnreachable);
    level.AdjustGain(30000, 30000);
    EXPECT_EQ(card->TotalWrites(), 0);
}

TEST_F(RecordingLevelTest, GainControlOnASourceWithoutPortsKeepsItUnmuted)
{
    mixer::RecordingLevel level(sound, "virtual-in-3");
    portless->SetVolume({30000, 30000});
    // Since the source was muted in SetUp, finding it unmuted afterwards shows that a gain write
    // on a source without ports unmutes it, as writing on a card with ports selects the line
    // again.
    level.AdjustGain(30000, 30000);
    EXPECT_EQ(portless->Volume(), (SideVolumes{29700, 29700}));
    EXPECT_FALSE(portless->Muted());
}

} // namespace
