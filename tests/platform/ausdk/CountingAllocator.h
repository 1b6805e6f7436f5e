#pragma once

// Counts the allocations of this test program while active is true (any thread).

#include <atomic>

namespace counting
{
extern std::atomic<bool> active;
extern std::atomic<int> allocations;
} // namespace counting
