/*
 * Turns property lists into "bplist00" bytes and back. Writing takes two passes: flatten() walks
 * the tree and numbers the objects in mObjects, then document() lays them out in that order,
 * because the width of a reference depends on the final object count. Reading starts at the
 * trailer: document() checks its fields, then object() and parse() call each other from the top
 * object down, with mCache keeping one object per number. Malformed input, an unsuitable object or
 * nesting that is too deep ends either direction with a thrown Failure.
 */
#include "platform/mac/PlistCodec.h"

#include <cstring>
#include <limits>
#include <map>
#include <unordered_map>

// The "bplist00" layout: an 8-byte header, the objects (each a marker byte, high nibble the type,
// low nibble a size or 0xF and an integer object with the size), the offset table (one offset per
// object, big-endian, offset-int-size bytes each) and a 32-byte trailer: 6 unused bytes, the
// offset-int size, the object-ref size, then 8-byte object count, top object and table offset.

namespace platform::mac::plist
{

namespace
{

// Length of the magic. Objects start right after it, so the reader refuses an object offset below
// 8.
constexpr std::size_t kHeaderSize = 8;
// The trailer is found by counting back from the end of the data, so the size given to the reader
// has to be exact.
constexpr std::size_t kTrailerSize = 32;

// Markers (high nibble).
constexpr UInt8 kMarkerSimple = 0x0;  // 0x08 false, 0x09 true
constexpr UInt8 kMarkerInteger = 0x1; // 2^n bytes
constexpr UInt8 kMarkerReal = 0x2;    // 2^n bytes
constexpr UInt8 kMarkerData = 0x4;
constexpr UInt8 kMarkerAscii = 0x5;
constexpr UInt8 kMarkerUtf16 = 0x6; // n UTF-16 code units, big-endian
constexpr UInt8 kMarkerArray = 0xA;
constexpr UInt8 kMarkerDict = 0xD;

// The caller makes sure that width bytes are readable at p. Width is at most 8, since a ninth byte
// would push the first one out of the value. The bytes 01 2C give (1 << 8) | 0x2C = 300.
UInt64 readBigEndian(const UInt8* p, std::size_t width)
{
    UInt64 value = 0;
    for (std::size_t i = 0; i < width; ++i)
    {
        value = (value << 8) | p[i];
    }
    return value;
}

// Writes the low width bytes, highest first, and drops whatever lies above them, so the width must
// be large enough for the value. 300 with width 2 goes out as 01 2C.
void appendBigEndian(std::string& out, UInt64 value, std::size_t width)
{
    for (std::size_t i = width; i-- > 0;)
    {
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
    }
}

/** Bytes needed for values up to max (1, 2, 4 or 8). */
std::size_t widthFor(UInt64 max)
{
    // Only powers of two come out because an integer marker can name only 2^n bytes: 0x10000 takes
    // 4 bytes although 3 would hold it.
    if (max <= 0xFF)
    {
        return 1;
    }
    if (max <= 0xFFFF)
    {
        return 2;
    }
    if (max <= 0xFFFFFFFF)
    {
        return 4;
    }
    return 8;
}

// ---------------------------------------------------------------------------------------------
// Reading

class BinaryReader
{
public:
    // The bytes are borrowed, not copied, and must stay valid until document() has returned.
    BinaryReader(const UInt8* bytes, std::size_t size, CFOptionFlags mutability)
        : mBytes(bytes), mSize(size), mMutability(mutability)
    {
    }

    ~BinaryReader()
    {
        for (const auto& entry : mCache)
        {
            CFRelease(entry.second);
        }
    }

    BinaryReader(const BinaryReader&) = delete;
    BinaryReader& operator=(const BinaryReader&) = delete;

