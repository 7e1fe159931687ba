// How a PulseAudio source looks as a recording mixer, without a sound server: the lines and
// controls of a source with and without ports, reading values, and what a write asks for.
#include "platform/sound/PulseMixerTree.h"
#include "platform/sound/PulseVolume.h"

#include <gtest/gtest.h>

using namespace orva::platform;
using Role = PulseMixerTree::Role;

namespace {

// A two-channel source without ports. Its volumes are PulseAudio volumes: 32768 is half of
// PA_VOLUME_NORM (65536) and 52428 about 80 % of it. The description is longer than the 15
// characters allowed for the short name.
PulseSourceState plainSource()
{
    PulseSourceState s;
    s.index = 3;
    s.name = "mic0";
    s.description = "A test source with a long description";
    s.volumes = {32768, 52428};
    s.mute = false;
    return s;
}

// activePort indexes ports, so 1 makes the line-in port active and the selector reads {0, 1}.
PulseSourceState sourceWithPorts()
{
    PulseSourceState s = plainSource();
    s.ports = {{"analog-input-mic", "Microphone"}, {"analog-input-linein", "Line In"}};
    s.activePort = 1;
    return s;
}

// Returns the first control of that kind, or nullptr if there is none. The pointer points into
// line.controls, so it is valid only while the tree that owns the line lives.
const MixerControlInfo* controlOf(const MixerLineInfo& line, MixerControlKind kind)
{
    for (const auto& c : line.controls)
        if (c.kind == kind)
            return &c;
    return nullptr;
}

} // namespace

// Without ports, the destination line and its one source line each carry a volume and a mute but
// no selector. Mute is uniform and volume is not, which matches Read giving one mute value but one
// volume value per channel.
TEST(PulseMixerTree, SourceWithoutPortsHasOneLineWithVolumeAndMute)
{
    const PulseMixerTree tree(plainSource());
    const MixerDestinationInfo& d = tree.Destination();
    EXPECT_EQ(d.line.componentType, 7u);
    EXPECT_EQ(d.line.channels, 2);
    EXPECT_EQ(d.line.name, "A test source with a long description");
    EXPECT_LE(d.line.shortName.size(), 15u);
    ASSERT_NE(controlOf(d.line, MixerControlKind::Volume), nullptr);
    ASSERT_NE(controlOf(d.line, MixerControlKind::Mute), nullptr);
    EXPECT_EQ(controlOf(d.line, MixerControlKind::SingleSelect), nullptr);
    ASSERT_EQ(d.sources.size(), 1u);
    const MixerLineInfo& line = d.sources[0];
    ASSERT_NE(controlOf(line, MixerControlKind::Volume), nullptr);
    ASSERT_NE(controlOf(line, MixerControlKind::Mute), nullptr);
    EXPECT_TRUE(controlOf(line, MixerControlKind::Mute)->uniform);
    EXPECT_FALSE(controlOf(line, MixerControlKind::Volume)->uniform);
}

// Each port becomes a source line in the same order as the selector's items, so items[i] and
// sources[i] share lineId and name.
TEST(PulseMixerTree, PortsAreLinesChosenByTheDestinationsSelector)
{
    const PulseSourceState state = sourceWithPorts();
    const PulseMixerTree tree(state);
    const MixerDestinationInfo& d = tree.Destination();
    const MixerControlInfo* selector = controlOf(d.line, MixerControlKind::SingleSelect);
    ASSERT_NE(selector, nullptr);
    EXPECT_EQ(selector->items, 2);
    EXPECT_TRUE(selector->uniform);
    ASSERT_EQ(d.sources.size(), 2u);
    std::vector<MixerSelectorItem> items;
    ASSERT_TRUE(tree.Items(selector->id, items));
    ASSERT_EQ(items.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(items[i].lineId, d.sources[i].lineId);
        EXPECT_EQ(items[i].name, d.sources[i].name);
        EXPECT_NE(controlOf(d.sources[i], MixerControlKind::Volume), nullptr);
        EXPECT_EQ(controlOf(d.sources[i], MixerControlKind::Mute), nullptr) << "a port is switched on by selecting it";
    }
    EXPECT_EQ(d.sources[0].componentType, 0x1003u); // microphone
    EXPECT_EQ(d.sources[1].componentType, 0x1002u); // line

    // The selector reads one value per item, with 1 for the active port.
    std::vector<std::int32_t> values;
    ASSERT_TRUE(tree.Read(selector->id, state, values));
    EXPECT_EQ(values, (std::vector<std::int32_t>{0, 1}));
}

