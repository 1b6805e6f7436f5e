#pragma once

// Texts that an effect writes into host buffers: the VST number format of parameter displays and
// the bounded copies of names. Pure functions; any thread; no allocation.

#include "platform/vst/Vst24Abi.h"

#include <cstddef>

namespace platform::vst
{

/**
 * Writes `value` as a number text of exactly `maxLen` characters (at least 1) and a terminating
 * zero, `maxLen` + 1 bytes in all: an optional "-", the integer part of the magnitude (taken in
 * double precision), ".", then as many digits of the fractional part as fill the text, truncated,
 * never rounded (24 -> "24.00000", -6 -> "-6.00000" for maxLen 8). An integer part that does not
 * leave room for the point is cut to `maxLen` characters (1e8 -> "10000000"). Non-finite values
 * give "nan", "inf" or "-inf" (cut to `maxLen`). Never writes more than `maxLen` + 1 bytes.
 */
void float2string(float value, char* text, VstInt32 maxLen);

/**
 * Copies at most `maxLen` characters of `source` into `dest`, zero-fills the rest of the first
 * `maxLen` bytes and writes a zero at `dest[maxLen]`: `maxLen` + 1 bytes in all. Reads `source`
 * only up to its terminator or `maxLen` characters, whichever comes first.
 */
void copyBoundedText(char* dest, const char* source, std::size_t maxLen);

/**
 * Copies at most `fieldLen` characters of `source` into a fixed field of `fieldLen` bytes and
 * zero-fills the rest of the field; a text of `fieldLen` characters or more fills the field with
 * no terminator inside it. Writes exactly `fieldLen` bytes.
 */
void copyIntoField(char* field, const char* source, std::size_t fieldLen);

/** Length of the text in a fixed field of `fieldLen` bytes that may lack a terminator. */
std::size_t fieldTextLength(const char* field, std::size_t fieldLen);

} // namespace platform::vst
