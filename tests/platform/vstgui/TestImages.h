#pragma once

#include <cstdint>

namespace kittest
{

/** Colour (0xAARRGGBB, opaque) of frame `index` of a synthetic strip: a different value for every
 * index below 256. */
constexpr std::uint32_t stripColor(long index)
{
    return 0xff000000u | (static_cast<std::uint32_t>(index & 0xff) << 16) | 0x00004000u |
           static_cast<std::uint32_t>(0xff - (index & 0xff));
}

/** Registers image `number` ("bmp%05d.png") as a PNG strip of `frames` frames of `width` x
 * `frameHeight` pixels, frame i filled with stripColor(i). */
void addStripImage(long number, int width, int frameHeight, int frames);
/** Registers image `number` as a `width` x `height` PNG of one opaque colour (0xAARRGGBB). */
void addSolidImage(long number, int width, int height, std::uint32_t color);
/** Registers image `number` as bytes that are not a PNG. */
void addBrokenImage(long number);
/** Forgets every registered image. */
void clearImages();

} // namespace kittest
