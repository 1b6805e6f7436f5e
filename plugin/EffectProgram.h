#pragma once

// One program of the effect: a name of at most 24 characters (zero-filled; a name of exactly 24
// characters fills the field with no terminator inside it) and seven normalised values in
// parameter order. Owned by the Effect; programs are live, every parameter change is stored into
// the current one. The values cross threads and are atomics read and written with relaxed order.

#include "plugin/ParameterTable.h"

#include <atomic>

struct EffectProgram
{
    static constexpr int kNameLength = 24; // characters, the field's whole width

    EffectProgram()
    {
        const char text[] = "Default Program";
        int i = 0;
        for (; text[i] != 0; ++i)
        {
            name[i] = text[i];
        }
        for (; i < kNameLength; ++i)
        {
            name[i] = 0;
        }
    }

    char name[kNameLength];
    std::atomic<float> values[kNumParameters] = {{0.5f}, {0.5f}, {0.5f}, {0.5f},
                                                 {0.5f}, {0.5f}, {0.5f}};
};
