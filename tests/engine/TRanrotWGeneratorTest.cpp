#include "engine/TRanrotWGenerator.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace
{

/**
 * Independent model of the recurrence: the 34 history words in one flat array and the tap
 * positions derived from the number of draws made so far instead of being stepped.
 */
class ReferenceRanrotW
{
public:
    explicit ReferenceRanrotW(std::uint32_t seed)
    {
        fill(seed, words);
        for (int k = 0; k < 31; ++k)
        {
            next();
        }
    }

    /** The 34 history words before the discarded draws: a linear congruential sequence. */
    static void fill(std::uint32_t seed, std::uint32_t (&out)[34])
    {
        std::uint32_t w = seed;
        for (std::uint32_t& word : out)
        {
            w = 2891336453u * w + 1u;
            word = w;
        }
    }

    std::uint32_t next()
    {
        const auto i = static_cast<std::size_t>(tapOne());
        const auto j = static_cast<std::size_t>(tapTwo());
        const std::uint32_t a = rotl(words[2 * i], 19) + words[2 * j];
        const std::uint32_t b = rotl(words[2 * i + 1], 27) + words[2 * j + 1];
        words[2 * i] = b;
        words[2 * i + 1] = a;
        ++draws;
        return b;
    }

    int tapOne() const { return static_cast<int>((17 - draws % 17) % 17); }
    int tapTwo() const { return static_cast<int>((27 - draws % 17) % 17); }

    std::uint32_t words[34] = {};
    long draws = 0;

private:
    static std::uint32_t rotl(std::uint32_t x, int r)
    {
        return static_cast<std::uint32_t>((static_cast<std::uint64_t>(x) << r) |
                                          (static_cast<std::uint64_t>(x) >> (32 - r)));
    }
};

// The uniform value of a draw y formed with integers only: ((y mod 2^31) * 2^32 + y) / 2^63.
long double uniformOf(std::uint32_t y)
{
    const std::uint64_t bits = (std::uint64_t{y & 0x7FFFFFFFu} << 32) + y;
    return static_cast<long double>(bits) / 9223372036854775808.0L;
}

TEST(TRanrotWGeneratorTest, SeedOneKnownAnswers)
{
    // Known answers of the recurrence seeded with 1, worked out by hand and with the flat
    // reference model above: the fill starts 1 * 2891336453 + 1 = 2891336454, then
    // 2891336454 * 2891336453 + 1 modulo 2^32 = 3786291487; after the 31 discarded draws come
    // 822390891, 2704065994 and 2539914226, whose uniform values are given to double precision.
    TRanrotWGenerator seeded(1);
    TRanrotWGenerator fresh(5);
    fresh.RandomInit(1); // reseeding reaches the state of a generator built with 1

    // Construction leaves the extended-precision 1.0 in randomBits.
    EXPECT_EQ(seeded.randomBits.low, 0u);
    EXPECT_EQ(seeded.randomBits.high, 0x80000000u);
    EXPECT_EQ(seeded.randomBits.signExponent, 0x3FFFu);

    std::uint32_t filled[34];
    ReferenceRanrotW::fill(1, filled);
    EXPECT_EQ(filled[0], 2891336454u);
    EXPECT_EQ(filled[1], 3786291487u);
    ReferenceRanrotW reference(1);
    for (int k = 0; k < 34; ++k)
    {
        ASSERT_EQ(seeded.history[k / 2][k % 2], reference.words[k]);
    }

    const std::uint32_t draws[] = {822390891u, 2704065994u, 2539914226u};
    const double values[] = {0.38295560106238247, 0.25917885202429697, 0.18273972840577823};
    for (int k = 0; k < 3; ++k)
    {
        SCOPED_TRACE(k);
        const long double r = seeded.Random();
        EXPECT_EQ(seeded.randomBits.low, draws[k]);
        EXPECT_EQ(seeded.randomBits.high, draws[k] | 0x80000000u);
        EXPECT_EQ(r, uniformOf(draws[k]));
        EXPECT_EQ(static_cast<double>(r), values[k]);
        EXPECT_EQ(fresh.BRandom(), draws[k]);
    }
}

TEST(TRanrotWGeneratorTest, FollowsTheReferenceRecurrence)
{
    const unsigned long seeds[] = {1ul, 0ul, 12345ul, 0xFFFFFFFFul};
    for (unsigned long seed : seeds)
    {
        SCOPED_TRACE(seed);
        TRanrotWGenerator generator(seed);
        ReferenceRanrotW reference(static_cast<std::uint32_t>(seed));
        for (int k = 0; k < 34; ++k)
        {
            ASSERT_EQ(generator.history[k / 2][k % 2], reference.words[k]);
        }
        for (int n = 0; n < 2000; ++n)
        {
            ASSERT_EQ(generator.index1, reference.tapOne());
            ASSERT_EQ(generator.index2, reference.tapTwo());
            if (n % 2 == 0)
            {
                ASSERT_EQ(generator.BRandom(), reference.next());
            }
            else
            {
                ASSERT_EQ(generator.Random(), uniformOf(reference.next()));
            }
            ASSERT_EQ((generator.index1 + 10) % 17, generator.index2);
        }
        for (int k = 0; k < 34; ++k)
        {
            ASSERT_EQ(generator.history[k / 2][k % 2], reference.words[k]);
        }
    }
}

TEST(TRanrotWGeneratorTest, SeedUsesItsLow32BitsAndEqualSeedsRepeat)
{
    TRanrotWGenerator one(1);
    TRanrotWGenerator same(1);
    TRanrotWGenerator other(2);
    std::vector<std::uint32_t> a, b, c;
    for (int n = 0; n < 100; ++n)
    {
        a.push_back(one.BRandom());
        b.push_back(same.BRandom());
        c.push_back(other.BRandom());
    }
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);

    if (sizeof(unsigned long) > 4)
    {
        const unsigned long wide = (1ul << 31) * 2ul + 1ul; // 2^32 + 1
        TRanrotWGenerator high(wide);
        TRanrotWGenerator low(1);
        for (int n = 0; n < 50; ++n)
        {
            ASSERT_EQ(high.BRandom(), low.BRandom());
        }
    }
}

