/*
 * Checks the free functions that map a control value x, nominally 0 to 1, onto linear, decibel or
 * logarithmic ranges and back, and those that pick one of n positions. Tables give known values,
 * round trips tie the inverses to their maps, and the last cases cover degenerate arguments and
 * results too large for an int. The functions are called with plain values, so no test depends on
 * another.
 */
#include "engine/Range.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{

using Map = double (*)(double, double, double);

// One call of a three-argument map with its expected result. Maps and inverses share one
// signature, so a single table and loop serve them all; for an inverse, x is the mapped value.
struct MapCase
{
    const char* name;
    Map map;
    double x, low, high;
    double expected;
    double tolerance; // absolute; 0 asks for the exact double
};

// Expected values follow from the defining formulas by hand: range and limitrange are exact in
// binary; the decibel values are 10^(dB / 20) to the digits shown; the logarithmic midpoint is the
// geometric mean sqrt(1e-8 * 5e-10) = 2.2360680e-09.
const MapCase kMapCases[] = {
    {"range middle", range, 0.5, -6.0, 24.0, 9.0, 0.0},
    {"range low end", range, 0.0, -6.0, 24.0, -6.0, 0.0},
    {"range high end", range, 1.0, -6.0, 24.0, 24.0, 0.0},
    {"range above 1 extrapolates", range, 1.5, 0.0, 12.0, 18.0, 0.0},
    {"range below 0 extrapolates", range, -0.5, 0.0, 12.0, -6.0, 0.0},
    {"range downwards", range, 0.25, 1.0, 0.0, 0.75, 0.0},
    {"limitrange above 1", limitrange, 1.5, 0.0, 12.0, 12.0, 0.0},
    {"limitrange below 0", limitrange, -0.2, 3.0, 5.0, 3.0, 0.0},
    {"limitrange inside", limitrange, 0.5, 3.0, 5.0, 4.0, 0.0},
    {"irange middle", irange, 9.0, -6.0, 24.0, 0.5, 0.0},
    {"irange outside", irange, 18.0, 0.0, 12.0, 1.5, 0.0},
    {"rangeDb middle", rangeDb, 0.5, -6.0, 24.0, 2.8183829312644537, 1e-15},
    {"rangeDb low end", rangeDb, 0.0, -6.0, 24.0, 0.50118723362727224, 1e-16},
    {"rangeDb high end", rangeDb, 1.0, -6.0, 24.0, 15.848931924611135, 1e-14},
    {"rangeDb extrapolates", rangeDb, 2.0, 0.0, 20.0, 100.0, 1e-12},
    {"irangeDb middle", irangeDb, 2.8183829312644537, -6.0, 24.0, 0.5, 1e-15},
    {"rangeLog geometric mean", rangeLog, 0.5, 1e-8, 5e-10, 2.2360679774997897e-09, 1e-23},
    {"rangeLog low end", rangeLog, 0.0, 1e-7, 4.7e-5, 1e-7, 1e-21},
    // pow(10, log10(.)) returns the upper end only to about 4.6999999999999957e-05.
    {"rangeLog high end", rangeLog, 1.0, 1e-7, 4.7e-5, 4.7e-5, 1e-18},
    {"rangeLog extrapolates", rangeLog, 2.0, 1.0, 10.0, 100.0, 1e-12},
    {"irangeLog middle", irangeLog, 2.2360679774997897e-09, 1e-8, 5e-10, 0.5, 1e-15},
    {"irangeLog outside", irangeLog, 100.0, 1.0, 10.0, 2.0, 1e-15},
};

TEST(RangeTest, MapsGiveKnownValuesAtEndsMiddleAndOutside)
{
    for (const MapCase& c : kMapCases)
    {
        SCOPED_TRACE(c.name);
        const double y = c.map(c.x, c.low, c.high);
        // A tolerance of zero marks rows whose result must match exactly; the others pass through
        // powers or logarithms and may be off by rounding.
        if (c.tolerance == 0.0)
        {
            EXPECT_EQ(y, c.expected);
        }
        else
        {
            EXPECT_NEAR(y, c.expected, c.tolerance);
        }
    }
}

TEST(RangeTest, InversesUndoTheirMaps)
{
    // Values outside 0 to 1 belong here because these maps extrapolate: 1.75 becomes -6 + 30 *
    // 1.75 = 46.5 and returns as 52.5 / 30 = 1.75. The clamping limitrange could not be undone
    // this way.
    const double xs[] = {-0.5, 0.0, 0.125, 0.5, 0.9, 1.0, 1.75};
    for (double x : xs)
    {
        SCOPED_TRACE(x);
        EXPECT_NEAR(irange(range(x, -6.0, 24.0), -6.0, 24.0), x, 1e-15);
        EXPECT_NEAR(irangeDb(rangeDb(x, -6.0, 24.0), -6.0, 24.0), x, 1e-14);
        EXPECT_NEAR(irangeLog(rangeLog(x, 1e-7, 4.7e-5), 1e-7, 4.7e-5), x, 1e-14);
        EXPECT_NEAR(irangeLog(rangeLog(x, 1e-8, 5e-10), 1e-8, 5e-10), x, 1e-14);
    }
}

