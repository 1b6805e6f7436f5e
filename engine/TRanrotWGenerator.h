#pragma once

#include <cstdint>

/**
 * Pseudo-random generator of the RANROT-W kind: a lagged generator on 17 pairs of 32-bit words
 * that combines two history entries with rotations and additions. The tube stage owns one (it
 * creates it with new, seeded with 1, and deletes it) and draws one uniform value per work sample
 * and channel for the tiny noise at its input.
 *
 * Audio thread only once constructed; no operation allocates, locks or fails. All word arithmetic
 * is unsigned and modulo 2^32. The fields are public so that the engine's tests can read and
 * preset the state; only the generator's own operations write them in the product.
 */
class TRanrotWGenerator
{
public:
    /** An 80-bit extended-precision number as its words, little-endian as the x87 stores it. */
    struct ExtendedBits
    {
        std::uint32_t low;          // lower half of the 64-bit significand
        std::uint32_t high;         // upper half of the significand (bit 31: the integer bit)
        std::uint16_t signExponent; // 0x3FFF: positive, exponent 0
    };

    /** Seeds the generator with the low 32 bits of seed; randomBits is then 1.0. */
    explicit TRanrotWGenerator(unsigned long seed);

    /** Reseeds with the low 32 bits of seed, then discards 31 draws. */
    void RandomInit(unsigned long seed);

    /** One draw: the next 32-bit value, 0..2^32 - 1. */
    std::uint32_t BRandom();

    /**
     * One draw as a uniform value r in [0, 1 - 2^-63]: the upper 31 of its 63 fraction bits are the
     * low 31 bits of the draw y, the lower 32 are y itself, r = ((y mod 2^31) * 2^32 + y) * 2^-63.
     * Exact where long double is the x87 extended type; rounded to nearest where it is narrower.
     */
    long double Random();

    std::int32_t index1 = 0;           // position of the first tap in history, 0..16
    std::int32_t index2 = 10;          // position of the second tap, always index1 + 10 modulo 17
    ExtendedBits randomBits = kOne;    // low: the last draw, high: its companion word
    std::uint32_t history[17][2] = {}; // the generator state, pair by pair

private:
    /** The extended-precision 1.0: significand 2^63, sign-and-exponent 0x3FFF. */
    static constexpr ExtendedBits kOne = {0u, 0x80000000u, 0x3FFFu};
};

/**
 * x rotated left by r modulo 32 bits (r may be negative or 32 and above). The name is kept in
 * parentheses at its declaration and definition so that a compiler's intrinsic macro of the
 * same name cannot replace it.
 */
// NOLINTNEXTLINE(bugprone-reserved-identifier): the generator's interface names it so.
unsigned int(_lrotl)(unsigned int x, int r);