TEST(TRanrotWGeneratorTest, UniformValueEndsOfTheInterval)
{
    struct Case
    {
        std::uint32_t pairHalf;  // history[index1][1]; it is rotated by 27 first
        std::uint32_t otherHalf; // history[index2][1]
        std::uint32_t draw;
        long double value;
    };
    const long double largest = 1.0L - 1.0L / 9223372036854775808.0L;
    const Case cases[] = {
        {0u, 0u, 0u, 0.0L},
        {0u, 0xFFFFFFFFu, 0xFFFFFFFFu, largest},
        {0u, 0x80000000u, 0x80000000u,
         0.5L / 2147483648.0L}, // top bit of y only in the low word: 2^31 * 2^-63
        {1u, 0x7FFFFFFFu, 0x87FFFFFFu, uniformOf(0x87FFFFFFu)}, // rotl(1, 27) = 2^27
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.draw);
        TRanrotWGenerator generator(7);
        generator.history[generator.index1][1] = c.pairHalf;
        generator.history[generator.index2][1] = c.otherHalf;
        const long double r = generator.Random();
        EXPECT_EQ(generator.randomBits.low, c.draw);
        EXPECT_EQ(r, c.value);
        EXPECT_GE(r, 0.0L);
        EXPECT_LT(r, 1.0L);
    }
#if LDBL_MANT_DIG >= 64
    // With a 64-bit significand the largest value keeps its distance from 1.
    EXPECT_NE(largest, 1.0L);
#endif
}

TEST(TRanrotWGeneratorTest, TapsWrapFromZeroToSixteen)
{
    TRanrotWGenerator generator(3);
    // After the 31 draws of seeding, index1 stands at -31 modulo 17.
    EXPECT_EQ(generator.index1, 3);
    EXPECT_EQ(generator.index2, 13);
    int lastOne = generator.index1;
    int lastTwo = generator.index2;
    bool wrappedOne = false, wrappedTwo = false;
    for (int n = 0; n < 40; ++n)
    {
        generator.BRandom();
        EXPECT_EQ(generator.index1, lastOne == 0 ? 16 : lastOne - 1);
        EXPECT_EQ(generator.index2, lastTwo == 0 ? 16 : lastTwo - 1);
        wrappedOne = wrappedOne || lastOne == 0;
        wrappedTwo = wrappedTwo || lastTwo == 0;
        lastOne = generator.index1;
        lastTwo = generator.index2;
    }
    EXPECT_TRUE(wrappedOne);
    EXPECT_TRUE(wrappedTwo);
}

TEST(TRanrotWGeneratorTest, RotateLeftModulo32)
{
    struct Case
    {
        unsigned int x;
        int r;
        unsigned int rotated;
    };
    const Case cases[] = {
        {0x80000001u, 1, 0x00000003u},  {0x12345678u, 0, 0x12345678u},
        {0x12345678u, 32, 0x12345678u}, {0x12345678u, 4, 0x23456781u},
        {0x12345678u, 36, 0x23456781u}, {0x12345678u, -4, 0x81234567u},
        {0x00000001u, 31, 0x80000000u}, {0xF0000000u, 19, 0x00078000u},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << std::hex << c.x << " by " << std::dec << c.r);
        EXPECT_EQ((_lrotl)(c.x, c.r), c.rotated);
    }
}

} // namespace
