#include "engine/TRanrotWGenerator.h"

namespace
{

// Multiplier of the linear congruential fill of the history.
constexpr std::uint32_t kSeedMultiplier = 2891336453u;

inline std::uint32_t rotateLeft(std::uint32_t x, unsigned int r)
{
    return (x << r) | (x >> (32u - r));
}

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

std::uint32_t TRanrotWGenerator::BRandom()
{
    const std::int32_t i = index1;
    const std::int32_t j = index2;
    const std::uint32_t a = rotateLeft(history[i][0], 19u) + history[j][0];
    const std::uint32_t b = rotateLeft(history[i][1], 27u) + history[j][1];
    history[i][0] = b;
    history[i][1] = a;
    index1 = i > 0 ? i - 1 : 16;
    index2 = j > 0 ? j - 1 : 16;
    randomBits.low = b;
    randomBits.high = a;
    return b;
}

long double TRanrotWGenerator::Random()
{
    const std::uint32_t y = BRandom();
    randomBits.high = y | 0x80000000u;
    // randomBits read as an extended number minus 1.0 keeps only its 63 fraction bits; the same
    // value formed from those bits is exact in any long double with a 64-bit significand.
    const std::uint64_t fraction =
        (static_cast<std::uint64_t>(y & 0x7FFFFFFFu) << 32) | static_cast<std::uint64_t>(y);
    constexpr long double kUnit = 1.0L / 9223372036854775808.0L; // 2^-63
    return static_cast<long double>(fraction) * kUnit;
}

unsigned int(_lrotl)(unsigned int x, int r)
{
    const unsigned int s = static_cast<unsigned int>(r) & 31u;
    return s == 0u ? x : (x << s) | (x >> (32u - s));
}
