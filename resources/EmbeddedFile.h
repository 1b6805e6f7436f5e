#pragma once

#include <cstddef>

namespace resources
{

/**
 * One file embedded into the deliverable at build time: its name ("bmp00128.png") and its bytes.
 * The table is constant data made by the build; any thread may read it; nothing allocates.
 */
struct EmbeddedFile
{
    const char* name;
    const unsigned char* bytes;
    std::size_t size; // bytes
};

/** Every embedded file, in the order the build lists them; names are unique. */
extern const EmbeddedFile kEmbeddedFiles[];
extern const std::size_t kEmbeddedFileCount;

} // namespace resources
