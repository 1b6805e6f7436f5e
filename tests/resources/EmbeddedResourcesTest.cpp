#include "platform/vstgui/ResourceLookup.h"
#include "tests/resources/PngInfo.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace
{

using platform::gui::findResource;
using platform::gui::ResourceData;
using resources::test::ExpectedImage;
using resources::test::kExpectedImages;
using resources::test::readPngInfo;

/** An embedded image decoded the way the control kit decodes it: cairo's PNG reader, from memory. */
class DecodedImage
{
public:
    explicit DecodedImage(const char* name)
    {
        const ResourceData data = findResource(name);
        Reader reader{data.bytes, data.size, 0};
        cairo_surface_t* surface = cairo_image_surface_create_from_png_stream(&read, &reader);
        if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS)
        {
            width = cairo_image_surface_get_width(surface);
            height = cairo_image_surface_get_height(surface);
            const int stride = cairo_image_surface_get_stride(surface);
            const unsigned char* bytes = cairo_image_surface_get_data(surface);
            pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
            for (int y = 0; y < height; ++y)
            {
                std::memcpy(&pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width)],
                            bytes + static_cast<std::ptrdiff_t>(y) * stride,
                            static_cast<std::size_t>(width) * sizeof(std::uint32_t));
            }
        }
        cairo_surface_destroy(surface);
    }

    /** Premultiplied ARGB of one pixel. */
    std::uint32_t at(int x, int y) const
    {
        return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                      static_cast<std::size_t>(x)];
    }
    int alpha(int x, int y) const { return static_cast<int>(at(x, y) >> 24); }
    /** Sum of red, green and blue over a rectangle (premultiplied, so transparent adds nothing). */
    long brightness(int left, int top, int w, int h) const
    {
        long sum = 0;
        for (int y = top; y < top + h; ++y)
        {
            for (int x = left; x < left + w; ++x)
            {
                const std::uint32_t p = at(x, y);
                sum += static_cast<long>(((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF));
            }
        }
        return sum;
    }
    /** Number of pixels of a rectangle that are more than half opaque. */
    int opaqueCount(int left, int top, int w, int h) const
    {
        int count = 0;
        for (int y = top; y < top + h; ++y)
        {
            for (int x = left; x < left + w; ++x)
            {
                count += alpha(x, y) > 127 ? 1 : 0;
            }
        }
        return count;
    }
    bool sameRows(int firstA, int firstB, int rows) const
    {
        return std::memcmp(
                   &pixels[static_cast<std::size_t>(firstA) * static_cast<std::size_t>(width)],
                   &pixels[static_cast<std::size_t>(firstB) * static_cast<std::size_t>(width)],
                   static_cast<std::size_t>(rows) * static_cast<std::size_t>(width) *
                       sizeof(std::uint32_t)) == 0;
    }

    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;

private:
    struct Reader
    {
        const unsigned char* bytes;
        std::size_t size;
        std::size_t offset;
    };
    static cairo_status_t read(void* closure, unsigned char* out, unsigned int length)
    {
        auto* reader = static_cast<Reader*>(closure);
        if (reader->bytes == nullptr || reader->size - reader->offset < length)
        {
            return CAIRO_STATUS_READ_ERROR;
        }
        std::memcpy(out, reader->bytes + reader->offset, length);
        reader->offset += length;
        return CAIRO_STATUS_SUCCESS;
    }
};

std::string imageName(const ::testing::TestParamInfo<ExpectedImage>& param)
{
    const std::string name = param.param.name;
    return name.substr(0, name.find('.'));
}

class EmbeddedImage : public ::testing::TestWithParam<ExpectedImage>
{
};

TEST_P(EmbeddedImage, IsFoundByNameAsAPngOfTheLayoutSize)
{
    const ExpectedImage& expected = GetParam();
    const ResourceData data = findResource(expected.name);
    ASSERT_NE(data.bytes, nullptr);
    const auto info = readPngInfo(data.bytes, data.size);
    ASSERT_TRUE(info.has_value()) << "no PNG signature and header";
    EXPECT_EQ(info->width, expected.width);
    EXPECT_EQ(info->height, expected.height);
    EXPECT_EQ(info->bitDepth, 8);

    // The whole file is there: cairo decodes it to the same size.
    const DecodedImage image(expected.name);
    EXPECT_EQ(image.width, static_cast<int>(expected.width));
    EXPECT_EQ(image.height, static_cast<int>(expected.height));
}

