#pragma once

#include "platform/mac/MacBasicTypes.h"

#include <cstddef>
#include <cstring>

namespace platform::ausdk
{

/** The big-endian 32-bit word at bytes (four readable bytes). */
inline UInt32 readBigEndian32(const UInt8* bytes)
{
    return (static_cast<UInt32>(bytes[0]) << 24) | (static_cast<UInt32>(bytes[1]) << 16) |
           (static_cast<UInt32>(bytes[2]) << 8) | static_cast<UInt32>(bytes[3]);
}

/**
 * Walks the parameter record of a saved state (its "data"): blocks of scope, element and entry
 * count, each followed by that many entries of parameter ID and Float32 bits, every field a
 * big-endian 32-bit word. The record is outside input: no read goes past its length bytes, and
 * an entry is handed out only when whole. For each block the visitor's
 * `bool block(UInt32 scope, UInt32 element)` says whether to take its entries (false ends the
 * walk); `void entry(UInt32 id, Float32 value)` then takes each of them. A block cut short by
 * the record's end ends the walk after its whole entries.
 */
template <class Visitor>
void walkParameterRecord(const UInt8* bytes, std::size_t length, Visitor& visitor)
{
    std::size_t at = 0;
    const auto read = [&](UInt32& out)
    {
        if (length - at < 4)
        {
            return false;
        }
        out = readBigEndian32(bytes + at);
        at += 4;
        return true;
    };
    UInt32 scope = 0;
    UInt32 element = 0;
    UInt32 count = 0;
    while (read(scope) && read(element) && read(count))
    {
        if (!visitor.block(scope, element))
        {
            return;
        }
        const std::size_t whole = (length - at) / 8;
        const std::size_t taken = count < whole ? count : whole;
        for (std::size_t i = 0; i < taken; ++i)
        {
            UInt32 id = 0;
            UInt32 bits = 0;
            read(id);
            read(bits);
            Float32 value = 0.0f;
            std::memcpy(&value, &bits, sizeof value);
            visitor.entry(id, value);
        }
        if (taken < count)
        {
            return;
        }
    }
}

} // namespace platform::ausdk
