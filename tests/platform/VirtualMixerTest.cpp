/*
 * Tests a virtual mixer that holds control values for a tree of destination and source lines, and
 * the device wrapper that reads and writes it. Tree builds one destination whose controls cover
 * uniform and per-channel layouts, and the tests check how many values each control holds. Writes
 * of the wrong size or to unknown ids are refused without counting a write, and selector item
 * lists exist only once they are set. Changes stay queued until DeliverNotifications hands each
 * one to every device still open.
 */
#include "platform/sound/VirtualMixerDevice.h"

#include <gtest/gtest.h>

using namespace orva::platform;
using V = std::vector<std::int32_t>;

namespace {

// Sets only the fields the tests vary; every other member keeps its default.
MixerControlInfo Control(std::uint32_t id, MixerControlKind kind, bool uniform = false, int items = 0)
{
    MixerControlInfo c;
    c.id = id;
    c.kind = kind;
    c.uniform = uniform;
    c.items = items;
    return c;
}

// One stereo recording destination with a uniform two-item selector, a stereo volume, and a
// mono source with its own volume.
std::vector<MixerDestinationInfo> Tree()
{
    MixerDestinationInfo d;
    d.line.lineId = 1;
    d.line.componentType = 7;
    d.line.channels = 2;
    // Control 10 is uniform, so it holds one value per item (2); control 12 is not, so on this
    // two-channel line it holds 2 channels × 2 items = 4.
    d.line.controls = {Control(10, MixerControlKind::SingleSelect, true, 2), Control(11, MixerControlKind::Volume),
                       Control(12, MixerControlKind::MultiSelect, false, 2)};
    MixerLineInfo mic;
    mic.lineId = 100;
    mic.channels = 1;
    // The mic line has one channel, so each of its controls holds one value, whatever its kind.
    mic.controls = {Control(20, MixerControlKind::Volume), Control(21, MixerControlKind::Mute, true)};
    d.sources = {mic};
    return {d};
}

TEST(VirtualMixer, ControlsHoldOneValuePerChannelAndItem)
{
    VirtualMixer mixer(Tree());
    EXPECT_EQ(mixer.Values(10).size(), 2u) << "uniform selector: one per item";
    EXPECT_EQ(mixer.Values(11).size(), 2u);
    EXPECT_EQ(mixer.Values(12).size(), 4u) << "stereo selector: channels times items";
    EXPECT_EQ(mixer.Values(20).size(), 1u) << "mono line";
    EXPECT_EQ(mixer.Values(21).size(), 1u);
    // Volume 11 on the stereo line expects two values, so one value throws, as does any id the
    // tree does not contain.
    EXPECT_THROW(mixer.SetValues(11, {1}), std::invalid_argument);
    EXPECT_THROW(mixer.Values(99), std::invalid_argument);
    // Adding a second control with id 11 on the source line makes ids clash with the
    // destination's, and building a mixer from that tree throws.
    auto twice = Tree();
    twice[0].sources[0].controls.push_back(Control(11, MixerControlKind::Mute));
    EXPECT_THROW(VirtualMixer{twice}, std::invalid_argument);
}

TEST(VirtualMixer, WritesMustBringTheRightNumberOfValues)
{
    auto mixer = std::make_shared<VirtualMixer>(Tree());
    VirtualMixerDevice device(mixer);
    // The device answers false instead of throwing, and neither refused write reaches the mixer,
    // so TotalWrites stays 0.
    EXPECT_FALSE(device.SetControlValues(20, {1, 2})) << "a stereo pair for a mono control";
    EXPECT_FALSE(device.SetControlValues(99, {1}));
    EXPECT_EQ(mixer->TotalWrites(), 0);
    EXPECT_TRUE(device.SetControlValues(20, {7}));
    EXPECT_EQ(mixer->Values(20), V{7});
    EXPECT_EQ(mixer->Writes(20), 1);
    V read;
    EXPECT_TRUE(device.GetControlValues(20, read));
    EXPECT_EQ(read, V{7});
    // An injected read failure makes the device's read report false for that control.
    mixer->SetReadFailure(20, true);
    EXPECT_FALSE(device.GetControlValues(20, read));
}

TEST(VirtualMixer, SelectorItemsAreListedOnlyWhenSet)
{
    auto mixer = std::make_shared<VirtualMixer>(Tree());
    VirtualMixerDevice device(mixer);
    std::vector<MixerSelectorItem> items;
    // The control exists, but until SetSelectorItems is called it has no item list, so the read
    // fails.
    EXPECT_FALSE(device.GetSelectorItems(10, items));
    mixer->SetSelectorItems(10, {{100, "Microphone"}, {1, "Mix"}});
    ASSERT_TRUE(device.GetSelectorItems(10, items));
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].lineId, 100u);
    EXPECT_EQ(items[1].name, "Mix");
    EXPECT_EQ(device.ReadTree().size(), 1u);
}

TEST(VirtualMixer, ChangesAreReportedToOpenDevicesWhenDelivered)
{
    auto mixer = std::make_shared<VirtualMixer>(Tree());
    std::vector<std::uint32_t> a, b, lines;
    auto first = std::make_unique<VirtualMixerDevice>(mixer);
    VirtualMixerDevice second(mixer);
    first->onControlChange = [&](std::uint32_t id) { a.push_back(id); };
    first->onLineChange = [&](std::uint32_t id) { lines.push_back(id); };
    second.onControlChange = [&](std::uint32_t id) { b.push_back(id); };

    // Three changes are queued: a write to 20 through the second device, two direct writes to 11,
    // and a line change. None reaches a callback before DeliverNotifications; the two writes to 11
    // arrive as one, in the order 11 then 20 rather than the order written. The device that wrote
    // 20 is told as well.
    second.SetControlValues(20, {1});
    mixer->SetValues(11, {5, 5}); // someone else turned the input up
    mixer->SetValues(11, {6, 6});
    mixer->ReportLineChange(100);
    EXPECT_TRUE(a.empty());
    mixer->DeliverNotifications();
    EXPECT_EQ(a, (std::vector<std::uint32_t>{11, 20}));
    EXPECT_EQ(b, (std::vector<std::uint32_t>{11, 20}));
    EXPECT_EQ(lines, std::vector<std::uint32_t>{100});
    // A second delivery with nothing new calls no callback.
    mixer->DeliverNotifications();
    EXPECT_EQ(a.size(), 2u) << "each change once";

    // Once the first device is destroyed, later deliveries still reach the second and must not
    // call into the freed one.
    first.reset();
    second.SetControlValues(21, {1});
    mixer->DeliverNotifications();
    EXPECT_EQ(b.back(), 21u);
}

} // namespace
