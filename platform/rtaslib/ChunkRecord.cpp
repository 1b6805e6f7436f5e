/*
 * Turns a list of named, typed values into the bytes of a chunk's data and back again. The Add
 * methods append to one list; a caller asks GetDataSize for the length, supplies a buffer that
 * large, and WriteData fills it. ParseData runs the other way, replacing the list with the entries
 * it can read, after which Find looks values up by type and name. Size count, writer and reader
 * must agree on padding and value sizes, so a change to the layout has to reach all three.
 */
#include "platform/rtaslib/ChunkRecord.h"

#include <algorithm>
#include <cstring>

namespace
{

constexpr std::size_t kMarkSize = 4;
// The limit includes the two tag characters and the terminator, so the longest name ParseData
// accepts has 252 characters.
constexpr std::size_t kMaxText = 255;

std::size_t roundUp4(std::size_t n)
{
    return (n + 3) & ~std::size_t{3};
}

std::size_t valueSize(int type)
{
    // A short takes a 4-byte slot too, which keeps the length of every entry a multiple of 4.
    return type == ChunkDataParserDefs::DOUBLE_TYPE ? 8 : 4;
}

const char* tagOf(int type)
{
    switch (type)
    {
    case ChunkDataParserDefs::DOUBLE_TYPE:
        return ChunkDataParserDefs::DOUBLE_STRING_IDENTIFIER;
    case ChunkDataParserDefs::FLOAT_TYPE:
        return ChunkDataParserDefs::FLOAT_STRING_IDENTIFIER;
    case ChunkDataParserDefs::LONG_TYPE:
        return ChunkDataParserDefs::LONG_STRING_IDENTIFIER;
    default:
        return ChunkDataParserDefs::SHORT_STRING_IDENTIFIER;
    }
}

/** Type number of a tag's first letter, 0 for none of the four. */
int typeOfLetter(unsigned char letter)
{
    switch (letter)
    {
    case 'd':
        return ChunkDataParserDefs::DOUBLE_TYPE;
    case 'f':
        return ChunkDataParserDefs::FLOAT_TYPE;
    case 'l':
        return ChunkDataParserDefs::LONG_TYPE;
    case 's':
        return ChunkDataParserDefs::SHORT_TYPE;
    default:
        return 0;
    }
}

} // namespace

namespace platform::rtas
{

std::uint32_t readBigEndian32(const unsigned char* bytes)
{
    // Each byte is widened before the shift; as a plain int, a first byte of 0x80 or more would
    // not fit after moving 24 bits.
    return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
           (std::uint32_t{bytes[2]} << 8) | std::uint32_t{bytes[3]};
}

void writeBigEndian32(unsigned char* bytes, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
    {
        bytes[i] = static_cast<unsigned char>(value >> (24 - 8 * i));
    }
}

std::uint64_t readBigEndian64(const unsigned char* bytes)
{
    return (std::uint64_t{readBigEndian32(bytes)} << 32) | readBigEndian32(bytes + 4);
}

void writeBigEndian64(unsigned char* bytes, std::uint64_t value)
{
    writeBigEndian32(bytes, static_cast<std::uint32_t>(value >> 32));
    writeBigEndian32(bytes + 4, static_cast<std::uint32_t>(value));
}

std::string fourCharText(std::uint32_t code)
{
    std::string text(4, '\0');
    for (int i = 0; i < 4; ++i)
    {
        text[static_cast<std::size_t>(i)] = static_cast<char>((code >> (24 - 8 * i)) & 0xFF);
    }
    return text;
}

} // namespace platform::rtas

void ChunkDataParser::Clear()
{
    mEntries.clear();
    // Find's position belongs to the old list, so it goes back to the start with it.
    mNextSearch = 0;
}

void ChunkDataParser::AddDouble(const std::string& name, double value)
{
    Entry entry;
    entry.type = ChunkDataParserDefs::DOUBLE_TYPE;
    entry.name = name;
    entry.doubleValue = value;
    mEntries.push_back(std::move(entry));
}

void ChunkDataParser::AddLong(const std::string& name, std::int32_t value)
{
    Entry entry;
    entry.type = ChunkDataParserDefs::LONG_TYPE;
    entry.name = name;
    entry.longValue = value;
    mEntries.push_back(std::move(entry));
}

void ChunkDataParser::AddFloat(const std::string& name, float value)
{
    Entry entry;
    entry.type = ChunkDataParserDefs::FLOAT_TYPE;
    entry.name = name;
    entry.floatValue = value;
    mEntries.push_back(std::move(entry));
}

void ChunkDataParser::AddShort(const std::string& name, std::int16_t value)
{
    Entry entry;
    entry.type = ChunkDataParserDefs::SHORT_TYPE;
    entry.name = name;
    entry.shortValue = value;
    mEntries.push_back(std::move(entry));
}

std::size_t ChunkDataParser::GetDataSize() const
{
    std::size_t size = kMarkSize;
    for (const Entry& entry : mEntries)
    {
        // Tag, name and terminator are padded together, then the value follows: a long named Gain
        // takes 8 + 4 = 12 bytes, a double 8 + 8 = 16.
        size += roundUp4(3 + entry.name.size()) + valueSize(entry.type);
    }
    return size;
}

