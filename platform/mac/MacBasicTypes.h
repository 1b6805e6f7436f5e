#pragma once

// The scalar types of the Mac interfaces (LP64): fixed-width integers, floats, the one-byte
// Boolean, status codes and four-character codes. Shared by every declaration of platform/mac and
// by the code that calls it.

#include <cstdint>

/** Marks what the shared platform library exports (the rest of the project builds hidden). */
#define QFB_MAC_API __attribute__((visibility("default")))

typedef std::uint8_t UInt8;
typedef std::int8_t SInt8;
typedef std::uint16_t UInt16;
typedef std::int16_t SInt16;
typedef std::uint32_t UInt32;
typedef std::int32_t SInt32;
typedef std::uint64_t UInt64;
typedef std::int64_t SInt64;
typedef float Float32;
typedef double Float64;

/** One byte: 0 is false, anything else true (1 when a function answers true). */
typedef unsigned char Boolean;

/** Status of a call: 0 (noErr) for success, negative codes for errors. */
typedef SInt32 OSStatus;
typedef SInt16 OSErr;

/** Four characters in one 32-bit value, the first in the most significant byte. */
typedef UInt32 FourCharCode;
typedef FourCharCode OSType;

/** One UTF-16 code unit. */
typedef UInt16 UniChar;

constexpr OSStatus noErr = 0;

static_assert(sizeof(Boolean) == 1, "Boolean is one byte");
static_assert(sizeof(OSStatus) == 4, "OSStatus is 32 bits");
static_assert(sizeof(void*) == 8 && sizeof(long) == 8, "the Mac interfaces here are LP64");
