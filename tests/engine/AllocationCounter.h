#pragma once
// The engine tests' count of allocations: this test program replaces the global allocation
// functions, so a test can show that a capture pass or a writer step allocates nothing.
namespace orva::test {

// Counts the allocations of the calling thread while on.
void CountThisThreadsAllocations(bool on);
long ThisThreadsAllocations();

// Counts the allocations of every thread but the calling one while on (the threads a running
// device starts).
void CountOtherThreadsAllocations(bool on);
long OtherThreadsAllocations();

} // namespace orva::test