    // Answers a new reference to the top object. The magic is not looked at here;
    // CFPropertyListCreateWithData compares it before choosing this reader. The trailer fields
    // have to be read and checked before object() runs, because its address arithmetic relies on
    // them.
    CFTypeRef document()
    {
        // The smallest list is 8 + 1 + 32 = 41 bytes. The test also keeps the subtraction that
        // finds the trailer from wrapping below zero.
        if (mSize < kHeaderSize + 1 + kTrailerSize)
        {
            throw Failure("a binary list too short for its header, an object and its trailer");
        }
        const UInt8* trailer = mBytes + mSize - kTrailerSize;
        mOffsetSize = trailer[6];
        mRefSize = trailer[7];
        mObjectCount = readBigEndian(trailer + 8, 8);
        const UInt64 top = readBigEndian(trailer + 16, 8);
        mTableOffset = readBigEndian(trailer + 24, 8);
        // Comes before the next test, which divides by mOffsetSize. The upper bound of 8 is what
        // readBigEndian() can hold in its result.
        if (mOffsetSize < 1 || mOffsetSize > 8 || mRefSize < 1 || mRefSize > 8)
        {
            throw Failure("a binary trailer with bad offset or reference sizes");
        }
        const UInt64 tableEnd = mSize - kTrailerSize;
        // The order of the conditions matters: the table offset is known to be at most tableEnd
        // before it is subtracted. Dividing the room by the entry size, rather than multiplying
        // the count, keeps a huge count from overflowing. With 10 bytes of room and 2-byte
        // offsets, 5 objects pass and 6 fail.
        if (mObjectCount == 0 || top >= mObjectCount || mTableOffset < kHeaderSize + 1 ||
            mTableOffset > tableEnd || mObjectCount > (tableEnd - mTableOffset) / mOffsetSize)
        {
            throw Failure("a binary trailer whose counts or offsets do not fit the file");
        }
        // Each object and reference of a list takes at least one byte, so a list whose containers
        // are not shared expands to fewer objects than it has bytes. Sharing is allowed up to a
        // few times that; beyond it a small file could unfold into an astronomic tree.
        mExpansionLimit = 4 * static_cast<UInt64>(mSize) + 16;
        UInt64 expanded = 0;
        return object(top, 0, expanded);
    }

private:
    /** The object with number ref, a new reference; expanded gets the number of objects it
        unfolds into (itself and everything it contains, shared objects counted each time). */
    CFTypeRef object(UInt64 ref, int depth, UInt64& expanded)
    {
        // References come straight from the data and may hold any value. This bound, with the
        // trailer checks, keeps the table lookup below inside the offset table.
        if (ref >= mObjectCount)
        {
            throw Failure("an object reference beyond the object count");
        }
        auto cached = mCache.find(ref);
        if (cached != mCache.end())
        {
            if (cached->second == nullptr)
            {
                throw Failure("a container that contains itself");
            }
            // A shared object costs its full expansion at each use, although it is parsed once.
            // Otherwise nested sharing would look cheap: arrays that each name the previous one
            // twice unfold from a leaf into 1, 3, 7, 15 and so on.
            expanded = mExpanded[ref];
            return CFRetain(cached->second);
        }
        const UInt64 offset = readBigEndian(mBytes + mTableOffset + ref * mOffsetSize, mOffsetSize);
        // An offset below mTableOffset means that the marker byte can be read and that left() does
        // not wrap for the positions that parse() starts from.
        if (offset < kHeaderSize || offset >= mTableOffset)
        {
            throw Failure("an object offset outside the object area");
        }
        // The object itself counts as one; parse() adds the contents of containers to it.
        expanded = 1;
        CFTypeRef made = parse(ref, static_cast<std::size_t>(offset), depth, expanded);
        mCache[ref] = made; // the cache keeps the reference that parse made
        mExpanded[ref] = expanded;
        return CFRetain(made);
    }

    /** Bytes from pos to the end of the object area. */
    std::size_t left(std::size_t pos) const { return static_cast<std::size_t>(mTableOffset) - pos; }

