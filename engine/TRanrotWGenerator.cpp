/*
 * Fills the generator's history from a seed with a linear congruential sequence, and supplies a
 * 32-bit left rotation.
 */
#include "engine/TRanrotWGenerator.h"

namespace
{

// Multiplier of the linear congruential fill of the history.
constexpr std::uint32_t kSeedMultiplier = 2891336453u;

} // namespace

TRanrotWGenerator::TRanrotWGenerator(unsigned long seed)
{
    RandomInit(seed);
    randomBits = kOne;
}

void TRanrotWGenerator::RandomInit(unsigned long seed)
{
    std::uint32_t w = static_cast<std::uint32_t>(seed);
    for (auto& pair : history)
    {
        w = w * kSeedMultiplier + 1u;
        pair[0] = w;
        w = w * kSeedMultiplier + 1u;
        pair[1] = w;
    }
    randomBits = kOne;
    index1 = 0;
    index2 = 10;
    for (int k = 0; k < 31; ++k)
    {
        BRandom();
    }
}

unsigned int(_lrotl)(unsigned int x, int r)
{
    // The mask turns a negative count into its left equivalent, -1 into 31. Zero returns early
    // because shifting by 32 is undefined.
    const unsigned int s = static_cast<unsigned int>(r) & 31u;
    return s == 0u ? x : (x << s) | (x >> (32u - s));
}
