/*
 * Checks that the capture channel list keeps each sink once in the order added, ignores removing
 * an absent sink and rejects null. It also checks that the list's lock can be taken again by the
 * thread holding it but not by any other thread.
 */
#include "engine/CaptureChannelList.h"
#include "CaptureTestKit.h"

#include <gtest/gtest.h>

#include <future>

using namespace orva;
using namespace orva::engine;

namespace {

TEST(CaptureChannelList, AddsOnceRemovesAndClears)
{
    CaptureChannelList list;
    test::TestSink a(0), b(1), c(2);
    list.Add(&a);
    list.Add(&b);
    list.Add(&a);
    EXPECT_EQ(list.Count(), 2);
    list.Add(&c);
    list.Remove(&b);
    list.Remove(&b); // not there any more: nothing happens
    {
        std::lock_guard lock(list);
        EXPECT_EQ(list.LockedItems(), (std::vector<CaptureSink*>{&a, &c}));
    }
    EXPECT_TRUE(list.Contains(&c));
    EXPECT_FALSE(list.Contains(&b));
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_THROW(list.Add(nullptr), std::invalid_argument);
}

TEST(CaptureChannelList, LockKeepsOtherThreadsOutButNotItsHolder)
{
    CaptureChannelList list;
    test::TestSink a(0);
    list.Lock();
    // The holder may use the list again (a channel's start inside the device's reopen).
    list.Add(&a);
    // TryLock by the holder succeeds, so the lock is now held twice and needs two Unlock calls;
    // the async TryLock below fails because the first hold remains.
    EXPECT_TRUE(list.TryLock());
    list.Unlock();
    EXPECT_FALSE(std::async(std::launch::async, [&] { return list.TryLock(); }).get());
    list.Unlock();
    EXPECT_TRUE(std::async(std::launch::async, [&] {
                    const bool got = list.TryLock();
                    if (got)
                        list.Unlock();
                    return got;
                }).get());
}

} // namespace