TEST(RangeTest, DecibelConversions)
{
    EXPECT_EQ(toDb(1.0), 0.0);
    EXPECT_EQ(toDb(10.0), 20.0);
    EXPECT_NEAR(toDb(0.5), -6.0205999132796239, 1e-15);
    EXPECT_EQ(fromDb(20.0), 10.0);
    EXPECT_EQ(fromDb(0.0), 1.0);
    // -6 dB is slightly more than one half; exactly one half is about -6.0206 dB, as the toDb line
    // above shows.
    EXPECT_NEAR(fromDb(-6.0), 0.50118723362727224, 1e-16);
    EXPECT_NEAR(toDb(fromDb(-13.5)), -13.5, 1e-13);
}

TEST(RangeTest, LevelFactorsAtTheFactoryLevelValuesAreExact)
{
    // The Level mapping rangeDb(x, -6, 24) at each factory program's Level value, taken from the
    // programs' 32-bit floats: 10^((30 x - 6) / 20), evaluated to 60 digits and rounded once to
    // the nearest double. Any other evaluation order of the mapping misses some of them.
    struct Row
    {
        float level;
        double factor;
    };
    const Row kRows[] = {
        {0.485f, 2.6760857254196826}, {0.135f, 0.7989139564697166}, {0.295f, 1.3883532470494524},
        {1.0f, 15.848931924611133},   {0.145f, 0.8269894966504338}, {0.13f, 0.7852356216777341},
        {0.065f, 0.6273356908181257}, {0.0f, 0.5011872336272722},
    };
    for (const Row& row : kRows)
    {
        // The float is widened without change, so the mapping sees the nearest float to 0.485 and
        // not the decimal itself. That row is about 30 * 0.485 - 6 = 8.55 dB, a factor of 2.676.
        EXPECT_EQ(rangeDb(static_cast<double>(row.level), -6.0, 24.0), row.factor) << row.level;
    }
}

TEST(RangeTest, DegenerateArgumentsPassIeeeResultsOn)
{
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(toDb(0.0), -inf);
    EXPECT_TRUE(std::isnan(toDb(-1.0)));
    // An empty range divides by zero: (3 - 2) / 0 is infinite, while 0 / 0 in the next line is
    // NaN. The sign follows the numerator, so irangeLog(2, 5, 5) is minus infinity because
    // log10(2) is below log10(5).
    EXPECT_EQ(irange(3.0, 2.0, 2.0), inf);
    EXPECT_TRUE(std::isnan(irange(2.0, 2.0, 2.0)));
    EXPECT_EQ(irangeDb(2.0, 6.0, 6.0), inf);
    EXPECT_EQ(irangeLog(2.0, 5.0, 5.0), -inf);
    EXPECT_EQ(iposition(2.0, 1), inf);
    EXPECT_TRUE(std::isnan(iposition(1.0, 1)));
    EXPECT_TRUE(std::isnan(rangeLog(0.5, -1.0, 1.0)));
}

TEST(RangeTest, PositionsAmongNChoices)
{
    struct Case
    {
        double x;
        int n;
        int position;
    };
    // 1-based nearest position, half-way values rounding up: floor((n - 1) * x + 0.5) + 1.
    const Case cases[] = {
        {0.0, 5, 1},   {1.0, 5, 5}, {0.49, 3, 2}, {0.5, 4, 3}, {0.25, 5, 2},
        {0.124, 5, 1}, {0.0, 1, 1}, {1.0, 1, 1},  {1.5, 3, 4}, {-0.5, 3, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "x " << c.x << " n " << c.n);
        // Results are not limited to 1..n: x = 1.5 with n = 3 gives floor(3.5) + 1 = 4, and x =
        // -0.5 gives floor(-0.5) + 1 = 0.
        EXPECT_EQ(position(c.x, c.n), c.position);
    }

    struct InverseCase
    {
        double x;
        int n;
        double value;
    };
    const InverseCase inverses[] = {{1.0, 5, 0.0}, {5.0, 5, 1.0}, {3.0, 5, 0.5}, {2.0, 3, 0.5}};
    for (const InverseCase& c : inverses)
    {
        SCOPED_TRACE(testing::Message() << "x " << c.x << " n " << c.n);
        EXPECT_EQ(iposition(c.x, c.n), c.value);
    }
    // Fractions such as 1/6 are not exact in binary, but rounding to the nearest position absorbs
    // the error.
    for (int k = 1; k <= 7; ++k)
    {
        EXPECT_EQ(position(iposition(k, 7), 7), k);
    }
}

TEST(RangeTest, PositionOutsideTheIntegerRangeSaturates)
{
    const int most = std::numeric_limits<int>::max();
    const int least = std::numeric_limits<int>::min();
    EXPECT_EQ(position(1e12, 3), most);
    EXPECT_EQ(position(-1e12, 3), least);
    EXPECT_EQ(position(std::numeric_limits<double>::infinity(), 3), most);
    // NaN has no nearest position and yields the first one.
    EXPECT_EQ(position(std::numeric_limits<double>::quiet_NaN(), 3), 1);
    EXPECT_EQ(position(1.0, most), most);
    // Here n - 1 does not fit in an int, so it must be formed in a wider type: -2147483649 * 0.5 +
    // 0.5 = -1073741824, and adding 1 gives the expected value.
    EXPECT_EQ(position(0.5, least), least / 2 + 1);
}

} // namespace
