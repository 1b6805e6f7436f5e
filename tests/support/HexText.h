#pragma once

// Bytes as lowercase hexadecimal text, two digits a byte and no separators: how the tests show a
// saved state, a chunk or a plist so that a mismatch reads as a diff.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace hextext
{

inline std::string hex(const std::uint8_t* bytes, std::size_t n)
{
    static const char* const kDigits = "0123456789abcdef";
    std::string out;
    out.reserve(2 * n);
    for (std::size_t i = 0; i < n; ++i)
    {
        out += kDigits[bytes[i] >> 4];
        out += kDigits[bytes[i] & 15];
    }
    return out;
}

inline std::string hex(const std::vector<std::uint8_t>& bytes)
{
    return hex(bytes.data(), bytes.size());
}

} // namespace hextext
