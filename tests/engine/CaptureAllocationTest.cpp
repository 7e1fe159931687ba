// A capture pass must not allocate: the capture thread runs beside the audio and an
// allocation can block it. This binary replaces the global allocation functions to count
// the allocations made by threads other than the test's own while a device runs.
#include "CaptureTestKit.h"
#include "VirtualMixerTrees.h"
#include "engine/TSCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <thread>

namespace {

std::atomic<bool> g_counting{false};
std::atomic<long> g_foreignAllocations{0};
std::thread::id g_testThread;

void* countedAlloc(std::size_t size)
{
    if (g_counting.load(std::memory_order_relaxed) && std::this_thread::get_id() != g_testThread)
        g_foreignAllocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

} // namespace

void* operator new(std::size_t size) { return countedAlloc(size); }
void* operator new[](std::size_t size) { return countedAlloc(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    try {
        return countedAlloc(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace orva;

class CaptureAllocationTest : public test::CaptureFixture {};

TEST_F(CaptureAllocationTest, PassesWithDeliveryAndGainControlAllocateNothing)
{
    auto card = test::CardMixer();
    auto source = sound.AddCaptureDevice("Card", test::RampSignal(), card);
    engine::TSCapture device(sound, "", 0, 44100, 2, 16);
    device.SelectLine(test::kMicSource); // gain control then also goes through the selector
    device.SetAGC(true);
    test::TestSink left(0), right(1), mono(2), stereo(3);
    for (test::TestSink* s : {&left, &right, &mono, &stereo})
        device.Channels().Add(s);
    device.Start();
    // One pass before counting, so the check covers steady running rather than start-up.
    source->AdvanceFrames(5512);
    ASSERT_TRUE(test::WaitFor([&] { return device.Passes() >= 1; }));

    g_testThread = std::this_thread::get_id();
    g_foreignAllocations = 0;
    g_counting = true;
    const int writesBefore = card->TotalWrites();
    for (int pass = 2; pass <= 9; ++pass) {
        source->AdvanceFrames(pass % 2 ? 5512 : 3 * 5512); // one block, then three at once
        ASSERT_TRUE(test::WaitFor([&] { return stereo.Calls() == pass; }));
        ASSERT_TRUE(test::WaitFor([&] { return device.Passes() >= std::uint64_t(pass); }));
    }
    g_counting = false;
    device.Stop();

    EXPECT_EQ(g_foreignAllocations.load(), 0);
    EXPECT_GT(card->TotalWrites(), writesBefore) << "gain control must have run in the counted passes";
    EXPECT_EQ(left.Calls(), 9);
}

} // namespace
