// A capture pass must not allocate: the capture thread runs beside the audio and an
// allocation can block it. This binary replaces the global allocation functions to count
// the allocations made by threads other than the test's own while a device runs (AllocationCounter).
#include "AllocationCounter.h"
#include "CaptureTestKit.h"
#include "engine/LiveTap.h"
#include "engine/DeviceCapture.h"
#include "support/CardControls.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <thread>

namespace {

using namespace orva;

class CaptureAllocationTest : public test::CaptureFixture {};

TEST_F(CaptureAllocationTest, PassesWithDeliveryAndGainControlAllocateNothing)
{
    auto card = test::CardControls();
    auto source = sound.AddCaptureDevice("Card", test::RampSignal(), card);
    engine::DeviceCapture device(sound, clock, "", 0, 44100, 2, 16);
    device.Level().SelectLine(test::kMicLine); // gain control then also selects the port again
    device.SetAGC(true);
    test::TestSink left(0), right(1), mono(2), stereo(3);
    for (test::TestSink* s : {&left, &right, &mono, &stereo})
        device.Channels().Add(s);
    // Live listeners that never read, with rings small enough to overflow.
    engine::LiveTap heardLeft(common::ChannelSide::Left, 44100, 0.25),
        heardBoth(common::ChannelSide::Stereo, 44100, 0.25);
    device.Channels().Add(&heardLeft);
    device.Channels().Add(&heardBoth);
    device.Start();
    // One pass before counting, so the check covers steady running rather than start-up.
    source->AdvanceFrames(5512);
    ASSERT_TRUE(test::WaitFor([&] { return device.Passes() >= 1; }));

    test::CountOtherThreadsAllocations(true);
    const int writesBefore = card->TotalWrites();
    int blocks = 1; // each handed on by itself
    for (int pass = 2; pass <= 9; ++pass) {
        const int added = pass % 2 ? 1 : 3; // one block, then three at once
        source->AdvanceFrames(added * 5512);
        blocks += added;
        ASSERT_TRUE(test::WaitFor([&] { return stereo.Calls() == blocks; }));
        ASSERT_TRUE(test::WaitFor([&] { return device.Passes() >= std::uint64_t(pass); }));
    }
    test::CountOtherThreadsAllocations(false);
    device.Stop();

    EXPECT_EQ(test::OtherThreadsAllocations(), 0);
    EXPECT_GT(card->TotalWrites(), writesBefore) << "gain control must have run in the counted passes";
    EXPECT_EQ(left.Calls(), 17);
    EXPECT_GT(heardBoth.DroppedSamples(), 0u) << "a listener's ring must have overflowed in the counted passes";
    device.Channels().Clear();
}

} // namespace
