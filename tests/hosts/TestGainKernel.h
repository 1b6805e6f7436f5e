#pragma once

// The processing of the tests' own gain unit (TestGainUnit.cpp), shared with the tests that call
// it directly to get the exact samples a render through a host must give.

#include <cstddef>

namespace testgain
{

/** Parameter IDs of the unit, global scope, element 0. */
enum : unsigned
{
    kGain = 0,   // linear factor, 0..2, default 1
    kInvert = 1, // polarity: inverted when >= 0.5; 0..1, default 0
    kNumParameters
};

constexpr float kGainMax = 2.0f;

/** The factor every sample is multiplied by. */
inline float factor(float gain, float invert)
{
    return invert >= 0.5f ? -gain : gain;
}

/** out[i] = in[i] x factor; `in` and `out` may be the same array. */
inline void process(const float* in, float* out, std::size_t frames, float f)
{
    for (std::size_t i = 0; i < frames; ++i)
        out[i] = in[i] * f;
}

/** The factory presets: number i is kPresets[i]. */
struct Preset
{
    const char* name;
    float gain;
    float invert;
};

constexpr Preset kPresets[] = {
    {"Unity", 1.0f, 0.0f},
    {"Half", 0.5f, 0.0f},
    {"Inverted", 1.0f, 1.0f},
};
constexpr int kNumPresets = 3;

} // namespace testgain
