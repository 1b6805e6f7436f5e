#pragma once

// The host-facing texts of the seven parameters, indexed by the engine's parameter numbers
// (engine/BrastelParameters.h). Constant data; any thread.

#include "engine/BrastelParameters.h"

#include <array>

/** How a parameter's normalised value 0..1 is shown to the host. */
enum class DisplayKind
{
    percent, // number text of 100 x value, formed in 32-bit precision
    levelDb, // number text of -6 + 30 x value dB, formed in 64-bit precision, shown as a float
    onOff,   // "on" from 0.5 up, else "off"
    highLow, // "high" from 0.5 up, else "low"
};

struct ParameterInfo
{
    const char* name;  // at most 7 characters
    const char* label; // unit, at most 2 characters; empty for the switches
    DisplayKind display;
};

constexpr std::array<ParameterInfo, kNumParameters> kParameterTable{{
    {"Gain", "%", DisplayKind::percent},
    {"Level", "dB", DisplayKind::levelDb},
    {"Bass", "%", DisplayKind::percent},
    {"Treble", "%", DisplayKind::percent},
    {"Boost", "", DisplayKind::onOff},
    {"Invert", "", DisplayKind::onOff},
    {"Quality", "", DisplayKind::highLow},
}};

/** Lower end of the "Level" display, dB (value 0). */
constexpr double kLevelDisplayLowDb = -6.0;
/** Upper end of the "Level" display, dB (value 1). */
constexpr double kLevelDisplayHighDb = 24.0;
