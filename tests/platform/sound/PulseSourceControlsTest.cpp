// The controls of a PulseAudio source against a private server: per-side volume read and
// written through them and heard in the captured audio, mute, changes made by someone else
// reported as they happen, and a server that goes away answering the sound error.
#include "PulseTestHelpers.h"
#include "support/PulseServer.h"

#include "platform/SystemClock.h"
#include "platform/sound/PulseSoundServices.h"

#include <gtest/gtest.h>

#include <pulse/volume.h>

#include <atomic>
#include <cmath>
#include <sstream>

using namespace orva::platform;
using namespace orva::test;

namespace {

std::unique_ptr<SourceControls> open(PulseSoundServices& sound, const std::string& source)
{
    std::unique_ptr<SourceControls> controls;
    EXPECT_EQ(sound.OpenSourceControls(source, controls), std::error_code()) << source;
    return controls;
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

TEST(PulseSourceControls, SourceWithoutPortsHasVolumeAndMute)
{
    PulseServer server(2);
    const SystemClock clock;
    PulseSoundServices sound{clock};
    auto controls = open(sound, "mic1");
    ASSERT_NE(controls, nullptr);
    EXPECT_EQ(controls->Description(), "ORVA-test-source-1");
    std::vector<SourcePort> ports{{"x", "y"}};
    ASSERT_EQ(controls->Ports(ports), std::error_code());
    EXPECT_TRUE(ports.empty()) << "virtual sources have no ports";
    std::string active = "x";
    ASSERT_EQ(controls->ActivePort(active), std::error_code());
    EXPECT_EQ(active, "");
    EXPECT_EQ(controls->SetActivePort("analog-input-mic"), SoundError::DeviceGone);
    SideVolumes volumes;
    EXPECT_EQ(controls->Volume(volumes), std::error_code());
    bool muted = true;
    EXPECT_EQ(controls->Muted(muted), std::error_code());
    EXPECT_FALSE(muted);
    EXPECT_NE(open(sound, ""), nullptr) << "the default source has controls too";
}

TEST(PulseSourceControls, VolumePerSideReadsWritesAndIsHeard)
{
    PulseServer server(1);
    TempDir files;
    MakeToneWav(files.file("tone.wav"), 44100, 1.0, 1000, 0.5, 0.5);
    server.Play(0, files.file("tone.wav"), true);
    const SystemClock clock;
    PulseSoundServices sound{clock};
    auto controls = open(sound, "mic0");
    ASSERT_NE(controls, nullptr);

    // Set from outside, read through the controls as amplitudes: PulseAudio's 50 % and 80 %
    // are 0.125 and 0.512 of full level.
    // Waited for on both sides, not on the first alone: a server that reports the change in
    // more than one step (PipeWire's service passes it on from PipeWire's own objects) must
    // not be read half-way.
    server.Pactl("set-source-volume mic0 50% 80%");
    SideVolumes volumes;
    EXPECT_TRUE(WaitUntil([&] {
        return !controls->Volume(volumes) && volumes == SideVolumes{8192, 33552};
    })) << volumes.left
        << " / " << volumes.right;

    // Written through the controls: read back at once, made on the server, applied to the audio.
    ASSERT_EQ(controls->SetVolume({65535, 32768}), std::error_code());
    ASSERT_EQ(controls->Volume(volumes), std::error_code());
    EXPECT_EQ(volumes, (SideVolumes{65535, 32768}));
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

    // A volume the source cannot take changes nothing.
    EXPECT_EQ(controls->SetVolume({-1, 0}), SoundError::InvalidArgument);
    ASSERT_EQ(controls->Volume(volumes), std::error_code());
    EXPECT_EQ(volumes, (SideVolumes{65535, 32768}));
}

// A source raised above full level (150 %) reads above 65535 on the same scale, and what is
// written back unchanged stays exactly as the server had it.
TEST(PulseSourceControls, VolumesAboveFullLevelAreKept)
{
    PulseServer server(1);
    const SystemClock clock;
    PulseSoundServices sound{clock};
    server.Pactl("set-source-volume mic0 150% 100%");
    auto controls = open(sound, "mic0");
    ASSERT_NE(controls, nullptr);
    SideVolumes volumes;
    ASSERT_EQ(controls->Volume(volumes), std::error_code());
    ASSERT_EQ(volumes, (SideVolumes{221181, 65535})) << "1.5 cubed is 3.375 times the amplitude";

    ASSERT_EQ(controls->SetVolume({221181, 32768}), std::error_code());
    const auto half = static_cast<long>(pa_sw_volume_from_linear(0.5));
    EXPECT_TRUE(WaitUntil([&] {
        return serverVolumes(server, "mic0") == std::vector<long>{98304, half};
    })) << server.Pactl("get-source-volume mic0");
    ASSERT_EQ(controls->SetVolume({2 * 65535, 32768}), std::error_code());
    EXPECT_TRUE(WaitUntil([&] {
        const auto v = serverVolumes(server, "mic0");
        return v.size() == 2 && std::abs(pa_sw_volume_to_linear(static_cast<pa_volume_t>(v[0])) - 2.0) < 0.001;
    })) << server.Pactl("get-source-volume mic0");
}

TEST(PulseSourceControls, MuteSilencesTheSource)
{
    PulseServer server(1);
    TempDir files;
    MakeToneWav(files.file("tone.wav"), 44100, 1.0, 1000, 0.5, 0.5);
    server.Play(0, files.file("tone.wav"), true);
    const SystemClock clock;
    PulseSoundServices sound{clock};
    auto controls = open(sound, "mic0");
    ASSERT_NE(controls, nullptr);
    ASSERT_EQ(controls->SetMuted(true), std::error_code());
    ASSERT_TRUE(WaitUntil([&] { return server.Pactl("get-source-mute mic0").find("yes") != std::string::npos; }));
    std::vector<std::int16_t> audio = Record(sound, "mic0", 300);
    const Peaks muted = PeaksOf(audio);
    EXPECT_EQ(muted.left, 0);
    EXPECT_EQ(muted.right, 0);

    ASSERT_EQ(controls->SetMuted(false), std::error_code());
    ASSERT_TRUE(WaitUntil([&] { return server.Pactl("get-source-mute mic0").find("no") != std::string::npos; }));
    ASSERT_TRUE(WaitUntil([&] {
        audio = Record(sound, "mic0", 300);
        return PeaksOf(audio, audio.size() / 4).left > 10000;
    }));
}

TEST(PulseSourceControls, ChangesByOthersAreReported)
{
    PulseServer server(1);
    const SystemClock clock;
    PulseSoundServices sound{clock};
    auto controls = open(sound, "mic0");
    ASSERT_NE(controls, nullptr);
    std::atomic<int> volumeChanges{0};
    std::atomic<int> muteChanges{0};
    controls->WatchChanges([&](SourceChange change) {
        // A handler may read the controls again from its report.
        SideVolumes volumes;
        if (change == SourceChange::Volume && !controls->Volume(volumes) && volumes.left == 65535 &&
            volumes.right > 1700 && volumes.right < 1800) // 30 % is 0.027 of full amplitude
            ++volumeChanges;
        if (change == SourceChange::Mute)
            ++muteChanges;
    });
    SideVolumes volumes;
    ASSERT_EQ(controls->Volume(volumes), std::error_code());

    server.Pactl("set-source-volume mic0 100% 30%");
    EXPECT_TRUE(WaitUntil([&] { return volumeChanges > 0; }));
    server.Pactl("set-source-mute mic0 1");
    EXPECT_TRUE(WaitUntil([&] { return muteChanges > 0; }));
    bool muted = false;
    ASSERT_EQ(controls->Muted(muted), std::error_code());
    EXPECT_TRUE(muted);
}

TEST(PulseSourceControls, GoneServerAnswersTheSoundError)
{
    PulseServer server(1);
    const SystemClock clock;
    PulseSoundServices sound{clock};
    auto controls = open(sound, "mic0");
    ASSERT_NE(controls, nullptr);
    SideVolumes volumes;
    ASSERT_EQ(controls->Volume(volumes), std::error_code());
    SoundLogCatcher log;
    server.Kill();
    // Once the loss is known, reads and writes say so instead of pretending.
    EXPECT_TRUE(WaitUntil([&] { return controls->Volume(volumes) == SoundError::ServerUnreachable; }));
    EXPECT_EQ(controls->SetVolume({1000, 1000}), SoundError::ServerUnreachable);
    EXPECT_EQ(controls->SetMuted(false), SoundError::ServerUnreachable);
    std::vector<SourcePort> ports;
    EXPECT_EQ(controls->Ports(ports), SoundError::ServerUnreachable);
}
