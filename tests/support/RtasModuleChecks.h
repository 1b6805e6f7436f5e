#pragma once

// What the RTAS host tests expect of any module, written out independently of our RTAS library:
// four-character codes, the name-list rule, and one effect type's identity, stems and gestalts as
// the test host reads them.

#include "tests/hosts/RtasHost.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace rtastest
{

/** A four-character code as a number, first character in the top byte: 'elck' is 0x656c636b. */
constexpr std::uint32_t fourChar(const char (&c)[5])
{
    return (static_cast<std::uint32_t>(static_cast<unsigned char>(c[0])) << 24) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(c[1])) << 16) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(c[2])) << 8) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(c[3]));
}

/** Naive reference of the name-list rule: the first entry that fits, else the last one cut. */
inline std::string listName(const std::string& list, std::int32_t limit)
{
    std::vector<std::string> entries;
    std::size_t start = 0;
    for (;;)
    {
        const std::size_t end = list.find('\n', start);
        entries.push_back(list.substr(start, end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    for (const std::string& e : entries)
    {
        if (e.size() <= static_cast<std::size_t>(limit))
            return e;
    }
    return entries.back().substr(0, static_cast<std::size_t>(limit));
}

/** One effect type as its module must report it. */
struct TypeRow
{
    std::int32_t type; // index, 1-based
    std::uint32_t id;
    std::uint32_t product;
    std::uint32_t relation;
    std::int32_t stemIn, stemOut;
    std::int16_t channels; // inputs and outputs alike
    std::uint32_t categories;
    std::vector<std::pair<std::int32_t, std::int32_t>> gestalts; // every non-zero answer, in order
};

/**
 * Checks the type's IDs, stems, bypassable categories and that gestalts 0..`lastGestalt` answer
 * exactly `row.gestalts` (all others 0). Every failure names the type.
 */
inline void expectType(const rtashost::Module& module, const TypeRow& row, std::int32_t lastGestalt)
{
    const rtashost::Module::TypeIDs ids = module.typeIDs(row.type);
    EXPECT_EQ(ids.type, row.id) << row.type;
    EXPECT_EQ(ids.product, row.product) << row.type;
    EXPECT_EQ(ids.relation, row.relation) << row.type;
    const rtashost::Module::Stems s = module.stems(row.type);
    EXPECT_EQ(s.input, row.stemIn) << row.type;
    EXPECT_EQ(s.output, row.stemOut) << row.type;
    EXPECT_EQ(s.third, 0) << row.type;
    EXPECT_EQ(s.inputs, row.channels) << row.type;
    EXPECT_EQ(s.outputs, row.channels) << row.type;
    EXPECT_EQ(module.bypassableCategories(row.type), row.categories) << row.type;
    std::vector<std::pair<std::int32_t, std::int32_t>> gestalts;
    for (std::int32_t g = 0; g <= lastGestalt; ++g)
    {
        if (const std::int32_t answer = module.gestalt(row.type, g); answer != 0)
            gestalts.emplace_back(g, answer);
    }
    EXPECT_EQ(gestalts, row.gestalts) << row.type;
}

} // namespace rtastest
