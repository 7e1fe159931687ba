// The mixer of a PulseAudio source against a private server: its tree, per-side volume read
// and written through it and heard in the captured audio, mute, and changes made by someone
// else reported as they happen.
#include "PulseTestHelpers.h"
#include "support/PulseServer.h"

#include "platform/sound/PulseSoundServices.h"

#include <gtest/gtest.h>

#include <pulse/volume.h>

#include <atomic>
#include <cmath>
#include <sstream>

using namespace orva::platform;
using namespace orva::test;

namespace {

const MixerControlInfo* controlOf(const MixerLineInfo& line, MixerControlKind kind)
{
    for (const auto& c : line.controls)
        if (c.kind == kind)
            return &c;
    return nullptr;
}

// "Volume: front-left: 32768 /  50% / -18.06 dB, ..." → the raw values, as the server has
// them: each channel shows "raw / percent / dB", and the raw value is the plain number
// before the first slash.
std::vector<long> serverVolumes(const PulseServer& server, const std::string& source)
{
    std::istringstream text(server.Pactl("get-source-volume " + source));
    std::vector<long> values;
    std::string word;
    std::string previous;
    while (text >> word) {
        const bool plainNumber = !previous.empty() && previous.find_first_not_of("0123456789") == std::string::npos;
        if (word == "/" && plainNumber)
            values.push_back(std::stol(previous));
        previous = word;
    }
    return values;
}

} // namespace

TEST(PulseMixer, SourceWithoutPortsHasVolumeAndMuteOnItsLine)
{
    PulseServer server(2);
    PulseSoundServices sound;
    auto mixer = sound.OpenMixer("mic1");
    ASSERT_NE(mixer, nullptr);
    EXPECT_EQ(mixer->ProductName(), "ORVA-test-source-1");
    const auto tree = mixer->ReadTree();
    ASSERT_EQ(tree.size(), 1u);
    EXPECT_EQ(tree[0].line.componentType, 7u);
    EXPECT_EQ(tree[0].line.channels, 2);
    ASSERT_EQ(tree[0].sources.size(), 1u) << "virtual sources have no ports";
    EXPECT_NE(controlOf(tree[0].sources[0], MixerControlKind::Volume), nullptr);
    EXPECT_NE(controlOf(tree[0].sources[0], MixerControlKind::Mute), nullptr);
    EXPECT_EQ(controlOf(tree[0].line, MixerControlKind::SingleSelect), nullptr);
    EXPECT_NE(sound.OpenMixer(""), nullptr) << "the default source has a mixer too";
}

TEST(PulseMixer, VolumePerSideReadsWritesAndIsHeard)
{
    PulseServer server(1);
    TempDir files;
    MakeToneWav(files.file("tone.wav"), 44100, 1.0, 1000, 0.5, 0.5);
    server.Play(0, files.file("tone.wav"), true);
    PulseSoundServices sound;
    auto mixer = sound.OpenMixer("mic0");
    ASSERT_NE(mixer, nullptr);
    const auto tree = mixer->ReadTree();
    ASSERT_EQ(tree.size(), 1u);
    const std::uint32_t volume = controlOf(tree[0].sources[0], MixerControlKind::Volume)->id;

    // Set from outside, read through the mixer as amplitudes: PulseAudio's 50 % and 80 % are
    // 0.125 and 0.512 of full level.
    // Waited for on both sides, not on the first alone: a server that reports the change in
    // more than one step (PipeWire's service passes it on from PipeWire's own objects) must
    // not be read half-way.
    server.Pactl("set-source-volume mic0 50% 80%");
    std::vector<std::int32_t> values;
    EXPECT_TRUE(WaitUntil([&] {
        return mixer->GetControlValues(volume, values) && values == std::vector<std::int32_t>{8192, 33552};
    })) << values.size()
        << " sides, the first " << (values.empty() ? -1 : values[0]);

    // Written through the mixer: read back at once, made on the server, applied to the audio.
    ASSERT_TRUE(mixer->SetControlValues(volume, {65535, 32768}));
    ASSERT_TRUE(mixer->GetControlValues(volume, values));
    EXPECT_EQ(values, (std::vector<std::int32_t>{65535, 32768}));
    const auto half = static_cast<long>(pa_sw_volume_from_linear(0.5));
    ASSERT_TRUE(WaitUntil([&] {
        return serverVolumes(server, "mic0") == std::vector<long>{65536, half};
    })) << server.Pactl("get-source-volume mic0");

    std::vector<std::int16_t> audio;
    ASSERT_TRUE(WaitUntil([&] {
        audio = Record(sound, "mic0", 300);
        return PeaksOf(audio, audio.size() / 4).left > 10000;
    }));
    const Peaks peaks = PeaksOf(audio, audio.size() / 4);
    EXPECT_NEAR(peaks.left, 16384, 300);
    EXPECT_NEAR(peaks.right, 8192, 100) << "the right side at half the scale is at half the amplitude";

    // Values the volume control cannot take change nothing.
    EXPECT_FALSE(mixer->SetControlValues(volume, {-1, 0}));
    EXPECT_FALSE(mixer->SetControlValues(volume, {}));
    ASSERT_TRUE(mixer->GetControlValues(volume, values));
    EXPECT_EQ(values, (std::vector<std::int32_t>{65535, 32768}));
}