// Read takes the state as an argument instead of the one the tree was built from, so changing
// state afterwards changes what is read.
TEST(PulseMixerTree, VolumesReadPerChannelOnTheMixerScale)
{
    PulseSourceState state = plainSource();
    const PulseMixerTree tree(state);
    const std::uint32_t volume = controlOf(tree.Destination().sources[0], MixerControlKind::Volume)->id;
    const std::uint32_t mute = controlOf(tree.Destination().sources[0], MixerControlKind::Mute)->id;
    std::vector<std::int32_t> values;
    ASSERT_TRUE(tree.Read(volume, state, values));
    EXPECT_EQ(values, (std::vector<std::int32_t>{8192, 33552})) << "amplitudes: 50 % and 80 % cubed";
    // The scale is cubic, so doubling the volume multiplies the mixer value by eight: 2³ × 65535 =
    // 524280.
    state.volumes = {PA_VOLUME_NORM, 2 * PA_VOLUME_NORM};
    ASSERT_TRUE(tree.Read(volume, state, values));
    EXPECT_EQ(values, (std::vector<std::int32_t>{65535, 524280})) << "above full level on the same scale";
    state.mute = true;
    ASSERT_TRUE(tree.Read(mute, state, values));
    EXPECT_EQ(values, (std::vector<std::int32_t>{1}));
    EXPECT_FALSE(tree.Read(9999, state, values));
}

TEST(PulseMixerTree, WritesBecomeChangesOfTheSource)
{
    const PulseSourceState ports = sourceWithPorts();
    const PulseMixerTree tree(ports);
    const auto& d = tree.Destination();
    const std::uint32_t volume = controlOf(d.sources[0], MixerControlKind::Volume)->id;
    const std::uint32_t mute = controlOf(d.line, MixerControlKind::Mute)->id;
    const std::uint32_t selector = controlOf(d.line, MixerControlKind::SingleSelect)->id;

    // Each case gives a write and the state expected after its change is applied to a fresh copy
    // of the ports source.
    struct Case {
        const char* what;
        std::uint32_t control;
        std::vector<std::int32_t> values;
        bool accepted;
        std::vector<pa_volume_t> volumes; // after the change
        bool mute;
        int activePort;
    };
    // On the volume control, the first value is left and the second right. A missing value keeps
    // its channel, values past the channel count are dropped, and a negative value or no value
    // refuses the whole write. Writing back the values read (8192, 33552) restores 32768 and 52428
    // exactly. On the selector, two or four values with a single 1 are accepted, while three
    // values, no 1 or two 1s are refused.
    const Case cases[] = {
        {"both sides", volume, {1000, 65535}, true, {VolumeFromMixerValue(1000), PA_VOLUME_NORM}, false, 1},
        {"left only keeps right", volume, {20000}, true, {VolumeFromMixerValue(20000), 52428}, false, 1},
        {"extra values ignored", volume, {1, 2, 3}, true, {VolumeFromMixerValue(1), VolumeFromMixerValue(2)}, false, 1},
        {"written back as read", volume, {8192, 33552}, true, {32768, 52428}, false, 1},
        {"above full level",
         volume,
         {2 * 65535, 0},
         true,
         {VolumeFromMixerValue(2 * 65535), PA_VOLUME_MUTED},
         false,
         1},
        {"negative volume", volume, {-5, 0}, false, {32768, 52428}, false, 1},
        {"no values", volume, {}, false, {32768, 52428}, false, 1},
        {"mute", mute, {1}, true, {32768, 52428}, true, 1},
        {"select the first port", selector, {1, 0}, true, {32768, 52428}, false, 0},
        {"selector per channel", selector, {0, 1, 0, 0}, true, {32768, 52428}, false, 0},
        {"two ports at once", selector, {1, 1}, false, {32768, 52428}, false, 1},
        {"no port at all", selector, {0, 0}, false, {32768, 52428}, false, 1},
        {"wrong item count", selector, {1, 0, 0}, false, {32768, 52428}, false, 1},
        {"unknown control", 9999, {1}, false, {32768, 52428}, false, 1},
    };
    for (const Case& c : cases) {
        PulseSourceState state = ports;
        PulseMixerTree::Change change;
        EXPECT_EQ(tree.Plan(c.control, c.values, state, change), c.accepted) << c.what;
        // Apply runs even after Plan refused, so the expected state also checks that a refused
        // write leaves nothing to apply.
        PulseMixerTree::Apply(change, state);
        EXPECT_EQ(state.volumes, c.volumes) << c.what;
        EXPECT_EQ(state.mute, c.mute) << c.what;
        EXPECT_EQ(state.activePort, c.activePort) << c.what;
    }
}

