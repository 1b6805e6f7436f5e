/*
 * Checks the CF object layer through its C calls: ownership, constants, text encodings, number
 * conversions, containers, URLs, bundles and errors. Ownership is observed from outside by reading
 * retain counts, where a Ref stands for one reference and a container with CF callbacks adds one
 * for each place that holds the object. Conversions are driven by tables that pair an input with
 * the expected result and with whether the call should report it as exact. The bundle tests build
 * folders on disk first and then open them, because a bundle gets its identifier and executable
 * name from the Info.plist found there. Mutable objects are mostly held as plain references and
 * released by hand at the end of a test.
 */
#include "platform/mac/CfApi.h"
#include "tests/platform/mac/CfTestSupport.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using cftest::Ref;

namespace
{

// ---------------------------------------------------------------------------------------------
// Reference counts and constants

TEST(CfRetainCount, CreateRetainReleaseCountAsTheCallerSees)
{
    // A Create call hands over one reference. The releases below balance it and the one CFRetain,
    // so s must not be used after the last of them.
    CFStringRef s = CFStringCreateWithCString(nullptr, "x", kCFStringEncodingASCII);
    EXPECT_EQ(CFGetRetainCount(s), 1);
    EXPECT_EQ(CFRetain(s), s);
    EXPECT_EQ(CFGetRetainCount(s), 2);
    CFRelease(s);
    EXPECT_EQ(CFGetRetainCount(s), 1);
    CFRelease(s);
}

// A null reference reads as an empty object: retain hands null back, release does nothing, and
// counts, lengths and the type id are zero.
TEST(CfRetainCount, NullIsHarmlessEverywhere)
{
    EXPECT_EQ(CFRetain(nullptr), nullptr);
    CFRelease(nullptr);
    EXPECT_EQ(CFGetRetainCount(nullptr), 0);
    EXPECT_EQ(CFGetTypeID(nullptr), 0u);
    // Null is not equal even to itself, so CFEqual cannot be used to ask whether two values are
    // both absent.
    EXPECT_FALSE(CFEqual(nullptr, nullptr));
    EXPECT_EQ(CFStringGetLength(nullptr), 0);
    EXPECT_EQ(CFArrayGetCount(nullptr), 0);
    EXPECT_EQ(CFDictionaryGetValue(nullptr, CFSTR("k")), nullptr);
}

TEST(CfConstants, CfstrIsOneImmortalObjectPerText)
{
    CFStringRef a = CFSTR("BRS_AUCocoaUI");
    CFStringRef b = CFSTR("BRS_AUCocoaUI");
    // This compares addresses, not text: both uses of the macro must yield the same object.
    EXPECT_EQ(a, b);
    EXPECT_NE(a, CFSTR("other"));
    const CFIndex count = CFGetRetainCount(a);
    // The bound only asks for a count far beyond ordinary use; the test does not depend on the
    // exact figure.
    EXPECT_GT(count, 1000000);
    // Hosts release the class name they are given; the constant must survive any number of them.
    for (int i = 0; i < 10; ++i)
    {
        CFRelease(a);
    }
    EXPECT_EQ(CFGetRetainCount(a), count);
    EXPECT_EQ(cftest::utf8(a), "BRS_AUCocoaUI");
    // One retain against two releases is unbalanced on purpose. An ordinary object would lose a
    // reference here, but the shared boolean must remain usable.
    CFRetain(kCFBooleanTrue);
    CFRelease(kCFBooleanTrue);
    CFRelease(kCFBooleanTrue);
    EXPECT_TRUE(CFBooleanGetValue(kCFBooleanTrue));
    EXPECT_FALSE(CFBooleanGetValue(kCFBooleanFalse));
    EXPECT_EQ(CFGetTypeID(kCFBooleanFalse), CFBooleanGetTypeID());
}

TEST(CfRetainCount, CountsStayExactAcrossThreads)
{
    CFStringRef s = CFStringCreateWithCString(nullptr, "shared", kCFStringEncodingASCII);
    std::vector<std::thread> threads;
    // The vector has its full size before a thread starts, so each thread writes its own element
    // and nothing is reallocated under it.
    std::vector<CFStringRef> constants(4, nullptr);
    for (std::size_t t = 0; t < 4; ++t)
    {
        threads.emplace_back(
            [s, &constants, t]
            {
                // Each thread makes 20000 balanced pairs. A single lost update among the four
                // threads would leave the final count off 1 or free the string early.
                for (int i = 0; i < 20000; ++i)
                {
                    CFRetain(s);
                    CFRelease(s);
                }
                // All the threads may ask for the same new constant at once, yet they must agree
                // on one object, which the pointer comparison after the joins checks.
                constants[t] = platform::mac::makeConstantString("made by many threads");
            });
    }
    for (std::thread& thread : threads)
    {
        // The count and the constants are read only after every thread has ended, so the main
        // thread sees final values.
        thread.join();
    }
    EXPECT_EQ(CFGetRetainCount(s), 1);
    for (CFStringRef constant : constants)
    {
        EXPECT_EQ(constant, constants[0]);
    }
    CFRelease(s);
}

TEST(CfConstants, TypeIdsAreDistinct)
{
    const CFTypeID ids[] = {CFStringGetTypeID(), CFNumberGetTypeID(), CFBooleanGetTypeID(),
                            CFDataGetTypeID(),   CFArrayGetTypeID(),  CFDictionaryGetTypeID(),
                            CFURLGetTypeID(),    CFBundleGetTypeID(), CFErrorGetTypeID()};
    // Starting j at i + 1 compares each pair once: nine ids make 36 comparisons.
    for (std::size_t i = 0; i < std::size(ids); ++i)
    {
        for (std::size_t j = i + 1; j < std::size(ids); ++j)
        {
            EXPECT_NE(ids[i], ids[j]);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Strings

TEST(CfStringMacRoman, AllBytesRoundTrip)
{
    UInt8 all[256];
    for (int i = 0; i < 256; ++i)
    {
        all[i] = static_cast<UInt8>(i);
    }
    // The length is passed explicitly, so the zero byte at the start is an ordinary character and
    // does not end the text.
    const Ref s(CFStringCreateWithBytes(nullptr, all, 256, kCFStringEncodingMacRoman, false));
    ASSERT_TRUE(s);
    ASSERT_EQ(CFStringGetLength(s.as<CFStringRef>()), 256);
    UInt8 back[256] = {};
    CFIndex used = 0;
    // The return value counts characters converted and used counts bytes written. They agree here
    // because Mac Roman takes one byte per character. A loss byte of 0 allows no substitution.
    EXPECT_EQ(CFStringGetBytes(s.as<CFStringRef>(), CFRangeMake(0, 256), kCFStringEncodingMacRoman,
                               0, false, back, sizeof back, &used),
              256);
    EXPECT_EQ(used, 256);
    EXPECT_EQ(std::memcmp(all, back, 256), 0);

    // Every high byte is a distinct character outside ASCII.
    for (int i = 0x80; i < 256; ++i)
    {
        const UniChar c = CFStringGetCharacterAtIndex(s.as<CFStringRef>(), i);
        // The bound also shuts out the control range 0x80 to 0x9F, so a decoder that merely
        // widened bytes, turning 0x80 into U+0080, would fail.
        EXPECT_GE(c, 0xA0) << i;
        for (int j = 0x80; j < i; ++j)
        {
            EXPECT_NE(c, CFStringGetCharacterAtIndex(s.as<CFStringRef>(), j));
        }
    }

    // Through C strings too (bytes 1..255; 0 ends a C string).
    char text[256];
    // Byte i lands at index i - 1, so bytes 1 to 255 fill indices 0 to 254 and the terminator
    // takes the last one. The output buffer has the same exact fit.
    for (int i = 1; i < 256; ++i)
    {
        text[i - 1] = static_cast<char>(i);
    }
    text[255] = '\0';
    const Ref c(CFStringCreateWithCString(nullptr, text, kCFStringEncodingMacRoman));
    char out[256];
    ASSERT_TRUE(
        CFStringGetCString(c.as<CFStringRef>(), out, sizeof out, kCFStringEncodingMacRoman));
    EXPECT_STREQ(out, text);
}

// The round trip above would pass with any one-to-one table, so a few entries are pinned to their
// real code points, such as 0x80 to U+00C4.
TEST(CfStringMacRoman, KnownCodePoints)
{
    // Entries of the platform's published Mac Roman table.
    const struct
    {
        UInt8 byte;
        UniChar unicode;
    } cases[] = {{0x41, 0x0041}, {0x80, 0x00C4}, {0x8E, 0x00E9}, {0xA5, 0x2022}, {0xCA, 0x00A0},
                 {0xDB, 0x20AC}, {0xF0, 0xF8FF}, {0xFF, 0x02C7}, {0xBD, 0x03A9}};
    for (const auto& c : cases)
    {
        // One byte is read straight from the table row by address and length; there is no
        // terminator after it.
        const Ref s(CFStringCreateWithBytes(nullptr, &c.byte, 1, kCFStringEncodingMacRoman, false));
        EXPECT_EQ(CFStringGetCharacterAtIndex(s.as<CFStringRef>(), 0), c.unicode) << int{c.byte};
    }
    // Mac Roman text comes out as UTF-8: "caf" + 0x8E is "café".
    const Ref cafe(CFStringCreateWithCString(nullptr, "caf\x8E", kCFStringEncodingMacRoman));
    char out[16];
    ASSERT_TRUE(CFStringGetCString(cafe.as<CFStringRef>(), out, sizeof out, kCFStringEncodingUTF8));
    EXPECT_STREQ(out, "caf\xC3\xA9");
}

struct DecodeCase
{
    // It becomes the last part of the generated test name, so it must be unique in the list and
    // hold only letters, digits or underscores.
    const char* name;
    // A std::string keeps its own length, so a case can contain a zero byte. Such a case must pass
    // the length itself, as macRomanAnyByte does with 2.
    std::string bytes;
    CFStringEncoding encoding;
    CFIndex length; // UTF-16 units, -1 when the text must be refused
};

// The fixture has no state of its own; it only ties the parameter type to the test body below.
class CfStringDecode : public testing::TestWithParam<DecodeCase>
{
};

TEST_P(CfStringDecode, CreatesOrRefuses)
{
    const DecodeCase& c = GetParam();
    const Ref s(CFStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8*>(c.bytes.data()),
                                        static_cast<CFIndex>(c.bytes.size()), c.encoding, false));
    // A refusal is a null result for the whole text. Bad bytes are neither skipped nor replaced,
    // so a valid start such as the "a" of "a\x80" does not survive alone.
    if (c.length < 0)
    {
        EXPECT_FALSE(s);
    }
    else
    {
        ASSERT_TRUE(s);
        EXPECT_EQ(CFStringGetLength(s.as<CFStringRef>()), c.length);
    }
}

// F0 9F 8E B8 is U+1F3B8, which lies above U+FFFF and so takes two UTF-16 units. The refused UTF-8
// rows include C0 80 and E0 80 AF, longer forms than U+0000 and U+002F need; ED A0 80, the
// surrogate U+D800; and F4 90 80 80, which would be U+110000, one past the last code point.
INSTANTIATE_TEST_SUITE_P(
    Encodings, CfStringDecode,
    testing::Values(DecodeCase{"ascii", "Gain", kCFStringEncodingASCII, 4},
                    DecodeCase{"asciiHighByte", "G\x80", kCFStringEncodingASCII, -1},
                    DecodeCase{"utf8TwoBytes", "\xC3\xA9", kCFStringEncodingUTF8, 1},
                    DecodeCase{"utf8Astral", "\xF0\x9F\x8E\xB8", kCFStringEncodingUTF8, 2},
                    DecodeCase{"utf8Overlong", "\xC0\x80", kCFStringEncodingUTF8, -1},
                    DecodeCase{"utf8OverlongThree", "\xE0\x80\xAF", kCFStringEncodingUTF8, -1},
                    DecodeCase{"utf8Surrogate", "\xED\xA0\x80", kCFStringEncodingUTF8, -1},
                    DecodeCase{"utf8AboveUnicode", "\xF4\x90\x80\x80", kCFStringEncodingUTF8, -1},
                    DecodeCase{"utf8Truncated", "\xE2\x82", kCFStringEncodingUTF8, -1},
                    DecodeCase{"utf8LoneContinuation", "a\x80", kCFStringEncodingUTF8, -1},
                    DecodeCase{"macRomanAnyByte", std::string("\x00\xFF", 2),
                               kCFStringEncodingMacRoman, 2},
                    DecodeCase{"unknownEncoding", "x", 0x0100, -1}),
    [](const testing::TestParamInfo<DecodeCase>& param) { return param.param.name; });

TEST(CfStringEncode, RefusesCharactersWithoutCodeAndShortBuffers)
{
    const Ref zhe = cftest::str("\xD0\x96"); // U+0416, not in Mac Roman or ASCII
    // The buffer starts with a letter so that the later check for a terminator proves the refused
    // call wrote one.
    char out[8] = {'x'};
    EXPECT_FALSE(
        CFStringGetCString(zhe.as<CFStringRef>(), out, sizeof out, kCFStringEncodingMacRoman));
    EXPECT_EQ(out[0], '\0');
    EXPECT_FALSE(
        CFStringGetCString(zhe.as<CFStringRef>(), out, sizeof out, kCFStringEncodingASCII));
    EXPECT_TRUE(CFStringGetCString(zhe.as<CFStringRef>(), out, sizeof out, kCFStringEncodingUTF8));

    const Ref gain = cftest::str("Gain");
    // "Gain" needs four bytes and a terminator. Four bytes are one short and must be refused
    // rather than cut; five fit exactly.
    char four[4];
    EXPECT_FALSE(
        CFStringGetCString(gain.as<CFStringRef>(), four, sizeof four, kCFStringEncodingASCII));
    char five[5];
    EXPECT_TRUE(
        CFStringGetCString(gain.as<CFStringRef>(), five, sizeof five, kCFStringEncodingASCII));
    EXPECT_STREQ(five, "Gain");

    // A loss byte stands in for what the encoding lacks.
    UInt8 bytes[8];
    CFIndex used = 0;
    // The literal is split because a hex escape takes every hex digit that follows: written in one
    // piece, \x96b would be read as a single escape.
    const Ref mixed = cftest::str("a\xD0\x96"
                                  "b");
    // All three characters count as converted, the middle one through the loss byte.
    EXPECT_EQ(CFStringGetBytes(mixed.as<CFStringRef>(), CFRangeMake(0, 3), kCFStringEncodingASCII,
                               '?', false, bytes, sizeof bytes, &used),
              3);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), static_cast<std::size_t>(used)), "a?b");
    // Without a loss byte the conversion stops at the first character that ASCII lacks, so only
    // the "a" is counted.
    EXPECT_EQ(CFStringGetBytes(mixed.as<CFStringRef>(), CFRangeMake(0, 3), kCFStringEncodingASCII,
                               0, false, bytes, sizeof bytes, &used),
              1);
}

