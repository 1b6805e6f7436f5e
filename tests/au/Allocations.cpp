// The replacements pair malloc with free, which the optimiser cannot see through.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include "tests/au/Allocations.h"

#include <cstddef>
#include <cstdlib>
#include <new>

namespace auplug
{

std::atomic<bool> counting{false};
std::atomic<long> allocations{0};
std::atomic<long> allocationsLeft{-1};

namespace
{

void* allocate(std::size_t size) noexcept
{
    if (counting.load())
    {
        ++allocations;
    }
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
    return std::malloc(size == 0 ? 1 : size);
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
