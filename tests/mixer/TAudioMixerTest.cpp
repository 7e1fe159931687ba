/*
 * Tests the mixer tree that TAudioMixer reads from a capture device's mixer on the virtual sound
 * layer, and the GetVolume and SetVolume calls that address one line in it by a destination index
 * and a source index, with -1 as the source meaning the destination line itself. Lines with one
 * value or a uniform control report the same value on both sides and write only the left value; a
 * line with its own mute switch reports it as 0 or 1, while a line whose recording depends on the
 * destination's selector reports its selection instead. Lines that do not exist, devices without a
 * mixer and unreadable controls answer with fixed "not available" outputs and write nothing.
 * Change reports are held by the virtual mixer until it delivers them, then forwarded to the
 * callbacks of the mixer currently open.
 */
#include "engine/VirtualMixerTrees.h"
#include "mixer/TAudioMixer.h"
#include "platform/sound/VirtualSoundServices.h"

#include <gtest/gtest.h>

#include <vector>

using namespace orva;
using namespace orva::test;
using namespace orva::test::ids;
using platform::MixerControlKind;

namespace {

// The outputs of one GetVolume call, starting from values GetVolume must overwrite.
struct Reading {
    // Every output starts at a value GetVolume is expected to replace, so a test can tell a
    // written output from one left alone; a failing call sets -1, false and true as the
    // missing-lines test shows.
    int left = 7, right = 7, mute = 7;
    bool stereo = true, volumeDisabled = false, muteDisabled = false, isSelect = true;
    bool ok = false;
};

Reading Read(mixer::TAudioMixer& m, int d, int c)
{
    Reading r;
    // The return value is kept alongside the outputs so a test can check both from one call.
    r.ok = m.GetVolume(d, c, r.left, r.right, r.mute, r.stereo, r.volumeDisabled, r.muteDisabled, r.isSelect);
    return r;
}

class AudioMixerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Both mixers are built here rather than in member initialisers; the second differs only
        // in its selector allowing several choices at once.
        card = CardMixer();
        multi = CardMixer(MixerControlKind::MultiSelect);
        sound.AddCaptureDevice("Card", {}, card);
        sound.AddCaptureDevice("No mixer");
        // The devices are added in order, so they get the ids virtual-in-1, virtual-in-2 and
        // virtual-in-3.
        sound.AddCaptureDevice("Card with a multiple-choice selector", {}, multi);
    }

    platform::VirtualSoundServices sound;
    std::shared_ptr<platform::VirtualMixer> card, multi;
};