    /** The count of an object whose marker is at pos; pos moves past the marker and count. */
    UInt64 count(std::size_t& pos)
    {
        // A low nibble of 0 to 14 is the count itself, while 15 says that an integer object with
        // the count follows. The bytes 5F 10 14 are an ASCII string of 20 characters: 0x10
        // announces a 1-byte integer and 0x14 is its value.
        const UInt8 info = mBytes[pos] & 0x0F;
        ++pos;
        if (info != 0x0F)
        {
            return info;
        }
        if (left(pos) < 1)
        {
            throw Failure("a truncated object count");
        }
        const UInt8 marker = mBytes[pos];
        if ((marker >> 4) != kMarkerInteger || (marker & 0x0F) > 3)
        {
            throw Failure("an object count that is not a 1- to 8-byte integer");
        }
        const std::size_t width = std::size_t{1} << (marker & 0x0F);
        ++pos;
        if (left(pos) < width)
        {
            throw Failure("a truncated object count");
        }
        const UInt64 value = readBigEndian(mBytes + pos, width);
        pos += width;
        // Eight-byte integers are signed in this format, so a set top bit would be a negative
        // count. Narrower ones are unsigned and cannot get here.
        if (width == 8 && value > static_cast<UInt64>(std::numeric_limits<SInt64>::max()))
        {
            throw Failure("a negative object count");
        }
        return value;
    }

    /** Checks that n items of unit bytes fit from pos; answers the byte count. */
    std::size_t span(std::size_t pos, UInt64 n, std::size_t unit) const
    {
        // Dividing the room avoids the overflow that n * unit could have with a count taken from
        // the data. With 7 bytes left and 2-byte units, 3 items fit and 4 are refused. Callers
        // pass a unit of at least 1.
        if (n > left(pos) / unit)
        {
            throw Failure("an object that runs past the object area");
        }
        return static_cast<std::size_t>(n) * unit;
    }

    // Does no bounds check of its own: the container cases call span() over their whole reference
    // list first.
    UInt64 ref(std::size_t pos) const { return readBigEndian(mBytes + pos, mRefSize); }

    /** Adds a contained object's expansion to its container's. */
    void addExpansion(UInt64& total, UInt64 part) const
    {
        // Cannot overflow, as both numbers have passed this same limit before or are small
        // starting values. For a list of 100 bytes the limit is 4 * 100 + 16 = 416 objects.
        total += part;
        if (total > mExpansionLimit)
        {
            throw Failure("shared objects that unfold into far more objects than the list holds");
        }
    }