TEST(CfString, EqualityHashCompareAndMutation)
{
    const Ref a = cftest::str("Untitled");
    // The same text arrives through a different encoding than a, so equality must rest on the
    // characters and not on how the string was made.
    const Ref b(CFStringCreateWithCString(nullptr, "Untitled", kCFStringEncodingMacRoman));
    EXPECT_TRUE(CFEqual(a.get(), b.get()));
    // Equal strings must hash alike, or a dictionary could miss a key that was set through another
    // string object.
    EXPECT_EQ(CFHash(a.get()), CFHash(b.get()));
    EXPECT_TRUE(CFEqual(a.get(), CFSTR("Untitled")));
    // Without flags the order goes by character code, and "U" (0x55) comes before "u" (0x75).
    EXPECT_EQ(CFStringCompare(a.as<CFStringRef>(), CFSTR("untitled"), 0), kCFCompareLessThan);
    EXPECT_EQ(CFStringCompare(a.as<CFStringRef>(), CFSTR("untitled"), kCFCompareCaseInsensitive),
              kCFCompareEqualTo);
    // Parsing skips the leading space and stops at the first character that is not a digit.
    EXPECT_EQ(CFStringGetIntValue(CFSTR(" -42x")), -42);
    // A value beyond 32 bits is held at the limit, 2147483647, instead of wrapping.
    EXPECT_EQ(CFStringGetIntValue(CFSTR("99999999999")), std::numeric_limits<SInt32>::max());

    CFMutableStringRef m = CFStringCreateMutable(nullptr, 0);
    CFStringAppend(m, CFSTR("ab"));
    // Source and target are the same object, so the append must take the two characters as they
    // were before growth: "ab" becomes "abab".
    CFStringAppend(m, m);
    CFStringAppendCString(m, "\x8E", kCFStringEncodingMacRoman);
    EXPECT_EQ(cftest::utf8(m), "abab\xC3\xA9");
    // An immutable string ignores changes.
    CFStringAppend(const_cast<CFMutableStringRef>(a.as<CFStringRef>()), CFSTR("x"));
    EXPECT_EQ(cftest::utf8(a.as<CFStringRef>()), "Untitled");
    CFRelease(m);
}