TEST_F(AudioMixerTest, ReadsTheTreeOfTheDevicesMixer)
{
    mixer::TAudioMixer m(sound, "virtual-in-1");
    EXPECT_EQ(m.MixerId(), 0);
    EXPECT_EQ(m.ProductName(), "Test Card Mixer");
    ASSERT_EQ(m.NumberOfLine(), 2);
    const mixer::TMixerDestination* rec = m.Destinations().Item(kRecordingDestination);
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(rec->LineInfo().componentType, 7u);
    EXPECT_EQ(rec->Controls().Count(), 3);
    const std::vector<std::pair<std::string, std::uint32_t>> expected = {
        {"Microphone", kMicLine}, {"Line In", kLineInLine}, {"Stereo Mix", kMixLine}};
    ASSERT_EQ(rec->Connections().Count(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(rec->Connections().Item(i)->LineInfo().name, expected[size_t(i)].first);
        EXPECT_EQ(rec->Connections().Item(i)->LineInfo().lineId, expected[size_t(i)].second);
    }
    // Indexes past the end return a null pointer rather than failing, for connections,
    // destinations and controls alike.
    EXPECT_EQ(rec->Connections().Item(3), nullptr);
    EXPECT_EQ(m.Destinations().Item(2), nullptr);
    EXPECT_EQ(rec->Controls().Item(3), nullptr);
}

TEST_F(AudioMixerTest, DefaultConstructionOpensTheFirstDevicesMixer)
{
    mixer::TAudioMixer m(sound);
    EXPECT_EQ(m.MixerId(), 0);
    EXPECT_EQ(m.NumberOfLine(), 2);
}

TEST_F(AudioMixerTest, NoMixerMeansIdMinusOneAndAnEmptyTree)
{
    // The ids are a device without a mixer, an id numbered past the added devices, and one that
    // matches nothing; each gives the same empty tree.
    for (const char* device : {"virtual-in-2", "virtual-in-8", "no-such-input"}) {
        mixer::TAudioMixer m{sound, std::string(device)};
        EXPECT_EQ(m.MixerId(), -1) << device;
        EXPECT_EQ(m.Destinations().Count(), 0);
        EXPECT_FALSE(Read(m, 0, -1).ok);
        EXPECT_FALSE(m.SetVolume(0, -1, 1, 1, 0));
    }
    mixer::TAudioMixer closed{sound, std::nullopt};
    EXPECT_EQ(closed.MixerId(), -1);
    EXPECT_EQ(closed.Destinations().Count(), 0);
    platform::VirtualSoundServices noInputs; // a machine without any capture device
    mixer::TAudioMixer none(noInputs);
    EXPECT_EQ(none.MixerId(), -1);
}

TEST_F(AudioMixerTest, ChangingTheDeviceReadsTheOtherDevicesTree)
{
    mixer::TAudioMixer m(sound, "virtual-in-1");
    EXPECT_EQ(m.DeviceId(), "virtual-in-1");
    // Switching the device rebuilds the tree from the new device, emptying it when that device has
    // no mixer.
    m.SetMixerDevice("virtual-in-2");
    EXPECT_EQ(m.MixerId(), -1);
    EXPECT_EQ(m.Destinations().Count(), 0);
    m.SetMixerDevice("virtual-in-3");
    EXPECT_EQ(m.MixerId(), 0);
    EXPECT_EQ(m.DeviceId(), "virtual-in-3");
    EXPECT_EQ(m.Destinations().Item(kRecordingDestination)->Controls().Item(0)->kind, MixerControlKind::MultiSelect);
}

TEST_F(AudioMixerTest, MonoControlsReportRightAsLeftAndTakeOnlyTheLeftValue)
{
    // A one-channel line and a uniform control on a stereo line behave alike.
    for (auto [source, control] : {std::pair{kMicSource, kMicVolume}, std::pair{kMixSource, kMixVolume}}) {
        mixer::TAudioMixer m(sound, "virtual-in-1");
        // One value is stored even where the line could hold two, so the reading below must repeat
        // it on the right side.
        card->SetValues(control, {12345});
        const Reading r = Read(m, kRecordingDestination, source);
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.left, 12345);
        EXPECT_EQ(r.right, 12345);
        EXPECT_FALSE(r.stereo);
        EXPECT_FALSE(r.volumeDisabled);

        // The right value 2000 is dropped and only 1000 is stored; a mute of -1 leaves the mute
        // alone.
        ASSERT_TRUE(m.SetVolume(kRecordingDestination, source, 1000, 2000, -1));
        EXPECT_EQ(card->Values(control), std::vector<std::int32_t>{1000}) << "source " << source;
    }
}

TEST_F(AudioMixerTest, StereoControlsKeepBothSides)
{
    mixer::TAudioMixer m(sound, "virtual-in-1");
    card->SetValues(kLineInVolume, {111, 222});
    Reading r = Read(m, kRecordingDestination, kLineInSource);
    EXPECT_TRUE(r.stereo);
    EXPECT_EQ(r.left, 111);
    EXPECT_EQ(r.right, 222);

    // The mute argument -1 means the mute switch is not written here.
    m.SetVolume(kRecordingDestination, kLineInSource, 500, 600, -1);
    EXPECT_EQ(card->Values(kLineInVolume), (std::vector<std::int32_t>{500, 600}));
    // Right -1 takes the left value.
    m.SetVolume(kRecordingDestination, kLineInSource, 700, -1, -1);
    EXPECT_EQ(card->Values(kLineInVolume), (std::vector<std::int32_t>{700, 700}));
    // Left -1 leaves the volume alone.
    const int writes = card->Writes(kLineInVolume);
    m.SetVolume(kRecordingDestination, kLineInSource, -1, 900, 1);
    EXPECT_EQ(card->Writes(kLineInVolume), writes);
    // The mute is still written when the volume is skipped, because each part is taken on its own.
    EXPECT_EQ(card->Values(kLineInMute), std::vector<std::int32_t>{1});
}

