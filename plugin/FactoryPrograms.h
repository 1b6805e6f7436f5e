#pragma once

// The ten factory programs: names and normalised values in parameter order. Constant data.

#include "plugin/ParameterTable.h"

#include <array>

constexpr int kNumPrograms = 10;

/** The program the effect selects when it is constructed ("Tube Maximizer"). */
constexpr int kStartProgram = 4;

/** Program names, at most 24 characters each. */
constexpr std::array<const char*, kNumPrograms> kFactoryNames{{
    "Tube Warmer",
    "Tube Leveler",
    "Tube Clarifier",
    "Tube Enhancer",
    "Tube Maximizer",
    "Tube Booster",
    "Tube Muffler",
    "Tube Crispifier",
    "Tube Hasher",
    "Tube Gritifier",
}};

/** Row = program, column = parameter (Gain, Level, Bass, Treble, Boost, Invert, Quality). */
constexpr std::array<std::array<float, kNumParameters>, kNumPrograms> kFactoryValues{{
    {0.24f, 0.485f, 0.595f, 0.675f, 0.0f, 0.0f, 1.0f},
    {0.455f, 0.135f, 0.905f, 0.875f, 0.0f, 0.0f, 1.0f},
    {0.42f, 0.295f, 0.115f, 0.845f, 0.0f, 0.0f, 1.0f},
    {0.1f, 1.0f, 0.26f, 0.845f, 1.0f, 0.0f, 1.0f},
    {0.505f, 0.145f, 1.0f, 0.85f, 0.0f, 0.0f, 1.0f},
    {0.42f, 0.295f, 1.0f, 0.885f, 0.0f, 0.0f, 1.0f},
    {0.615f, 0.13f, 0.82f, 0.34f, 0.0f, 0.0f, 1.0f},
    {0.605f, 0.065f, 0.0f, 0.92f, 0.0f, 0.0f, 1.0f},
    {1.0f, 0.0f, 0.09f, 0.605f, 0.0f, 0.0f, 1.0f},
    {0.575f, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, 1.0f},
}};
