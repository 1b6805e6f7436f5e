#pragma once

// Synthetic images for the tests that make frames, served by the test program's findResource in
// place of a deliverable's embedded files. One registry of files named "bmp%05d.png":
// - the editor set, registered at start: every image filled with flat colours that name it, every
//   strip frame with its own colour, so a pixel read from the frame tells exactly which image and
//   which strip frame was drawn there (colourOf, identify);
// - images a test registers itself (addStripImage, addSolidImage, addBrokenImage) after
//   clearImages, for the control kit's own tests.
// Linked through the object library qfb_test_images. Test thread only.

#include <cstdint>

namespace testimages
{

/** Sizes of the editor set, pixels: the editor's page and the about panel. */
constexpr int kPageWidth = 418;
constexpr int kPageHeight = 336;
constexpr int kAboutWidth = 344;
constexpr int kAboutHeight = 156;

/** Opaque colour (0xFFRRGGBB) of strip frame `frame` of image `imageId` of the editor set; for a
 * plain image (128, 141) the one colour of the image. Red names the image, green the frame. */
std::uint32_t colourOf(long imageId, int frame = 0);

/** The image of the editor set and strip frame whose colour `pixel` is; false for any other. */
bool identify(std::uint32_t pixel, long& imageId, int& frame);

/** Serves no image for `imageId` from now on (until restoreAll), as a bundle without it would. */
void remove(long imageId);
/** Serves image `imageId` of the editor set with only its first `frames` strip frames from now on
 * (until restoreAll), as a bundle with a short strip would. */
void shorten(long imageId, int frames);
/** Serves the editor set again, and nothing else. */
void restoreAll();

/** Colour (0xAARRGGBB, opaque) of frame `index` of a strip made by addStripImage: a different
 * value for every index below 256. */
constexpr std::uint32_t stripColor(long index)
{
    return 0xff000000u | (static_cast<std::uint32_t>(index & 0xff) << 16) | 0x00004000u |
           static_cast<std::uint32_t>(0xff - (index & 0xff));
}

/** Registers image `number` as a PNG strip of `frames` frames of `width` x `frameHeight` pixels,
 * frame i filled with stripColor(i). */
void addStripImage(long number, int width, int frameHeight, int frames);
/** Registers image `number` as a `width` x `height` PNG of one opaque colour (0xAARRGGBB). */
void addSolidImage(long number, int width, int height, std::uint32_t color);
/** Registers image `number` as bytes that are not a PNG. */
void addBrokenImage(long number);
/** Forgets every image, the editor set included. */
void clearImages();

} // namespace testimages