    // Makes the object whose marker is at pos; object() has already checked that position. self is
    // the object's number, under which a container marks itself as in progress. expanded comes in
    // as 1 and grows only in the container cases.
    CFTypeRef parse(UInt64 self, std::size_t pos, int depth, UInt64& expanded)
    {
        const UInt8 marker = mBytes[pos];
        const UInt8 type = marker >> 4;
        const UInt8 info = marker & 0x0F;
        switch (type)
        {
        case kMarkerSimple:
            if (marker == 0x08)
            {
                return kCFBooleanFalse;
            }
            if (marker == 0x09)
            {
                return kCFBooleanTrue;
            }
            throw Failure("a null, fill or unknown simple object");
        case kMarkerInteger:
            return integer(pos + 1, info);
        case kMarkerReal:
        {
            if (info != 2 && info != 3)
            {
                throw Failure("a real that is neither 4 nor 8 bytes");
            }
            const std::size_t width = std::size_t{1} << info;
            // Called for its check alone; the answer is not needed as the width is already known.
            span(pos + 1, 1, width);
            const UInt64 bits = readBigEndian(mBytes + pos + 1, width);
            if (width == 4)
            {
                // The bits are copied into a float of the same width, so the value is
                // reinterpreted and not converted: 3F C0 00 00 becomes 1.5. The number is created
                // with the 32-bit type, which is what leaf() looks at to choose the 4-byte form.
                const auto narrow = static_cast<UInt32>(bits);
                Float32 value = 0;
                std::memcpy(&value, &narrow, sizeof value);
                return new CfNumber(kCFNumberFloat32Type, static_cast<Float64>(value));
            }
            Float64 value = 0;
            std::memcpy(&value, &bits, sizeof value);
            return new CfNumber(kCFNumberFloat64Type, value);
        }
        case kMarkerData:
        {
            const UInt64 n = count(pos);
            const std::size_t bytes = span(pos, n, 1);
            return makeDataValue(std::vector<UInt8>(mBytes + pos, mBytes + pos + bytes),
                                 mMutability);
        }
        case kMarkerAscii:
        {
            const UInt64 n = count(pos);
            const std::size_t bytes = span(pos, n, 1);
            std::u16string text;
            text.reserve(bytes);
            for (std::size_t i = 0; i < bytes; ++i)
            {
                if (mBytes[pos + i] >= 0x80)
                {
                    throw Failure("a byte above 0x7F in an ASCII string");
                }
                text += static_cast<char16_t>(mBytes[pos + i]);
            }
            return makeStringValue(std::move(text), mMutability);
        }
        case kMarkerUtf16:
        {
            const UInt64 n = count(pos);
            // The count is in code units, not bytes, so a count of 3 needs 6 bytes. The answer is
            // therefore even, and the loop below can read two bytes at a time.
            const std::size_t bytes = span(pos, n, 2);
            std::u16string text;
            text.reserve(bytes / 2);
            for (std::size_t i = 0; i < bytes; i += 2)
            {
                text += static_cast<char16_t>((mBytes[pos + i] << 8) | mBytes[pos + i + 1]);
            }
            checkUtf16(text);
            return makeStringValue(std::move(text), mMutability);
        }
        case kMarkerArray:
        {
            // Bounds the recursion between object() and parse(). Leaves have no such test, so they
            // may sit one level below the deepest container.
            if (depth >= kMaxDepth)
            {
                throw Failure("nesting too deep");
            }
            const UInt64 n = count(pos);
            span(pos, n, mRefSize);
            mCache[self] = nullptr; // in progress: a reference back to it is a cycle
            CfArray* array = makeArrayValue(mMutability);
            Owned result(array);
            for (UInt64 i = 0; i < n; ++i)
            {
                UInt64 part = 0;
                Owned element(object(ref(pos + i * mRefSize), depth + 1, part));
                addExpansion(expanded, part);
                array->insert(array->values().size(), element.get());
            }
            // Removes the in-progress mark; object() enters the finished array under the same
            // number as soon as parse() returns.
            mCache.erase(self);
            return result.release();
        }
        case kMarkerDict:
        {
            if (depth >= kMaxDepth)
            {
                throw Failure("nesting too deep");
            }
            const UInt64 n = count(pos);
            // Keeps 2 * n from wrapping around to a small number that span() would accept.
            if (n > std::numeric_limits<UInt64>::max() / 2)
            {
                throw Failure("an object that runs past the object area");
            }
            span(pos, 2 * n, mRefSize);
            mCache[self] = nullptr;
            CfDictionary* dictionary = makeDictionaryValue(mMutability);
            Owned result(dictionary);
            for (UInt64 i = 0; i < n; ++i)
            {
                UInt64 part = 0;
                // The references form two runs, first all n keys and then all n values. With n = 3
                // and 1-byte references, the pair at i = 1 has its key at pos + 1 and its value at
                // pos + 4.
                Owned key(object(ref(pos + i * mRefSize), depth + 1, part));
                addExpansion(expanded, part);
                if (kindOf(key.get()) != Kind::String)
                {
                    throw Failure("a dictionary key that is not a string");
                }
                Owned value(object(ref(pos + (n + i) * mRefSize), depth + 1, part));
                addExpansion(expanded, part);
                dictionary->set(key.get(), value.get(), true, true);
            }
            mCache.erase(self);
            return result.release();
        }
        default:
            throw Failure("an object type that property lists do not have");
        }
    }

