/*
 * Tests how the virtual sound services list and open devices. Capture listing yields a primary
 * entry with an empty id first, then each added input with ids numbered from 1. The callback's
 * return value can end a listing early, and the listing's result code can be forced. The empty id
 * opens the first added input, unknown ids answer DeviceGone, and source controls exist only for
 * inputs added with settings. Playback follows the same pattern with its own primary entry.
 */
#include "platform/sound/VirtualSourceControls.h"
#include "platform/ManualClock.h"
#include "platform/sound/VirtualSoundServices.h"

#include "support/ByteSource.h"

#include <gtest/gtest.h>

using namespace orva::platform;

namespace {

// The callback returns false once stopAfter entries are held, ending the listing; with stopAfter
// 2, the second push makes the size 2, which is not below 2. The listing's code is written to
// result only when a pointer is given.
std::vector<SoundDeviceInfo> ListCapture(SoundServices& s, size_t stopAfter = 100, std::error_code* result = nullptr)
{
    std::vector<SoundDeviceInfo> seen;
    const std::error_code r = s.EnumerateCapture([&](const SoundDeviceInfo& d) {
        seen.push_back(d);
        return seen.size() < stopAfter;
    });
    if (result)
        *result = r;
    return seen;
}

TEST(VirtualSoundServices, ListsThePrimaryDriverThenTheInputs)
{
    ManualClock clock;
    VirtualSoundServices sound{clock};
    sound.AddCaptureDevice("Mic");
    sound.AddCaptureDevice("Line");
    const auto seen = ListCapture(sound);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].id, "");
    EXPECT_EQ(seen[0].description, "Primary Sound Capture Driver");
    // Ids count from 1 in the order inputs are added, so Mic is virtual-in-1.
    EXPECT_EQ(seen[1].id, "virtual-in-1");
    EXPECT_EQ(seen[2].description, "Line");
    EXPECT_EQ(ListCapture(sound, 2).size(), 2u) << "the callback ends the listing";

    std::error_code r = std::error_code();
    // Only the returned code is forced; r starts empty, so the check shows the forced code came
    // back.
    sound.SetEnumerateResult(SoundError::Other);
    ListCapture(sound, 100, &r);
    EXPECT_EQ(r, SoundError::Other);
}

TEST(VirtualSoundServices, PrimaryIsTheFirstInputAndUnknownIdsAreNoDevice)
{
    ManualClock clock;
    VirtualSoundServices sound{clock};
    std::unique_ptr<CaptureDevice> device;
    // With no input added, even the primary id has nothing to open.
    EXPECT_EQ(sound.CreateCapture("", device), SoundError::DeviceGone) << "no input at all";
    auto first = sound.AddCaptureDevice("Mic");
    sound.AddCaptureDevice("Line");
    ASSERT_EQ(sound.CreateCapture("", device), std::error_code());
    AutoResetEvent wake;
    std::unique_ptr<CaptureStream> stream;
    ASSERT_EQ(device->OpenStream(PcmFormat{8000, 2, 16}, CaptureStreamSetup{16000, 4000, &wake}, stream),
              std::error_code());
    // The stream lands on Mic, the first added input, not on Line.
    EXPECT_EQ(first->OpenStreams(), 1);
    // Only two inputs exist, so virtual-in-9 names none.
    EXPECT_EQ(sound.CreateCapture("virtual-in-9", device), SoundError::DeviceGone);
}

TEST(VirtualSoundServices, SourceControlsBelongToTheInputOfTheSameId)
{
    ManualClock clock;
    VirtualSoundServices sound{clock};
    auto plain = sound.AddCaptureDevice("No controls");
    auto card = sound.AddCaptureDevice("Card", {}, std::make_shared<VirtualSourceSettings>("Card"));
    std::unique_ptr<SourceControls> controls;
    EXPECT_EQ(sound.OpenSourceControls(plain->Id(), controls), SoundError::Unsupported);
    EXPECT_EQ(sound.OpenSourceControls("virtual-in-9", controls), SoundError::DeviceGone);
    EXPECT_EQ(sound.OpenSourceControls("", controls), SoundError::Unsupported)
        << "the primary input is the first, which has none";
    // Each refused open leaves controls empty.
    EXPECT_EQ(controls, nullptr);
    ASSERT_EQ(sound.OpenSourceControls(card->Id(), controls), std::error_code());
    ASSERT_NE(controls, nullptr);
    EXPECT_EQ(controls->Description(), "Card");
}

TEST(VirtualSoundServices, PlaybackListsAndOpensThePrimaryOutput)
{
    ManualClock clock;
    VirtualSoundServices sound{clock};
    sound.AddPlaybackDevice("Headphones");
    std::vector<SoundDeviceInfo> seen;
    EXPECT_EQ(sound.EnumeratePlayback([&](const SoundDeviceInfo& d) {
        seen.push_back(d);
        return true;
    }),
              std::error_code());
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].description, "Primary Sound Driver");
    EXPECT_EQ(seen[1].id, "virtual-out-1");

    std::unique_ptr<PlaybackDevice> device;
    ASSERT_EQ(sound.CreatePlayback("", device), std::error_code());
    // An empty source is enough, since the output is never advanced here.
    orva::test::ByteSource source({}, false);
    std::unique_ptr<PlaybackStream> stream;
    ASSERT_EQ(device->OpenStream(PcmFormat{44100, 2, 16}, source, stream), std::error_code());
    // The stream opened through the empty id is counted on the primary output.
    EXPECT_EQ(sound.PrimaryOutput()->OpenStreams(), 1);
    EXPECT_EQ(sound.CreatePlayback("virtual-out-5", device), SoundError::DeviceGone);
}

} // namespace
