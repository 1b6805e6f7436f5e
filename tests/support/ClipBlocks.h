#pragma once

// Blocks that set the effect's clip latches one at a time: one clips only the stage input (the
// plate swings past 85 % or 15 % of the supply while the output stays below full scale), one only
// the output (full scale reached while the plate stays inside its range), one both and one
// neither. They tell the two latches apart wherever they are read (the engine's getters, the
// effect's VUState, the editor's lamps, a front end's meters). The margins come from running the
// engine: the input-only block peaks near 0.44 of full scale, the output-only block near 1.47.

#include "platform/vst/EffectBase.h"

#include <cmath>
#include <vector>

namespace clipblocks
{

struct ClipCase
{
    const char* name;
    float gain;       // normalised Gain
    float level;      // normalised Level
    double amplitude; // peak of the 220 Hz sine, host full scale
    bool input;       // the block sets the input latch
    bool output;      // the block sets the output latch
};

inline constexpr ClipCase kClipCases[] = {
    {"neither", 0.5f, 0.5f, 0.01, false, false},
    {"input only", 0.5f, 0.0f, 0.5, true, false},
    {"output only", 0.5f, 1.0f, 0.05, false, true},
    {"both", 1.0f, 1.0f, 0.5, true, true},
};

/**
 * Sets Gain and Level of the case, the other five parameters to Bass 0.5, Treble 0.5, Boost off,
 * Invert off, Quality high, and runs 4096 stereo frames of the case's sine at 44100 Hz through
 * `effect`'s processReplacing. The latches are neither read nor cleared here.
 */
inline void runClipBlock(AudioEffect& effect, const ClipCase& c)
{
    const float values[7] = {c.gain, c.level, 0.5f, 0.5f, 0.0f, 0.0f, 1.0f};
    for (VstInt32 i = 0; i < 7; ++i)
    {
        effect.setParameter(i, values[i]);
    }
    constexpr int kFrames = 4096;
    constexpr double kTwoPi = 6.283185307179586;
    std::vector<float> left(kFrames), right(kFrames), outL(kFrames), outR(kFrames);
    for (int i = 0; i < kFrames; ++i)
    {
        const auto s = static_cast<float>(c.amplitude * std::sin(kTwoPi * 220.0 * i / 44100.0));
        left[static_cast<std::size_t>(i)] = s;
        right[static_cast<std::size_t>(i)] = s;
    }
    float* inputs[2] = {left.data(), right.data()};
    float* outputs[2] = {outL.data(), outR.data()};
    effect.processReplacing(inputs, outputs, kFrames);
}

} // namespace clipblocks