INSTANTIATE_TEST_SUITE_P(EditorImages, EmbeddedImage, ::testing::ValuesIn(kExpectedImages),
                         imageName);

class EmbeddedStrip : public ::testing::TestWithParam<ExpectedImage>
{
};

TEST_P(EmbeddedStrip, FramesEachDifferFromTheNext)
{
    const ExpectedImage& expected = GetParam();
    const DecodedImage image(expected.name);
    ASSERT_EQ(image.height, static_cast<int>(expected.height));
    const int frameHeight = image.height / static_cast<int>(expected.frameCount);
    for (int i = 0; i + 1 < static_cast<int>(expected.frameCount); ++i)
    {
        EXPECT_FALSE(image.sameRows(i * frameHeight, (i + 1) * frameHeight, frameHeight))
            << "frames " << i << " and " << i + 1 << " are the same picture";
    }
}

std::vector<ExpectedImage> strips()
{
    std::vector<ExpectedImage> found;
    for (const ExpectedImage& image : kExpectedImages)
    {
        if (image.frameCount > 1)
        {
            found.push_back(image);
        }
    }
    return found;
}

INSTANTIATE_TEST_SUITE_P(EditorImages, EmbeddedStrip, ::testing::ValuesIn(strips()), imageName);

TEST(EmbeddedResources, UnknownOrNullNamesGiveTheEmptyRecord)
{
    const char* const names[] = {
        nullptr,
        "",
        "bmp00134.png",
        "bmp00127.png",
        "BMP00128.PNG",
        "bmp00128",
        "bmp00128.png ",
        " bmp00128.png",
        "bmp128.png",
        "bmp00128.pn",
        "resources/bmp00128.png",
        "bmp00128.png.png",
    };
    for (const char* name : names)
    {
        const ResourceData data = findResource(name);
        EXPECT_EQ(data.bytes, nullptr) << (name ? name : "(null)");
        EXPECT_EQ(data.size, 0u) << (name ? name : "(null)");
    }
}

TEST(EmbeddedResources, BackgroundIsOpaqueEverywhere)
{
    const DecodedImage page("bmp00128.png");
    ASSERT_EQ(page.width, 418);
    for (std::uint32_t pixel : page.pixels)
    {
        ASSERT_EQ(pixel >> 24, 0xFFu);
    }
}

TEST(EmbeddedResources, KnobFramesLeaveThePageVisibleAtTheirCorners)
{
    // One strip serves two places on the page (and the large knob reaches past the page's right
    // edge), so a knob frame must not paint its own backdrop.
    for (const char* name : {"bmp00129.png", "bmp00130.png"})
    {
        const DecodedImage strip(name);
        ASSERT_GT(strip.height, 0) << name;
        const int frameHeight = strip.height / 95;
        for (int i = 0; i < 95; ++i)
        {
            const int top = i * frameHeight;
            const int bottom = top + frameHeight - 1;
            const int right = strip.width - 1;
            EXPECT_EQ(strip.alpha(0, top) + strip.alpha(right, top) + strip.alpha(0, bottom) +
                          strip.alpha(right, bottom),
                      0)
                << name << " frame " << i;
        }
    }
}

TEST(EmbeddedResources, LargeKnobFramesLeaveTheirTopRowsToTheSwitchRow)
{
    // The editor lays the switches and clip lights over page rows 168 to 196 of both large knob
    // rectangles (whose top is row 168), and the page prints the switch words there; the knob
    // must draw nothing in those rows, or it would show through around the levers.
    const DecodedImage strip("bmp00129.png");
    ASSERT_EQ(strip.height, 95 * 147);
    for (int i = 0; i < 95; ++i)
    {
        long alphaSum = 0;
        for (int y = i * 147; y < i * 147 + 29; ++y)
        {
            for (int x = 0; x < 180; ++x)
            {
                alphaSum += strip.alpha(x, y);
            }
        }
        EXPECT_EQ(alphaSum, 0) << "frame " << i;
    }
}

