// The connection's wait for an answer against a private PulseAudio server, when the program
// itself is what held the answer up.
#include "PulseTestHelpers.h"
#include "support/PulseServer.h"

#include "platform/sound/PulseContext.h"

#include <gtest/gtest.h>

#include <pulse/introspect.h>

#include <atomic>
#include <thread>

using namespace orva::platform;
using namespace orva::test;
using namespace std::chrono_literals;

// A program stopped (or swapped out) past the answer limit while a request was out finds the
// server's answer in when it goes on. The loop runs the late limit first, so the wait must take
// the answer then rather than call the server stalled and drop every device.
TEST(PulseContext, AWaitHeldUpByTheProgramItselfTakesTheAnswerThatCameMeanwhile)
{
    PulseServer server(1);
    SoundLogCatcher log;
    std::shared_ptr<PulseContext> context;
    ASSERT_EQ(PulseContext::Connect(context), std::error_code());
    std::atomic<bool> asked{false};
    bool answered = false;
    std::thread waiter([&] {
        PulseContext::Lock lock(*context);
        pa_operation* op = pa_context_get_server_info(
            context->Raw(),
            [](pa_context*, const pa_server_info*, void* c) { static_cast<PulseContext*>(c)->Signal(); },
            context.get());
        asked = true;
        answered = context->Wait(op);
    });
    while (!asked)
        std::this_thread::yield();
    {
        // Taken once the waiter waits: the loop can read the answer but not handle it.
        PulseContext::Lock holdUp(*context);
        std::this_thread::sleep_for(6s);
    }
    waiter.join();
    EXPECT_TRUE(answered);
    EXPECT_TRUE(context->Alive());
    EXPECT_FALSE(log.Contains("did not answer")) << "a server that answered was called stalled";
}