// ---------------------------------------------------------------------------------------------
// Numbers

TEST(CfNumber, KeepsItsCreationWidth)
{
    const struct
    {
        // The type asked for at creation may be an alias, such as Int or CGFloat; stored is the
        // fixed-width type that the number then reports.
        CFNumberType created;
        CFNumberType stored;
        CFIndex size;
    } cases[] = {{kCFNumberSInt8Type, kCFNumberSInt8Type, 1},
                 {kCFNumberCharType, kCFNumberSInt8Type, 1},
                 {kCFNumberShortType, kCFNumberSInt16Type, 2},
                 {kCFNumberSInt32Type, kCFNumberSInt32Type, 4},
                 {kCFNumberIntType, kCFNumberSInt32Type, 4},
                 {kCFNumberLongType, kCFNumberSInt64Type, 8},
                 {kCFNumberCFIndexType, kCFNumberSInt64Type, 8},
                 {kCFNumberFloatType, kCFNumberFloat32Type, 4},
                 {kCFNumberCGFloatType, kCFNumberFloat64Type, 8},
                 {kCFNumberDoubleType, kCFNumberFloat64Type, 8}};
    // Eight bytes cover the widest type in the table, so every creation reads inside the buffer
    // whatever width it takes.
    const UInt8 zeros[8] = {};
    for (const auto& c : cases)
    {
        const Ref n(CFNumberCreate(nullptr, c.created, zeros));
        EXPECT_EQ(CFNumberGetType(n.as<CFNumberRef>()), c.stored) << c.created;
        EXPECT_EQ(CFNumberGetByteSize(n.as<CFNumberRef>()), c.size) << c.created;
    }
    // A type outside the known set gives null rather than a number of some default width.
    EXPECT_EQ(CFNumberCreate(nullptr, 0, zeros), nullptr);
    EXPECT_EQ(CFNumberCreate(nullptr, 99, zeros), nullptr);
}

struct IntegerTarget
{
    const char* name;
    Ref number;
    CFNumberType target;
    SInt64 expected; // the value written, widened
    // The expected return value of CFNumberGetValue. False means loss, not that nothing was
    // written: the target still receives the nearest or wrapped value.
    bool exact;
};

