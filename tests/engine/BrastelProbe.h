/*
 * Gives tests direct sight of the fields of a Brastel passed in by reference. The channel state
 * and the coefficient set come back writable, so a test can alter the stage between two blocks;
 * the other accessors return plain values or const references.
 */
#pragma once

// Test access to the tube stage's internals. Reading is for observing state and coefficients;
// the few writes preset a state so that one work sample lands on an exact value.

#include "engine/Brastel.h"
#include "engine/TRanrotWGenerator.h"

struct BrastelProbe
{
    // Any channel number but 0 selects the right channel. The pointer leads into the stage itself,
    // so a write through it counts from the next block on.
    static double* state(Brastel& b, int channel) { return channel == 0 ? b.stateL : b.stateR; }
    static BrastelCoefficients& coef(Brastel& b) { return b.coef; }
    static int32_t updateCounter(const Brastel& b) { return b.updateCounter; }
    static bool resetPending(const Brastel& b) { return b.resetPending.load(); }
    static double fs(const Brastel& b) { return b.fs; }
    static double nfs(const Brastel& b) { return b.nfs; }
    static double step(const Brastel& b) { return b.step; }
    static double halfStep(const Brastel& b) { return b.halfStep; }
    static double sixthStep(const Brastel& b) { return b.sixthStep; }
    static int32_t substeps(const Brastel& b) { return b.substeps; }
    static double gainPot(const Brastel& b) { return b.gainPot.load(); }
    static double level(const Brastel& b) { return b.level.load(); }
    static double cathodeCap(const Brastel& b) { return b.cathodeCap.load(); }
    static double plateCap(const Brastel& b) { return b.plateCap.load(); }
    static double cathodeRes(const Brastel& b) { return b.cathodeRes.load(); }
    static bool invert(const Brastel& b) { return b.invert.load(); }
    static bool oversample(const Brastel& b) { return b.oversample.load(); }
    static const Oversampler& over(const Brastel& b, int channel)
    {
        return channel == 0 ? b.overL : b.overR;
    }
    static const Filter& treble(const Brastel& b) { return b.treble; }
    // Refers to the generator the stage is using, not to a copy, so it moves on with later blocks.
    static const TRanrotWGenerator& noise(const Brastel& b) { return *b.noise; }
};
