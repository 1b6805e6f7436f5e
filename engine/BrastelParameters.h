#pragma once

// The tube stage's parameter numbers, as every layer numbers them: the engine's setParameter
// index, the effect's parameter index, the editor's control tag and the index hosts and tools
// use. Values are normalised 0..1; the switches count as on from 0.5.

#include <cstdint>

enum ParameterIndex : std::int32_t
{
    kGain = 0, // gain pot wiper position
    kLevel,    // output level, -6 .. +24 dB
    kBass,     // cathode bypass capacitor
    kTreble,   // plate capacitor and treble shelf gain
    kBoost,    // cathode resistor 2700 ohm (off) or 820 ohm (on)
    kInvert,   // stage input polarity
    kQuality,  // oversampling on (high) or off (low)
    kNumParameters
};
