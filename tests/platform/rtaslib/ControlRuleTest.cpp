/*
 * Tests how plug-in controls turn real values into 32-bit integers, back again, and into display
 * text. A linear control spreads its range over the whole signed 32-bit span, and the integer is
 * the form in which it keeps its value. Most tests build a control with linearControl() or
 * unitControl(), convert a real value to its integer, then convert that back or pass it to
 * GetValueString. The closing tests cover discrete and on/off controls, and how a name is picked
 * to fit a length.
 */
#include "platform/rtaslib/Controls.h"
#include "platform/rtaslib/FourChar.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

namespace
{

constexpr std::int32_t kLowest = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kHighest = std::numeric_limits<std::int32_t>::max();

CPluginControl_Linear linearControl(double min, double max, double step)
{
    return CPluginControl_Linear(platform::rtas::fourChar("test"), "Test", min, max, step, min,
                                 true, cStandardPrefixDictionary + 5,
                                 cStandardPrefixDictionary + 12);
}

CPluginControl_Linear unitControl()
{
    return linearControl(0.0, 1.0, 0.001);
}

TEST(ControlValueRule, RangeEndsMapToValueEndsAndBack)
{
    const CPluginControl_Linear control = unitControl();
    EXPECT_EQ(control.ConvertContinuousToControl(0.0), kLowest);
    EXPECT_EQ(control.ConvertContinuousToControl(1.0), kHighest);
    EXPECT_EQ(control.ConvertControlToContinuous(kLowest), 0.0);
    EXPECT_EQ(control.ConvertControlToContinuous(kHighest), 1.0);

    const CPluginControl_Linear wide = linearControl(-24.0, 24.0, 0.1);
    EXPECT_EQ(wide.ConvertContinuousToControl(-24.0), kLowest);
    EXPECT_EQ(wide.ConvertContinuousToControl(24.0), kHighest);
    EXPECT_EQ(wide.ConvertControlToContinuous(kLowest), -24.0);
    EXPECT_EQ(wide.ConvertControlToContinuous(kHighest), 24.0);
}

TEST(ControlValueRule, ValuesOutsideTheRangeAreLimited)
{
    const CPluginControl_Linear control = unitControl();
    const double inf = std::numeric_limits<double>::infinity();
    // Limiting must happen before the cast, because converting a NaN, an infinity or an
    // out-of-range double to an integer type is undefined in C++. NaN fails every ordered
    // comparison, yet it still has to end up at the low end.
    const struct
    {
        double x;
        std::int32_t value;
    } cases[] = {
        {-1.0, kLowest},
        {-1e-300, kLowest},
        {-inf, kLowest},
        {1.0000001, kHighest},
        {1e300, kHighest},
        {inf, kHighest},
        {std::numeric_limits<double>::quiet_NaN(), kLowest},
        // floor(0.5 x 4294967295 + 0.5) - 2147483648 = 2147483648 - 2147483648.
        {0.5, 0},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(control.ConvertContinuousToControl(c.x), c.value) << c.x;
    }
}

TEST(ControlValueRule, MonotonicOverAFloatSweep)
{
    const CPluginControl_Linear control = unitControl();
    std::int32_t previous = kLowest;
    for (float x = 0.0f; x <= 1.0f; x = std::nextafter(x + 1e-5f, 2.0f))
    {
        const std::int32_t value = control.ConvertContinuousToControl(x);
        // Equal neighbours are allowed; only a step downwards breaks the rule.
        ASSERT_GE(value, previous) << x;
        previous = value;
    }
    // The sweep need not land exactly on 1.0, so the upper end is checked separately.
    EXPECT_GE(control.ConvertContinuousToControl(1.0f), previous);
}

TEST(ControlValueRule, EveryIntegerSurvivesTheRoundTrip)
{
    const CPluginControl_Linear controls[] = {unitControl(), linearControl(-24.0, 24.0, 0.1)};
    for (const auto& control : controls)
    {
        // A failed ASSERT returns from this lambda only, so the sweep carries on with the next
        // value. It also requires the lambda to return void.
        const auto check = [&](std::int32_t value)
        {
            ASSERT_EQ(control.ConvertContinuousToControl(control.ConvertControlToContinuous(value)),
                      value);
        };
        check(kLowest);
        check(kLowest + 1);
        check(kHighest - 1);
        check(kHighest);
        check(0);
        check(-1);
        // A stride prime to 2^32 visits values of every bit pattern.
        for (std::int64_t v = kLowest; v <= kHighest; v += 65521)
        {
            // The counter has 64 bits because the last stride goes past kHighest; a 32-bit one
            // would overflow instead of ending the loop.
            check(static_cast<std::int32_t>(v));
        }
    }
}

// Floats from 2^-9 to 2^-8 lie 2^-32 apart, about one integer step of the unit range. One binade
// lower they lie 2^-33 apart, so neighbours must share integers and cannot all come back.
TEST(ControlValueRule, FloatsFromTwoToTheMinusNineSurviveTheRoundTrip)
{
    const CPluginControl_Linear control = unitControl();
    const auto check = [&](float x)
    {
        const double back =
            control.ConvertControlToContinuous(control.ConvertContinuousToControl(x));
        ASSERT_EQ(static_cast<float>(back), x);
    };
    check(1.0f);
    check(std::ldexp(1.0f, -9));
    // Every 61st float from 2^-9 to 1, by bit pattern, and the ends of every binade.
    std::uint32_t bits = 0;
    const float low = std::ldexp(1.0f, -9);
    std::memcpy(&bits, &low, sizeof(bits));
    for (float x = low; x < 1.0f;)
    {
        check(x);
        // Positive floats sort like their bit patterns, so adding 61 to the bits moves 61 floats
        // upwards, across binade borders too.
        bits += 61;
        std::memcpy(&x, &bits, sizeof(x));
    }
    for (int e = -9; e < 0; ++e)
    {
        const float start = std::ldexp(1.0f, e);
        check(start);
        // This is the largest float below the next power of two, the other end of the binade.
        check(std::nextafter(std::ldexp(1.0f, e + 1), 0.0f));
    }
}

TEST(ControlValueRule, KnownValuesAndTextsInEveryBuild)
{
    // floor(t x 4294967295 + 0.5) - 2147483648 worked out by hand for 0.25 (1073741823.75 + 0.5)
    // and 0.5; the rest as the 64-bit build gives them, which the 32-bit build must repeat.
    const CPluginControl_Linear unit = unitControl();
    const CPluginControl_Linear wide = linearControl(-24.0, 24.0, 0.1);
    const struct
    {
        const CPluginControl_Linear& control;
        // Float literals are widened, not rounded again, so 0.1f arrives as about 0.1000000015. It
        // gives 429496736 - 2147483648 = -1717986912, about six steps above what the double 0.1
        // would give.
        double x;
        std::int32_t value;
        const char* text;
    } cases[] = {
        {unit, 0.25, -1073741824, "0.250"},   {unit, 0.5, 0, "0.500"},
        {unit, 0.1f, -1717986912, "0.100"},   {unit, 0.3f, -858993408, "0.300"},
        {unit, 0.7f, 858993407, "0.700"},     {unit, 0.001f, -2143188681, "0.001"},
        {unit, 0.999f, 2143188735, "0.999"},  {unit, 1.0 / 3.0, -715827883, "0.333"},
        {unit, 0.0005, -2145336164, "0.001"}, {unit, 0.8f, 1288490239, "0.800"},
        {wide, -24.0, kLowest, "-24.0"},      {wide, -0.05, -4473925, "-0.1"},
        {wide, 0.05, 4473924, "0.1"},         {wide, 3.3, 295279001, "3.3"},
        {wide, 12.34, 1104164508, "12.3"},
    };
    for (const auto& c : cases)
    {
        const std::int32_t value = c.control.ConvertContinuousToControl(c.x);
        EXPECT_EQ(value, c.value) << c.x;
        // The text comes from the stored integer, not from x. For 0.0005 the scaled value
        // 2147483.65 rounds to 2147484, which reads back as slightly more than 0.0005 and
        // therefore shows as 0.001.
        EXPECT_EQ(c.control.GetValueString(value, 255), c.text) << c.x;
    }
}

TEST(ControlValueRule, StoresOnlyTheInteger)
{
    CPluginControl_Linear control = unitControl();
    control.SetContinuous(0.25);
    EXPECT_EQ(control.GetValue(), control.ConvertContinuousToControl(0.25));
    // The result is not compared with 0.25, because the integer -1073741824 reads back as about
    // 0.25000000006.
    EXPECT_EQ(control.GetContinuous(), control.ConvertControlToContinuous(control.GetValue()));
    control.SetValue(kHighest);
    EXPECT_EQ(control.GetContinuous(), 1.0);
}

TEST(LinearControl, HasAThousandAndOnePositions)
{
    // Both ends count as positions: a range of 1 in steps of 0.001 has 1000 intervals and so 1001
    // positions.
    EXPECT_EQ(unitControl().GetNumSteps(), 1001);
    const CPluginControl_Linear coarse(1, "C", 0.0, 2000.0, 1.0, 0.0, true,
                                       cStandardPrefixDictionary + 5,
                                       cStandardPrefixDictionary + 12);
    EXPECT_EQ(coarse.GetNumSteps(), 2001);
}

TEST(LinearControl, DisplayTextShowsThreeDecimalsOfTheRange)
{
    const CPluginControl_Linear unit = unitControl();
    const CPluginControl_Linear coarse(1, "C", 0.0, 2000.0, 1.0, 0.0, true,
                                       cStandardPrefixDictionary + 5,
                                       cStandardPrefixDictionary + 12);
    const struct
    {
        const CPluginControl_Linear& control;
        double x;
        // The limit is the greatest text length: 3 cuts 0.500 to 0.5, and zero or a negative limit
        // gives an empty text.
        std::int32_t limit;
        // With a step of 1, values below 1000 show no decimals. From 1000 on the text is scaled to
        // k and gains three, so 1000 and 1001 still read differently.
        const char* text;
    } cases[] = {
        {unit, 0.0, 255, "0.000"},
        {unit, 1.0, 255, "1.000"},
        {unit, 0.5, 255, "0.500"},
        {unit, 0.001, 255, "0.001"},
        {unit, 0.002, 255, "0.002"},
        {unit, 0.999, 255, "0.999"},
        {unit, 0.1234, 255, "0.123"},
        {unit, 0.5, 3, "0.5"},
        {unit, 0.5, 0, ""},
        {unit, 0.5, -4, ""},
        {coarse, 250.0, 255, "250"},
        {coarse, 999.0, 255, "999"},
        {coarse, 1000.0, 255, "1.000k"},
        {coarse, 1001.0, 255, "1.001k"},
        {coarse, 2000.0, 255, "2.000k"},
    };
    for (const auto& c : cases)
    {
        const std::int32_t value = c.control.ConvertContinuousToControl(c.x);
        EXPECT_EQ(c.control.GetValueString(value, c.limit), c.text) << c.x;
    }
}

TEST(LinearControl, AdjacentPositionsReadDifferently)
{
    const CPluginControl_Linear control = unitControl();
    std::string previous;
    for (int position = 0; position <= 1000; ++position)
    {
        const std::int32_t value = control.ConvertContinuousToControl(position / 1000.0);
        const std::string text = control.GetValueString(value, 255);
        // The first pass compares with the empty string, so it also proves that position 0 has a
        // text.
        ASSERT_NE(text, previous) << position;
        previous = text;
    }
}

TEST(DiscreteControls, KeepToTheirRangeAndShowTheirTexts)
{
    // The default of 9 lies above the maximum of 3 and is limited to 3; the range 0 to 3 includes
    // both ends and has 4 steps.
    CPluginControl_Discrete mode(1, "Mode", 0, 3, 9, true);
    EXPECT_EQ(mode.GetDefaultValue(), 3);
    EXPECT_EQ(mode.GetNumSteps(), 4);
    mode.SetValue(-5);
    EXPECT_EQ(mode.GetValue(), 0);
    mode.SetValue(2);
    EXPECT_EQ(mode.GetDiscrete(), 2);
    EXPECT_EQ(mode.GetValueString(2, 255), "2");

    CPluginControl_OnOff bypass(2, "Master Bypass", 0, true);
    EXPECT_EQ(bypass.GetDefaultValue(), 0);
    EXPECT_EQ(bypass.GetNumSteps(), 2);
    EXPECT_EQ(bypass.GetValueString(0, 255), "Off");
    EXPECT_EQ(bypass.GetValueString(1, 255), "On");
    EXPECT_EQ(bypass.GetValueString(7, 255), "On");
    // Values outside the range go to the nearer end, so -7 reads Off even though it is not zero.
    EXPECT_EQ(bypass.GetValueString(-7, 255), "Off");
    EXPECT_EQ(bypass.GetValueString(1, 1), "O");
    bypass.SetValue(7);
    EXPECT_EQ(bypass.GetValue(), 1);

    const CPluginControl_OnOff named(3, "Switch", 1, false, "Down", "Up");
    EXPECT_EQ(named.GetValueString(0, 255), "Down");
    EXPECT_EQ(named.GetValueString(1, 255), "Up");
    EXPECT_FALSE(named.IsAutomatable());
}

TEST(Controls, NamesFollowTheLimit)
{
    const CPluginControl_Discrete control(1, "Master Bypass\nBypass\nByp", 0, 1, 0, true);
    EXPECT_EQ(control.GetNameOfLength(255), "Master Bypass");
    // The newlines separate alternative names. Master Bypass has 13 characters and misses the
    // limit of 12 by one, so Bypass is taken. At a limit of 2 even Byp is too long, and the name
    // is cut.
    EXPECT_EQ(control.GetNameOfLength(12), "Bypass");
    EXPECT_EQ(control.GetNameOfLength(2), "By");
}

} // namespace