TEST_F(AudioMixerTest, OwnMuteSwitchIsReadAsZeroOrOne)
{
    mixer::TAudioMixer m(sound, "virtual-in-1");
    // A raw value of 5 is read back as 1, so any nonzero switch value counts as on.
    card->SetValues(kLineInMute, {5});
    Reading r = Read(m, kRecordingDestination, kLineInSource);
    EXPECT_EQ(r.mute, 1);
    // A line with its own mute switch is not reported as a selector line.
    EXPECT_FALSE(r.isSelect);
    EXPECT_FALSE(r.muteDisabled);
    m.SetVolume(kRecordingDestination, kLineInSource, -1, -1, 0);
    EXPECT_EQ(Read(m, kRecordingDestination, kLineInSource).mute, 0);
    EXPECT_EQ(card->Writes(kRecSelector), 0) << "a line with its own mute never touches the selector";
}

TEST_F(AudioMixerTest, SelectorOnlySourceReportsItsSelection)
{
    mixer::TAudioMixer m(sound, "virtual-in-1");
    // The selector's values follow the connection order, microphone, line in, stereo mix, so 1, 0,
    // 0 selects only the microphone.
    card->SetValues(kRecSelector, {1, 0, 0});
    Reading mic = Read(m, kRecordingDestination, kMicSource);
    EXPECT_TRUE(mic.isSelect);
    // For a selector line the mute output carries its selection: 1 for the selected microphone, 0
    // for the stereo mix.
    EXPECT_EQ(mic.mute, 1);
    EXPECT_FALSE(mic.muteDisabled);
    Reading mix = Read(m, kRecordingDestination, kMixSource);
    EXPECT_TRUE(mix.isSelect);
    EXPECT_EQ(mix.mute, 0);
}

TEST_F(AudioMixerTest, SelectingASourceChangesOnlyTheSelection)
{
    mixer::TAudioMixer m(sound, "virtual-in-1");
    card->SetValues(kRecSelector, {1, 0, 0});
    // Passing 1 as the mute of a selector line selects it; with a single-choice selector the
    // earlier choice is cleared in the same write.
    ASSERT_TRUE(m.SetVolume(kRecordingDestination, kMixSource, -1, -1, 1));
    EXPECT_EQ(card->Values(kRecSelector), (std::vector<std::int32_t>{0, 0, 1})) << "single choice: the others go";
    EXPECT_EQ(card->Writes(kMixVolume), 0);
    EXPECT_EQ(card->Values(kMixVolume), std::vector<std::int32_t>{30000});
    EXPECT_EQ(card->TotalWrites(), 1);
}

TEST_F(AudioMixerTest, MultipleChoiceSelectorKeepsTheOtherSources)
{
    mixer::TAudioMixer m(sound, "virtual-in-3");
    multi->SetValues(kRecSelector, {1, 0, 0});
    m.SetVolume(kRecordingDestination, kMixSource, -1, -1, 1);
    EXPECT_EQ(multi->Values(kRecSelector), (std::vector<std::int32_t>{1, 0, 1}));
    // Passing 0 clears only this source's entry, leaving the stereo mix selected.
    m.SetVolume(kRecordingDestination, kMicSource, -1, -1, 0);
    EXPECT_EQ(multi->Values(kRecSelector), (std::vector<std::int32_t>{0, 0, 1}));
}

TEST_F(AudioMixerTest, MissingLinesAnswerFalseAndLeaveOutputsInitial)
{
    mixer::TAudioMixer m(sound, "virtual-in-1");
    // Each address names no line: a source index past the three connections, a destination past
    // the two, a negative destination, and a source that destination 0 does not have.
    for (auto [d, c] : {std::pair{kRecordingDestination, 3}, std::pair{2, -1}, std::pair{-1, -1}, std::pair{0, 1}}) {
        const Reading r = Read(m, d, c);
        EXPECT_FALSE(r.ok) << d << "/" << c;
        EXPECT_EQ(r.left, -1);
        EXPECT_EQ(r.right, -1);
        EXPECT_EQ(r.mute, -1);
        EXPECT_FALSE(r.stereo);
        EXPECT_TRUE(r.volumeDisabled);
        EXPECT_TRUE(r.muteDisabled);
        EXPECT_FALSE(r.isSelect);
        EXPECT_FALSE(m.SetVolume(d, c, 1, 1, 1));
    }
    EXPECT_EQ(card->TotalWrites(), 0);
}

