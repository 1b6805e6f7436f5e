#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform::rtas
{

/** The longest length a name of the library can have: a Pascal string's length byte. */
constexpr std::int32_t kMaxNameLength = 255;

/** `limit` brought into 0 .. kMaxNameLength. */
std::int32_t clampNameLimit(std::int32_t limit);

/**
 * The name for a host limit from a name list: entries separated by line feeds, longest first.
 * Gives the first entry of at most `limit` characters; when none fits, the last entry cut to
 * `limit`. The limit is first brought into 0..255, so no result is longer than 255.
 */
std::string lookUpName(std::string_view list, std::int32_t limit);

/**
 * Writes `text` as a Pascal string into `out` of `outSize` bytes (at least 1): the length byte,
 * at most min(limit, 255, outSize - 1) characters, then a 0 when there is room.
 */
void writePascal(std::string_view text, std::int32_t limit, std::uint8_t* out,
                 std::uint32_t outSize);

} // namespace platform::rtas
