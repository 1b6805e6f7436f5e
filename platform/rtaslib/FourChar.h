#pragma once

#include <cstdint>

namespace platform::rtas
{

/** The four-character code of `text` (exactly four characters): the first character in the most
 * significant byte. */
constexpr std::uint32_t fourChar(const char (&text)[5])
{
    return (static_cast<std::uint32_t>(static_cast<unsigned char>(text[0])) << 24) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(text[1])) << 16) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(text[2])) << 8) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(text[3]));
}

/** Library status codes that plug-in code and the library throw or return. */
constexpr std::int32_t kStatusNoGroup = -7003;
constexpr std::int32_t kStatusNoProcess = -7053;
constexpr std::int32_t kStatusChunk = -7157;
constexpr std::int32_t kStatusUnexpected = -7401;
/** Control index outside 1 .. number of controls. */
constexpr std::int32_t kStatusUnknownControl = -7703;
/** A process whose initialisation failed (no view where one was asked for). */
constexpr std::int32_t kStatusInitFailed = -7707;

} // namespace platform::rtas
