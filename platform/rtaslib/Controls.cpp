/*
 * Maps plug-in parameters onto 32-bit control values and renders those values as short texts.
 * Continuous controls spread their range across the full signed 32-bit span, while discrete ones
 * keep the integer itself. Both kinds check the range on construction, throw a CDAEError if it is
 * unusable, and only then convert the default and store it as the current value. The linear kind
 * adds a step and a run of prefixes, which shape the text and the step count but not the
 * conversion.
 */
#include "platform/rtaslib/Controls.h"

#include "platform/rtaslib/FourChar.h"
#include "platform/rtaslib/LibraryError.h"
#include "platform/rtaslib/NameList.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace
{

// 2^32 - 1: the number of intervals between the lowest and the highest control value.
constexpr double kValueSpan = 4294967295.0;
// 2^31: the offset from the lowest control value to 0.
constexpr double kValueOffset = 2147483648.0;

/** 10^exponent; exact for the exponents of the prefix table (integers below 2^53 and their
 * reciprocals' nearest doubles come from one rounding). */
double powerOfTen(int exponent)
{
    double power = 1.0;
    for (int i = 0; i < std::abs(exponent); ++i)
    {
        power *= 10.0;
    }
    return exponent < 0 ? 1.0 / power : power;
}

std::string cut(std::string text, std::int32_t limit)
{
    const auto length = static_cast<std::size_t>(platform::rtas::clampNameLimit(limit));
    if (text.size() > length)
    {
        text.resize(length);
    }
    return text;
}

} // namespace

// Must stay in ascending order of exponent, because GetValueString takes the last entry that fits.
// The linear constructor also counts on the entry without a prefix being at index 5.
const SPrefixEntry cStandardPrefixDictionary[12] = {{"f", -15}, {"p", -12}, {"n", -9}, {"u", -6},
                                                    {"m", -3},  {"", 0},    {"k", 3},  {"M", 6},
                                                    {"G", 9},   {"T", 12},  {"P", 15}, {"E", 18}};

CPluginControl::CPluginControl(std::uint32_t id, const char* name, bool isAutomatable)
    : mID(id), mName(name != nullptr ? name : ""), mIsAutomatable(isAutomatable)
{
}

std::string CPluginControl::GetNameOfLength(std::int32_t limit) const
{
    return platform::rtas::lookUpName(mName, limit);
}

CPluginControl_Continuous::CPluginControl_Continuous(std::uint32_t id, const char* name, double min,
                                                     double max, double defaultValue,
                                                     bool isAutomatable)
    : CPluginControl(id, name, isAutomatable), mMin(min), mMax(max), mDefault(0)
{
    // The negated comparison also turns away NaN bounds, and the second test a span that
    // overflows. Equal bounds are refused because the conversion divides by max - min.
    if (!(min < max) || !std::isfinite(max - min))
    {
        throw CDAEError(platform::rtas::kStatusUnexpected);
    }
    mDefault = ConvertContinuousToControl(defaultValue);
    SetValue(mDefault);
}

std::int32_t CPluginControl_Continuous::ConvertContinuousToControl(double x) const
{
    double t = (x - mMin) / (mMax - mMin);
    // Written so that a NaN falls to the minimum.
    t = t > 0.0 ? std::min(t, 1.0) : 0.0;
    // The fraction becomes a whole number from 0 to 4294967295, rounded to nearest, then shifted
    // down. For a range of 0 to 10, 0 gives -2147483648, 5 gives 0 and 10 gives 2147483647.
    return static_cast<std::int32_t>(std::floor(t * kValueSpan + 0.5) - kValueOffset);
}

double CPluginControl_Continuous::ConvertControlToContinuous(std::int32_t value) const
{
    // The number of control values is even, so none stands for the exact middle: 0 in a range of 0
    // to 10 gives slightly more than 5.
    return mMin + (mMax - mMin) * (static_cast<double>(value) + kValueOffset) / kValueSpan;
}

