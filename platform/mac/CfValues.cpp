/*
 * Implements numbers, booleans, byte data and errors for the CoreFoundation-style C calls, with
 * the constants that go with them. A number is kept as signed, unsigned or floating point, and
 * comparison, hash and conversion have to agree on its value whichever form it has. Creating calls
 * reduce the requested type to a fixed-width one; reading calls convert from the kept form and
 * tell whether the result is exact. Data is a byte vector with a mutable flag. Errors own their
 * domain and user info and build their description from them and the code.
 */
#include "platform/mac/CfObject.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace platform::mac
{

namespace
{

// Both powers are exact as doubles, while the largest SInt64 and UInt64 are not and would round up
// to them. Range tests therefore use >= against these.
constexpr double kTwo63 = 9223372036854775808.0;  // 2^63
constexpr double kTwo64 = 18446744073709551616.0; // 2^64

/** The fixed-width type a number of theType is stored as; 0 for an unknown type. */
CFNumberType storedTypeOf(CFNumberType theType)
{
    switch (theType)
    {
    case kCFNumberSInt8Type:
    case kCFNumberCharType:
        return kCFNumberSInt8Type;
    case kCFNumberSInt16Type:
    case kCFNumberShortType:
        return kCFNumberSInt16Type;
    case kCFNumberSInt32Type:
    case kCFNumberIntType:
        return kCFNumberSInt32Type;
    case kCFNumberSInt64Type:
    case kCFNumberLongType:
    case kCFNumberLongLongType:
    case kCFNumberCFIndexType:
    case kCFNumberNSIntegerType:
        return kCFNumberSInt64Type;
    case kCFNumberFloat32Type:
    case kCFNumberFloatType:
        return kCFNumberFloat32Type;
    case kCFNumberFloat64Type:
    case kCFNumberDoubleType:
    case kCFNumberCGFloatType:
        return kCFNumberFloat64Type;
    default:
        // CFNumberCreate and CFNumberGetValue take 0 as a refusal.
        return 0;
    }
}

/** An integer-valued double compared with an integer: -1, 0 or 1 for d <, =, > v. d not NaN. */
int compareFloatSigned(double d, SInt64 v)
{
    if (d >= kTwo63)
    {
        return 1;
    }
    if (d < -kTwo63)
    {
        return -1;
    }
    // Comparing as integers keeps all 64 bits; v turned into a double could round, and
    // 9007199254740993 would equal 9007199254740992. The tests above keep the cast in range and
    // deal with the infinities.
    const double whole = std::trunc(d);
    const auto w = static_cast<SInt64>(whole);
    if (w != v)
    {
        return w < v ? -1 : 1;
    }
    // The whole parts are equal, so the fraction decides: 2.5 against 2 gives 1, and -2.5 against
    // -2 gives -1, as trunc cuts towards zero.
    const double fraction = d - whole;
    return fraction < 0.0 ? -1 : (fraction > 0.0 ? 1 : 0);
}

// The counterpart for the unsigned kind. It needs u to be 2^63 or more, which makeUnsigned64Number
// ensures; the second test answers without looking at u. d must not be NaN.
int compareFloatUnsigned(double d, UInt64 u)
{
    if (d >= kTwo64)
    {
        return 1;
    }
    if (d < kTwo63)
    {
        return -1; // u is at least 2^63 here
    }
    const double whole = std::trunc(d);
    const auto w = static_cast<UInt64>(whole);
    if (w != u)
    {
        return w < u ? -1 : 1;
    }
    return d > whole ? 1 : 0;
}

/** -1, 0, 1; NaN compares equal to NaN and above everything else. */
int compareNumbers(const CfNumber& a, const CfNumber& b)
{
    using Kind = CfNumber::Kind;
    if (a.kind() == Kind::Float && b.kind() == Kind::Float)
    {
        const double x = a.floatValue();
        const double y = b.floatValue();
        // Comparisons with NaN are false, so without this step NaN would come out equal to every
        // number.
        if (std::isnan(x) || std::isnan(y))
        {
            return std::isnan(x) == std::isnan(y) ? 0 : (std::isnan(x) ? 1 : -1);
        }
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    if (a.kind() == Kind::Float || b.kind() == Kind::Float)
    {
        // The helpers take the float first, so the operands are swapped if needed and the sign is
        // turned back. For 3 against 2.5 the helper sees 2.5 and 3, gives -1, and the answer is 1.
        const bool floatFirst = a.kind() == Kind::Float;
        const CfNumber& f = floatFirst ? a : b;
        const CfNumber& n = floatFirst ? b : a;
        int order = 0;
        if (std::isnan(f.floatValue()))
        {
            order = 1;
        }
        else if (n.kind() == Kind::Signed)
        {
            order = compareFloatSigned(f.floatValue(), n.signedValue());
        }
        else
        {
            order = compareFloatUnsigned(f.floatValue(), n.unsignedValue());
        }
        return floatFirst ? order : -order;
    }
    if (a.kind() != b.kind())
    {
        return a.kind() == Kind::Unsigned ? 1 : -1; // an unsigned one is above every signed one
    }
    if (a.kind() == Kind::Unsigned)
    {
        return a.unsignedValue() < b.unsignedValue() ? -1 : (a.unsignedValue() > b.unsignedValue());
    }
    return a.signedValue() < b.signedValue() ? -1 : (a.signedValue() > b.signedValue());
}

// Each step can be undone on 64 bits, so different inputs stay different up to the final cast. The
// shifts let the high bits act on the low ones.
CFHashCode mixHash(UInt64 x)
{
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdull;
    x ^= x >> 33;
    return static_cast<CFHashCode>(x);
}

// memcpy is used because target need not be aligned for T. It must have room for sizeof(T) bytes.
template <class T> void store(void* target, T value)
{
    std::memcpy(target, &value, sizeof value);
}

/** Writes an integer-target conversion; answers whether it was exact. */
template <class T> bool storeInteger(const CfNumber& n, void* target)
{
    using Limits = std::numeric_limits<T>;
    switch (n.kind())
    {
    case CfNumber::Kind::Signed:
    {
        const SInt64 v = n.signedValue();
        // Two's-complement wrap, as a C cast.
        store(target, static_cast<T>(static_cast<UInt64>(v)));
        // As an SInt8, 300 (0x12C) is stored as 0x2C, which is 44, and the answer is false.
        return v >= Limits::min() && v <= Limits::max();
    }
    // This kind starts at 2^63, above the maximum of each signed T used here, so the low bits are
    // stored and the result is not exact.
    case CfNumber::Kind::Unsigned:
        store(target, static_cast<T>(n.unsignedValue()));
        return false;
    case CfNumber::Kind::Float:
    {
        const double d = n.floatValue();
        if (std::isnan(d))
        {
            store(target, T{0});
            return false;
        }
        // Floating-point values are cut off at the limits and do not wrap: as an SInt8, 300.7
        // stores 127 and -5.5 stores -5, both inexact.
        const double whole = std::trunc(d);
        // T's limits as doubles: the minimum is a power of two (exact); the maximum + 1 too.
        const auto low = static_cast<double>(Limits::min());
        // The SInt64 maximum itself would round to 2^63 as a double, and a plain "greater than"
        // test would let 2^63 through to an overflowing cast. Negating the minimum is right only
        // for a signed T.
        const double highPlusOne = -low;
        if (whole < low)
        {
            store(target, Limits::min());
            return false;
        }
        if (whole >= highPlusOne)
        {
            store(target, Limits::max());
            return false;
        }
        store(target, static_cast<T>(whole));
        return whole == d;
    }
    }
    return false;
}

/** The number as a double and whether that is exact. */
double asDouble(const CfNumber& n, bool& exact)
{
    switch (n.kind())
    {
    case CfNumber::Kind::Signed:
    {
        // Doubles hold all whole numbers only up to 2^53, so the result is compared back with the
        // integer: 9007199254740993 becomes 9007199254740992, compares as lower, and exact is
        // false.
        const auto d = static_cast<double>(n.signedValue());
        exact = compareFloatSigned(d, n.signedValue()) == 0;
        return d;
    }
    case CfNumber::Kind::Unsigned:
    {
        const auto d = static_cast<double>(n.unsignedValue());
        exact = compareFloatUnsigned(d, n.unsignedValue()) == 0;
        return d;
    }
    case CfNumber::Kind::Float:
        exact = true;
        return n.floatValue();
    }
    exact = false;
    return 0.0;
}

const CfNumber* numberOf(CFNumberRef number)
{
    return asType<CfNumber>(number);
}

CfBooleanObject* makeBooleanConstant(bool value)
{
    auto* object = new CfBooleanObject(value);
    object->makeImmortal();
    return object;
}

} // namespace

// The stored type is what CFNumberGetType reports; the value is kept at 64 bits whatever that
// type's width. mKind tells which value member was set and must be looked at before one is read.
CfNumber::CfNumber(CFNumberType storedType, SInt64 value)
    : CfObject(kTypeId), mType(storedType), mKind(Kind::Signed), mSigned(value)
{
}

// Meant for values above the SInt64 range, so makeUnsigned64Number is the way to get here. Such a
// number reports a type that CFNumberCreate cannot produce.
CfNumber::CfNumber(UInt64 value)
    : CfObject(kTypeId), mType(kNumberSInt128Type), mKind(Kind::Unsigned), mUnsigned(value)
{
}

CfNumber::CfNumber(CFNumberType storedType, Float64 value)
    : CfObject(kTypeId), mType(storedType), mKind(Kind::Float), mFloat(value)
{
}

// Compares values, not stored types: an SInt8 3, an SInt64 3 and a Float64 3.0 are equal, and
// hash() has to follow that. The cast is unchecked, so other must be a CfNumber.
bool CfNumber::equals(const CfObject& other) const
{
    return compareNumbers(*this, static_cast<const CfNumber&>(other)) == 0;
}

CFHashCode CfNumber::hash() const
{
    switch (mKind)
    {
    case Kind::Signed:
        // -1 hashes like the unsigned 2^64 - 1. The two are not equal, but a shared hash is
        // allowed.
        return mixHash(static_cast<UInt64>(mSigned));
    case Kind::Unsigned:
        return mixHash(mUnsigned);
    case Kind::Float:
        break;
    }
    // All NaNs compare equal although their bits can differ, so they need one common hash.
    if (std::isnan(mFloat))
    {
        return 0x7ff8;
    }
    // An integral value hashes as the integer it equals.
    if (std::trunc(mFloat) == mFloat)
    {
        // 3.0 takes this path and gets the hash of the SInt64 3. The bounds also keep the cast
        // defined.
        if (mFloat >= -kTwo63 && mFloat < kTwo63)
        {
            return mixHash(static_cast<UInt64>(static_cast<SInt64>(mFloat)));
        }
        // 2^63 as a double equals the unsigned number 2^63, so it has to hash through UInt64 as
        // that one does.
        if (mFloat >= kTwo63 && mFloat < kTwo64)
        {
            return mixHash(static_cast<UInt64>(mFloat));
        }
    }
    const double value = mFloat == 0.0 ? 0.0 : mFloat; // -0.0 equals 0.0
    // Fractions, infinities and whole values outside both integer ranges get here. None of them
    // equals an integer, so their bits can be hashed directly.
    UInt64 bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return mixHash(bits);
}

std::string CfNumber::describe() const
{
    char text[64];
    switch (mKind)
    {
    case Kind::Signed:
        std::snprintf(text, sizeof text, "%lld", static_cast<long long>(mSigned));
        break;
    case Kind::Unsigned:
        std::snprintf(text, sizeof text, "%llu", static_cast<unsigned long long>(mUnsigned));
        break;
    case Kind::Float:
        // 17 significant digits are enough to read the same double back, though 0.1 then shows as
        // 0.10000000000000001.
        std::snprintf(text, sizeof text, "%.17g", mFloat);
        break;
    }
    return text;
}

std::string CfBooleanObject::describe() const
{
    return mValue ? "true" : "false";
}

// The mutable flag does not count: mutable and immutable data with the same bytes are equal.
bool CfData::equals(const CfObject& other) const
{
    return mBytes == static_cast<const CfData&>(other).mBytes;
}

// The multiplication after each xor makes the order of the bytes count. The hash of mutable data
// changes with its content, so such data must not be edited while it is a key in a hashed
// collection.
CFHashCode CfData::hash() const
{
    CFHashCode h = 14695981039346656037ul;
    for (UInt8 byte : mBytes)
    {
        h = (h ^ byte) * 1099511628211ul;
    }
    return h;
}

std::string CfData::describe() const
{
    char text[48];
    std::snprintf(text, sizeof text, "<data of %zu bytes>", mBytes.size());
    return text;
}

// Gives back the two references that the constructor took over from its caller.
CfError::~CfError()
{
    CFRelease(mDomain);
    CFRelease(mUserInfo);
}

// A Cocoa error with code 4 and the text "missing" gives "NSCocoaErrorDomain 4: missing". Without
// a string under the description key, the result ends after the code.
std::string CfError::describe() const
{
    const void* reason =
        mUserInfo != nullptr ? CFDictionaryGetValue(mUserInfo, kCFErrorDescriptionKey) : nullptr;
    const auto* text = asType<CfString>(reason);
    char code[32];
    std::snprintf(code, sizeof code, " %ld", mCode);
    const auto* domain = asType<CfString>(mDomain);
    return (domain != nullptr ? domain->utf8() : std::string()) + code +
           (text != nullptr ? ": " + text->utf8() : std::string());
}

// The dictionary holds its own reference to the text, so the local one is released, and the error
// takes over the dictionary. If no text could be made, the user info is empty but the code is
// still reported.
CFErrorRef makeError(CFIndex code, const std::string& reason)
{
    CFStringRef text = makeString(reason);
    const void* keys[] = {kCFErrorDescriptionKey};
    const void* values[] = {text};
    CFDictionaryRef userInfo =
        CFDictionaryCreate(nullptr, keys, values, text != nullptr ? 1 : 0,
                           &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    CFRelease(text);
    return new CfError(kCFErrorDomainCocoa, code, userInfo);
}

// Keeps the rule that comparisons and conversions rest on: values up to 2^63 - 1 are of the signed
// kind, so an unsigned one is above all of them.
CFNumberRef makeUnsigned64Number(UInt64 value)
{
    if (value <= static_cast<UInt64>(std::numeric_limits<SInt64>::max()))
    {
        return new CfNumber(kCFNumberSInt64Type, static_cast<SInt64>(value));
    }
    return new CfNumber(value);
}

// Unless an argument is missing, a value is written even when the answer is false: -1 gives its
// wrapped bits, 2^64 - 1, a negative float or NaN gives 0, and a float of 2^64 or more gives the
// maximum.
bool getUnsigned64Value(CFNumberRef number, UInt64* value)
{
    const CfNumber* n = numberOf(number);
    if (n == nullptr || value == nullptr)
    {
        return false;
    }
    switch (n->kind())
    {
    case CfNumber::Kind::Signed:
        *value = static_cast<UInt64>(n->signedValue());
        return n->signedValue() >= 0;
    case CfNumber::Kind::Unsigned:
        *value = n->unsignedValue();
        return true;
    case CfNumber::Kind::Float:
    {
        const double d = n->floatValue();
        if (std::isnan(d) || d < 0.0)
        {
            *value = 0;
            return false;
        }
        if (d >= kTwo64)
        {
            *value = std::numeric_limits<UInt64>::max();
            return false;
        }
        *value = static_cast<UInt64>(d);
        // 2.5 has stored 2 and answers false. -0.0 is not below 0.0, so it gets here, stores 0 and
        // counts as exact.
        return std::trunc(d) == d;
    }
    }
    return false;
}

} // namespace platform::mac

using platform::mac::CfBooleanObject;
using platform::mac::CfData;
using platform::mac::CfError;
using platform::mac::CfNumber;

extern "C"
{
    // Constants, in this order: the error texts use the string table, which is ready at any time.
    const CFBooleanRef kCFBooleanTrue = platform::mac::makeBooleanConstant(true);
    const CFBooleanRef kCFBooleanFalse = platform::mac::makeBooleanConstant(false);
    const CFStringRef kCFErrorDomainCocoa = platform::mac::makeConstantString("NSCocoaErrorDomain");
    const CFStringRef kCFErrorDescriptionKey =
        platform::mac::makeConstantString("NSLocalizedDescription");

    CFTypeID CFNumberGetTypeID(void)
    {
        return CfNumber::kTypeId;
    }

    // Reads exactly the width of the stored type, and memcpy allows an unaligned valuePtr. The
    // sign survives the widening: the byte 0xFF read as SInt8 is kept as -1. An unknown type or a
    // null pointer gives null.
    CFNumberRef CFNumberCreate(CFAllocatorRef /*alloc*/, CFNumberType theType, const void* valuePtr)
    {
        const CFNumberType stored = platform::mac::storedTypeOf(theType);
        if (stored == 0 || valuePtr == nullptr)
        {
            return nullptr;
        }
        switch (stored)
        {
        case kCFNumberSInt8Type:
        {
            SInt8 v = 0;
            std::memcpy(&v, valuePtr, sizeof v);
            return new CfNumber(stored, SInt64{v});
        }
        case kCFNumberSInt16Type:
        {
            SInt16 v = 0;
            std::memcpy(&v, valuePtr, sizeof v);
            return new CfNumber(stored, SInt64{v});
        }
        case kCFNumberSInt32Type:
        {
            SInt32 v = 0;
            std::memcpy(&v, valuePtr, sizeof v);
            return new CfNumber(stored, SInt64{v});
        }
        case kCFNumberSInt64Type:
        {
            SInt64 v = 0;
            std::memcpy(&v, valuePtr, sizeof v);
            return new CfNumber(stored, v);
        }
        case kCFNumberFloat32Type:
        {
            Float32 v = 0;
            std::memcpy(&v, valuePtr, sizeof v);
            // Each Float32 is exact as a Float64, so reading it back as Float32 loses nothing.
            return new CfNumber(stored, static_cast<Float64>(v));
        }
        default:
        {
            Float64 v = 0;
            std::memcpy(&v, valuePtr, sizeof v);
            return new CfNumber(stored, v);
        }
        }
    }

    CFNumberType CFNumberGetType(CFNumberRef number)
    {
        const CfNumber* n = platform::mac::numberOf(number);
        return n != nullptr ? n->storedType() : 0;
    }

    // Follows the stored type, not the 64 bits the value is kept in: a number created as SInt8
    // answers 1. Something that is not a number has type 0 and so size 0.
    CFIndex CFNumberGetByteSize(CFNumberRef number)
    {
        switch (CFNumberGetType(number))
        {
        case kCFNumberSInt8Type:
            return 1;
        case kCFNumberSInt16Type:
            return 2;
        case kCFNumberSInt32Type:
        case kCFNumberFloat32Type:
            return 4;
        case kCFNumberSInt64Type:
        case kCFNumberFloat64Type:
            return 8;
        case platform::mac::kNumberSInt128Type:
            return 16;
        default:
            return 0;
        }
    }

    Boolean CFNumberIsFloatType(CFNumberRef number)
    {
        const CfNumber* n = platform::mac::numberOf(number);
        return n != nullptr && n->kind() == CfNumber::Kind::Float;
    }

    // False can mean two things: nothing was written, for an unusable argument, or a rounded, cut
    // or wrapped value was written. Callers that need the exact value must test the answer.
    Boolean CFNumberGetValue(CFNumberRef number, CFNumberType theType, void* valuePtr)
    {
        const CfNumber* n = platform::mac::numberOf(number);
        const CFNumberType target = platform::mac::storedTypeOf(theType);
        if (n == nullptr || valuePtr == nullptr || target == 0)
        {
            return false;
        }
        switch (target)
        {
        case kCFNumberSInt8Type:
            return platform::mac::storeInteger<SInt8>(*n, valuePtr);
        case kCFNumberSInt16Type:
            return platform::mac::storeInteger<SInt16>(*n, valuePtr);
        case kCFNumberSInt32Type:
            return platform::mac::storeInteger<SInt32>(*n, valuePtr);
        case kCFNumberSInt64Type:
            return platform::mac::storeInteger<SInt64>(*n, valuePtr);
        case kCFNumberFloat32Type:
        {
            // Precision can be lost from integer to double and again from double to Float32, and
            // exact must survive both. 16777217 is exact as a double but becomes 16777216 as a
            // Float32, so the answer is false.
            bool exact = false;
            const double d = platform::mac::asDouble(*n, exact);
            Float32 f = 0.0f;
            // NaN would fail the range test below and reach the cast, so it is taken first; it
            // counts as exact.
            if (std::isnan(d))
            {
                f = std::numeric_limits<Float32>::quiet_NaN();
            }
            else if (std::fabs(d) > static_cast<double>(FLT_MAX))
            {
                // Casting a finite value beyond the Float32 range is undefined, so infinity is
                // written. That is exact only if the source was infinite already.
                f = std::signbit(d) ? -std::numeric_limits<Float32>::infinity()
                                    : std::numeric_limits<Float32>::infinity();
                exact = exact && std::isinf(d);
            }
            else
            {
                f = static_cast<Float32>(d);
                exact = exact && static_cast<double>(f) == d;
            }
            platform::mac::store(valuePtr, f);
            return exact;
        }
        default:
        {
            bool exact = false;
            const double d = platform::mac::asDouble(*n, exact);
            platform::mac::store(valuePtr, d);
            return exact;
        }
        }
    }

    // The -1, 0 and 1 of compareNumbers are the values of the CFComparisonResult constants.
    // Something that is not a number sorts below every number, and two such arguments are equal.
    CFComparisonResult CFNumberCompare(CFNumberRef number, CFNumberRef otherNumber,
                                       void* /*context*/)
    {
        const CfNumber* a = platform::mac::numberOf(number);
        const CfNumber* b = platform::mac::numberOf(otherNumber);
        if (a == nullptr || b == nullptr)
        {
            return a == b ? kCFCompareEqualTo
                          : (a == nullptr ? kCFCompareLessThan : kCFCompareGreaterThan);
        }
        return platform::mac::compareNumbers(*a, *b);
    }

    CFTypeID CFBooleanGetTypeID(void)
    {
        return CfBooleanObject::kTypeId;
    }

    Boolean CFBooleanGetValue(CFBooleanRef boolean)
    {
        const auto* b = platform::mac::asType<CfBooleanObject>(boolean);
        return b != nullptr && b->value();
    }

    CFTypeID CFDataGetTypeID(void)
    {
        return CfData::kTypeId;
    }

    // The bytes are copied, so the caller's buffer may go afterwards. Null bytes with length 0
    // give empty data; with a positive length they give null, as does a negative length.
    CFDataRef CFDataCreate(CFAllocatorRef /*alloc*/, const UInt8* bytes, CFIndex length)
    {
        if (length < 0 || (bytes == nullptr && length > 0))
        {
            return nullptr;
        }
        return new CfData(std::vector<UInt8>(bytes, bytes + length), false);
    }

    // Immutable data is shared by adding a reference; mutable data is copied, which cuts the
    // result off from later edits. Either way the caller has one reference to release.
    CFDataRef CFDataCreateCopy(CFAllocatorRef /*alloc*/, CFDataRef theData)
    {
        const auto* data = platform::mac::asType<CfData>(theData);
        if (data == nullptr)
        {
            return nullptr;
        }
        if (!data->isMutable())
        {
            data->retain();
            return data;
        }
        return new CfData(data->bytes(), false);
    }

    // The capacity is neither reserved nor enforced, so the data can grow past it.
    CFMutableDataRef CFDataCreateMutable(CFAllocatorRef /*alloc*/, CFIndex /*capacity*/)
    {
        return new CfData(std::vector<UInt8>(), true);
    }

    // Something that is not data gives an empty mutable object here, where CFDataCreateCopy gives
    // null.
    CFMutableDataRef CFDataCreateMutableCopy(CFAllocatorRef /*alloc*/, CFIndex /*capacity*/,
                                             CFDataRef theData)
    {
        const auto* data = platform::mac::asType<CfData>(theData);
        return new CfData(data != nullptr ? data->bytes() : std::vector<UInt8>(), true);
    }

    CFIndex CFDataGetLength(CFDataRef theData)
    {
        const auto* data = platform::mac::asType<CfData>(theData);
        return data != nullptr ? static_cast<CFIndex>(data->bytes().size()) : 0;
    }

    // Points into the vector's own storage. For mutable data, a call that changes the length can
    // move that storage and leave the pointer dangling. Empty data gives null.
    const UInt8* CFDataGetBytePtr(CFDataRef theData)
    {
        const auto* data = platform::mac::asType<CfData>(theData);
        return data != nullptr && !data->bytes().empty() ? data->bytes().data() : nullptr;
    }

    UInt8* CFDataGetMutableBytePtr(CFMutableDataRef theData)
    {
        auto* data = platform::mac::asMutable<CfData>(theData);
        return data != nullptr && !data->bytes().empty() ? data->bytes().data() : nullptr;
    }

    void CFDataGetBytes(CFDataRef theData, CFRange range, UInt8* buffer)
    {
        const auto* data = platform::mac::asType<CfData>(theData);
        if (data == nullptr || buffer == nullptr || range.location < 0 || range.length < 0)
        {
            return;
        }
        const std::size_t size = data->bytes().size();
        const auto location = static_cast<std::size_t>(range.location);
        const auto length = static_cast<std::size_t>(range.length);
        // The subtraction is done once location is known to lie within size, so it cannot wrap.
        // With size 10 and location 8, length 2 passes and length 3 is refused as a whole, with no
        // partial copy.
        if (location > size || length > size - location)
        {
            return;
        }
        std::copy_n(data->bytes().begin() + range.location, length, buffer);
    }

    // Shortening drops bytes from the end and lengthening adds zeros; a negative length changes
    // nothing.
    void CFDataSetLength(CFMutableDataRef theData, CFIndex length)
    {
        auto* data = platform::mac::asMutable<CfData>(theData);
        if (data != nullptr && length >= 0)
        {
            data->bytes().resize(static_cast<std::size_t>(length), 0);
        }
    }

    void CFDataIncreaseLength(CFMutableDataRef theData, CFIndex extraLength)
    {
        auto* data = platform::mac::asMutable<CfData>(theData);
        if (data != nullptr && extraLength > 0)
        {
            data->bytes().resize(data->bytes().size() + static_cast<std::size_t>(extraLength), 0);
        }
    }

    void CFDataAppendBytes(CFMutableDataRef theData, const UInt8* bytes, CFIndex length)
    {
        auto* data = platform::mac::asMutable<CfData>(theData);
        if (data != nullptr && bytes != nullptr && length > 0)
        {
            // A copy first: the bytes may be the data's own.
            const std::vector<UInt8> tail(bytes, bytes + length);
            data->bytes().insert(data->bytes().end(), tail.begin(), tail.end());
        }
    }

    // Replacing 2 bytes at location 1 of "ABCDE" by "xyz" gives "AxyzDE". A range length of 0
    // inserts, a newLength of 0 deletes, and a location equal to the size appends.
    void CFDataReplaceBytes(CFMutableDataRef theData, CFRange range, const UInt8* newBytes,
                            CFIndex newLength)
    {
        auto* data = platform::mac::asMutable<CfData>(theData);
        if (data == nullptr || range.location < 0 || range.length < 0 || newLength < 0 ||
            (newBytes == nullptr && newLength > 0))
        {
            return;
        }
        std::vector<UInt8>& bytes = data->bytes();
        const auto location = static_cast<std::size_t>(range.location);
        const auto length = static_cast<std::size_t>(range.length);
        if (location > bytes.size() || length > bytes.size() - location)
        {
            return;
        }
        // Copied before the erase because newBytes may point into this same data, whose bytes then
        // move.
        const std::vector<UInt8> replacement(newBytes, newBytes + newLength);
        bytes.erase(bytes.begin() + range.location, bytes.begin() + range.location + range.length);
        bytes.insert(bytes.begin() + range.location, replacement.begin(), replacement.end());
    }

    CFTypeID CFErrorGetTypeID(void)
    {
        return CfError::kTypeId;
    }

    // Copies are taken so that later changes to a mutable string or dictionary do not reach the
    // error, which then owns them. The domain is required; userInfo may be null.
    CFErrorRef CFErrorCreate(CFAllocatorRef /*allocator*/, CFStringRef domain, CFIndex code,
                             CFDictionaryRef userInfo)
    {
        if (platform::mac::asType<platform::mac::CfString>(domain) == nullptr)
        {
            return nullptr;
        }
        CFStringRef ownDomain = CFStringCreateCopy(nullptr, domain);
        CFDictionaryRef ownInfo =
            userInfo != nullptr ? CFDictionaryCreateCopy(nullptr, userInfo) : nullptr;
        return new CfError(ownDomain, code, ownInfo);
    }

    CFStringRef CFErrorGetDomain(CFErrorRef err)
    {
        const auto* error = platform::mac::asType<CfError>(err);
        return error != nullptr ? error->domain() : nullptr;
    }

    CFIndex CFErrorGetCode(CFErrorRef err)
    {
        const auto* error = platform::mac::asType<CfError>(err);
        return error != nullptr ? error->code() : 0;
    }

    // Adds a reference for the caller. If there is no user info or no error, a new empty
    // dictionary is answered, which the caller releases in the same way.
    CFDictionaryRef CFErrorCopyUserInfo(CFErrorRef err)
    {
        const auto* error = platform::mac::asType<CfError>(err);
        if (error != nullptr && error->userInfo() != nullptr)
        {
            CFRetain(error->userInfo());
            return error->userInfo();
        }
        return CFDictionaryCreate(nullptr, nullptr, nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                  &kCFTypeDictionaryValueCallBacks);
    }

    // The text comes from describe(), so domain and code stand before the reason.
    CFStringRef CFErrorCopyDescription(CFErrorRef err)
    {
        const auto* error = platform::mac::asType<CfError>(err);
        return error != nullptr ? platform::mac::makeString(error->describe()) : nullptr;
    }
}
