#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>

namespace resources::test
{

/** What a PNG file's signature and first (IHDR) chunk say about the image. */
struct PngInfo
{
    std::uint32_t width = 0;  // pixels
    std::uint32_t height = 0; // pixels
    int bitDepth = 0;         // bits per channel
    int colourType = 0;       // 6: RGB with alpha
};

/** The header of a PNG held in memory; nothing when the bytes do not begin like a PNG file. */
inline std::optional<PngInfo> readPngInfo(const unsigned char* bytes, std::size_t size)
{
    // 8-byte signature, then the IHDR chunk: length 13, type "IHDR", width, height (big-endian),
    // bit depth, colour type.
    static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    static const unsigned char kIhdr[8] = {0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    if (bytes == nullptr || size < 8 + 8 + 13 + 4)
    {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < 8; ++i)
    {
        if (bytes[i] != kSignature[i] || bytes[8 + i] != kIhdr[i])
        {
            return std::nullopt;
        }
    }
    auto bigEndian = [bytes](std::size_t at)
    {
        return (std::uint32_t{bytes[at]} << 24) | (std::uint32_t{bytes[at + 1]} << 16) |
               (std::uint32_t{bytes[at + 2]} << 8) | std::uint32_t{bytes[at + 3]};
    };
    PngInfo info;
    info.width = bigEndian(16);
    info.height = bigEndian(20);
    info.bitDepth = bytes[24];
    info.colourType = bytes[25];
    return info;
}

/** An editor image and the size the editor's layout needs. */
struct ExpectedImage
{
    const char* name;
    std::uint32_t width;      // pixels
    std::uint32_t height;     // pixels of the whole strip
    std::uint32_t frameCount; // frames stacked one under the other; 1 for a plain image
};

/** Test output names an image by its file name. */
inline void PrintTo(const ExpectedImage& image, std::ostream* out)
{
    *out << image.name;
}

// Background 418 x 336; knob strips of 95 frames (180 x 147 and 91 x 85); the switch strip of 2
// frames of 44 x 60; the two clip lights of 2 frames of 31 x 39; the about panel 344 x 156.
inline constexpr ExpectedImage kExpectedImages[] = {
    {"bmp00128.png", 418, 336, 1},     {"bmp00129.png", 180, 95 * 147, 95},
    {"bmp00130.png", 91, 95 * 85, 95}, {"bmp00131.png", 44, 2 * 60, 2},
    {"bmp00132.png", 31, 2 * 39, 2},   {"bmp00133.png", 31, 2 * 39, 2},
    {"bmp00141.png", 344, 156, 1},
};

} // namespace resources::test
