#include "platform/vst/NumberText.h"

#include <cmath>
#include <cstdio>

namespace platform::vst
{

namespace
{

/** Writes the decimal digits of a finite, non-negative integral double; answers their count. */
std::size_t integerDigits(double wholes, char* digits, std::size_t capacity)
{
    // A double below 2^64 converts exactly; larger ones (only far outside 0..1) go through the C
    // library, which prints integral doubles exactly.
    if (wholes < 18446744073709551616.0)
    {
        auto n = static_cast<unsigned long long>(wholes);
        char reversed[24];
        std::size_t count = 0;
        do
        {
            reversed[count++] = static_cast<char>('0' + n % 10);
            n /= 10;
        } while (n != 0);
        for (std::size_t i = 0; i < count && i < capacity; ++i)
        {
            digits[i] = reversed[count - 1 - i];
        }
        return count < capacity ? count : capacity;
    }
    const int written = std::snprintf(digits, capacity, "%.0f", wholes);
    if (written <= 0)
    {
        return 0;
    }
    const auto count = static_cast<std::size_t>(written);
    return count < capacity ? count : capacity - 1;
}

} // namespace

void float2string(float value, char* text, VstInt32 maxLen)
{
    if (text == nullptr || maxLen < 1)
    {
        return;
    }
    const auto limit = static_cast<std::size_t>(maxLen);
    const double x = static_cast<double>(value);

    if (!std::isfinite(x))
    {
        const char* word = std::isnan(x) ? "nan" : (x < 0.0 ? "-inf" : "inf");
        std::size_t n = 0;
        for (; word[n] != 0 && n < limit; ++n)
        {
            text[n] = word[n];
        }
        text[n] = 0;
        return;
    }

    std::size_t c = 0;
    if (x < 0.0)
    {
        text[c++] = '-';
    }
    const double m = std::fabs(x);
    const double wholes = std::floor(m);

    // 310 digits hold the integer part of any double.
    char digits[320];
    const std::size_t count = integerDigits(wholes, digits, sizeof digits);
    for (std::size_t i = 0; i < count && c < limit; ++i)
    {
        text[c++] = digits[i];
    }
    if (c < limit)
    {
        text[c++] = '.';
        // The fraction of a float has at most 24 significant bits: each step below multiplies by
        // ten exactly in double precision, so the digits are the exact decimal ones, truncated.
        double fraction = m - wholes;
        while (c < limit)
        {
            fraction *= 10.0;
            const double digit = std::floor(fraction);
            fraction -= digit;
            text[c++] = static_cast<char>('0' + static_cast<int>(digit));
        }
    }
    text[c] = 0;
}

void copyBoundedText(char* dest, const char* source, std::size_t maxLen)
{
    std::size_t n = 0;
    for (; n < maxLen && source[n] != 0; ++n)
    {
        dest[n] = source[n];
    }
    for (; n <= maxLen; ++n)
    {
        dest[n] = 0;
    }
}

void copyIntoField(char* field, const char* source, std::size_t fieldLen)
{
    std::size_t n = 0;
    for (; n < fieldLen && source[n] != 0; ++n)
    {
        field[n] = source[n];
    }
    for (; n < fieldLen; ++n)
    {
        field[n] = 0;
    }
}

std::size_t fieldTextLength(const char* field, std::size_t fieldLen)
{
    std::size_t n = 0;
    while (n < fieldLen && field[n] != 0)
    {
        ++n;
    }
    return n;
}

} // namespace platform::vst
