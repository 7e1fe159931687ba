#include "CaptureTestKit.h"
#include "config/Config.h"
#include "engine/CaptureDevices.h"
#include "platform/sound/SoundFailure.h"

#include <gtest/gtest.h>

using namespace orva;

namespace {

class EnumerateDevicesTest : public test::CaptureFixture {
protected:
    ~EnumerateDevicesTest() override { config::FoundCards = config::Tcard{}; }
};

TEST_F(EnumerateDevicesTest, ListsThePrimaryDriverFirstThenTheDevices)
{
    sound.AddCaptureDevice("Mic A");
    sound.AddCaptureDevice("Mic B");
    config::FoundCards.Count = 5; // left over from an earlier run: started afresh
    engine::EnumerateDevices(sound);
    const config::Tcard& cards = config::FoundCards;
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
    engine::EnumerateDevices(sound);
    const config::Tcard& cards = config::FoundCards;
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
