#pragma once

// Synthetic editor images for the offscreen tests: every image is filled with flat colours that
// name it, and every strip frame has its own colour, so a pixel read from the frame tells exactly
// which image and which strip frame was drawn there. The test program's findResource serves them.

#include <cstdint>

namespace testimages
{

/** Sizes of the synthetic images, pixels: the editor's page, the strips and the about panel. */
constexpr int kPageWidth = 418;
constexpr int kPageHeight = 336;
constexpr int kAboutWidth = 344;
constexpr int kAboutHeight = 156;

/** Opaque colour (0xFFRRGGBB) of strip frame `frame` of image `imageId`; for a plain image
 * (128, 141) the one colour of the image. Red names the image, green the frame. */
std::uint32_t colourOf(long imageId, int frame = 0);

/** The image and strip frame whose colour `pixel` is; false for any other colour. */
bool identify(std::uint32_t pixel, long& imageId, int& frame);

/** Serves no image for `imageId` from now on (until restoreAll), as a bundle without it would. */
void remove(long imageId);
/** Serves image `imageId` with only its first `frames` strip frames from now on (until
 * restoreAll), as a bundle with a short strip would. */
void shorten(long imageId, int frames);
void restoreAll();

} // namespace testimages
