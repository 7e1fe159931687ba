// The capture device's recording level: it reaches the controls of the device it captures from,
// and gain control runs after every pass with that pass's peaks, only while switched on.
#include "CaptureTestKit.h"
#include "engine/DeviceCapture.h"
#include "support/CardControls.h"

#include <gtest/gtest.h>

using namespace orva;
using namespace orva::engine;
using orva::test::TestSink;
using orva::test::WaitFor;
using platform::SideVolumes;
using platform::VirtualControlsOp;

namespace {

// Each test gets one virtual capture device named Card carrying the shared card controls; devices
// opened with an empty id and 0, or as virtual-in-1 and 0, write to those controls.
class CaptureLevelTest : public test::CaptureFixture {
protected:
    // One pass of the device over a constant signal.
    void onePass(DeviceCapture& device, std::int16_t left, std::int16_t right)
    {
        source->SetSignal(test::ConstantSignal(left, right));
        // Passes is read before Start, so the wait needs a pass newer than any earlier one and
        // onePass can run again on the same device.
        const std::uint64_t passes = device.Passes();
        device.Start();
        // The wait is bounded, so a capture thread that never finishes a pass fails the assertion
        // instead of hanging the test.
        source->AdvanceFrames(1000);
        ASSERT_TRUE(WaitFor([&] { return device.Passes() > passes; }));
        device.Stop();
    }

    // Member initialisers run in declaration order, so card exists before source is added with it;
    // sound, from the base fixture, is built earlier still.
    std::shared_ptr<platform::VirtualSourceSettings> card = test::CardControls();
    std::shared_ptr<platform::VirtualCaptureSource> source = sound.AddCaptureDevice("Card", {}, card);
};

TEST_F(CaptureLevelTest, TheLevelIsTheCapturedDevicesOwn)
{
    auto second = test::CardControls();
    sound.AddCaptureDevice("Second card", {}, second);
    DeviceCapture device(sound, clock, "virtual-in-2", 1, 8000, 2, 16);
    ASSERT_TRUE(device.Level().Available());
    // As the expected {1000, 1000} shows, mode 2 writes the value to both sides, and only the
    // second card's controls are reached.
    device.Level().SetLevel(2, 1000);
    EXPECT_EQ(second->Volume(), (SideVolumes{1000, 1000}));
    EXPECT_EQ(card->TotalWrites(), 0);

    // A fourth argument of -1 asks for no controls, so Level is unavailable even though the device
    // exists.
    EXPECT_FALSE(DeviceCapture(sound, clock, "virtual-in-2", -1, 8000, 2, 16).Level().Available())
        << "no controls are asked for";
}

TEST_F(CaptureLevelTest, WithoutControlsCapturingWorksAllTheSame)
{
    auto plain = sound.AddCaptureDevice("No controls");
    DeviceCapture device(sound, clock, plain->Id(), 1, 8000, 2, 16);
    EXPECT_FALSE(device.Level().Available());
    // Gain control switched on without any controls must neither block the pass from reaching the
    // sink nor write anywhere.
    device.SetAGC(true);
    TestSink sink(0);
    device.Channels().Add(&sink);
    device.Start();
    plain->AdvanceFrames(1000);
    ASSERT_TRUE(WaitFor([&] { return device.Passes() >= 1; }));
    device.Stop();
    EXPECT_EQ(sink.Calls(), 1);
    EXPECT_EQ(card->TotalWrites(), 0);
}

// One row of the gain-control table: the constant left and right samples fed for one pass and the
// side volumes the card should hold afterwards.
struct PassCase {
    const char* what;
    std::int16_t leftSample, rightSample;
    SideVolumes after;
};

class GainControlPassTest : public CaptureLevelTest, public ::testing::WithParamInterface<PassCase> {};

// One pass with gain control on; the peaks come from constant samples.
TEST_P(GainControlPassTest, APassNudgesTheLevelByItsPeaks)
{
    const PassCase& c = GetParam();
    DeviceCapture device(sound, clock, "", 0, 8000, 2, 16);
    device.Level().SelectLine(test::kLineInLine);
    device.SetAGC(true);
    onePass(device, c.leftSample, c.rightSample);
    EXPECT_EQ(card->Volume(), c.after) << c.what;
    EXPECT_EQ(card->ActivePortName(), "analog-input-linein") << c.what;
}

// Expected volumes sit 300 above or below 30000: a quiet left peak of 10000 raises left to 30300,
// a loud right peak of 30000 lowers right to 29700, 22000 on both sides leaves both alone, and
// full-scale negative samples count as loud.
INSTANTIATE_TEST_SUITE_P(Table, GainControlPassTest,
                         ::testing::Values(PassCase{"loud right, quiet left", 10000, 30000, {30300, 29700}},
                                           PassCase{"both in the band", 22000, 22000, {30000, 30000}},
                                           PassCase{"full-scale negative", -32768, -32768, {29700, 29700}}),
                         [](const ::testing::TestParamInfo<PassCase>& info) {
                             // Names the instances case0 to case2 by index, since the descriptions
                             // hold spaces and commas that gtest names cannot contain.
                             return "case" + std::to_string(info.index);
                         });

TEST_F(CaptureLevelTest, GainControlOffWritesNothing)
{
    DeviceCapture device(sound, clock, "", 0, 8000, 2, 16);
    device.Level().SelectLine(test::kLineInLine);
    const int writes = card->TotalWrites();
    // This loud pass would lower the level if gain control were on, so an unchanged write count
    // shows it is really off.
    onePass(device, 30000, 30000);
    EXPECT_EQ(card->TotalWrites(), writes);
    EXPECT_FALSE(device.AGC()) << "off until switched on";
}

TEST_F(CaptureLevelTest, ReopenedControlsAreTheDevicesAgain)
{
    DeviceCapture device(sound, clock, "", 0, 8000, 2, 16);
    // An Absent device opens no controls when built; ReopenSourceControls looks them up from its
    // id and fourth argument.
    DeviceCapture absent(sound, clock, "virtual-in-1", 0, 8000, DeviceCapture::Absent{});
    EXPECT_FALSE(absent.Level().Available()) << "an absent device has no controls yet";
    absent.ReopenSourceControls();
    ASSERT_TRUE(absent.Level().Available());
    absent.Level().SetLevel(0, 1234);
    EXPECT_EQ(card->Volume().left, 1234);

    DeviceCapture none(sound, clock, "virtual-in-1", -1, 8000, DeviceCapture::Absent{});
    none.ReopenSourceControls();
    EXPECT_FALSE(none.Level().Available()) << "a device that asked for no controls gets none";
}

} // namespace
