// The virtual backend's source controls: what tests set is what the controls read, writes through
// the controls are counted and land in the settings, failures come back as the sound error, and
// changes are reported to every open handle when the test delivers them.
#include "platform/sound/VirtualSourceControls.h"

#include <gtest/gtest.h>

using namespace orva::platform;

namespace {

// Builds settings for a source described as "Card" with the ports mic and line in that order; the
// channel count defaults to stereo, and the mono test passes 1.
std::shared_ptr<VirtualSourceSettings> twoPorts(int channels = 2)
{
    return std::make_shared<VirtualSourceSettings>("Card", channels,
                                                   std::vector<SourcePort>{{"mic", "Microphone"}, {"line", "Line In"}});
}

TEST(VirtualSourceControls, ReadsWhatTheTestSetAndCountsItsOwnWrites)
{
    auto settings = twoPorts();
    VirtualSourceControls controls(settings);
    EXPECT_EQ(controls.Description(), "Card");
    std::vector<SourcePort> ports;
    ASSERT_EQ(controls.Ports(ports), std::error_code());
    EXPECT_EQ(ports, (std::vector<SourcePort>{{"mic", "Microphone"}, {"line", "Line In"}}));
    std::string active;
    ASSERT_EQ(controls.ActivePort(active), std::error_code());
    EXPECT_EQ(active, "mic") << "the first port is active";

    // The test sets the volume on the settings directly, going around the controls.
    settings->SetVolume({100, 200});
    SideVolumes volumes;
    ASSERT_EQ(controls.Volume(volumes), std::error_code());
    EXPECT_EQ(volumes, (SideVolumes{100, 200}));
    EXPECT_EQ(settings->TotalWrites(), 0) << "the test's own changes are not counted";

    // Each of these three writes goes through the controls, so each is counted once: one
    // SetVolume, three in all.
    EXPECT_EQ(controls.SetVolume({300, 400}), std::error_code());
    EXPECT_EQ(controls.SetActivePort("line"), std::error_code());
    EXPECT_EQ(controls.SetMuted(true), std::error_code());
    EXPECT_EQ(settings->Volume(), (SideVolumes{300, 400}));
    EXPECT_EQ(settings->ActivePortName(), "line");
    EXPECT_TRUE(settings->Muted());
    EXPECT_EQ(settings->Writes(VirtualControlsOp::SetVolume), 1);
    EXPECT_EQ(settings->TotalWrites(), 3);
}

TEST(VirtualSourceControls, RefusedWritesChangeNothing)
{
    auto settings = twoPorts();
    VirtualSourceControls controls(settings);
    settings->SetVolume({100, 200});
    // A negative side is refused before anything is stored.
    EXPECT_EQ(controls.SetVolume({-1, 5}), SoundError::InvalidArgument);
    EXPECT_EQ(controls.SetActivePort("spdif"), SoundError::DeviceGone) << "a port the source does not have";
    // SetFailure makes the named operation return the given error, whether that operation reads or
    // writes.
    settings->SetFailure(VirtualControlsOp::SetMuted, SoundError::ServerUnreachable);
    EXPECT_EQ(controls.SetMuted(true), SoundError::ServerUnreachable);
    settings->SetFailure(VirtualControlsOp::Volume, SoundError::Other);
    // Filled in beforehand, so the test can see that a failed read leaves the caller's value as it
    // was.
    SideVolumes volumes{7, 7};
    EXPECT_EQ(controls.Volume(volumes), SoundError::Other);
    EXPECT_EQ(volumes, (SideVolumes{7, 7}));
    EXPECT_EQ(settings->Volume(), (SideVolumes{100, 200}));
    EXPECT_EQ(settings->ActivePortName(), "mic");
    EXPECT_FALSE(settings->Muted());
    // None of the four refused calls is counted as a write.
    EXPECT_EQ(settings->TotalWrites(), 0);
}

TEST(VirtualSourceControls, MonoSourceReadsOneLevelOnBothSidesAndTakesTheLeft)
{
    auto settings = twoPorts(1);
    VirtualSourceControls controls(settings);
    // On a mono source only the left value, 1000, is kept; the right value, 2000, is dropped.
    ASSERT_EQ(controls.SetVolume({1000, 2000}), std::error_code());
    SideVolumes volumes;
    ASSERT_EQ(controls.Volume(volumes), std::error_code());
    EXPECT_EQ(volumes, (SideVolumes{1000, 1000}));
}

TEST(VirtualSourceControls, PortsThatGoKeepTheActiveOneWhenItStays)
{
    auto settings = twoPorts();
    settings->SetActivePortName("line");
    // The new port list still holds "line", so the active port stays.
    settings->SetPorts({{"line", "Line In"}});
    EXPECT_EQ(settings->ActivePortName(), "line");
    settings->SetPorts({{"spdif", "Digital"}});
    EXPECT_EQ(settings->ActivePortName(), "spdif") << "the active port went: the first one takes over";
    // With no ports left there is nothing to take over, and the active name becomes empty.
    settings->SetPorts({});
    EXPECT_EQ(settings->ActivePortName(), "");
}

TEST(VirtualSourceControls, ChangesAreReportedToOpenControlsWhenDelivered)
{
    auto settings = twoPorts();
    std::vector<SourceChange> a, b;
    // Held by a pointer so it can be destroyed partway through, while the second stays open.
    auto first = std::make_unique<VirtualSourceControls>(settings);
    VirtualSourceControls second(settings);
    first->WatchChanges([&](SourceChange c) { a.push_back(c); });
    second.WatchChanges([&](SourceChange c) { b.push_back(c); });

    // One write through the controls, then three changes made on the settings directly; nothing is
    // reported until DeliverNotifications runs.
    second.SetMuted(true);
    settings->SetVolume({5, 5}); // someone else turned the input up
    settings->SetVolume({6, 6});
    settings->SetPorts({{"mic", "Microphone"}});
    EXPECT_TRUE(a.empty()) << "reports arrive when the server delivers them";
    settings->DeliverNotifications();
    // Both volume changes come as a single Volume report, and the order follows the kind of
    // change, not the order the changes were made.
    const std::vector<SourceChange> expected = {SourceChange::Ports, SourceChange::Volume, SourceChange::Mute};
    EXPECT_EQ(a, expected);
    EXPECT_EQ(b, expected);
    // A second delivery with nothing new pending adds no reports.
    settings->DeliverNotifications();
    EXPECT_EQ(a.size(), 3u) << "each change once";

    first.reset();
    // Setting the port that is already active is still reported; only the remaining handle is
    // checked.
    second.SetActivePort("mic");
    settings->DeliverNotifications();
    EXPECT_EQ(b.back(), SourceChange::ActivePort);
}

} // namespace