TEST(CfNumber, IntegerConversionsReportLoss)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Integers that do not fit keep their low bits: 300 is 256 + 44 and gives 44, and -129 + 256
    // gives 127. Reals lose their fraction toward zero, stop at the nearest limit when out of
    // range, and NaN gives 0. 2^63 is one above the largest SInt64, so it saturates too.
    const IntegerTarget cases[] = {
        {"300 to SInt8 wraps", cftest::int32(300), kCFNumberSInt8Type, 44, false},
        {"300 to SInt16", cftest::int32(300), kCFNumberSInt16Type, 300, true},
        {"-129 to SInt8 wraps", cftest::int32(-129), kCFNumberSInt8Type, 127, false},
        {"2^31 to SInt32 wraps", cftest::int64(SInt64{1} << 31), kCFNumberSInt32Type,
         std::numeric_limits<SInt32>::min(), false},
        {"1.5 to SInt32 truncates", cftest::real(1.5), kCFNumberSInt32Type, 1, false},
        {"-1.5 to SInt32 truncates", cftest::real(-1.5), kCFNumberSInt32Type, -1, false},
        {"3.0 to SInt32", cftest::real(3.0), kCFNumberSInt32Type, 3, true},
        {"1e20 to SInt32 saturates", cftest::real(1e20), kCFNumberSInt32Type,
         std::numeric_limits<SInt32>::max(), false},
        {"-1e20 to SInt64 saturates", cftest::real(-1e20), kCFNumberSInt64Type,
         std::numeric_limits<SInt64>::min(), false},
        {"2^63 to SInt64 saturates", cftest::real(9223372036854775808.0), kCFNumberSInt64Type,
         std::numeric_limits<SInt64>::max(), false},
        {"NaN to SInt16", cftest::real(nan), kCFNumberSInt16Type, 0, false},
        {"float 7 to Int", cftest::real32(7.0f), kCFNumberIntType, 7, true},
    };
    for (const auto& c : cases)
    {
        SInt64 wide = 0;
        bool exact = false;
        // The call writes through an untyped pointer as many bytes as the target type has, so each
        // width needs a variable of its own. The assignment to wide then extends the sign; a lone
        // SInt8 byte of -1 written into wide would read as 255.
        switch (c.target)
        {
        case kCFNumberSInt8Type:
        {
            SInt8 v = 0;
            exact = CFNumberGetValue(c.number.as<CFNumberRef>(), c.target, &v);
            wide = v;
            break;
        }
        case kCFNumberSInt16Type:
        {
            SInt16 v = 0;
            exact = CFNumberGetValue(c.number.as<CFNumberRef>(), c.target, &v);
            wide = v;
            break;
        }
        case kCFNumberSInt32Type:
        case kCFNumberIntType:
        {
            SInt32 v = 0;
            exact = CFNumberGetValue(c.number.as<CFNumberRef>(), c.target, &v);
            wide = v;
            break;
        }
        default:
            // Only SInt64 targets get here, and wide already has their width. A narrower type
            // added to the table needs its own case.
            exact = CFNumberGetValue(c.number.as<CFNumberRef>(), c.target, &wide);
        }
        EXPECT_EQ(wide, c.expected) << c.name;
        EXPECT_EQ(exact, c.exact) << c.name;
    }
}

// The same rule holds for floating targets: the closest value is written, and the result tells
// whether it equals the stored number.
TEST(CfNumber, FloatConversionsReportLoss)
{
    // 2^53 + 1 needs 54 bits and falls back to 2^53 even as a double, while 2^24 + 1 fails only as
    // a float. INT64_MAX rounds up to 2^63 and is inexact; INT64_MIN is a power of two and is
    // exact. 1e300 becomes infinity with loss, but a stored infinity converts exactly.
    const struct
    {
        const char* name;
        Ref number;
        float asFloat;
        bool floatExact;
        double asDouble;
        bool doubleExact;
    } cases[] = {
        {"0.5", cftest::real(0.5), 0.5f, true, 0.5, true},
        {"0.1", cftest::real(0.1), 0.1f, false, 0.1, true},
        {"float 0.1", cftest::real32(0.1f), 0.1f, true, static_cast<double>(0.1f), true},
        {"1e300", cftest::real(1e300), std::numeric_limits<float>::infinity(), false, 1e300, true},
        {"2^53 + 1", cftest::int64((SInt64{1} << 53) + 1), 9007199254740992.0f, false,
         9007199254740992.0, false},
        {"2^24", cftest::int64(SInt64{1} << 24), 16777216.0f, true, 16777216.0, true},
        {"2^24 + 1", cftest::int64((SInt64{1} << 24) + 1), 16777216.0f, false, 16777217.0, true},
        {"INT64_MAX", cftest::int64(std::numeric_limits<SInt64>::max()), 9223372036854775808.0f,
         false, 9223372036854775808.0, false},
        {"INT64_MIN", cftest::int64(std::numeric_limits<SInt64>::min()), -9223372036854775808.0f,
         true, -9223372036854775808.0, true},
        {"infinity", cftest::real(HUGE_VAL), std::numeric_limits<float>::infinity(), true, HUGE_VAL,
         true},
    };
    for (const auto& c : cases)
    {
        float f = 0;
        double d = 0;
        // The cast turns the C-style Boolean into a real bool, so the comparison is between two
        // truth values.
        EXPECT_EQ(bool(CFNumberGetValue(c.number.as<CFNumberRef>(), kCFNumberFloat32Type, &f)),
                  c.floatExact)
            << c.name;
        // Exact comparison is intended, as each row gives the very value expected. A NaN row could
        // not be added this way, since NaN never equals itself.
        EXPECT_EQ(f, c.asFloat) << c.name;
        EXPECT_EQ(bool(CFNumberGetValue(c.number.as<CFNumberRef>(), kCFNumberFloat64Type, &d)),
                  c.doubleExact)
            << c.name;
        EXPECT_EQ(d, c.asDouble) << c.name;
    }
}