TEST(EmbeddedResources, AboutPanelIsDarkAndOpaqueUnderTheWhiteVersionText)
{
    // The editor writes the version in white at panel rectangle 292, 20, 318, 39.
    const DecodedImage panel("bmp00141.png");
    ASSERT_GE(panel.width, 324);
    ASSERT_GE(panel.height, 139);
    EXPECT_EQ(panel.opaqueCount(292, 20, 26, 19), 26 * 19);
    const long maximum = 26L * 19L * 3L * 255L;
    EXPECT_LT(panel.brightness(292, 20, 26, 19), maximum / 5);
}

TEST(EmbeddedResources, KnobPointersSweepClockwiseFromLowerLeftToLowerRight)
{
    // Frame i shows the value i / 94; the cream pointer on the skirt turns through 270 degrees,
    // from 135 degrees left of straight up (0.0) to 135 degrees right of it (1.0).
    struct Knob
    {
        const char* name;
        int frameHeight;      // pixels
        double cx, cy;        // centre in the frame, pixels
        double pointerRadius; // middle of the pointer line, pixels from the centre
    };
    const Knob knobs[] = {{"bmp00129.png", 147, 90.0, 89.0, 37.0},
                          {"bmp00130.png", 85, 45.5, 43.0, 22.75}};
    constexpr double kPi = 3.14159265358979323846;
    for (const Knob& knob : knobs)
    {
        const DecodedImage strip(knob.name);
        ASSERT_EQ(strip.height, 95 * knob.frameHeight) << knob.name;
        // Darkest channel of the brightest pixel around a point: high only on the cream pointer.
        auto pointerLevel = [&](int frame, double degreesFromUp)
        {
            const double a = degreesFromUp * kPi / 180.0;
            const int x = static_cast<int>(std::lround(knob.cx + knob.pointerRadius * std::sin(a)));
            const int y = static_cast<int>(std::lround(knob.cy - knob.pointerRadius * std::cos(a)));
            int best = 0;
            for (int dy = -1; dy <= 1; ++dy)
            {
                for (int dx = -1; dx <= 1; ++dx)
                {
                    const std::uint32_t p = strip.at(x + dx, frame * knob.frameHeight + y + dy);
                    const int low = static_cast<int>(
                        std::min({(p >> 16) & 0xFFu, (p >> 8) & 0xFFu, p & 0xFFu}));
                    best = std::max(best, low);
                }
            }
            return best;
        };
        for (int frame : {0, 23, 47, 70, 94})
        {
            const double degrees = -135.0 + 270.0 * frame / 94.0;
            EXPECT_GT(pointerLevel(frame, degrees), 170) << knob.name << " frame " << frame;
            EXPECT_LT(pointerLevel(frame, degrees + 180.0), 120) << knob.name << " frame " << frame;
        }
    }
}

TEST(EmbeddedResources, ClipLightsShowDarkInFrameZeroAndLitInFrameOne)
{
    for (const char* name : {"bmp00132.png", "bmp00133.png"})
    {
        const DecodedImage light(name);
        ASSERT_EQ(light.height, 78) << name;
        const long dark = light.brightness(0, 0, 31, 39);
        const long lit = light.brightness(0, 39, 31, 39);
        EXPECT_GT(lit, 2 * dark) << name;
    }
}

TEST(EmbeddedResources, SwitchLeverIsDownInFrameZeroAndUpInFrameOne)
{
    // Frame 0 shows value 0.0 (lever down), frame 1 value 1.0 (lever up): the editor's switch
    // gives 1.0 for its upper half.
    const DecodedImage strip("bmp00131.png");
    ASSERT_EQ(strip.height, 120);
    const int upperDown = strip.opaqueCount(0, 0, 44, 20);
    const int lowerDown = strip.opaqueCount(0, 40, 44, 20);
    const int upperUp = strip.opaqueCount(0, 60, 44, 20);
    const int lowerUp = strip.opaqueCount(0, 100, 44, 20);
    EXPECT_GT(lowerDown, upperDown + 40);
    EXPECT_GT(upperUp, lowerUp + 40);
}

} // namespace