    // Widths of 1, 2 and 4 bytes are unsigned, 8 and 16 bytes are signed. The single byte FF is
    // therefore 255, while eight bytes FF are -1.
    CFTypeRef integer(std::size_t pos, UInt8 info)
    {
        if (info > 4)
        {
            throw Failure("an integer wider than 16 bytes");
        }
        const std::size_t width = std::size_t{1} << info;
        span(pos, 1, width);
        if (width < 8)
        {
            return makeIntegerValue(static_cast<SInt64>(readBigEndian(mBytes + pos, width)), 0,
                                    false);
        }
        if (width == 8)
        {
            return makeIntegerValue(static_cast<SInt64>(readBigEndian(mBytes + pos, 8)), 0, false);
        }
        // 16 bytes, two's complement: values that a 64-bit integer, signed or unsigned, holds.
        const UInt64 high = readBigEndian(mBytes + pos, 8);
        const UInt64 low = readBigEndian(mBytes + pos + 8, 8);
        // A zero upper half means a value from 0 to 2^64 - 1. Only those above the signed maximum
        // need the unsigned form, such as 2^63; smaller ones become ordinary signed numbers.
        if (high == 0)
        {
            return low > static_cast<UInt64>(std::numeric_limits<SInt64>::max())
                       ? makeIntegerValue(0, low, true)
                       : makeIntegerValue(static_cast<SInt64>(low), 0, false);
        }
        // An upper half of all ones is just the sign extension of a negative 64-bit value,
        // provided the lower half has its top bit set too. Without that bit the number lies below
        // -2^63 and does not fit.
        if (high == std::numeric_limits<UInt64>::max() && (low >> 63) != 0)
        {
            return makeIntegerValue(static_cast<SInt64>(low), 0, false);
        }
        throw Failure("a 16-byte integer beyond the 64-bit range");
    }

    // A high surrogate must be followed directly by a low one, and a low one may not stand alone.
    // D83D DE00 passes as one pair, and the extra ++i steps over its second half; DE00 D83D fails
    // at the first unit.
    static void checkUtf16(const std::u16string& text)
    {
        for (std::size_t i = 0; i < text.size(); ++i)
        {
            const char16_t unit = text[i];
            if (unit >= 0xD800 && unit <= 0xDBFF)
            {
                if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF)
                {
                    throw Failure("an unpaired surrogate in a UTF-16 string");
                }
                ++i;
            }
            else if (unit >= 0xDC00 && unit <= 0xDFFF)
            {
                throw Failure("an unpaired surrogate in a UTF-16 string");
            }
        }
    }

    const UInt8* mBytes;
    std::size_t mSize;
    CFOptionFlags mMutability;
    // Both sizes are 1 to 8 once document() has accepted the trailer.
    std::size_t mOffsetSize = 0;
    std::size_t mRefSize = 0;
    UInt64 mObjectCount = 0;
    // Also the end of the object area, which left() and span() measure against.
    UInt64 mTableOffset = 0;
    /** Objects made so far (one reference each); null while a container is being read. */
    std::unordered_map<UInt64, CFTypeRef> mCache;
    /** What each object of mCache unfolds into. */
    std::unordered_map<UInt64, UInt64> mExpanded;
    // Set by document() before the first object is read; while it is 0, addExpansion() would
    // refuse any contained object.
    UInt64 mExpansionLimit = 0;
};

// ---------------------------------------------------------------------------------------------
// Writing

class BinaryWriter
{
public:
    // Serves one list per writer, because flatten() appends to mObjects and nothing clears it.
    std::string document(CFPropertyListRef list)
    {
        flatten(list, 0);
        // The largest reference is the last index, not the count: 256 objects still fit 1-byte
        // references, 257 need 2 bytes. flatten() has added at least one object or thrown, so the
        // subtraction does not wrap.
        const std::size_t refSize = widthFor(mObjects.size() - 1);
        std::string out = "bplist00";
        std::vector<UInt64> offsets;
        offsets.reserve(mObjects.size());
        for (const Entry& entry : mObjects)
        {
            offsets.push_back(out.size());
            out += entry.bytes;
            for (std::size_t child : entry.children)
            {
                appendBigEndian(out, child, refSize);
            }
        }
        const UInt64 tableOffset = out.size();
        // The table starts after the last object, so a width that holds its offset holds each
        // object offset as well.
        const std::size_t offsetSize = widthFor(tableOffset);
        for (UInt64 offset : offsets)
        {
            appendBigEndian(out, offset, offsetSize);
        }
        out.append(6, '\0');
        out += static_cast<char>(offsetSize);
        out += static_cast<char>(refSize);
        appendBigEndian(out, mObjects.size(), 8);
        appendBigEndian(out, 0, 8); // the top object is the first
        appendBigEndian(out, tableOffset, 8);
        return out;
    }

private:
    struct Entry
    {
        std::string bytes;                 // marker, count and payload
        std::vector<std::size_t> children; // refs written after the bytes (containers)
    };

