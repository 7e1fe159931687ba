#include "platform/AutoResetEvent.h"
#include "platform/WorkerThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <pthread.h>

using namespace orva::platform;

namespace {

std::string NameOfThisThread()
{
    char name[16] = {};
    ::pthread_getname_np(::pthread_self(), name, sizeof name);
    return name;
}

} // namespace

TEST(WorkerThread, RunsItsBodyUnderItsNameCutToFifteenCharacters)
{
    std::string seen;
    AutoResetEvent ran;
    {
        WorkerThread t("orva-writer-and-more", [&](const std::atomic<bool>&) {
            seen = NameOfThisThread();
            ran.Set();
        });
        ASSERT_TRUE(ran.WaitFor(std::chrono::seconds(5)));
    }
    EXPECT_EQ(seen, "orva-writer-and");
}

TEST(WorkerThread, StopWakesASleepingBodyThroughItsWaker)
{
    AutoResetEvent wake;
    AutoResetEvent sleeping;
    std::atomic<int> rounds{0};
    WorkerThread t("orva-test", [&](const std::atomic<bool>& stopping) {
        while (!stopping.load()) {
            sleeping.Set();
            wake.Wait();
            ++rounds;
        }
    });
    ASSERT_TRUE(sleeping.WaitFor(std::chrono::seconds(5)));
    t.Stop([&] { wake.Set(); });
    EXPECT_FALSE(t.Running());
    EXPECT_GE(rounds.load(), 1);
    // Stopping again, or joining a stopped thread, does nothing.
    t.Stop();
    t.Join();
}

TEST(WorkerThread, CanBeStartedAgainAfterAStop)
{
    std::atomic<int> starts{0};
    WorkerThread t;
    auto body = [&](const std::atomic<bool>&) { ++starts; };
    t.Start("orva-a", body);
    t.Stop();
    t.Start("orva-b", body);
    t.Stop();
    EXPECT_EQ(starts.load(), 2);
}

// An owner may be destroyed from inside its own thread (a listener dropping the last reference
// to the dispatcher that calls it): the thread is let go instead of joining itself, which
// would abort the process, and its body still finishes.
TEST(WorkerThread, DestroyedFromItsOwnThreadLetsTheThreadFinish)
{
    auto finished = std::make_shared<AutoResetEvent>();
    auto* thread = new WorkerThread;
    AutoResetEvent started;
    thread->Start("orva-self", [thread, finished, &started](const std::atomic<bool>&) {
        started.Wait();
        delete thread; // from the thread itself
        finished->Set();
    });
    started.Set();
    EXPECT_TRUE(finished->WaitFor(std::chrono::seconds(5)));
}
