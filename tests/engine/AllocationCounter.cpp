/*
 * Routes every plain and nothrow new and new[] in the program through one helper that counts the
 * call and then allocates with malloc, while every delete frees with free. One count grows only
 * while the calling thread's own thread_local flag is on. The other grows for every thread except
 * the one that switched it on. Each switch resets its count when turned on, so a count covers only
 * the span since then.
 */
#include "AllocationCounter.h"

#include <atomic>
#include <cstdlib>
#include <new>
#include <thread>

namespace {

thread_local bool tCountingThisThread = false;
std::atomic<long> gThisThread{0};
std::atomic<bool> gCountingOthers{false};
std::atomic<long> gOthers{0};
std::thread::id gExcepted;

void* countedAlloc(std::size_t size)
{
    if (tCountingThisThread)
        gThisThread.fetch_add(1, std::memory_order_relaxed);
    if (gCountingOthers.load(std::memory_order_relaxed) && std::this_thread::get_id() != gExcepted)
        gOthers.fetch_add(1, std::memory_order_relaxed);
    // A zero-size request asks malloc for one byte, so new still returns a usable non-null pointer
    // where malloc(0) could return null and be taken as failure.
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

} // namespace

void* operator new(std::size_t size)
{
    return countedAlloc(size);
}
void* operator new[](std::size_t size)
{
    return countedAlloc(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    try {
        return countedAlloc(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept
{
    return operator new(size, tag);
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete[](void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}

namespace orva::test {

void CountThisThreadsAllocations(bool on)
{
    if (on)
        gThisThread = 0;
    tCountingThisThread = on;
}

long ThisThreadsAllocations()
{
    return gThisThread.load();
}

void CountOtherThreadsAllocations(bool on)
{
    if (on) {
        gExcepted = std::this_thread::get_id();
        gOthers = 0;
    }
    gCountingOthers = on;
}

long OtherThreadsAllocations()
{
    return gOthers.load();
}

} // namespace orva::test