    static void appendMarker(std::string& out, UInt8 type, std::size_t n)
    {
        // 15 cannot be stored in the nibble because that value announces a separate count. 14
        // ASCII characters start with 5E, 15 with 5F 10 0F.
        if (n < 15)
        {
            out += static_cast<char>((type << 4) | n);
            return;
        }
        out += static_cast<char>((type << 4) | 0x0F);
        const std::size_t width = widthFor(n);
        const UInt8 power = width == 1 ? 0 : (width == 2 ? 1 : (width == 4 ? 2 : 3));
        out += static_cast<char>((kMarkerInteger << 4) | power);
        appendBigEndian(out, n, width);
    }

    static std::string leaf(CFTypeRef object, Kind kind)
    {
        std::string out;
        switch (kind)
        {
        case Kind::String:
        {
            const std::u16string& text = objectAs<CfString>(object).text();
            bool ascii = true;
            for (char16_t unit : text)
            {
                ascii = ascii && unit < 0x80;
            }
            // The count is in code units for both forms. One unit of 0x80 or more switches the
            // whole string to two bytes per unit.
            appendMarker(out, ascii ? kMarkerAscii : kMarkerUtf16, text.size());
            for (char16_t unit : text)
            {
                appendBigEndian(out, unit, ascii ? 1 : 2);
            }
            return out;
        }
        case Kind::Data:
        {
            const auto& bytes = objectAs<CfData>(object).bytes();
            appendMarker(out, kMarkerData, bytes.size());
            out.append(bytes.begin(), bytes.end());
            return out;
        }
        case Kind::Boolean:
            out += static_cast<char>(objectAs<CfBooleanObject>(object).value() ? 0x09 : 0x08);
            return out;
        case Kind::Number:
        {
            const auto& number = objectAs<CfNumber>(object);
            switch (number.kind())
            {
            case CfNumber::Kind::Signed:
            {
                const SInt64 v = number.signedValue();
                // Negative values take 8 bytes; others the fewest of 1, 2, 4 and 8.
                const std::size_t width = v < 0 ? 8 : widthFor(static_cast<UInt64>(v));
                // The marker holds the exponent, not the width: 300 needs 2 bytes and is written
                // as 11 01 2C.
                const UInt8 power = width == 1 ? 0 : (width == 2 ? 1 : (width == 4 ? 2 : 3));
                out += static_cast<char>((kMarkerInteger << 4) | power);
                appendBigEndian(out, static_cast<UInt64>(v), width);
                return out;
            }
            case CfNumber::Kind::Unsigned:
                // Exponent 4 means 16 bytes, with a zero upper half. In 8 bytes a value above the
                // signed maximum would be read back as negative.
                out += static_cast<char>((kMarkerInteger << 4) | 4);
                appendBigEndian(out, 0, 8);
                appendBigEndian(out, number.unsignedValue(), 8);
                return out;
            case CfNumber::Kind::Float:
                if (number.storedType() == kCFNumberFloat32Type)
                {
                    const auto value = static_cast<Float32>(number.floatValue());
                    UInt32 bits = 0;
                    std::memcpy(&bits, &value, sizeof bits);
                    out += static_cast<char>((kMarkerReal << 4) | 2);
                    appendBigEndian(out, bits, 4);
                }
                else
                {
                    const Float64 value = number.floatValue();
                    UInt64 bits = 0;
                    std::memcpy(&bits, &value, sizeof bits);
                    out += static_cast<char>((kMarkerReal << 4) | 3);
                    appendBigEndian(out, bits, 8);
                }
                return out;
            }
            return out;
        }
        default:
            throw Failure("not a property-list object");
        }
    }

