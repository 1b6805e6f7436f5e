/*
 * Picks the form of a name that fits a host's length limit and writes text as a length-prefixed
 * string. Both jobs pass the limit through the same clamp, so a negative limit acts as 0 and 300
 * acts as 255.
 */
#include "platform/rtaslib/NameList.h"

#include <algorithm>
#include <cstring>

namespace platform::rtas
{

std::int32_t clampNameLimit(std::int32_t limit)
{
    return std::clamp(limit, std::int32_t{0}, kMaxNameLength);
}

std::string lookUpName(std::string_view list, std::int32_t limit)
{
    const auto fits = static_cast<std::size_t>(clampNameLimit(limit));
    std::string_view last;
    std::size_t start = 0;
    while (true)
    {
        const std::size_t end = list.find('\n', start);
        const std::string_view entry = list.substr(
            start, end == std::string_view::npos ? std::string_view::npos : end - start);
        // With the list "Equalizer", "EQ" and a limit of 4, the 9-character entry is passed over
        // and "EQ" is returned. A limit of 1 fits neither, so the loop ends and "E" is cut from
        // the last entry.
        if (entry.size() <= fits)
        {
            return std::string(entry);
        }
        last = entry;
        if (end == std::string_view::npos)
        {
            break;
        }
        start = end + 1;
    }
    return std::string(last.substr(0, fits));
}

void writePascal(std::string_view text, std::int32_t limit, std::uint8_t* out,
                 std::uint32_t outSize)
{
    if (out == nullptr || outSize == 0)
    {
        return;
    }
    // The subtraction cannot wrap, because a size of 0 has already returned.
    const std::size_t length =
        std::min({text.size(), static_cast<std::size_t>(clampNameLimit(limit)),
                  static_cast<std::size_t>(outSize - 1)});
    out[0] = static_cast<std::uint8_t>(length);
    if (length > 0)
    {
        std::memcpy(out + 1, text.data(), length);
    }
    if (length + 1 < outSize)
    {
        out[length + 1] = 0;
    }
}

} // namespace platform::rtas
