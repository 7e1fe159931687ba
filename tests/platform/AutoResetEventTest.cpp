#include "platform/AutoResetEvent.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

using orva::platform::AutoResetEvent;

// The waiter owns the event and ends it as soon as it returns, while the thread that set it
// goes on running: Set must be over with the event once the waiter can see the flag. Under
// ThreadSanitizer or AddressSanitizer a Set that notifies after its unlock shows up here.
TEST(AutoResetEvent, TheWaiterMayDestroyTheEventAsSoonAsItWakes)
{
    for (int round = 0; round < 200; ++round) {
        auto event = std::make_unique<AutoResetEvent>();
        AutoResetEvent* raw = event.get();
        std::thread setter([raw] { raw->Set(); });
        if (round % 2 == 0)
            event->Wait();
        else
            ASSERT_TRUE(event->WaitFor(std::chrono::seconds(10)));
        event.reset();
        setter.join();
    }
}
