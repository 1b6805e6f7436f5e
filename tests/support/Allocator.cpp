// The replacements pair malloc with free, which the optimiser cannot see through.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include "tests/support/Allocator.h"

#include <cstddef>
#include <cstdlib>
#include <new>

namespace testalloc
{

// These have constant initial values and are ready before any constructor of a global object can
// call operator new.
std::atomic<bool> counting{false};
std::atomic<long> allocations{0};
std::atomic<long> allocationsLeft{-1};
std::atomic<bool> refuseArrays{false};
std::atomic<bool> refuseNothrowArrays{false};

namespace
{

// Selects which refusals apply. The nothrow form for one object counts as single, so neither array
// flag touches it.
enum class Form
{
    single,
    array,
    nothrowArray,
};

/** The block, or null when a control refuses it (or malloc fails). */
void* allocate(std::size_t size, Form form) noexcept
{
    // Counting comes first, so refused requests are counted too.
    if (counting.load())
    {
        ++allocations;
    }
    if (form != Form::single && refuseArrays.load())
    {
        return nullptr;
    }
    if (form == Form::nothrowArray && refuseNothrowArrays.load())
    {
        return nullptr;
    }
    // Takes one unit of the allowance. A failed exchange reloads `left` and the loop tests it
    // again, so threads cannot spend the same unit twice. From 2, two requests succeed and the
    // third gets null; -1 skips the loop.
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
    // malloc(0) may answer null, which would look like a failure.
    return std::malloc(size == 0 ? 1 : size);
}

void* allocateOrThrow(std::size_t size, Form form)
{
    void* p = allocate(size, form);
    if (p == nullptr)
    {
        throw std::bad_alloc();
    }
    return p;
}

} // namespace
} // namespace testalloc

void* operator new(std::size_t size)
{
    return testalloc::allocateOrThrow(size, testalloc::Form::single);
}
void* operator new[](std::size_t size)
{
    return testalloc::allocateOrThrow(size, testalloc::Form::array);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return testalloc::allocate(size, testalloc::Form::single);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return testalloc::allocate(size, testalloc::Form::nothrowArray);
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
