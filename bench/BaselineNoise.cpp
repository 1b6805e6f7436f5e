/*
 * Hands back one draw from the caller's generator, unscaled.
 */
#include "bench/BaselineNoise.h"

#include "engine/TRanrotWGenerator.h"

long double baselineRandom(TRanrotWGenerator& generator)
{
    return generator.Random();
}