TEST(CfNumber, UnsignedSixtyFourBitValuesStayExact)
{
    // 2^64 - 1 does not fit in SInt64, so the number takes the 128-bit type, and reading it back
    // as SInt64 must report loss.
    const UInt64 big = std::numeric_limits<UInt64>::max();
    const Ref n(platform::mac::makeUnsigned64Number(big));
    EXPECT_EQ(CFNumberGetType(n.as<CFNumberRef>()), platform::mac::kNumberSInt128Type);
    UInt64 back = 0;
    EXPECT_TRUE(platform::mac::getUnsigned64Value(n.as<CFNumberRef>(), &back));
    EXPECT_EQ(back, big);
    SInt64 s = 0;
    EXPECT_FALSE(CFNumberGetValue(n.as<CFNumberRef>(), kCFNumberSInt64Type, &s));

    const Ref small(platform::mac::makeUnsigned64Number(42));
    // A value that fits in SInt64 keeps the ordinary type; the wide one is used only where it is
    // needed.
    EXPECT_EQ(CFNumberGetType(small.as<CFNumberRef>()), kCFNumberSInt64Type);
    const Ref negative = cftest::int32(-1);
    // -1 has no unsigned value, so the call refuses it instead of returning its bit pattern.
    EXPECT_FALSE(platform::mac::getUnsigned64Value(negative.as<CFNumberRef>(), &back));
}

TEST(CfNumber, EqualityAndOrderAcrossTypes)
{
    const Ref one = cftest::int32(1);
    const Ref oneReal = cftest::real(1.0);
    const Ref oneAndHalf = cftest::real(1.5);
    // 2^63 is held once as an integer and once as a double. Both are exact, so they must be equal
    // and hash alike although their types differ.
    const Ref two63(platform::mac::makeUnsigned64Number(UInt64{1} << 63));
    const Ref two63Real = cftest::real(9223372036854775808.0);
    EXPECT_TRUE(CFEqual(one.get(), oneReal.get()));
    EXPECT_EQ(CFHash(one.get()), CFHash(oneReal.get()));
    EXPECT_FALSE(CFEqual(one.get(), oneAndHalf.get()));
    EXPECT_TRUE(CFEqual(two63.get(), two63Real.get()));
    EXPECT_EQ(CFHash(two63.get()), CFHash(two63Real.get()));
    EXPECT_EQ(CFNumberCompare(one.as<CFNumberRef>(), oneAndHalf.as<CFNumberRef>(), nullptr),
              kCFCompareLessThan);
    // 2^63 - 1 rounds to 2^63 as a double, so comparing by way of double would call these numbers
    // equal. Both comparisons below need the exact integer value, one against an integer and one
    // against a real.
    const Ref maxSigned = cftest::int64(std::numeric_limits<SInt64>::max());
    EXPECT_EQ(CFNumberCompare(two63.as<CFNumberRef>(), maxSigned.as<CFNumberRef>(), nullptr),
              kCFCompareGreaterThan);
    EXPECT_EQ(CFNumberCompare(maxSigned.as<CFNumberRef>(), two63Real.as<CFNumberRef>(), nullptr),
              kCFCompareLessThan);
}

// ---------------------------------------------------------------------------------------------
// Data

TEST(CfData, CopiesBytesAndGrows)
{
    UInt8 raw[] = {1, 2, 3};
    const Ref d(CFDataCreate(nullptr, raw, 3));
    // Changing the source afterwards shows that the data object made its own copy.
    raw[0] = 9;
    EXPECT_EQ(CFDataGetBytePtr(d.as<CFDataRef>())[0], 1);
    // The cast does not make the object mutable: it still knows its kind and gives out no writable
    // pointer.
    EXPECT_EQ(CFDataGetMutableBytePtr(const_cast<CFMutableDataRef>(d.as<CFDataRef>())), nullptr);

    CFMutableDataRef m = CFDataCreateMutableCopy(nullptr, 0, d.as<CFDataRef>());
    // The source pointer leads into the very buffer that has to grow, so the append must cope with
    // its own storage moving. The result is 1 2 3 1 2 3.
    CFDataAppendBytes(m, CFDataGetBytePtr(m), CFDataGetLength(m));
    EXPECT_EQ(CFDataGetLength(m), 6);
    // Growing from 6 to 8 bytes fills the new ones with zero.
    CFDataSetLength(m, 8);
    EXPECT_EQ(CFDataGetBytePtr(m)[7], 0);
    const UInt8 replacement[] = {7};
    // Five bytes from index 1 give way to one, so the length is 8 - 5 + 1 = 4 and the content
    // becomes 1 7 0 0.
    CFDataReplaceBytes(m, CFRangeMake(1, 5), replacement, 1);
    UInt8 out[4] = {};
    CFDataGetBytes(m, CFRangeMake(0, 4), out);
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[1], 7);
    EXPECT_EQ(CFDataGetLength(m), 4);
    CFDataGetBytes(m, CFRangeMake(2, 9), out); // outside: nothing copied
    // Byte 2 of the data is 0, so a copy that was merely cut short would have changed out[0] from
    // 1.
    EXPECT_EQ(out[0], 1);
    CFRelease(m);
    EXPECT_EQ(CFDataCreate(nullptr, nullptr, -1), nullptr);
}

// ---------------------------------------------------------------------------------------------
// Dictionaries

TEST(CfDictionary, KeepsInsertionOrderAndRetainsThroughCallbacks)
{
    CFMutableDictionaryRef d = CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                                         &kCFTypeDictionaryValueCallBacks);
    const char* names[] = {"version", "type", "subtype", "manufacturer", "data", "name"};
    // One value object is stored under all six keys, which lets its retain count tell how many
    // entries hold it.
    const Ref value = cftest::int32(0);
    for (const char* name : names)
    {
        const Ref key = cftest::str(name);
        CFDictionarySetValue(d, key.get(), value.get());
        // One reference belongs to the local Ref and one to the dictionary, which keeps the key
        // alive after this pass of the loop.
        EXPECT_EQ(CFGetRetainCount(key.get()), 2) << name;
    }
    // The local Ref and six entries.
    EXPECT_EQ(CFGetRetainCount(value.get()), 7);

    // Replacing keeps the place; a key looked up by an equal string, not the same object.
    const Ref other = cftest::int32(5);
    CFDictionarySetValue(d, cftest::str("type").get(), other.get());
    EXPECT_EQ(CFDictionaryGetValue(d, CFSTR("type")), other.get());
    // Replacing releases the old value, so five entries and the Ref remain.
    EXPECT_EQ(CFGetRetainCount(value.get()), 6);

    // Removed and set again: the key goes to the end.
    CFDictionaryRemoveValue(d, CFSTR("version"));
    CFDictionarySetValue(d, CFSTR("version"), value.get());
    CFDictionaryAddValue(d, CFSTR("name"), other.get());       // present: no change
    CFDictionaryReplaceValue(d, CFSTR("absent"), other.get()); // absent: no change
    const char* expected[] = {"type", "subtype", "manufacturer", "data", "name", "version"};
    const void* keys[6] = {};
    ASSERT_EQ(CFDictionaryGetCount(d), 6);
    // Either output array may be null when the caller does not want it; only the keys are asked
    // for.
    CFDictionaryGetKeysAndValues(d, keys, nullptr);
    for (int i = 0; i < 6; ++i)
    {
        EXPECT_EQ(cftest::utf8(static_cast<CFStringRef>(keys[i])), expected[i]);
    }
    // Still the first value, so the add above did not overwrite the existing entry.
    EXPECT_EQ(CFDictionaryGetValue(d, CFSTR("name")), value.get());

    // The copy keeps the order and equals the original.
    const Ref copy(CFDictionaryCreateCopy(nullptr, d));
    EXPECT_TRUE(CFEqual(copy.get(), d));
    CFDictionarySetValue(const_cast<CFMutableDictionaryRef>(copy.as<CFDictionaryRef>()), CFSTR("x"),
                         value.get()); // immutable: ignored
    EXPECT_EQ(CFDictionaryGetCount(copy.as<CFDictionaryRef>()), 6);

    CFRelease(d);
    // Five of the copy's six entries hold this value; "type" holds the other one.
    EXPECT_EQ(CFGetRetainCount(value.get()), 1 + 5); // the copy still holds five
}