// A source raised above full level (150 %) reads above 65535 on the same scale, and what is
// written back unchanged stays exactly as the server had it.
TEST(PulseMixer, VolumesAboveFullLevelAreKept)
{
    PulseServer server(1);
    PulseSoundServices sound;
    server.Pactl("set-source-volume mic0 150% 100%");
    auto mixer = sound.OpenMixer("mic0");
    ASSERT_NE(mixer, nullptr);
    const auto tree = mixer->ReadTree();
    ASSERT_EQ(tree.size(), 1u);
    const std::uint32_t volume = controlOf(tree[0].sources[0], MixerControlKind::Volume)->id;
    std::vector<std::int32_t> values;
    ASSERT_TRUE(mixer->GetControlValues(volume, values));
    ASSERT_EQ(values, (std::vector<std::int32_t>{221181, 65535})) << "1.5 cubed is 3.375 times the amplitude";

    ASSERT_TRUE(mixer->SetControlValues(volume, {221181, 32768}));
    const auto half = static_cast<long>(pa_sw_volume_from_linear(0.5));
    EXPECT_TRUE(WaitUntil([&] {
        return serverVolumes(server, "mic0") == std::vector<long>{98304, half};
    })) << server.Pactl("get-source-volume mic0");
    ASSERT_TRUE(mixer->SetControlValues(volume, {2 * 65535, 32768}));
    EXPECT_TRUE(WaitUntil([&] {
        const auto v = serverVolumes(server, "mic0");
        return v.size() == 2 && std::abs(pa_sw_volume_to_linear(static_cast<pa_volume_t>(v[0])) - 2.0) < 0.001;
    })) << server.Pactl("get-source-volume mic0");
}

TEST(PulseMixer, MuteSilencesTheSource)
{
    PulseServer server(1);
    TempDir files;
    MakeToneWav(files.file("tone.wav"), 44100, 1.0, 1000, 0.5, 0.5);
    server.Play(0, files.file("tone.wav"), true);
    PulseSoundServices sound;
    auto mixer = sound.OpenMixer("mic0");
    ASSERT_NE(mixer, nullptr);
    const auto tree = mixer->ReadTree();
    ASSERT_EQ(tree.size(), 1u);
    const std::uint32_t mute = controlOf(tree[0].sources[0], MixerControlKind::Mute)->id;
    ASSERT_TRUE(mixer->SetControlValues(mute, {1}));
    ASSERT_TRUE(WaitUntil([&] { return server.Pactl("get-source-mute mic0").find("yes") != std::string::npos; }));
    std::vector<std::int16_t> audio = Record(sound, "mic0", 300);
    const Peaks muted = PeaksOf(audio);
    EXPECT_EQ(muted.left, 0);
    EXPECT_EQ(muted.right, 0);

    ASSERT_TRUE(mixer->SetControlValues(mute, {0}));
    ASSERT_TRUE(WaitUntil([&] { return server.Pactl("get-source-mute mic0").find("no") != std::string::npos; }));
    ASSERT_TRUE(WaitUntil([&] {
        audio = Record(sound, "mic0", 300);
        return PeaksOf(audio, audio.size() / 4).left > 10000;
    }));
}

TEST(PulseMixer, ChangesByOthersAreReported)
{
    PulseServer server(1);
    PulseSoundServices sound;
    auto mixer = sound.OpenMixer("mic0");
    ASSERT_NE(mixer, nullptr);
    std::atomic<int> volumeChanges{0};
    std::atomic<int> muteChanges{0};
    std::atomic<std::uint32_t> volumeId{0}; // set after the tree is read, while events may come
    std::atomic<std::uint32_t> muteId{0};
    mixer->onControlChange = [&](std::uint32_t id) {
        // A listener may read the mixer again from its notification.
        std::vector<std::int32_t> values;
        if (id == volumeId && mixer->GetControlValues(id, values) && values.size() == 2 && values[0] == 65535 &&
            values[1] > 1700 && values[1] < 1800) // 30 % is 0.027 of full amplitude
            ++volumeChanges;
        if (id == muteId)
            ++muteChanges;
    };
    const auto tree = mixer->ReadTree();
    ASSERT_EQ(tree.size(), 1u);
    volumeId = controlOf(tree[0].sources[0], MixerControlKind::Volume)->id;
    muteId = controlOf(tree[0].sources[0], MixerControlKind::Mute)->id;

    server.Pactl("set-source-volume mic0 100% 30%");
    EXPECT_TRUE(WaitUntil([&] { return volumeChanges > 0; }));
    server.Pactl("set-source-mute mic0 1");
    EXPECT_TRUE(WaitUntil([&] { return muteChanges > 0; }));
    std::vector<std::int32_t> values;
    ASSERT_TRUE(mixer->GetControlValues(muteId, values));
    EXPECT_EQ(values, (std::vector<std::int32_t>{1}));
}

TEST(PulseMixer, GoneServerAnswersFalse)
{
    PulseServer server(1);
    PulseSoundServices sound;
    auto mixer = sound.OpenMixer("mic0");
    ASSERT_NE(mixer, nullptr);
    const auto tree = mixer->ReadTree();
    ASSERT_EQ(tree.size(), 1u);
    const std::uint32_t volume = controlOf(tree[0].sources[0], MixerControlKind::Volume)->id;
    std::vector<std::int32_t> values;
    ASSERT_TRUE(mixer->GetControlValues(volume, values));
    SoundLogCatcher log;
    server.Kill();
    // Once the loss is known, reads and writes say so instead of pretending.
    EXPECT_TRUE(WaitUntil([&] { return !mixer->GetControlValues(volume, values); }));
    EXPECT_FALSE(mixer->SetControlValues(volume, {1000, 1000}));
    EXPECT_TRUE(mixer->ReadTree().empty());
}
