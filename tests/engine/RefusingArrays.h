#pragma once

// Replaces the program's array allocation so that a test can make it fail, as it does when memory
// runs out. Include from exactly one source file of a test program.

#include <atomic>
#include <cstddef>
#include <new>

/** While set, every array allocation of this program throws std::bad_alloc. */
inline std::atomic<bool> refuseArrays{false};

void* operator new[](std::size_t bytes)
{
    if (refuseArrays.load())
    {
        throw std::bad_alloc();
    }
    return ::operator new(bytes);
}

void operator delete[](void* p) noexcept
{
    ::operator delete(p);
}

void operator delete[](void* p, std::size_t) noexcept
{
    ::operator delete(p);
}