TEST(CfDictionary, WithoutCallbacksHoldsRawPointers)
{
    int first = 1;
    int second = 2;
    // Null callbacks mean that nothing is retained or released and keys are compared by address.
    // Plain integers can therefore be stored, but they must outlive the dictionary.
    CFMutableDictionaryRef d = CFDictionaryCreateMutable(nullptr, 0, nullptr, nullptr);
    CFDictionarySetValue(d, &first, &second);
    EXPECT_EQ(CFDictionaryGetValue(d, &first), &second);
    int equalValue = 1;
    EXPECT_EQ(CFDictionaryGetValue(d, &equalValue), nullptr); // identity, not contents
    CFRelease(d);
}

TEST(CfDictionary, CopyStringKeysAreSnapshots)
{
    // This key callback set copies a string on insertion, where the usual one would retain the
    // caller's object and let later edits reach the stored key.
    CFMutableDictionaryRef d = CFDictionaryCreateMutable(
        nullptr, 0, &kCFCopyStringDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    CFMutableStringRef key = CFStringCreateMutable(nullptr, 0);
    CFStringAppend(key, CFSTR("a"));
    CFDictionarySetValue(d, key, kCFBooleanTrue);
    // The caller's string now reads "ab" while the stored key remains "a", so looking up by key
    // itself finds nothing.
    CFStringAppend(key, CFSTR("b"));
    EXPECT_TRUE(CFDictionaryContainsKey(d, CFSTR("a")));
    EXPECT_FALSE(CFDictionaryContainsKey(d, key));
    EXPECT_TRUE(CFDictionaryContainsValue(d, kCFBooleanTrue));
    CFRelease(key);
    CFRelease(d);
}

TEST(CfDictionary, ManyKeysStayFindable)
{
    CFMutableDictionaryRef d = CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                                         &kCFTypeDictionaryValueCallBacks);
    // The dictionary starts with no stated capacity, so 2000 entries must all stay reachable while
    // it grows.
    for (int i = 0; i < 2000; ++i)
    {
        const Ref key = cftest::str(std::to_string(i).c_str());
        const Ref value = cftest::int32(i);
        CFDictionarySetValue(d, key.get(), value.get());
    }
    // Every even key goes. The odd ones must still be found afterwards, even where a removed key
    // shared part of their search path.
    for (int i = 0; i < 2000; i += 2)
    {
        CFDictionaryRemoveValue(d, cftest::str(std::to_string(i).c_str()).get());
    }
    EXPECT_EQ(CFDictionaryGetCount(d), 1000);
    for (int i = 0; i < 2000; ++i)
    {
        // Each lookup uses a newly made string, so a hit depends on hash and equality and not on
        // the address of the original key.
        const void* v = CFDictionaryGetValue(d, cftest::str(std::to_string(i).c_str()).get());
        // -1 is never an expected value, so a conversion that wrote nothing would be noticed.
        SInt32 n = -1;
        if (i % 2 == 0)
        {
            EXPECT_EQ(v, nullptr);
        }
        else
        {
            ASSERT_NE(v, nullptr);
            CFNumberGetValue(static_cast<CFNumberRef>(v), kCFNumberSInt32Type, &n);
            EXPECT_EQ(n, i);
        }
    }
    CFRelease(d);
}

// ---------------------------------------------------------------------------------------------
// Arrays

struct PresetRecord
{
    SInt32 number;
    CFStringRef name;
};

TEST(CfArray, WithoutCallbacksHoldsRecordPointers)
{
    PresetRecord records[3] = {{0, CFSTR("a")}, {1, CFSTR("b")}, {2, CFSTR("c")}};
    // The array stores these addresses and not the records, which must therefore live at least as
    // long as the array.
    const void* pointers[3] = {&records[0], &records[1], &records[2]};
    const Ref a(CFArrayCreate(nullptr, pointers, 3, nullptr));
    ASSERT_EQ(CFArrayGetCount(a.as<CFArrayRef>()), 3);
    for (int i = 0; i < 3; ++i)
    {
        const auto* record =
            static_cast<const PresetRecord*>(CFArrayGetValueAtIndex(a.as<CFArrayRef>(), i));
        EXPECT_EQ(record, &records[i]);
        EXPECT_EQ(record->number, i);
    }
    // The valid indices are 0 to 2. The count itself and negative indices give null instead of
    // reading outside the storage.
    EXPECT_EQ(CFArrayGetValueAtIndex(a.as<CFArrayRef>(), 3), nullptr);
    EXPECT_EQ(CFArrayGetValueAtIndex(a.as<CFArrayRef>(), -1), nullptr);
    // With no equality callback the search compares addresses, so it finds this record and not one
    // with equal fields.
    EXPECT_EQ(CFArrayGetFirstIndexOfValue(a.as<CFArrayRef>(), CFRangeMake(0, 3), &records[2]), 2);
    // Handed out with one retain, released by the caller: the array survives its owner's hold.
    CFRetain(a.get());
    EXPECT_EQ(CFGetRetainCount(a.get()), 2);
    CFRelease(a.get());
}

