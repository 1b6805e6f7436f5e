/*
 * Converts between normalised control values and physical ranges with closed formulas that use
 * nothing but their arguments. The logarithmic maps interpolate linearly between the log10 of the
 * two ends, the decibel maps between the ends themselves, and both return through a power of ten.
 * Only position turns its result into an integer, so only it has to deal with values an int cannot
 * hold.
 */
#include "engine/Range.h"

#include <cmath>
#include <limits>

double limitrange(double x, double low, double high)
{
    if (x < 0.0)
    {
        x = 0.0;
    }
    else if (x > 1.0)
    {
        x = 1.0;
    }
    return (high - low) * x + low;
}

double range(double x, double low, double high)
{
    return (high - low) * x + low;
}

double irange(double x, double low, double high)
{
    return (x - low) / (high - low);
}

double iposition(double x, int n)
{
    return (x - 1.0) / (static_cast<double>(n) - 1.0);
}

int position(double x, int n)
{
    // n - 1 formed in 64 bits, so that no n overflows; equal to the 32-bit difference otherwise.
    const double steps = static_cast<double>(static_cast<long long>(n) - 1);
    // With n = 4 and x = 0.5 this is floor(1.5 + 0.5) + 1 = 3, the upper of the two nearest
    // positions.
    const double p = std::floor(steps * x + 0.5) + 1.0;
    // Truncating a value outside the int range is undefined; saturate instead.
    constexpr double lowest = static_cast<double>(std::numeric_limits<int>::min());
    constexpr double highest = static_cast<double>(std::numeric_limits<int>::max());
    if (p >= lowest && p <= highest)
    {
        return static_cast<int>(p);
    }
    if (p > highest)
    {
        return std::numeric_limits<int>::max();
    }
    if (p < lowest)
    {
        return std::numeric_limits<int>::min();
    }
    // Only a not-a-number p gets here, since it fails all three comparisons.
    return 1;
}

double toDb(double x)
{
    return std::log10(x) * 20.0;
}

double fromDb(double x)
{
    return std::pow(10.0, x / 20.0);
}

double rangeLog(double x, double low, double high)
{
    const double l = std::log10(low);
    const double h = std::log10(high);
    // From 20 to 2000, x = 0.5 gives 10^2.301, about 200.
    return std::pow(10.0, l + (h - l) * x);
}

double rangeDb(double x, double low, double high)
{
    return std::pow(10.0, (low + (high - low) * x) / 20.0);
}

double irangeDb(double x, double low, double high)
{
    return (std::log10(x) * 20.0 - low) / (high - low);
}

double irangeLog(double x, double low, double high)
{
    const double l = std::log10(low);
    return (std::log10(x) - l) / (std::log10(high) - l);
}
