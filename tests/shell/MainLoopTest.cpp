// The headless program's main loop and the status coalescer that the event sinks share.
#include "shell/MainLoop.h"
#include "shell/StatusCoalescer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace orva;

TEST(MainLoop, CallsRunInPostingOrderAcrossThreads)
{
    shell::MainLoop loop;
    std::vector<std::string> seen;
    loop.Post([&] { seen.push_back("main 1"); });
    std::thread worker([&] { loop.Post([&] { seen.push_back("worker"); }); });
    worker.join();
    loop.Post([&] { seen.push_back("main 2"); });
    loop.Post([&] { loop.Quit(7); });
    EXPECT_EQ(loop.Run(), 7);
    EXPECT_EQ(seen, (std::vector<std::string>{"main 1", "worker", "main 2"}));
}

#include "shell/StatusCoalescer.h"

TEST(StatusCoalescer, LetsThroughOnlyChangesPerChannel)
{
    shell::StatusCoalescer c;
    EXPECT_TRUE(c.Changed(0, 2));
    EXPECT_FALSE(c.Changed(0, 2)); // the silent passes of a listening channel
    EXPECT_TRUE(c.Changed(1, 2));  // another channel has its own last status
    EXPECT_TRUE(c.Changed(0, 1));
    EXPECT_TRUE(c.Changed(0, 2));
    EXPECT_TRUE(c.Changed(64, 0)); // out of range is never swallowed
    EXPECT_TRUE(c.Changed(64, 0));
}
