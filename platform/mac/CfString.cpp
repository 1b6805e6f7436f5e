/*
 * Stores text as UTF-16 code units and converts it to and from Mac Roman, ASCII and UTF-8 for the
 * CFString calls. Incoming bytes pass through decode, which accepts or rejects the input as a
 * whole. Outgoing text passes through encodeCharacter one character at a time, so encode, utf8 and
 * CFStringGetBytes can each treat an unencodable character differently. Changes to a string go
 * through asMutable, which yields null for immutable ones. Constant strings come from a table
 * guarded by a mutex and are never destroyed.
 */
#include "platform/mac/CfObject.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <mutex>
#include <unordered_map>

namespace platform::mac
{

namespace
{

// Unicode code points of the Mac Roman bytes 0x80-0xFF (the platform's published table; bytes
// 0x00-0x7F are ASCII).
constexpr char16_t kMacRomanHigh[128] = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1, //
    0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5, 0x00E7, 0x00E9, 0x00E8, //
    0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3, //
    0x00F2, 0x00F4, 0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC, //
    0x2020, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6, 0x00DF, //
    0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8, //
    0x221E, 0x00B1, 0x2264, 0x2265, 0x00A5, 0x00B5, 0x2202, 0x2211, //
    0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x00E6, 0x00F8, //
    0x00BF, 0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB, //
    0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5, 0x0152, 0x0153, //
    0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA, //
    0x00FF, 0x0178, 0x2044, 0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02, //
    0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1, //
    0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4, //
    0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9, 0x0131, 0x02C6, 0x02DC, //
    0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7, //
};

/** Mac Roman byte of a code unit; false when it has none. */
bool macRomanByte(char16_t unit, UInt8& byte)
{
    if (unit < 0x80)
    {
        byte = static_cast<UInt8>(unit);
        return true;
    }
    const char16_t* end = kMacRomanHigh + 128;
    // A linear search of the table gives the byte from the position: 0x00C4 is entry 0 and becomes
    // 0x80. Surrogates are not in the table, so characters above U+FFFF have no Mac Roman byte.
    const char16_t* found = std::find(kMacRomanHigh, end, unit);
    if (found == end)
    {
        return false;
    }
    byte = static_cast<UInt8>(0x80 + (found - kMacRomanHigh));
    return true;
}

bool isHighSurrogate(char16_t unit)
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool isLowSurrogate(char16_t unit)
{
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

/** Code units from bytes in an encoding; false for bytes the encoding does not allow. */
bool decode(const UInt8* bytes, std::size_t length, CFStringEncoding encoding, std::u16string& out)
{
    // Clearing first lets a caller reuse a buffer that a failed attempt left partly filled, as
    // makeConstantString does.
    out.clear();
    switch (encoding)
    {
    // Each of the 256 byte values has a code unit here, so this case cannot fail.
    case kCFStringEncodingMacRoman:
        out.reserve(length);
        for (std::size_t i = 0; i < length; ++i)
        {
            out +=
                bytes[i] < 0x80 ? static_cast<char16_t>(bytes[i]) : kMacRomanHigh[bytes[i] - 0x80];
        }
        return true;
    case kCFStringEncodingASCII:
        out.reserve(length);
        for (std::size_t i = 0; i < length; ++i)
        {
            if (bytes[i] >= 0x80)
            {
                return false;
            }
            out += static_cast<char16_t>(bytes[i]);
        }
        return true;
    case kCFStringEncodingUTF8:
        return decodeUtf8(reinterpret_cast<const char*>(bytes), length, out);
    default:
        return false;
    }
}

/** Appends the bytes of one character (one or two code units starting at text[i]) in an encoding;
    answers the code units taken, 0 when the character has no code. */
std::size_t encodeCharacter(const std::u16string& text, std::size_t i, std::size_t end,
                            CFStringEncoding encoding, std::string& out)
{
    const char16_t unit = text[i];
    switch (encoding)
    {
    case kCFStringEncodingMacRoman:
    {
        UInt8 byte = 0;
        if (!macRomanByte(unit, byte))
        {
            return 0;
        }
        out += static_cast<char>(byte);
        return 1;
    }
    case kCFStringEncodingASCII:
        if (unit >= 0x80)
        {
            return 0;
        }
        out += static_cast<char>(unit);
        return 1;
    case kCFStringEncodingUTF8:
        if (isHighSurrogate(unit))
        {
            // The pair must lie wholly before end, so a range that cuts a pair in half makes its
            // first unit unencodable even if the text goes on with the right low surrogate.
            if (i + 1 >= end || !isLowSurrogate(text[i + 1]))
            {
                return 0;
            }
            // Each surrogate carries 10 bits of the value above 0x10000. For D83D DE00 the sum is
            // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            appendUtf8(0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) +
                           (static_cast<char32_t>(text[i + 1]) - 0xDC00),
                       out);
            return 2;
        }
        // A low surrogate seen here has no high one before it, because a valid pair is consumed in
        // one step.
        if (isLowSurrogate(unit))
        {
            return 0;
        }
        appendUtf8(unit, out);
        return 1;
    // An unknown encoding looks like a character without a code, so encode fails for it unless the
    // text is empty.
    default:
        return 0;
    }
}

/** The whole text in an encoding; false when a character has no code. */
bool encode(const std::u16string& text, CFStringEncoding encoding, std::string& out)
{
    out.clear();
    for (std::size_t i = 0; i < text.size();)
    {
        // Stepping by the units taken keeps the loop from landing on the second half of a
        // surrogate pair. On failure out keeps the bytes of the characters before the bad one.
        const std::size_t taken = encodeCharacter(text, i, text.size(), encoding, out);
        if (taken == 0)
        {
            return false;
        }
        i += taken;
    }
    return true;
}

const CfString* stringOf(CFStringRef string)
{
    return asType<CfString>(string);
}

// Compares the length with what is left after location instead of adding the two, so huge values
// cannot overflow. With size 5 and location 3, lengths 0 to 2 pass; location 5 passes with length
// 0 only.
bool rangeInside(CFRange range, std::size_t size)
{
    return range.location >= 0 && range.length >= 0 &&
           static_cast<std::size_t>(range.location) <= size &&
           static_cast<std::size_t>(range.length) <=
               size - static_cast<std::size_t>(range.location);
}

} // namespace

