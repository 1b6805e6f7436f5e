/*
 * Tests the byte form of a chunk of named, typed values, both writing and parsing. The writer
 * tests fill a ChunkDataParser through its Add methods, turn it into bytes with written(), and
 * compare sizes or exact bytes. The reader tests give such bytes, or hand-made and damaged ones,
 * to ParseData on a second parser and check the count and the entries. Each test builds its own
 * parsers, so no state passes between tests.
 */
#include "platform/rtaslib/ChunkRecord.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace
{

using Bytes = std::vector<unsigned char>;

// The buffer is filled with 0xAA first, so a byte that WriteData leaves alone shows up as 0xAA in
// the result.
Bytes written(const ChunkDataParser& parser)
{
    Bytes data(parser.GetDataSize(), 0xAA);
    parser.WriteData(data.data());
    return data;
}

TEST(ChunkRecord, HeaderIsFiftySixBytes)
{
    EXPECT_EQ(kChunkHeaderSize, 56);
    // The payload has to start where the header ends, so that adding kChunkHeaderSize and using
    // the data member reach the same byte.
    EXPECT_EQ(offsetof(SFicPlugInChunk, data), 56u);
}

TEST(ChunkData, DoubleEntryBytes)
{
    // The entry of an ID " ld " at 0.5: tag, ID, terminator, one pad byte, the big-endian double.
    ChunkDataParser parser;
    parser.AddDouble(std::string("\x20\x6C\x64\x20", 4), 0.5);
    // The text d_, four ID bytes and the zero make 7 bytes, rounded up to 8. The writer skips the
    // eighth, so the 0xAA from written() stays there.
    const Bytes expected = {0x01, 0x01, 0x01, 0x01, 0x64, 0x5F, 0x20, 0x6C, 0x64, 0x20,
                            0x00, 0xAA, 0x3F, 0xE0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    EXPECT_EQ(written(parser), expected);
}

TEST(ChunkData, SizesOfEveryKind)
{
    const struct
    {
        int type;
        const char* name;
        // Tag, ID and terminator take 2 + n + 1 bytes, rounded up to a multiple of 4; a double
        // adds 8 and the other kinds 4, shorts included. For abcde as a long that is 8 + 4 = 12.
        std::size_t size; // of the entry alone
    } cases[] = {
        {ChunkDataParserDefs::DOUBLE_TYPE, "abcd", 16},
        {ChunkDataParserDefs::LONG_TYPE, "abcd", 12},
        {ChunkDataParserDefs::FLOAT_TYPE, "abcd", 12},
        {ChunkDataParserDefs::SHORT_TYPE, "abcd", 12},
        {ChunkDataParserDefs::DOUBLE_TYPE, "a", 12},
        {ChunkDataParserDefs::LONG_TYPE, "", 8},
        {ChunkDataParserDefs::LONG_TYPE, "abcde", 12},
    };
    for (const auto& c : cases)
    {
        ChunkDataParser parser;
        switch (c.type)
        {
        case ChunkDataParserDefs::DOUBLE_TYPE:
            parser.AddDouble(c.name, 1.0);
            break;
        case ChunkDataParserDefs::LONG_TYPE:
            parser.AddLong(c.name, 1);
            break;
        case ChunkDataParserDefs::FLOAT_TYPE:
            parser.AddFloat(c.name, 1.0f);
            break;
        default:
            parser.AddShort(c.name, 1);
            break;
        }
        // The extra 4 bytes are the mark, which a parser without entries counts as well.
        EXPECT_EQ(parser.GetDataSize(), 4 + c.size) << c.type << " " << c.name;
    }
    EXPECT_EQ(ChunkDataParser().GetDataSize(), 4u);
}

TEST(ChunkData, EveryKindReadsBack)
{
    ChunkDataParser parser;
    parser.AddDouble("dbl1", -1.25e300);
    parser.AddLong("lng1", -123456789);
    parser.AddFloat("flt1", 3.5f);
    parser.AddShort("sht1", -2);
    parser.AddLong("", 5);
    const Bytes data = written(parser);

    ChunkDataParser reader;
    ASSERT_EQ(reader.ParseData(data.data(), static_cast<std::int32_t>(data.size())), 5u);
    const auto& e = reader.GetEntries();
    EXPECT_EQ(e[0].name, "dbl1");
    EXPECT_EQ(e[0].doubleValue, -1.25e300);
    EXPECT_EQ(e[1].longValue, -123456789);
    EXPECT_EQ(e[2].floatValue, 3.5f);
    EXPECT_EQ(e[3].shortValue, -2);
    EXPECT_EQ(e[4].name, "");
}

TEST(ChunkData, NothingIsReadWithoutTheMarkOrWithFourBytesOrFewer)
{
    ChunkDataParser parser;
    parser.AddLong("abcd", 1);
    Bytes data = written(parser);
    ChunkDataParser reader;
    EXPECT_EQ(reader.ParseData(data.data(), 4), 0u);
    EXPECT_EQ(reader.ParseData(data.data(), 0), 0u);
    EXPECT_EQ(reader.ParseData(data.data(), -8), 0u);
    EXPECT_EQ(reader.ParseData(nullptr, 100), 0u);
    // One wrong byte in the mark is enough to reject data whose entries are intact.
    data[3] = 0x02;
    EXPECT_EQ(reader.ParseData(data.data(), static_cast<std::int32_t>(data.size())), 0u);
}

TEST(ChunkData, ReadingStopsAtTheFirstBrokenEntry)
{
    // Mark, one good "l_" entry, then a broken one.
    const Bytes good = {0x01, 0x01, 0x01, 0x01, 'l', '_', 'a', 'b', 'c', 'd', 0, 0, 0, 0, 0, 7};
    const struct
    {
        const char* what;
        // In the case of the value past the end, d_a and its zero fill 4 bytes and a double needs
        // 8 more, but only 4 follow.
        Bytes tail;
    } cases[] = {
        {"unknown tag", {'x', '_', 'a', 0, 0, 0, 0, 1}},
        {"no underscore", {'l', 'x', 'a', 0, 0, 0, 0, 1}},
        {"text shorter than its tag", {'l', 0, 0, 0, 0, 0, 0, 1}},
        {"no terminator", {'l', '_', 'a', 'b', 'c', 'd', 'e', 'f'}},
        {"value past the end", {'d', '_', 'a', 0, 0, 0, 0, 1}},
        {"empty text", {0, 0, 0, 0, 0, 0, 0, 1}},
    };
    for (const auto& c : cases)
    {
        Bytes data = good;
        data.insert(data.end(), c.tail.begin(), c.tail.end());
        ChunkDataParser reader;
        ASSERT_EQ(reader.ParseData(data.data(), static_cast<std::int32_t>(data.size())), 1u)
            << c.what;
        EXPECT_EQ(reader.GetEntries()[0].longValue, 7) << c.what;
    }
}

TEST(ChunkData, TextsLongerThan255BytesAreNotRead)
{
    Bytes data = {0x01, 0x01, 0x01, 0x01, 'l', '_'};
    // The text is 302 bytes long, 304 with terminator and padding, and 308 with the value, while
    // 310 bytes are there. The entry would fit, so only the length limit can turn it away.
    data.insert(data.end(), 300, 'n');
    data.insert(data.end(), 8, 0);
    ChunkDataParser reader;
    EXPECT_EQ(reader.ParseData(data.data(), static_cast<std::int32_t>(data.size())), 0u);
}

TEST(ChunkData, EveryPrefixAndSeededMutationStaysInside)
{
    ChunkDataParser parser;
    for (int i = 0; i < 6; ++i)
    {
        parser.AddDouble("c" + std::to_string(i) + "xy", i / 6.0);
        parser.AddLong("L" + std::to_string(i), i);
    }
    const Bytes data = written(parser);
    for (std::size_t length = 0; length <= data.size(); ++length)
    {
        // An exact-size copy, so a read past `length` is caught by the address sanitizer.
        Bytes prefix(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(length));
        ChunkDataParser reader;
        reader.ParseData(prefix.data(), static_cast<std::int32_t>(prefix.size()));
        // Six rounds of two entries were written, so a cut copy can never yield more than 12.
        ASSERT_LE(reader.GetEntries().size(), 12u);
    }
    // The fixed seed makes a failing round repeatable.
    std::mt19937 random(12345);
    for (int round = 0; round < 2000; ++round)
    {
        Bytes mutated = data;
        const int changes = 1 + static_cast<int>(random() % 8);
        for (int k = 0; k < changes; ++k)
        {
            mutated[random() % mutated.size()] = static_cast<unsigned char>(random());
        }
        ChunkDataParser reader;
        reader.ParseData(mutated.data(), static_cast<std::int32_t>(mutated.size()));
        ASSERT_LE(reader.GetEntries().size(), 12u);
    }
}

TEST(ChunkData, FindWrapsAroundAndComparesExactly)
{
    ChunkDataParser parser;
    parser.AddDouble("aaaa", 1.0);
    parser.AddDouble("bbbb", 2.0);
    parser.AddLong("aaaa", 3);
    parser.AddDouble("cccc", 4.0);
    // The last entry is looked up before the first, so a search that resumes from its latest hit
    // must pass the end and start over to find aaaa.
    const auto* c = parser.Find(ChunkDataParserDefs::DOUBLE_TYPE, "cccc");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->doubleValue, 4.0);
    const auto* a = parser.Find(ChunkDataParserDefs::DOUBLE_TYPE, "aaaa");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->doubleValue, 1.0);
    const auto* l = parser.Find(ChunkDataParserDefs::LONG_TYPE, "aaaa");
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->longValue, 3);
    // Neither a shorter nor a longer ID may match, and bbbb exists only as a double, so the type
    // must agree too.
    EXPECT_EQ(parser.Find(ChunkDataParserDefs::DOUBLE_TYPE, "aaa"), nullptr);
    EXPECT_EQ(parser.Find(ChunkDataParserDefs::DOUBLE_TYPE, "aaaaa"), nullptr);
    EXPECT_EQ(parser.Find(ChunkDataParserDefs::FLOAT_TYPE, "bbbb"), nullptr);
}

} // namespace
