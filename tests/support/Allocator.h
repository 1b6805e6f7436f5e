#pragma once

// The test program's allocator: every form of operator new and delete replaced by one that counts
// allocations and refuses them on request, as when memory runs out. Linked into a test program
// through the object library qfb_test_allocator, so that the replacement holds whatever the order
// of the link line. The controls are atomics: the thread under test may allocate while the test
// reads or sets them. With every control at its default the allocator is plain malloc and free.

#include <atomic>

namespace testalloc
{

/** While set, every allocation of any form adds one to `allocations`. */
extern std::atomic<bool> counting;
extern std::atomic<long> allocations;

/** -1: no limit. n >= 0: n more allocations succeed, then every one fails (the throwing forms
 * throw std::bad_alloc, the nothrow forms answer null) until it is set back to -1. */
extern std::atomic<long> allocationsLeft;

/** While set, every array allocation fails, the throwing and the nothrow forms alike. */
extern std::atomic<bool> refuseArrays;

/** While set, the nothrow array form answers null; the other forms are unaffected. */
extern std::atomic<bool> refuseNothrowArrays;

} // namespace testalloc