void appendUtf8(char32_t c, std::string& out)
{
    // The lead byte's high bits tell the sequence length and each following byte carries 6 bits
    // under the mark 0x80. U+20AC takes the three-byte branch: 0xE0 | 2, 0x80 | 2 and 0x80 | 0x2C
    // give E2 82 AC.
    if (c < 0x80)
    {
        out += static_cast<char>(c);
    }
    else if (c < 0x800)
    {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    else if (c < 0x10000)
    {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    else
    {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

bool decodeUtf8(const char* text, std::size_t length, std::u16string& out)
{
    out.clear();
    // The byte count is enough room, since no sequence yields more code units than it has bytes:
    // four bytes give two units, shorter ones give one.
    out.reserve(length);
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    std::size_t i = 0;
    while (i < length)
    {
        const unsigned char lead = bytes[i];
        if (lead < 0x80)
        {
            out += static_cast<char16_t>(lead);
            ++i;
            continue;
        }
        std::size_t extra = 0;
        char32_t c = 0;
        // The smallest value that needs this sequence length; anything below it is an overlong
        // form and is refused after the bits are gathered.
        char32_t minimum = 0;
        // Leads 0xC0 and 0xC1 are left out because they could only start overlong forms, and those
        // above 0xF4 because they would pass U+10FFFF. Stray continuation bytes 0x80 to 0xBF also
        // end in the last branch.
        if (lead >= 0xC2 && lead <= 0xDF)
        {
            extra = 1;
            c = lead & 0x1F;
            minimum = 0x80;
        }
        else if (lead >= 0xE0 && lead <= 0xEF)
        {
            extra = 2;
            c = lead & 0x0F;
            minimum = 0x800;
        }
        else if (lead >= 0xF0 && lead <= 0xF4)
        {
            extra = 3;
            c = lead & 0x07;
            minimum = 0x10000;
        }
        else
        {
            return false;
        }
        // Checks that the whole sequence is present before any of it is read. As i is below
        // length, the subtraction cannot wrap.
        if (extra > length - i - 1)
        {
            return false;
        }
        for (std::size_t k = 1; k <= extra; ++k)
        {
            const unsigned char next = bytes[i + k];
            if ((next & 0xC0) != 0x80)
            {
                return false;
            }
            c = (c << 6) | (next & 0x3F);
        }
        // E0 80 80 decodes to 0, below 0x800, and is refused as overlong; ED A0 80 decodes to
        // 0xD800 and is refused as a surrogate. F4 90 80 80 gives 0x110000, past the last code
        // point.
        if (c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        {
            return false;
        }
        if (c >= 0x10000)
        {
            // Splits the value into two 10-bit halves, the reverse of the sum in encodeCharacter:
            // 0x1F600 leaves 0xF600, whose halves 0x3D and 0x200 become D83D DE00.
            c -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (c >> 10));
            out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        }
        else
        {
            out += static_cast<char16_t>(c);
        }
        i += extra + 1;
    }
    return true;
}

bool encodeUtf8(const std::u16string& text, std::string& out)
{
    return encode(text, kCFStringEncodingUTF8, out);
}

CFStringRef makeString(const std::string& utf8)
{
    std::u16string text;
    if (!decodeUtf8(utf8.data(), utf8.size(), text))
    {
        return nullptr;
    }
    return new CfString(std::move(text), false);
}

// Answers the same object for equal text on each call, so constants can be compared by address.
// The caller owns no reference, and since the object is immortal, a release does no harm. Null
// text is treated as the empty string.
CFStringRef makeConstantString(const char* text)
{
    static std::mutex mutex;
    // Never destroyed: constants outlive every other static object of every module.
    static auto* table = new std::unordered_map<std::string, CfString*>();
    const std::string key = text != nullptr ? text : "";
    // Held from the search to the insertion, so two threads asking for the same new text cannot
    // create two objects.
    const std::lock_guard<std::mutex> lock(mutex);
    auto found = table->find(key);
    if (found != table->end())
    {
        return found->second;
    }
    std::u16string units;
    // Text that is not strict UTF-8 is read again as Mac Roman, which accepts any byte, so a
    // constant always gets an object. The second decode discards the units left by the first.
    if (!decodeUtf8(key.data(), key.size(), units))
    {
        decode(reinterpret_cast<const UInt8*>(key.data()), key.size(), kCFStringEncodingMacRoman,
               units);
    }
    auto* string = new CfString(std::move(units), false);
    // Done before the string enters the table and the lock is dropped, so no other thread can
    // retain or release it while it still counts.
    string->makeImmortal();
    table->emplace(key, string);
    return string;
}

// Unlike encodeUtf8 this cannot fail, which suits descriptions: an unpaired surrogate is replaced
// and the loop goes on.
std::string CfString::utf8() const
{
    std::string out;
    for (std::size_t i = 0; i < mText.size();)
    {
        const std::size_t taken =
            encodeCharacter(mText, i, mText.size(), kCFStringEncodingUTF8, out);
        if (taken == 0)
        {
            out += "\xEF\xBF\xBD";
            // Only the one bad unit is skipped, so a valid character right after it is still
            // encoded properly.
            i += 1;
        }
        else
        {
            i += taken;
        }
    }
    return out;
}

bool CfString::equals(const CfObject& other) const
{
    // The cast relies on the caller having compared type numbers, as CFEqual does. Mutability
    // plays no part, so a mutable and an immutable string with the same units are equal.
    return mText == static_cast<const CfString&>(other).mText;
}

// Depends on the units alone and so agrees with equals. The hash of a mutable string changes when
// text is appended, so it must not change while a hash table uses it as a key.
CFHashCode CfString::hash() const
{
    // FNV-1a over the code units.
    CFHashCode h = 14695981039346656037ul;
    for (char16_t unit : mText)
    {
        h = (h ^ unit) * 1099511628211ul;
    }
    return h;
}

std::string CfString::describe() const
{
    return utf8();
}

} // namespace platform::mac

using platform::mac::CfString;

extern "C"
{
    CFTypeID CFStringGetTypeID(void)
    {
        return CfString::kTypeId;
    }

    CFStringRef CFStringCreateWithCString(CFAllocatorRef /*alloc*/, const char* cStr,
                                          CFStringEncoding encoding)
    {
        if (cStr == nullptr)
        {
            return nullptr;
        }
        // The length excludes the terminating NUL, so "" gives an empty string rather than null.
        return CFStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8*>(cStr),
                                       static_cast<CFIndex>(std::strlen(cStr)), encoding, false);
    }

    CFStringRef CFStringCreateWithBytes(CFAllocatorRef /*alloc*/, const UInt8* bytes,
                                        CFIndex numBytes, CFStringEncoding encoding,
                                        Boolean isExternalRepresentation)
    {
        // A null pointer is accepted with a count of zero and gives an empty string.
        if (numBytes < 0 || (bytes == nullptr && numBytes > 0))
        {
            return nullptr;
        }
        auto length = static_cast<std::size_t>(numBytes);
        // Drops a leading UTF-8 byte order mark only when the bytes are declared external;
        // otherwise it stays in the text as U+FEFF. The length test comes before the bytes are
        // read.
        if (isExternalRepresentation && encoding == kCFStringEncodingUTF8 && length >= 3 &&
            bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF)
        {
            bytes += 3;
            length -= 3;
        }
        std::u16string text;
        if (!platform::mac::decode(bytes, length, encoding, text))
        {
            return nullptr;
        }
        return new CfString(std::move(text), false);
    }

    CFStringRef CFStringCreateWithCharacters(CFAllocatorRef /*alloc*/, const UniChar* chars,
                                             CFIndex numChars)
    {
        if (numChars < 0 || (chars == nullptr && numChars > 0))
        {
            return nullptr;
        }
        std::u16string text(static_cast<std::size_t>(numChars), u'\0');
        std::copy(chars, chars + numChars, text.begin());
        return new CfString(std::move(text), false);
    }

    CFStringRef CFStringCreateCopy(CFAllocatorRef /*alloc*/, CFStringRef theString)
    {
        const CfString* string = platform::mac::stringOf(theString);
        if (string == nullptr)
        {
            return nullptr;
        }
        // An immutable string cannot change, so the copy is the same object with one more
        // reference. Either way the caller owns a reference to release.
        if (!string->isMutable())
        {
            string->retain();
            return string;
        }
        return new CfString(string->text(), false);
    }

    // The maximum length is ignored, so the string can grow without that limit.
    CFMutableStringRef CFStringCreateMutable(CFAllocatorRef /*alloc*/, CFIndex /*maxLength*/)
    {
        return new CfString(std::u16string(), true);
    }

    CFMutableStringRef CFStringCreateMutableCopy(CFAllocatorRef /*alloc*/, CFIndex /*maxLength*/,
                                                 CFStringRef theString)
    {
        const CfString* string = platform::mac::stringOf(theString);
        // A null or non-string source gives an empty mutable string, whereas CFStringCreateCopy
        // answers null.
        return new CfString(string != nullptr ? string->text() : std::u16string(), true);
    }

    void CFStringAppend(CFMutableStringRef theString, CFStringRef appendedString)
    {
        CfString* string = platform::mac::asMutable<CfString>(theString);
        const CfString* appended = platform::mac::stringOf(appendedString);
        if (string != nullptr && appended != nullptr)
        {
            // A copy first: the string may be appended to itself.
            const std::u16string tail = appended->text();
            string->text() += tail;
        }
    }

    void CFStringAppendCString(CFMutableStringRef theString, const char* cStr,
                               CFStringEncoding encoding)
    {
        CfString* string = platform::mac::asMutable<CfString>(theString);
        if (string == nullptr || cStr == nullptr)
        {
            return;
        }
        std::u16string text;
        // Decoding goes into a separate buffer, so bytes that the encoding does not allow leave
        // the string unchanged instead of half extended.
        if (platform::mac::decode(reinterpret_cast<const UInt8*>(cStr), std::strlen(cStr), encoding,
                                  text))
        {
            string->text() += text;
        }
    }

    CFIndex CFStringGetLength(CFStringRef theString)
    {
        const CfString* string = platform::mac::stringOf(theString);
        return string != nullptr ? static_cast<CFIndex>(string->text().size()) : 0;
    }

    UniChar CFStringGetCharacterAtIndex(CFStringRef theString, CFIndex idx)
    {
        const CfString* string = platform::mac::stringOf(theString);
        // Index equal to the length is already outside. The answer 0 can also be a real NUL unit,
        // so callers that must tell the two apart check the length first.
        if (string == nullptr || idx < 0 || static_cast<std::size_t>(idx) >= string->text().size())
        {
            return 0;
        }
        return string->text()[static_cast<std::size_t>(idx)];
    }

    // Writes range.length units and no terminator; the buffer must have room for them. A range
    // that is not wholly inside the string copies nothing.
    void CFStringGetCharacters(CFStringRef theString, CFRange range, UniChar* buffer)
    {
        const CfString* string = platform::mac::stringOf(theString);
        if (string == nullptr || buffer == nullptr ||
            !platform::mac::rangeInside(range, string->text().size()))
        {
            return;
        }
        const auto begin = string->text().begin() + range.location;
        std::copy(begin, begin + range.length, buffer);
    }

    Boolean CFStringGetCString(CFStringRef theString, char* buffer, CFIndex bufferSize,
                               CFStringEncoding encoding)
    {
        if (buffer == nullptr || bufferSize <= 0)
        {
            return false;
        }
        // Set before anything can fail, so a caller that ignores the result still finds an empty C
        // string.
        buffer[0] = '\0';
        const CfString* string = platform::mac::stringOf(theString);
        std::string bytes;
        // Equal sizes fail too because the terminator needs a byte: five encoded bytes need a
        // bufferSize of 6. The text is never cut short.
        if (string == nullptr || !platform::mac::encode(string->text(), encoding, bytes) ||
            bytes.size() >= static_cast<std::size_t>(bufferSize))
        {
            return false;
        }
        std::memcpy(buffer, bytes.data(), bytes.size());
        buffer[bytes.size()] = '\0';
        return true;
    }

    // Always null, because the text is held as UTF-16 and there is no internal byte string to
    // point at; callers fall back to CFStringGetCString.
    const char* CFStringGetCStringPtr(CFStringRef /*theString*/, CFStringEncoding /*encoding*/)
    {
        return nullptr;
    }

    // Converts as much of the range as fits and answers the number of code units consumed, while
    // usedBufLen receives the bytes. A caller can continue from location plus the answer.
    CFIndex CFStringGetBytes(CFStringRef theString, CFRange range, CFStringEncoding encoding,
                             UInt8 lossByte, Boolean /*isExternalRepresentation*/, UInt8* buffer,
                             CFIndex maxBufLen, CFIndex* usedBufLen)
    {
        if (usedBufLen != nullptr)
        {
            *usedBufLen = 0;
        }
        const CfString* string = platform::mac::stringOf(theString);
        if (string == nullptr || !platform::mac::rangeInside(range, string->text().size()))
        {
            return 0;
        }
        const std::u16string& text = string->text();
        // The sum cannot overflow because rangeInside has bounded it by the string's size.
        const auto end = static_cast<std::size_t>(range.location + range.length);
        // A null buffer only measures: no limit applies and maxBufLen is ignored. With a buffer, a
        // negative size counts as 0.
        const std::size_t limit = buffer == nullptr
                                      ? std::numeric_limits<std::size_t>::max()
                                      : static_cast<std::size_t>(std::max<CFIndex>(maxBufLen, 0));
        std::string out;
        std::size_t used = 0;
        std::size_t i = static_cast<std::size_t>(range.location);
        while (i < end)
        {
            std::string character;
            std::size_t taken = platform::mac::encodeCharacter(text, i, end, encoding, character);
            if (taken == 0)
            {
                // Without a loss byte the conversion stops at the first unencodable character, and
                // the answer is smaller than range.length.
                if (lossByte == 0)
                {
                    break;
                }
                character.assign(1, static_cast<char>(lossByte));
                // One unit is replaced at a time, so a surrogate pair converted to ASCII yields
                // two loss bytes.
                taken = 1;
            }
            // Characters are written whole or not at all. With "a" and U+1F600 in UTF-8 and 4
            // bytes of room, 4 > 4 - 1 stops the loop after "a", giving 1 byte used and 1 unit
            // consumed. As used never passes limit, the subtraction cannot wrap.
            if (character.size() > limit - used)
            {
                break;
            }
            if (buffer != nullptr)
            {
                std::copy(character.begin(), character.end(), buffer + used);
            }
            used += character.size();
            i += taken;
        }
        if (usedBufLen != nullptr)
        {
            *usedBufLen = static_cast<CFIndex>(used);
        }
        return static_cast<CFIndex>(i - static_cast<std::size_t>(range.location));
    }

    // An upper bound that leaves out the terminator, so a buffer for CFStringGetCString needs one
    // byte more. An unknown encoding, or a result that would overflow, gives -1.
    CFIndex CFStringGetMaximumSizeForEncoding(CFIndex length, CFStringEncoding encoding)
    {
        if (length < 0)
        {
            return 0;
        }
        switch (encoding)
        {
        case kCFStringEncodingMacRoman:
        case kCFStringEncodingASCII:
            return length;
        case kCFStringEncodingUTF8:
            // A code unit takes at most 3 bytes (a surrogate pair 4 for 2 units).
            return length > std::numeric_limits<CFIndex>::max() / 3 ? -1 : length * 3;
        default:
            return -1;
        }
    }

    CFComparisonResult CFStringCompare(CFStringRef theString1, CFStringRef theString2,
                                       CFStringCompareFlags compareOptions)
    {
        const CfString* a = platform::mac::stringOf(theString1);
        const CfString* b = platform::mac::stringOf(theString2);
        const std::u16string empty;
        // Null takes part as an empty string: two nulls compare equal, and null sorts before any
        // text that is not empty.
        const std::u16string& x = a != nullptr ? a->text() : empty;
        const std::u16string& y = b != nullptr ? b->text() : empty;
        const bool fold = (compareOptions & kCFCompareCaseInsensitive) != 0;
        // Folds only A to Z, so accented letters stay distinct. With folding "a" sorts before "B"
        // (97 < 98); without it "a" comes after "B" (97 > 66).
        const auto key = [fold](char16_t unit) -> char16_t
        { return fold && unit >= u'A' && unit <= u'Z' ? static_cast<char16_t>(unit + 32) : unit; };
        const std::size_t n = std::min(x.size(), y.size());
        for (std::size_t i = 0; i < n; ++i)
        {
            const char16_t p = key(x[i]);
            const char16_t q = key(y[i]);
            if (p != q)
            {
                return p < q ? kCFCompareLessThan : kCFCompareGreaterThan;
            }
        }
        if (x.size() == y.size())
        {
            return kCFCompareEqualTo;
        }
        // All shared units match, so the shorter string, a prefix of the other, comes first.
        return x.size() < y.size() ? kCFCompareLessThan : kCFCompareGreaterThan;
    }

    // Reads optional spaces and tabs, one sign and then ASCII digits up to the first other unit: "
    // -12ab" gives -12. Text without digits there gives 0.
    SInt32 CFStringGetIntValue(CFStringRef str)
    {
        const CfString* string = platform::mac::stringOf(str);
        if (string == nullptr)
        {
            return 0;
        }
        const std::u16string& text = string->text();
        std::size_t i = 0;
        while (i < text.size() && (text[i] == u' ' || text[i] == u'\t'))
        {
            ++i;
        }
        bool negative = false;
        if (i < text.size() && (text[i] == u'+' || text[i] == u'-'))
        {
            negative = text[i] == u'-';
            ++i;
        }
        SInt64 value = 0;
        for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i)
        {
            // The cap at 2^32 keeps the product far inside 64 bits however many digits follow, yet
            // lies beyond the SInt32 range, so the clamp below still sees an overflow.
            value = std::min<SInt64>(value * 10 + (text[i] - u'0'), SInt64{1} << 32);
        }
        value = negative ? -value : value;
        // Out-of-range input ends at the nearest limit: "-5000000000" is capped to 4294967296,
        // negated and clamped to -2147483648.
        value = std::clamp<SInt64>(value, std::numeric_limits<SInt32>::min(),
                                   std::numeric_limits<SInt32>::max());
        return static_cast<SInt32>(value);
    }
}
