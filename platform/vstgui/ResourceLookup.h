#pragma once

#include <cstddef>

namespace platform::gui
{

/** Bytes of one file of the plug-in bundle; empty when the bundle has no such file. */
struct ResourceData
{
    const unsigned char* bytes = nullptr;
    std::size_t size = 0;
};

/**
 * The bundle's file of the given name ("bmp00128.png"). Defined at link time by the library that
 * carries the deliverable's embedded files (or by a test that supplies its own images). Any thread;
 * the returned bytes live as long as the process.
 */
ResourceData findResource(const char* name);

} // namespace platform::gui