// Volume and pan are in hundredths of a decibel: -2000 is -20 dB. Volume lowers both sides, a
// positive pan lowers the left side and a negative pan the right. For example, -1000 with pan
// -1000 gives left -10 dB and right -20 dB.
TEST(PulseVolume, PlaybackVolumeAndPanPerSide)
{
    struct Case {
        int volume;
        int pan;
        pa_volume_t left;
        pa_volume_t right;
    };
    const pa_volume_t minus20 = pa_sw_volume_from_dB(-20.0);
    // -100 dB and below come out as PA_VOLUME_MUTED, while -90 dB stays a real volume. In the last
    // case the left side is -90 - 20 = -110 dB, so it is muted.
    const Case cases[] = {
        {0, 0, PA_VOLUME_NORM, PA_VOLUME_NORM},
        {-10000, 0, PA_VOLUME_MUTED, PA_VOLUME_MUTED},
        {-2000, 0, minus20, minus20},
        {0, -10000, PA_VOLUME_NORM, PA_VOLUME_MUTED}, // all left
        {0, 10000, PA_VOLUME_MUTED, PA_VOLUME_NORM},  // all right
        {0, 2000, minus20, PA_VOLUME_NORM},
        {-1000, -1000, pa_sw_volume_from_dB(-10.0), minus20},
        {-9000, 2000, PA_VOLUME_MUTED, pa_sw_volume_from_dB(-90.0)}, // beyond silence stays silent
    };
    for (const Case& c : cases) {
        pa_volume_t left;
        pa_volume_t right;
        PlaybackChannelVolumes(c.volume, c.pan, left, right);
        EXPECT_EQ(left, c.left) << c.volume << "/" << c.pan;
        EXPECT_EQ(right, c.right) << c.volume << "/" << c.pan;
    }
}

// The mixer's scale is the amplitude: the default channel level 32768 is -6 dB, not the -18 dB
// of PulseAudio's 50 %, and levels above full are kept.
TEST(PulseVolume, MixerScaleIsTheAmplitude)
{
    EXPECT_EQ(VolumeFromMixerValue(65535), PA_VOLUME_NORM);
    EXPECT_EQ(MixerValueFromVolume(PA_VOLUME_NORM), 65535);
    EXPECT_EQ(VolumeFromMixerValue(0), PA_VOLUME_MUTED);
    EXPECT_EQ(MixerValueFromVolume(PA_VOLUME_MUTED), 0);
    // 32768 is half of 65535 on the amplitude scale, and 20·log10(0.5) ≈ -6.02 dB.
    EXPECT_NEAR(pa_sw_volume_to_dB(VolumeFromMixerValue(32768)), -6.02, 0.01);
    // 0.5³ × 65535 ≈ 8192, and above full level 1.5³ × 65535 ≈ 221181.
    EXPECT_EQ(MixerValueFromVolume(PA_VOLUME_NORM / 2), 8192);
    EXPECT_EQ(MixerValueFromVolume(PA_VOLUME_NORM * 3 / 2), 221181);
    EXPECT_NEAR(static_cast<double>(VolumeFromMixerValue(221181)), PA_VOLUME_NORM * 1.5, 1.0);
    // Mixer values come back within a step of the server's coarser steps.
    for (std::int32_t value : {1000, 20000, 32768, 52428, 65000, 65534, 100000})
        EXPECT_NEAR(MixerValueFromVolume(VolumeFromMixerValue(value)), value, 3) << value;
}
