#include "platform/vst/NumberText.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>

namespace
{

constexpr char kSentinel = '\x5a';

struct NumberCase
{
    float value;
    VstInt32 maxLen;
    const char* text;
};

// Texts of the truncating number format: minus, integer digits, point, fractional digits cut (not
// rounded) to fill the limit. The first rows are the published examples of the format; 8.55 and
// 0.1 check truncation against the float's exact binary value (8.55f = 8.55000019..., 0.1f =
// 0.100000001...; 2.8499996662f is the float just below 2.85). The rows from 1e7 on bound what
// the format leaves open: too long an integer part is cut, non-finite values are words.
const NumberCase kNumberCases[] = {
    {24.0f, 8, "24.00000"},
    {8.55f, 8, "8.550000"},
    {100.0f, 8, "100.0000"},
    {0.0f, 8, "0.000000"},
    {-6.0f, 8, "-6.00000"},
    {2.8499996662f, 8, "2.849999"},
    {0.1f, 8, "0.100000"},
    {-0.0f, 8, "0.000000"},
    {0.999999940f, 8, "0.999999"},
    {9999999.0f, 8, "9999999."},
    {-999999.0f, 8, "-999999."},
    {10000000.0f, 8, "10000000"},
    {123456792.0f, 8, "12345679"},
    {-1000000.0f, 8, "-1000000"},
    {1e30f, 8, "10000000"},
    {std::numeric_limits<float>::max(), 8, "34028234"},
    {std::numeric_limits<float>::quiet_NaN(), 8, "nan"},
    {std::numeric_limits<float>::infinity(), 8, "inf"},
    {-std::numeric_limits<float>::infinity(), 8, "-inf"},
    {24.0f, 4, "24.0"},
    {100.0f, 3, "100"},
    {1.5f, 12, "1.5000000000"},
    {-std::numeric_limits<float>::infinity(), 2, "-i"},
};

TEST(NumberText, WritesTheTruncatedTextAndNothingBeyondTheLimit)
{
    for (const NumberCase& c : kNumberCases)
    {
        char buffer[32];
        std::memset(buffer, kSentinel, sizeof buffer);
        platform::vst::float2string(c.value, buffer, c.maxLen);
        const auto limit = static_cast<std::size_t>(c.maxLen);
        ASSERT_EQ(std::string(buffer), c.text) << "value " << c.value;
        const std::size_t length = std::strlen(c.text);
        for (std::size_t i = length + 1; i < sizeof buffer; ++i)
        {
            ASSERT_EQ(buffer[i], kSentinel) << "value " << c.value << ", byte " << i;
        }
        EXPECT_LE(length, limit);
    }
}

TEST(NumberText, FiniteTextsAlwaysFillTheLimit)
{
    // Every finite float, whatever its size, gives exactly 8 characters and the terminator.
    for (float v : {0.001f, 0.5f, 1.0f, 33.3f, -0.25f, 5e6f, -5e5f, 3e20f, -3e20f, 1e-30f})
    {
        char buffer[16];
        std::memset(buffer, kSentinel, sizeof buffer);
        platform::vst::float2string(v, buffer, 8);
        EXPECT_EQ(std::strlen(buffer), 8u) << v;
        EXPECT_EQ(buffer[9], kSentinel) << v;
    }
}

struct CopyCase
{
    const char* source;
    std::size_t maxLen;
    const char* expected;
};

TEST(BoundedText, CopiesAtMostTheLimitZeroFillsAndTerminatesAtTheLimit)
{
    const CopyCase cases[] = {
        {"Quillfen BRS", 32, "Quillfen BRS"},
        {"", 8, ""},
        {"abcdefghijklmnopqrstuvwxyz0123", 24, "abcdefghijklmnopqrstuvwx"},
        {"abcdefghijklmnopqrstuvwx", 24, "abcdefghijklmnopqrstuvwx"},
    };
    for (const CopyCase& c : cases)
    {
        char buffer[80];
        std::memset(buffer, kSentinel, sizeof buffer);
        platform::vst::copyBoundedText(buffer, c.source, c.maxLen);
        EXPECT_EQ(std::string(buffer), c.expected);
        for (std::size_t i = std::strlen(c.expected); i <= c.maxLen; ++i)
        {
            EXPECT_EQ(buffer[i], 0) << c.source << ", byte " << i;
        }
        EXPECT_EQ(buffer[c.maxLen + 1], kSentinel) << c.source;
    }
}

TEST(BoundedText, ReadsAnUnterminatedFieldOnlyUpToItsWidth)
{
    // A full 24-character field followed by other data: the copy stops at the field's end.
    char record[32];
    std::memset(record, 'x', 24);
    std::memset(record + 24, 'y', 8);
    char buffer[40];
    std::memset(buffer, kSentinel, sizeof buffer);
    platform::vst::copyBoundedText(buffer, record, 24);
    EXPECT_EQ(std::string(buffer), std::string(24, 'x'));
    EXPECT_EQ(platform::vst::fieldTextLength(record, 24), 24u);
}

TEST(BoundedText, FieldCopyNeverWritesPastTheField)
{
    char record[32];
    std::memset(record, kSentinel, sizeof record);
    platform::vst::copyIntoField(record, "a text of more than twenty-four characters", 24);
    EXPECT_EQ(std::string(record, 24), "a text of more than twen");
    EXPECT_EQ(record[24], kSentinel);

    platform::vst::copyIntoField(record, "short", 24);
    EXPECT_EQ(std::string(record), "short");
    for (int i = 5; i < 24; ++i)
    {
        EXPECT_EQ(record[i], 0) << i;
    }
    EXPECT_EQ(record[24], kSentinel);
    EXPECT_EQ(platform::vst::fieldTextLength(record, 24), 5u);
}

} // namespace
