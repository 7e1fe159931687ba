#include "CaptureTestKit.h"
#include "config/Config.h"
#include "engine/CaptureDevices.h"
#include "platform/sound/SoundFailure.h"

#include <gtest/gtest.h>

using namespace orva;

namespace {

using EnumerateDevicesTest = test::CaptureFixture;

TEST_F(EnumerateDevicesTest, ListsThePrimaryDriverFirstThenTheDevices)
{
    sound.AddCaptureDevice("Mic A");
    sound.AddCaptureDevice("Mic B");
    const config::Tcard cards = engine::EnumerateDevices(sound);
    ASSERT_EQ(cards.Count, 3);
    EXPECT_EQ(cards.ids[0], "");
    EXPECT_EQ(cards.names[0], "Primary Sound Capture Driver");
    EXPECT_EQ(cards.names[1], "Mic A");
    EXPECT_EQ(cards.ids[1], "virtual-in-1");
    EXPECT_EQ(cards.names[2], "Mic B");
    EXPECT_EQ(cards.ids[2], "virtual-in-2");
}

TEST_F(EnumerateDevicesTest, KeepsTheFirstTwentyOneDevices)
{
    for (int i = 1; i <= 25; ++i)
        sound.AddCaptureDevice("Input " + std::to_string(i));
    const config::Tcard cards = engine::EnumerateDevices(sound);
    ASSERT_EQ(cards.Count, 21);
    EXPECT_EQ(cards.names[20], "Input 20");
    EXPECT_EQ(cards.ids[20], "virtual-in-20");
}

TEST_F(EnumerateDevicesTest, FailingEnumerationIsCheckedAndLogged)
{
    sound.SetEnumerateResult(platform::SoundError::Other);
    EXPECT_THROW(engine::EnumerateDevices(sound), platform::SoundFailure);
    EXPECT_EQ(ui.Messages(), std::vector<std::string>{"Sound devices: the sound server reported an error"});
}

} // namespace