TEST(CfArray, WithCfCallbacksRetainsAndReleases)
{
    const Ref v = cftest::str("value");
    CFMutableArrayRef a = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
    CFArrayAppendValue(a, v.get());
    CFArrayInsertValueAtIndex(a, 0, v.get());
    CFArraySetValueAtIndex(a, 2, v.get()); // the count appends
    // Three places in the array and the local Ref.
    EXPECT_EQ(CFGetRetainCount(v.get()), 4);
    // The new value has to be retained before the old one is released; in the other order, a value
    // held only by this place would be freed in between.
    CFArraySetValueAtIndex(a, 0, v.get()); // same value replaced by itself
    EXPECT_EQ(CFGetRetainCount(v.get()), 4);
    CFArrayRemoveValueAtIndex(a, 1);
    CFArrayRemoveValueAtIndex(a, 7); // outside: nothing
    // One place was removed and the call with index 7 changed nothing, so two places and the Ref
    // remain.
    EXPECT_EQ(CFGetRetainCount(v.get()), 3);
    const Ref copy(CFArrayCreateCopy(nullptr, a));
    EXPECT_TRUE(CFEqual(copy.get(), a));
    // The copy takes references of its own for its two entries. Releasing the original then gives
    // back exactly two, which leaves 3.
    EXPECT_EQ(CFGetRetainCount(v.get()), 5);
    CFRelease(a);
    EXPECT_EQ(CFGetRetainCount(v.get()), 3);
}

// ---------------------------------------------------------------------------------------------
// URLs, bundles and errors

TEST(CfUrl, FilePathsAndTheirText)
{
    // The directory flag and the trailing slash belong to the URL text, where a space becomes %20.
    // The path copied back has neither the slash nor the escape.
    const Ref url(CFURLCreateWithFileSystemPath(nullptr, CFSTR("/tmp/My Unit.component/"),
                                                kCFURLPOSIXPathStyle, true));
    ASSERT_TRUE(url);
    const Ref path(CFURLCopyFileSystemPath(url.as<CFURLRef>(), kCFURLPOSIXPathStyle));
    EXPECT_EQ(cftest::utf8(path.as<CFStringRef>()), "/tmp/My Unit.component");
    EXPECT_EQ(cftest::utf8(CFURLGetString(url.as<CFURLRef>())), "file:///tmp/My%20Unit.component/");
    EXPECT_TRUE(CFURLHasDirectoryPath(url.as<CFURLRef>()));
    const Ref info(CFURLCreateCopyAppendingPathComponent(nullptr, url.as<CFURLRef>(),
                                                         CFSTR("Contents"), true));
    const Ref last(CFURLCopyLastPathComponent(info.as<CFURLRef>()));
    EXPECT_EQ(cftest::utf8(last.as<CFStringRef>()), "Contents");
    UInt8 buffer[64];
    ASSERT_TRUE(CFURLGetFileSystemRepresentation(info.as<CFURLRef>(), true, buffer, sizeof buffer));
    EXPECT_STREQ(reinterpret_cast<char*>(buffer), "/tmp/My Unit.component/Contents");
    // Eight bytes cannot hold the path, and the call must refuse rather than return a shortened
    // one that names something else.
    EXPECT_FALSE(CFURLGetFileSystemRepresentation(info.as<CFURLRef>(), true, buffer, 8));

    const Ref relative(
        CFURLCreateWithFileSystemPath(nullptr, CFSTR("rel/x"), kCFURLPOSIXPathStyle, false));
    const Ref absolute(CFURLCopyFileSystemPath(relative.as<CFURLRef>(), kCFURLPOSIXPathStyle));
    // A relative path comes back absolute. Only its first character is checked, because the rest
    // depends on where the test is run.
    EXPECT_EQ(cftest::utf8(absolute.as<CFStringRef>()).front(), '/');
    EXPECT_EQ(CFURLCreateWithFileSystemPath(nullptr, CFSTR(""), kCFURLPOSIXPathStyle, false),
              nullptr);
}

