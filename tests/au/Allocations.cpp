// The replacements pair malloc with free, which the optimiser cannot see through.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include "tests/au/Allocations.h"

#include <cstddef>
#include <cstdlib>
#include <new>

namespace auplug
{

// Every operator new and delete defined here goes through allocate or release, which wrap malloc
// and free and keep the shared atomic counters. The throwing forms add only the step from null to
// std::bad_alloc. Counts move while counting is set, but the allowance in allocationsLeft is spent
// whether it is set or not.
std::atomic<bool> counting{false};
std::atomic<long> allocations{0};
std::atomic<long> allocationsLeft{-1};
std::atomic<long> releases{0};

namespace
{

void* allocate(std::size_t size) noexcept
{
    // Compare-exchange keeps two threads from both taking the last permit; a failed exchange
    // reloads left and tests it again. A negative value skips the loop.
    for (long left = allocationsLeft.load(); left >= 0;)
    {
        if (left == 0)
        {
            return nullptr;
        }
        if (allocationsLeft.compare_exchange_weak(left, left - 1))
        {
            break;
        }
    }
    // malloc(0) may return null, which would read as a refusal.
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p != nullptr && counting.load())
    {
        ++allocations;
    }
    return p;
}

void* allocateOrThrow(std::size_t size)
{
    void* p = allocate(size);
    if (p == nullptr)
    {
        throw std::bad_alloc();
    }
    return p;
}

void release(void* p) noexcept
{
    if (p != nullptr && counting.load())
    {
        ++releases;
    }
    std::free(p);
}

} // namespace
} // namespace auplug

void* operator new(std::size_t size)
{
    return auplug::allocateOrThrow(size);
}
void* operator new[](std::size_t size)
{
    return auplug::allocateOrThrow(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return auplug::allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return auplug::allocate(size);
}
void operator delete(void* p) noexcept
{
    auplug::release(p);
}
void operator delete[](void* p) noexcept
{
    auplug::release(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    auplug::release(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    auplug::release(p);
}