    /** Numbers the object (depth-first, a container before its contents, a dictionary's keys
        before its values); equal leaves share one number. */
    std::size_t flatten(CFTypeRef object, int depth)
    {
        const Kind kind = kindOf(object);
        if (kind == Kind::Invalid)
        {
            throw Failure("not a property-list object");
        }
        if (kind != Kind::Array && kind != Kind::Dictionary)
        {
            // The encoded bytes are the key for sharing. They include the marker, so the integer 1
            // (10 01), the string "1" (51 31) and true (09) stay separate objects.
            std::string bytes = leaf(object, kind);
            auto found = mLeaves.find(bytes);
            if (found != mLeaves.end())
            {
                return found->second;
            }
            const std::size_t index = mObjects.size();
            mLeaves.emplace(bytes, index);
            mObjects.push_back(Entry{std::move(bytes), {}});
            return index;
        }
        // Containers are not shared or remembered, so a cycle would recurse forever; this limit
        // ends it.
        if (depth >= kMaxDepth)
        {
            throw Failure("nesting too deep or a container holds itself");
        }
        const std::size_t index = mObjects.size();
        // Takes the container's number before its contents get theirs, which makes the top object
        // number 0, as the trailer says.
        mObjects.emplace_back();
        std::vector<std::size_t> children;
        std::string bytes;
        if (kind == Kind::Array)
        {
            const auto& values = objectAs<CfArray>(object).values();
            appendMarker(bytes, kMarkerArray, values.size());
            for (const void* value : values)
            {
                children.push_back(flatten(value, depth + 1));
            }
        }
        else
        {
            const auto& dictionary = objectAs<CfDictionary>(object);
            // Has to come before sortedPairs(), which treats each key as a string without
            // checking.
            for (const auto& pair : dictionary.pairs())
            {
                if (kindOf(pair.first) != Kind::String)
                {
                    throw Failure("a dictionary key is not a string");
                }
            }
            const auto pairs = sortedPairs(dictionary);
            appendMarker(bytes, kMarkerDict, pairs.size());
            for (const auto& pair : pairs)
            {
                children.push_back(flatten(pair.first, depth + 1));
            }
            for (const auto& pair : pairs)
            {
                children.push_back(flatten(pair.second, depth + 1));
            }
        }
        // Reached again by index because the recursive calls may have grown mObjects and moved its
        // entries; a reference taken earlier could dangle.
        mObjects[index].bytes = std::move(bytes);
        mObjects[index].children = std::move(children);
        return index;
    }

    // The position in this vector is the object's number, used both in references and in the
    // offset table.
    std::vector<Entry> mObjects;
    std::map<std::string, std::size_t> mLeaves;
};

} // namespace

std::string writeBinary(CFPropertyListRef list)
{
    BinaryWriter writer;
    return writer.document(list);
}

// The caller owns the returned reference. Throws Failure for malformed data.
CFTypeRef readBinary(const UInt8* bytes, std::size_t size, CFOptionFlags mutability)
{
    BinaryReader reader(bytes, size, mutability);
    return reader.document();
}

} // namespace platform::mac::plist