CPluginControl_Linear::CPluginControl_Linear(std::uint32_t id, const char* name, double min,
                                             double max, double step, double defaultValue,
                                             bool isAutomatable, const SPrefixEntry* prefixBegin,
                                             const SPrefixEntry* prefixEnd)
    : CPluginControl_Continuous(id, name, min, max, defaultValue, isAutomatable), mStep(step),
      mNumSteps(2), mPrefixBegin(prefixBegin), mPrefixEnd(prefixEnd)
{
    const double intervals = (max - min) / step;
    // A zero step makes the quotient infinite and a NaN fails the comparisons, so both are
    // refused. The upper bound leaves room for the + 1 below.
    if (!(step > 0.0) || !(intervals >= 1.0) ||
        !(intervals < static_cast<double>(std::numeric_limits<std::int32_t>::max())))
    {
        throw CDAEError(platform::rtas::kStatusUnexpected);
    }
    if (prefixBegin == nullptr || !(prefixBegin < prefixEnd))
    {
        mPrefixBegin = cStandardPrefixDictionary + 5;
        mPrefixEnd = mPrefixBegin + 1;
    }
    // Counts positions, not intervals, and drops any fraction: 0 to 10 by 2.5 has 4 intervals and
    // 5 steps.
    mNumSteps = static_cast<std::int32_t>(intervals) + 1;
}

std::string CPluginControl_Linear::GetValueString(std::int32_t value, std::int32_t limit) const
{
    const double x = ConvertControlToContinuous(value);
    const SPrefixEntry* prefix = mPrefixBegin;
    for (const SPrefixEntry* p = mPrefixBegin; p != mPrefixEnd; ++p)
    {
        // The last entry not above the magnitude wins; for zero, the first entry stays.
        if (std::fabs(x) >= powerOfTen(p->exponent))
        {
            prefix = p;
        }
    }
    const double factor = powerOfTen(prefix->exponent);
    // Decimals that resolve one step at this scale; the small allowance keeps an exact power of
    // ten (0.001 -> 3) from rounding up to one decimal more.
    const double needed = std::ceil(-std::log10(mStep / factor) - 1e-9);
    // A step coarser than the scale would ask for negative decimals and gets 0. With step 1 and
    // the k prefix, 1500 has a scaled step of 0.001, hence 3 decimals, and shows as 1.500k.
    const int decimals = static_cast<int>(std::clamp(needed, 0.0, 17.0));

    char buffer[400];
    const auto result = std::to_chars(buffer, buffer + sizeof(buffer), x / factor,
                                      std::chars_format::fixed, decimals);
    std::string text(buffer, result.ptr);
    // A small negative number can round to nothing but zeros; -0.00 then loses its sign, while
    // -0.50 keeps it.
    if (!text.empty() && text[0] == '-' && text.find_first_not_of("0.", 1) == std::string::npos)
    {
        text.erase(0, 1);
    }
    return cut(text + prefix->prefix, limit);
}

CPluginControl_Discrete::CPluginControl_Discrete(std::uint32_t id, const char* name,
                                                 std::int32_t min, std::int32_t max,
                                                 std::int32_t defaultValue, bool isAutomatable)
    : CPluginControl(id, name, isAutomatable), mMin(min), mMax(max), mDefault(0)
{
    if (min > max)
    {
        throw CDAEError(platform::rtas::kStatusUnexpected);
    }
    mDefault = LimitValue(defaultValue);
    SetValue(mDefault);
}

std::int32_t CPluginControl_Discrete::LimitValue(std::int32_t value) const
{
    return std::clamp(value, mMin, mMax);
}

std::int32_t CPluginControl_Discrete::GetNumSteps() const
{
    // Counted in 64 bits, as the full 32-bit range holds 4294967296 values; the result is then
    // capped at 2147483647. A range of -5 to 5 gives 11.
    const std::int64_t steps = std::int64_t{mMax} - mMin + 1;
    return static_cast<std::int32_t>(
        std::min<std::int64_t>(steps, std::numeric_limits<std::int32_t>::max()));
}

std::string CPluginControl_Discrete::GetValueString(std::int32_t value, std::int32_t limit) const
{
    return cut(std::to_string(value), limit);
}

// Builds a two-state control on the discrete range 0 to 1, so a default of 5 becomes 1 and -3
// becomes 0. A null text falls back to Off or On.
CPluginControl_OnOff::CPluginControl_OnOff(std::uint32_t id, const char* name,
                                           std::int32_t defaultValue, bool isAutomatable,
                                           const char* offText, const char* onText)
    : CPluginControl_Discrete(id, name, 0, 1, defaultValue, isAutomatable),
      mOffText(offText != nullptr ? offText : "Off"), mOnText(onText != nullptr ? onText : "On")
{
}

std::string CPluginControl_OnOff::GetValueString(std::int32_t value, std::int32_t limit) const
{
    return cut(IsOn(value) ? mOnText : mOffText, limit);
}
