#pragma once

// One parameter slot of the effect: its live normalised value and a default name text. Owned by
// the Effect. The value crosses threads (host automation, editor, audio thread) and is an atomic
// read and written with relaxed order.

#include <atomic>

struct Parameter
{
    static_assert(std::atomic<float>::is_always_lock_free);

    Parameter()
    {
        // 16 characters filling the field, without a terminator; no operation reads it.
        const char text[] = "Default Default ";
        for (int i = 0; i < 16; ++i)
        {
            name[i] = text[i];
        }
    }

    std::atomic<float> value{0.0f}; // normalised 0..1 (not clamped on the way in)
    char name[16];
};