TEST(CfBundle, ReadsItsFolderAndIsOnePerFolder)
{
    cftest::TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    const std::string root = dir.path() + "/Gain.component";
    // mkdir creates one level at a time, so parents come first and each step is asserted.
    ASSERT_EQ(mkdir(root.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((root + "/Contents").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((root + "/Contents/Resources").c_str(), 0755), 0);
    cftest::writeFile(root + "/Contents/Resources/bmp00128.png", "png");
    const Ref info = cftest::dict({{"CFBundleIdentifier", cftest::str("com.example.gain")},
                                   {"CFBundleExecutable", cftest::str("Gain.so")}});
    const Ref xml = cftest::encode(info.get(), kCFPropertyListXMLFormat_v1_0);
    // The list is written before the bundle is created, so the identifier and executable name are
    // there to be read.
    cftest::writeFile(root + "/Contents/Info.plist", cftest::dataText(xml.as<CFDataRef>()));

    const Ref url(CFURLCreateFromFileSystemRepresentation(
        nullptr, reinterpret_cast<const UInt8*>(root.c_str()), static_cast<CFIndex>(root.size()),
        true));
    const Ref bundle(CFBundleCreate(nullptr, url.as<CFURLRef>()));
    ASSERT_TRUE(bundle);
    auto b = const_cast<CFBundleRef>(bundle.as<CFBundleRef>());
    const Ref again(CFBundleCreate(nullptr, url.as<CFURLRef>()));
    // A second creation for the same folder returns the same object, and each Ref holds its own
    // reference to it.
    EXPECT_EQ(again.get(), bundle.get());

    const Ref bundleUrl(CFBundleCopyBundleURL(b));
    EXPECT_TRUE(CFEqual(bundleUrl.get(), url.get()));
    EXPECT_TRUE(CFEqual(CFBundleGetIdentifier(b), CFSTR("com.example.gain")));
    // The lookup finds a bundle that already exists in the process. It follows the Get rule, so
    // the result is not released here.
    EXPECT_EQ(CFBundleGetBundleWithIdentifier(CFSTR("com.example.gain")), b);
    EXPECT_EQ(CFBundleGetBundleWithIdentifier(CFSTR("com.example.none")), nullptr);
    const Ref executable(CFBundleCopyExecutableURL(b));
    const Ref executablePath(
        CFURLCopyFileSystemPath(executable.as<CFURLRef>(), kCFURLPOSIXPathStyle));
    // The URL is built from the executable name alone: this bundle has no MacOS folder, and only
    // the load below fails for that.
    EXPECT_EQ(cftest::utf8(executablePath.as<CFStringRef>()), root + "/Contents/MacOS/Gain.so");
    EXPECT_FALSE(CFBundleLoadExecutable(b)); // no such file: refused, not a crash
    const Ref image(CFBundleCopyResourceURL(b, CFSTR("bmp00128"), CFSTR("png"), nullptr));
    EXPECT_TRUE(image);
    EXPECT_EQ(CFBundleCopyResourceURL(b, CFSTR("bmp00129"), CFSTR("png"), nullptr), nullptr);
    // Resources/.. is a folder that exists, yet a name leading out of Resources must give null.
    EXPECT_EQ(CFBundleCopyResourceURL(b, CFSTR(".."), nullptr, nullptr), nullptr);
    EXPECT_EQ(CFBundleCopyResourceURL(b, CFSTR("Info"), CFSTR("plist"), CFSTR("../..")), nullptr);

    const Ref file(CFURLCreateWithFileSystemPath(
        nullptr, cftest::str((root + "/Contents/Info.plist").c_str()).as<CFStringRef>(),
        kCFURLPOSIXPathStyle, false));
    // Info.plist exists but is a file, and only a folder can be opened as a bundle.
    EXPECT_EQ(CFBundleCreate(nullptr, file.as<CFURLRef>()), nullptr);
}

TEST(CfBundle, LoadsItsExecutableWhichMayAskForTheBundleWhileLoading)
{
    cftest::TempDir dir;
    const std::string root = dir.path() + "/Probe.component";
    ASSERT_EQ(mkdir(root.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((root + "/Contents").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((root + "/Contents/MacOS").c_str(), 0755), 0);
    // The probe module is copied in under the name given by CFBundleExecutable below. The two must
    // match for the load to find it.
    cftest::writeFile(root + "/Contents/MacOS/probe.so", cftest::readFile(QFB_BUNDLE_PROBE_MODULE));
    // The identifier must be the one the probe module looks up, or the probe returns 0.
    const Ref info = cftest::dict({{"CFBundleIdentifier", cftest::str("com.quillfen.test.probe")},
                                   {"CFBundleExecutable", cftest::str("probe.so")}});
    // The binary list format is used here, while the previous test writes XML, so bundles are read
    // from both.
    const Ref xml = cftest::encode(info.get(), kCFPropertyListBinaryFormat_v1_0);
    cftest::writeFile(root + "/Contents/Info.plist", cftest::dataText(xml.as<CFDataRef>()));
    const Ref url(CFURLCreateWithFileSystemPath(
        nullptr, cftest::str(root.c_str()).as<CFStringRef>(), kCFURLPOSIXPathStyle, true));
    const Ref bundle(CFBundleCreate(nullptr, url.as<CFURLRef>()));
    auto b = bundle.as<CFBundleRef>();
    EXPECT_FALSE(CFBundleIsExecutableLoaded(b));
    // Asking for a symbol does not load the executable by itself; before the load the answer is
    // null.
    EXPECT_EQ(CFBundleGetFunctionPointerForName(b, CFSTR("qfbBundleProbe")), nullptr);
    ASSERT_TRUE(CFBundleLoadExecutable(b));
    // Loading again succeeds and leaves the bundle loaded, so callers need not track whether it
    // was done before.
    EXPECT_TRUE(CFBundleLoadExecutable(b));
    EXPECT_TRUE(CFBundleIsExecutableLoaded(b));
    auto probe =
        reinterpret_cast<int (*)()>(CFBundleGetFunctionPointerForName(b, CFSTR("qfbBundleProbe")));
    ASSERT_NE(probe, nullptr);
    // The module fixed this answer in a static initializer. A 1 therefore means that the bundle
    // and its non-empty info dictionary could be found while the load was still in progress.
    EXPECT_EQ(probe(), 1);
    EXPECT_EQ(CFBundleGetFunctionPointerForName(b, CFSTR("noSuchSymbol")), nullptr);
}

TEST(CfBundle, UnsafeOrMissingExecutableNamesGiveNoUrl)
{
    cftest::TempDir dir;
    const char* names[] = {"../../evil.so", "a/b.so", "..", ""};
    for (const char* name : names)
    {
        // The folder is named after the length of the executable name: 13, 6, 2 and 0 here. A new
        // name must have a length of its own, or mkdir fails on the existing folder.
        const std::string root = dir.path() + "/B" + std::to_string(std::strlen(name)) + ".bundle";
        ASSERT_EQ(mkdir(root.c_str(), 0755), 0);
        ASSERT_EQ(mkdir((root + "/Contents").c_str(), 0755), 0);
        const Ref info = cftest::dict({{"CFBundleExecutable", cftest::str(name)}});
        const Ref xml = cftest::encode(info.get(), kCFPropertyListXMLFormat_v1_0);
        cftest::writeFile(root + "/Contents/Info.plist", cftest::dataText(xml.as<CFDataRef>()));
        const Ref url(CFURLCreateWithFileSystemPath(
            nullptr, cftest::str(root.c_str()).as<CFStringRef>(), kCFURLPOSIXPathStyle, true));
        const Ref bundle(CFBundleCreate(nullptr, url.as<CFURLRef>()));
        // A bad executable name does not spoil the bundle, which still opens; only the request for
        // its executable gives null.
        ASSERT_TRUE(bundle) << name;
        EXPECT_EQ(CFBundleCopyExecutableURL(const_cast<CFBundleRef>(bundle.as<CFBundleRef>())),
                  nullptr)
            << name;
    }
}

TEST(CfError, CarriesDomainCodeAndReason)
{
    // The failing call stores an error that the caller then owns, hence the release at the end.
    CFErrorRef error = nullptr;
    const Ref data = cftest::bytes("not a list");
    EXPECT_EQ(CFPropertyListCreateWithData(nullptr, data.as<CFDataRef>(), 0, nullptr, &error),
              nullptr);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(CFErrorGetCode(error), kCFPropertyListReadCorruptError);
    EXPECT_TRUE(CFEqual(CFErrorGetDomain(error), kCFErrorDomainCocoa));
    // The domain is compared by its text as well, because code may test for the literal name
    // instead of the constant.
    EXPECT_TRUE(CFEqual(CFErrorGetDomain(error), CFSTR("NSCocoaErrorDomain")));
    const Ref description(CFErrorCopyDescription(error));
    EXPECT_GT(CFStringGetLength(description.as<CFStringRef>()), 0);
    CFRelease(error);
}

} // namespace
