#pragma once

// The test program's own operator new and delete (Allocations.cpp): they count the allocations of
// the whole process, the unit's included, and can refuse them, so that a test can see that steady
// rendering allocates nothing and that a failed open leaks nothing.

#include <atomic>

namespace auplug
{

/** Whether allocations are counted now. */
extern std::atomic<bool> counting;
/** Allocations counted while counting was set. */
extern std::atomic<long> allocations;
/** How many more allocations succeed; -1 for all. */
extern std::atomic<long> allocationsLeft;

} // namespace auplug