void ChunkDataParser::WriteData(unsigned char* data) const
{
    using namespace platform::rtas;
    writeBigEndian32(data, ChunkDataParserDefs::VERSION_ID_1);
    std::size_t offset = kMarkSize;
    for (const Entry& entry : mEntries)
    {
        std::memcpy(data + offset, tagOf(entry.type), 2);
        std::memcpy(data + offset + 2, entry.name.data(), entry.name.size());
        data[offset + 2 + entry.name.size()] = 0;
        offset += roundUp4(3 + entry.name.size());
        switch (entry.type)
        {
        case ChunkDataParserDefs::DOUBLE_TYPE:
        {
            std::uint64_t bits = 0;
            // Copying the bits keeps the value exact and avoids reading a double through an
            // integer pointer.
            std::memcpy(&bits, &entry.doubleValue, sizeof(bits));
            writeBigEndian64(data + offset, bits);
            break;
        }
        case ChunkDataParserDefs::FLOAT_TYPE:
        {
            std::uint32_t bits = 0;
            std::memcpy(&bits, &entry.floatValue, sizeof(bits));
            writeBigEndian32(data + offset, bits);
            break;
        }
        case ChunkDataParserDefs::LONG_TYPE:
            writeBigEndian32(data + offset, static_cast<std::uint32_t>(entry.longValue));
            break;
        default:
        {
            // A short fills the first two bytes of its 4-byte slot.
            const auto bits = static_cast<std::uint16_t>(entry.shortValue);
            data[offset] = static_cast<unsigned char>(bits >> 8);
            data[offset + 1] = static_cast<unsigned char>(bits & 0xFF);
            break;
        }
        }
        offset += valueSize(entry.type);
    }
}

std::size_t ChunkDataParser::ParseData(const unsigned char* data, std::int32_t length)
{
    using namespace platform::rtas;
    Clear();
    // The order matters: the mark is read only from a non-null buffer longer than 4 bytes. A
    // negative length also ends here, before the cast to an unsigned size.
    if (data == nullptr || length <= static_cast<std::int32_t>(kMarkSize) ||
        readBigEndian32(data) != ChunkDataParserDefs::VERSION_ID_1)
    {
        return 0;
    }
    const auto end = static_cast<std::size_t>(length);
    std::size_t offset = kMarkSize;
    while (offset < end)
    {
        const std::size_t window = std::min(end - offset, kMaxText);
        const auto* text = data + offset;
        const void* terminator = std::memchr(text, 0, window);
        if (terminator == nullptr)
        {
            break;
        }
        const auto textLength =
            static_cast<std::size_t>(static_cast<const unsigned char*>(terminator) - text);
        // The length is tested first, so the second character is looked at only when there is one,
        // and textLength - 2 below cannot wrap.
        const int type = textLength >= 2 && text[1] == '_' ? typeOfLetter(text[0]) : 0;
        if (type == 0)
        {
            break;
        }
        // The offset is a multiple of 4 here, so rounding the position matches WriteData's
        // rounding of the length. For l_Gain at offset 4, 4 + 6 + 1 = 11 rounds to 12, and after
        // the 4-byte value the next entry starts at 16.
        const std::size_t valueOffset = roundUp4(offset + textLength + 1);
        // Padding can carry valueOffset past the end, so that is tested first; otherwise the
        // unsigned subtraction would wrap to a huge number and pass.
        if (valueOffset > end || end - valueOffset < valueSize(type))
        {
            break;
        }
        Entry entry;
        entry.type = type;
        entry.name.assign(reinterpret_cast<const char*>(text + 2), textLength - 2);
        const unsigned char* value = data + valueOffset;
        switch (type)
        {
        case ChunkDataParserDefs::DOUBLE_TYPE:
        {
            const std::uint64_t bits = readBigEndian64(value);
            std::memcpy(&entry.doubleValue, &bits, sizeof(bits));
            break;
        }
        case ChunkDataParserDefs::FLOAT_TYPE:
        {
            const std::uint32_t bits = readBigEndian32(value);
            std::memcpy(&entry.floatValue, &bits, sizeof(bits));
            break;
        }
        case ChunkDataParserDefs::LONG_TYPE:
            entry.longValue = static_cast<std::int32_t>(readBigEndian32(value));
            break;
        default:
            // Going through 16 unsigned bits restores the sign: the bytes FF FE become 0xFFFE and
            // then -2.
            entry.shortValue =
                static_cast<std::int16_t>(static_cast<std::uint16_t>((value[0] << 8) | value[1]));
            break;
        }
        mEntries.push_back(std::move(entry));
        offset = valueOffset + valueSize(type);
    }
    return mEntries.size();
}

const ChunkDataParser::Entry* ChunkDataParser::Find(int type, const std::string& name) const
{
    const std::size_t count = mEntries.size();
    // An empty list skips the loop, so the remainder is never taken with a count of 0.
    for (std::size_t i = 0; i < count; ++i)
    {
        const std::size_t index = (mNextSearch + i) % count;
        const Entry& entry = mEntries[index];
        if (entry.type == type && entry.name == name)
        {
            // Moving past the match lets repeated searches step through duplicates: with equal
            // entries at 0 and 2 of three, successive calls find 0, 2, then 0 again. A miss leaves
            // the position alone.
            mNextSearch = (index + 1) % count;
            // Points into the list, so it is good only until the next Add, Clear or ParseData.
            return &entry;
        }
    }
    return nullptr;
}