TEST_F(AudioMixerTest, DestinationLineHasItsOwnVolumeAndMute)
{
    mixer::TAudioMixer m(sound, "virtual-in-1");
    card->SetValues(kRecMute, {1});
    Reading r = Read(m, kRecordingDestination, -1);
    EXPECT_EQ(r.left, 40000);
    EXPECT_EQ(r.mute, 1);
    EXPECT_FALSE(r.isSelect);
    // Writing back the values just read rewrites both sides of the destination's volume unchanged
    // while the mute goes to 0.
    m.SetVolume(kRecordingDestination, -1, r.left, r.right, 0);
    EXPECT_EQ(card->Values(kRecMute), std::vector<std::int32_t>{0});
    EXPECT_EQ(card->Values(kRecVolume), (std::vector<std::int32_t>{40000, 40000}));
}

TEST_F(AudioMixerTest, UnreadableControlIsSkipped)
{
    mixer::TAudioMixer m(sound, "virtual-in-1");
    // A control that fails to read is treated as absent rather than failing the whole call, so the
    // mute is still read.
    card->SetReadFailure(kLineInVolume, true);
    Reading r = Read(m, kRecordingDestination, kLineInSource);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.left, -1);
    EXPECT_TRUE(r.volumeDisabled);
    EXPECT_EQ(r.mute, 0);

    card->SetReadFailure(kRecSelector, true);
    r = Read(m, kRecordingDestination, kMicSource);
    // With the selector unreadable, the microphone reports no selection at all instead of a
    // guessed one.
    EXPECT_EQ(r.mute, -1);
    EXPECT_FALSE(r.isSelect);
    m.SetVolume(kRecordingDestination, kMicSource, -1, -1, 1);
    EXPECT_EQ(card->Writes(kRecSelector), 0) << "a selector that cannot be read is not written blind";
}

TEST_F(AudioMixerTest, DisabledFlagsAreReported)
{
    auto tree = CardTree();
    // The tree is copied and edited before the mixer is built, so only this fourth device has
    // disabled controls.
    tree[1].sources[1].controls[0].disabled = true; // Line In volume
    tree[1].line.controls[0].disabled = true;       // the selector
    auto mixer = std::make_shared<platform::VirtualMixer>(tree);
    // Only the microphone is listed in the selector, leaving the stereo mix without an entry.
    mixer->SetSelectorItems(kRecSelector, {{kMicLine, "Microphone"}});
    sound.AddCaptureDevice("Disabled controls", {}, mixer);
    mixer::TAudioMixer m(sound, "virtual-in-4");
    EXPECT_TRUE(Read(m, kRecordingDestination, kLineInSource).volumeDisabled);
    const Reading mic = Read(m, kRecordingDestination, kMicSource);
    EXPECT_TRUE(mic.isSelect);
    EXPECT_TRUE(mic.muteDisabled);
    // A source missing from the selector has no selection to report.
    const Reading mix = Read(m, kRecordingDestination, kMixSource);
    EXPECT_FALSE(mix.isSelect);
    EXPECT_EQ(mix.mute, -1);
}

TEST_F(AudioMixerTest, ChangeReportsReachTheEvents)
{
    card->DeliverNotifications(); // the set-up's own changes, before anyone listens
    mixer::TAudioMixer m(sound, "virtual-in-1");
    std::vector<std::uint32_t> controls, lines;
    // The sender passed to each callback is the mixer that registered it.
    m.SetOnControlChange([&](mixer::TAudioMixer& sender, std::uint32_t id) {
        EXPECT_EQ(&sender, &m);
        controls.push_back(id);
    });
    m.SetOnLineChange([&](mixer::TAudioMixer&, std::uint32_t id) { lines.push_back(id); });
    // The volume write and the line report are both queued; nothing reaches the callbacks until
    // delivery below.
    m.SetVolume(kRecordingDestination, kLineInSource, 100, 100, -1);
    card->ReportLineChange(kLineInLine);
    EXPECT_TRUE(controls.empty()) << "reports arrive when the sound system delivers them";
    card->DeliverNotifications();
    EXPECT_EQ(controls, std::vector<std::uint32_t>{kLineInVolume});
    EXPECT_EQ(lines, std::vector<std::uint32_t>{kLineInLine});

    m.SetMixerDevice("virtual-in-2"); // closed: no more reports
    card->SetValues(kMicVolume, {1});
    card->DeliverNotifications();
    EXPECT_EQ(controls.size(), 1u);
}

} // namespace
