#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

/**
 * One chunk as it passes between host and plug-in: a 56-byte header of 32-bit fields in the
 * processor's own byte order, then `size` - 56 bytes of data. The record is the start of a larger
 * block; `data` runs on to the end of it.
 */
struct SFicPlugInChunk
{
    std::int32_t size;            // bytes of the whole chunk, header included
    std::int32_t version;         // the group's plug-in version
    std::uint32_t manufacturerID; // four-character code
    std::uint32_t productID;      // four-character code
    std::uint32_t typeID;         // effect type of the process that wrote it
    std::uint32_t chunkID;        // four-character code
    char name[32];                // first byte 0: no name
    unsigned char data[4];        // the data begins here
};

constexpr std::int32_t kChunkHeaderSize = 56;
static_assert(offsetof(SFicPlugInChunk, size) == 0, "chunk size field at 0");
static_assert(offsetof(SFicPlugInChunk, version) == 4, "chunk version field at 4");
static_assert(offsetof(SFicPlugInChunk, manufacturerID) == 8, "manufacturer ID at 8");
static_assert(offsetof(SFicPlugInChunk, productID) == 12, "product ID at 12");
static_assert(offsetof(SFicPlugInChunk, typeID) == 16, "type ID at 16");
static_assert(offsetof(SFicPlugInChunk, chunkID) == 20, "chunk ID at 20");
static_assert(offsetof(SFicPlugInChunk, name) == 24, "chunk name at 24");
static_assert(offsetof(SFicPlugInChunk, data) == kChunkHeaderSize, "data after 56 bytes");

/** Constants of the chunk data layout. */
struct ChunkDataParserDefs
{
    /** Mark at the start of the data: the bytes 01 01 01 01. */
    static constexpr std::uint32_t VERSION_ID_1 = 0x01010101;
    /** Type tags: the first two characters of an entry's text. */
    static constexpr const char* DOUBLE_STRING_IDENTIFIER = "d_";
    static constexpr const char* FLOAT_STRING_IDENTIFIER = "f_";
    static constexpr const char* LONG_STRING_IDENTIFIER = "l_";
    static constexpr const char* SHORT_STRING_IDENTIFIER = "s_";
    /** Type numbers of the tags. */
    static constexpr int FLOAT_TYPE = 1;
    static constexpr int LONG_TYPE = 2;
    static constexpr int DOUBLE_TYPE = 3;
    static constexpr int SHORT_TYPE = 4;
};

/** Names the library gives its own chunk. */
struct EffectLayerDef
{
    static constexpr const char* CONTROLS_CHUNK_DESCRIPTION = "Complete Controls State";
};

/**
 * The entries of a chunk's data: typed values under names, written as the version mark and then
 * one entry per value (tag, name, terminator, pad to a multiple of 4, big-endian value), and read
 * back from untrusted bytes without ever reading outside them. User-interface thread only; builds
 * allocate.
 */
class ChunkDataParser
{
public:
    struct Entry
    {
        int type = 0;     // a ChunkDataParserDefs type number
        std::string name; // the text after the two tag characters
        double doubleValue = 0.0;
        float floatValue = 0.0f;
        std::int32_t longValue = 0;
        std::int16_t shortValue = 0;
    };

    void Clear();
    void AddDouble(const std::string& name, double value);
    void AddLong(const std::string& name, std::int32_t value);
    void AddFloat(const std::string& name, float value);
    void AddShort(const std::string& name, std::int16_t value);

    const std::vector<Entry>& GetEntries() const { return mEntries; }

    /** Bytes of the data as WriteData writes it: mark and entries. */
    std::size_t GetDataSize() const;
    /** Writes GetDataSize() bytes to `data`; pad bytes are left as they were. */
    void WriteData(unsigned char* data) const;

    /**
     * Empties the list, then reads `length` bytes of data. Nothing is read without the version
     * mark or with at most 4 bytes. Reading stops at the first entry that is not whole: a text
     * without its terminator within min(rest, 255) bytes, shorter than its tag, with a tag other
     * than the four, or a value reaching past `length`; the whole entries before it are kept.
     * Returns the number of entries read.
     */
    std::size_t ParseData(const unsigned char* data, std::int32_t length);

    /**
     * The entry of `type` named `name` (exact length and bytes), or null. Each search starts after
     * the previous match and wraps around, so entries in the order asked are found in one pass.
     */
    const Entry* Find(int type, const std::string& name) const;

private:
    std::vector<Entry> mEntries;
    mutable std::size_t mNextSearch = 0;
};

namespace platform::rtas
{

/** Big-endian reads and writes, byte by byte. */
std::uint32_t readBigEndian32(const unsigned char* bytes);
void writeBigEndian32(unsigned char* bytes, std::uint32_t value);
std::uint64_t readBigEndian64(const unsigned char* bytes);
void writeBigEndian64(unsigned char* bytes, std::uint64_t value);

/** The four bytes of a four-character code, most significant first. */
std::string fourCharText(std::uint32_t code);

} // namespace platform::rtas
