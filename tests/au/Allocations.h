#pragma once

// The test program's own operator new and delete (Allocations.cpp): they count the allocations of
// the whole process, the unit's included, and can refuse them, so that a test can see that steady
// rendering allocates nothing and that a failed open leaks nothing.

#include <atomic>

namespace auplug
{

/** Whether allocations are counted now. */
extern std::atomic<bool> counting;
/** Allocations made while counting was set (refused ones not counted). */
extern std::atomic<long> allocations;
/** Releases counted while counting was set (null pointers not counted). */
extern std::atomic<long> releases;
/** How many more allocations succeed; -1 for all. */
extern std::atomic<long> allocationsLeft;

} // namespace auplug
