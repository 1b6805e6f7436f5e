// The global allocator of the allocation tests: malloc and free, counted while counting::active.
// In a file of its own so that no caller's inlined delete meets the malloc.

#include "tests/platform/ausdk/CountingAllocator.h"

#include <cstdlib>
#include <new>

namespace counting
{
std::atomic<bool> active{false};
std::atomic<int> allocations{0};
} // namespace counting

namespace
{

void* allocate(std::size_t size)
{
    if (counting::active.load(std::memory_order_relaxed))
    {
        counting::allocations.fetch_add(1, std::memory_order_relaxed);
    }
    return std::malloc(size == 0 ? 1 : size);
}
} // namespace

void* operator new(std::size_t size)
{
    void* p = allocate(size);
    if (p == nullptr)
    {
        throw std::bad_alloc();
    }
    return p;
}
void* operator new[](std::size_t size)
{
    return operator new(size);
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
