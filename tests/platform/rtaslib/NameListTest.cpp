/*
 * Checks the lookup of a name in a newline-separated list under a length limit, and the writing of
 * text as a Pascal string. One test compares the lookup with a simple model over a wide range of
 * limits, and another pins answers worked out by hand, so a mistake shared by model and library
 * would still show. The last test guards the bytes around the Pascal output.
 */
#include "platform/rtaslib/NameList.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace
{

using platform::rtas::lookUpName;
using platform::rtas::writePascal;

/** The entries of a list, split by hand. */
std::vector<std::string> entriesOf(const std::string& list)
{
    // Starting with one empty entry keeps back() valid for an empty list. It also makes a trailing
    // newline yield an empty last entry, so "Quillfen\nQlfn\n" splits into three.
    std::vector<std::string> entries(1);
    for (char c : list)
    {
        if (c == '\n')
        {
            entries.emplace_back();
        }
        else
        {
            entries.back() += c;
        }
    }
    return entries;
}

/** The rule stated plainly: the first entry that fits, else the last one cut. */
std::string expectedName(const std::string& list, int limit)
{
    // The clamp to 0..255 comes before the cast, because a negative limit turned into std::size_t
    // would become huge and make everything fit.
    const auto fits = static_cast<std::size_t>(limit < 0 ? 0 : (limit > 255 ? 255 : limit));
    const std::vector<std::string> entries = entriesOf(list);
    for (const std::string& entry : entries)
    {
        if (entry.size() <= fits)
        {
            return entry;
        }
    }
    return entries.back().substr(0, fits);
}

TEST(NameList, LookupsOverEveryLimit)
{
    const std::string longName(300, 'x');
    const std::string lists[] = {
        "Quillfen\nQlfn\n",                              // ends in an empty entry
        "Quillfen BRS\nQF BRS\nBRS",                     // the last entry is cut below 3
        "Quillfen Brastel\nQuillfenBRS\nQlfenBRS\nQBRS", // four entries
        "Single",                                        // one entry
        "",                                              // nothing
        longName + "\n" + std::string(260, 'y'),         // longer than any Pascal string
    };
    for (const std::string& list : lists)
    {
        // The range runs past both clamps, below 0 and above 255.
        for (int limit = -3; limit <= 300; ++limit)
        {
            const std::string name = lookUpName(list, limit);
            ASSERT_EQ(name, expectedName(list, limit)) << list << " " << limit;
            ASSERT_LE(name.size(), 255u);
            ASSERT_LE(name.size(), static_cast<std::size_t>(limit < 0 ? 0 : limit));
        }
    }
}

TEST(NameList, KnownAnswers)
{
    // The limits sit on either side of each entry's length. "QF BRS" has 6 characters, so 11
    // selects it while 5 moves on to "BRS", and 2 cuts that last entry to "BR".
    const struct
    {
        const char* list;
        int limit;
        const char* name;
    } cases[] = {
        {"Quillfen\nQlfn\n", 8, "Quillfen"},
        {"Quillfen\nQlfn\n", 7, "Qlfn"},
        {"Quillfen\nQlfn\n", 4, "Qlfn"},
        {"Quillfen\nQlfn\n", 3, ""},
        {"Quillfen BRS\nQF BRS\nBRS", 12, "Quillfen BRS"},
        {"Quillfen BRS\nQF BRS\nBRS", 11, "QF BRS"},
        {"Quillfen BRS\nQF BRS\nBRS", 5, "BRS"},
        {"Quillfen BRS\nQF BRS\nBRS", 2, "BR"},
        {"Quillfen BRS\nQF BRS\nBRS", 0, ""},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(lookUpName(c.list, c.limit), c.name) << c.list << " " << c.limit;
    }
}

TEST(PascalOutput, NeverExceedsTheLimitTheBufferOr255)
{
    const std::string text(300, 'a');
    // The length is the smallest of the limit, 255 and outSize - 1, since the length byte takes
    // one byte of the buffer. An outSize of 5 therefore leaves 4 characters, and an outSize of 1
    // leaves none.
    const struct
    {
        int limit;
        std::uint32_t outSize;
        std::size_t length;
    } cases[] = {
        {255, 400, 255}, {300, 400, 255}, {10, 400, 10}, {0, 400, 0},
        {-1, 400, 0},    {255, 5, 4},     {255, 1, 0},   {3, 4, 3},
    };
    for (const auto& c : cases)
    {
        // The fill value marks bytes that were not written. The vector is one byte longer than the
        // largest outSize, so even that case has a byte beyond the buffer to check.
        std::vector<std::uint8_t> out(401, 0xEE);
        writePascal(text, c.limit, out.data(), c.outSize);
        EXPECT_EQ(out[0], c.length) << c.limit << " " << c.outSize;
        for (std::size_t i = 1; i <= c.length; ++i)
        {
            ASSERT_EQ(out[i], 'a');
        }
        // A zero follows the text only where there is room. With limit 10 and size 400, byte 11
        // becomes 0; with size 5, byte 5 is already outside and must keep the fill value.
        const std::uint8_t after = c.length + 1 < c.outSize ? 0 : 0xEE;
        EXPECT_EQ(out[c.length + 1], after);
        for (std::size_t i = c.outSize; i < out.size(); ++i)
        {
            ASSERT_EQ(out[i], 0xEE) << "written past the buffer at " << i;
        }
    }
}

} // namespace
