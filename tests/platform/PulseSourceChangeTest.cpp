// What writes to a PulseAudio source's controls ask of it, without a sound server: volumes per
// side on the level scale, mute and the active port, planned against a known state, merged while
// they wait for the server, and applied to the state.
#include "platform/sound/PulseSourceChange.h"
#include "platform/sound/PulseVolume.h"

#include <gtest/gtest.h>

using namespace orva::platform;

namespace {

// A two-channel source with two ports, the second one active. Each case replaces its volumes to
// set how many channels the sides are spread over.
PulseSourceState sourceWithPorts()
{
    PulseSourceState s;
    s.index = 3;
    s.name = "mic0";
    s.description = "A test source";
    s.volumes = {32768, 52428};
    s.ports = {{"analog-input-mic", "Microphone"}, {"analog-input-linein", "Line In"}};
    s.activePort = 1;
    return s;
}

} // namespace

TEST(PulseSourceChange, WritesBecomeChangesOfTheSource)
{
    enum class Write { Volume, Mute, Port };
    struct Case {
        const char* what;
        Write write;
        // Left and right levels on the level scale, where 65535 maps to PA_VOLUME_NORM.
        SideVolumes sides;
        const char* port;
        // The cases show the mapping from sides to channels: one channel takes the left level,
        // four take left and right in turn, and no channels refuses the write.
        std::vector<pa_volume_t> channels; // of the source
        bool accepted;
        std::vector<pa_volume_t> volumes; // after the change
        bool mute;
        int activePort;
    };
    const std::vector<pa_volume_t> stereo = {32768, 52428};
    // Writing back the levels that were read (8192, 33552) restores 32768 and 52428 exactly. A
    // side written with the level it reads as keeps its exact volume while the other side changes.
    const Case cases[] = {
        {"both sides",
         Write::Volume,
         {1000, 65535},
         "",
         stereo,
         true,
         {VolumeFromLevel(1000), PA_VOLUME_NORM},
         false,
         1},
        {"written back as read", Write::Volume, {8192, 33552}, "", stereo, true, {32768, 52428}, false, 1},
        {"one side as read keeps it exactly",
         Write::Volume,
         {20000, 33552},
         "",
         stereo,
         true,
         {VolumeFromLevel(20000), 52428},
         false,
         1},
        {"above full level",
         Write::Volume,
         {2 * 65535, 0},
         "",
         stereo,
         true,
         {VolumeFromLevel(2 * 65535), PA_VOLUME_MUTED},
         false,
         1},
        {"mono takes the left", Write::Volume, {1000, 2000}, "", {32768}, true, {VolumeFromLevel(1000)}, false, 1},
        {"surround alternates the sides",
         Write::Volume,
         {1000, 2000},
         "",
         {1, 1, 1, 1},
         true,
         {VolumeFromLevel(1000), VolumeFromLevel(2000), VolumeFromLevel(1000), VolumeFromLevel(2000)},
         false,
         1},
        {"negative volume", Write::Volume, {-5, 0}, "", stereo, false, stereo, false, 1},
        {"no channels", Write::Volume, {1, 1}, "", {}, false, {}, false, 1},
        {"mute", Write::Mute, {}, "", stereo, true, stereo, true, 1},
        {"select the first port", Write::Port, {}, "analog-input-mic", stereo, true, stereo, false, 0},
        {"a port the source does not have", Write::Port, {}, "spdif", stereo, false, stereo, false, 1},
    };
    for (const Case& c : cases) {
        PulseSourceState state = sourceWithPorts();
        state.volumes = c.channels;
        PulseSourceChange change;
        // PlanMute returns nothing, so a mute write counts as accepted.
        bool accepted = true;
        switch (c.write) {
        case Write::Volume: accepted = change.PlanVolumes(state, c.sides); break;
        case Write::Mute: change.PlanMute(true); break;
        case Write::Port: accepted = change.PlanPort(state, c.port); break;
        }
        EXPECT_EQ(accepted, c.accepted) << c.what;
        EXPECT_EQ(change.Any(), c.accepted) << c.what << ": a refused write plans nothing";
        // ApplyTo also runs on refused changes; since these plan nothing, the state must come out
        // unchanged.
        change.ApplyTo(state);
        EXPECT_EQ(state.volumes, c.volumes) << c.what;
        EXPECT_EQ(state.mute, c.mute) << c.what;
        EXPECT_EQ(state.activePort, c.activePort) << c.what;
    }
}

// Merge lays a later change over an earlier one field by field. The second change's volumes
// replace the first's, while the first's mute and the third's port survive because no later change
// sets those fields.
TEST(PulseSourceChange, WaitingWritesMergeWithTheLatestWinning)
{
    const PulseSourceState state = sourceWithPorts();
    PulseSourceChange pending;
    PulseSourceChange first;
    ASSERT_TRUE(first.PlanVolumes(state, {1000, 1000}));
    first.PlanMute(true);
    PulseSourceChange second;
    ASSERT_TRUE(second.PlanVolumes(state, {2000, 3000}));
    PulseSourceChange third;
    ASSERT_TRUE(third.PlanPort(state, "analog-input-mic"));
    pending.Merge(first);
    pending.Merge(second);
    pending.Merge(third);
    PulseSourceState after = state;
    pending.ApplyTo(after);
    EXPECT_EQ(after.volumes, (std::vector<pa_volume_t>{VolumeFromLevel(2000), VolumeFromLevel(3000)}));
    EXPECT_TRUE(after.mute) << "a mute not yet written is still written";
    EXPECT_EQ(after.activePort, 0);
}
