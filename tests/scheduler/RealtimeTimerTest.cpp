// The wall-clock timer for real: it fires once at an absolute moment a second ahead, on the
// owner side of the event sink, and a Stop cancels a firing that has not come yet.
#include "platform/AutoResetEvent.h"
#include "platform/SystemClock.h"
#include "platform/DateTime.h"
#include "scheduler/RealtimeTimer.h"
#include "support/RecordingEventSink.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace orva;

TEST(RealtimeTimer, FiresOnceAtItsMomentAndNotAfterAStop)
{
    test::RecordingEventSink sink; // runs posted calls at once
    // Before the timer: its thread runs the handler, which uses these.
    platform::AutoResetEvent fired;
    std::atomic<int> firings{0};
    scheduler::RealtimeTimer timer;
    timer.SetHandlers({[&] {
                           ++firings;
                           fired.Set();
                       },
                       {}});
    const double now = platform::SystemClock().Now();
    timer.Start(now + 1.2 * platform::kOneSecond);
    ASSERT_TRUE(fired.WaitFor(std::chrono::seconds(10)));
    // Due times are whole seconds: the firing comes at the start of the second it names.
    EXPECT_GE(platform::SystemClock().Now(), now + 0.2 * platform::kOneSecond);

    timer.Start(platform::SystemClock().Now() + 1.0 * platform::kOneSecond);
    timer.Stop();
    EXPECT_FALSE(fired.WaitFor(std::chrono::milliseconds(2500)));
    EXPECT_EQ(firings.load(), 1);
}
