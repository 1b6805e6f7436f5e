#pragma once

#include <cstdint>
#include <exception>

/**
 * The library's error: thrown by library operations that fail and by plug-in code that wants the
 * host to see a particular status. The host sees the code's low 16 bits, sign-extended.
 */
class CDAEError : public std::exception
{
public:
    explicit CDAEError(std::int32_t code) noexcept : mCode(code) {}

    /** The code as thrown. */
    std::int32_t Code() const noexcept { return mCode; }
    /** The status a host sees: the code's 16-bit value, sign-extended to 32 bits. */
    std::int32_t Status() const noexcept
    {
        return static_cast<std::int16_t>(static_cast<std::uint16_t>(mCode & 0xFFFF));
    }

    const char* what() const noexcept override { return "RTAS library error"; }

private:
    std::int32_t mCode;
};
