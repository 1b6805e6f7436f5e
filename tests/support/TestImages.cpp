/*
 * Draws flat-coloured PNG files in memory with cairo, keeps them in a map keyed by file name and
 * answers the resource lookup from that map. The map is filled with the editor set when it is
 * first needed; after that the test functions add, replace or erase entries, and the next lookup
 * sees the change. One colour formula serves both directions: it paints each strip frame of the
 * editor set, and a search over the shape table turns a pixel back into its image and frame.
 */
#include "tests/support/TestImages.h"

#include "platform/vstgui/ResourceLookup.h"

#include <cairo.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace testimages
{
namespace
{

struct ImageShape
{
    long id;
    int width;      // pixels
    int frameCount; // strip frames stacked vertically
    int frameHeight;
};

// The geometry the editor's layout expects of each image.
constexpr ImageShape kShapes[] = {
    {128, kPageWidth, 1, kPageHeight},
    {129, 180, 95, 147},
    {130, 91, 95, 85},
    {131, 44, 2, 60},
    {132, 31, 2, 39},
    {133, 31, 2, 39},
    {141, kAboutWidth, 1, kAboutHeight},
};

// Gives 16 for image 128 and 224 for image 141. The result must fit one byte: an ID of 143 would
// give 256 and spill into the alpha bits of colourOf.
int redOf(long imageId)
{
    return static_cast<int>((imageId - 127) * 16);
}

std::string nameOf(long number)
{
    char name[32];
    std::snprintf(name, sizeof name, "bmp%05ld.png", number);
    return name;
}

// Cairo may deliver one PNG in several pieces, so each call appends to the vector passed as
// closure.
cairo_status_t appendBytes(void* closure, const unsigned char* data, unsigned int length)
{
    auto* bytes = static_cast<std::vector<unsigned char>*>(closure);
    bytes->insert(bytes->end(), data, data + length);
    return CAIRO_STATUS_SUCCESS;
}

void setColor(cairo_t* cr, std::uint32_t argb)
{
    cairo_set_source_rgba(cr, ((argb >> 16) & 0xff) / 255.0, ((argb >> 8) & 0xff) / 255.0,
                          (argb & 0xff) / 255.0, ((argb >> 24) & 0xff) / 255.0);
}

// Takes over the caller's surface: it is destroyed here and must not be used afterwards.
std::vector<unsigned char> encodeAndRelease(cairo_surface_t* surface)
{
    std::vector<unsigned char> bytes;
    cairo_surface_write_to_png_stream(surface, &appendBytes, &bytes);
    cairo_surface_destroy(surface);
    return bytes;
}

std::vector<unsigned char> encode(const ImageShape& shape)
{
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, shape.width,
                                                          shape.frameCount * shape.frameHeight);
    cairo_t* cr = cairo_create(surface);
    for (int f = 0; f < shape.frameCount; ++f)
    {
        setColor(cr, colourOf(shape.id, f));
        cairo_rectangle(cr, 0, f * shape.frameHeight, shape.width, shape.frameHeight);
        cairo_fill(cr);
    }
    cairo_destroy(cr);
    return encodeAndRelease(surface);
}

std::map<std::string, std::vector<unsigned char>> editorSet()
{
    std::map<std::string, std::vector<unsigned char>> files;
    for (const ImageShape& shape : kShapes)
    {
        files[nameOf(shape.id)] = encode(shape);
    }
    return files;
}

// Built on first use, so even clearImages encodes the editor set once before dropping it.
std::map<std::string, std::vector<unsigned char>>& images()
{
    static std::map<std::string, std::vector<unsigned char>> files = editorSet();
    return files;
}

} // namespace

// Frame 5 of image 129 has red 32 and green 5, which makes 0xFF20055A.
std::uint32_t colourOf(long imageId, int frame)
{
    return 0xFF000000u | (static_cast<std::uint32_t>(redOf(imageId)) << 16) |
           (static_cast<std::uint32_t>(frame) << 8) | 0x5Au;
}

bool identify(std::uint32_t pixel, long& imageId, int& frame)
{
    // Compares all 32 bits, so the pixel must carry alpha 0xFF. The search uses the full frame
    // counts of the table, whatever shorten has changed.
    for (const ImageShape& shape : kShapes)
    {
        for (int f = 0; f < shape.frameCount; ++f)
        {
            if (pixel == colourOf(shape.id, f))
            {
                imageId = shape.id;
                frame = f;
                return true;
            }
        }
    }
    return false;
}

void remove(long imageId)
{
    images().erase(nameOf(imageId));
}

void shorten(long imageId, int frames)
{
    // Works on a copy of the table entry, so restoreAll still finds the full count. An ID outside
    // the table changes nothing.
    for (ImageShape shape : kShapes)
    {
        if (shape.id == imageId)
        {
            shape.frameCount = frames;
            images()[nameOf(imageId)] = encode(shape);
        }
    }
}

void restoreAll()
{
    images() = editorSet();
}

void addStripImage(long number, int width, int frameHeight, int frames)
{
    cairo_surface_t* surface =
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, frameHeight * frames);
    cairo_t* cr = cairo_create(surface);
    // The source operator writes the colour's alpha as it is instead of blending with the
    // transparent surface.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    for (int i = 0; i < frames; ++i)
    {
        setColor(cr, stripColor(i));
        cairo_rectangle(cr, 0, i * frameHeight, width, frameHeight);
        cairo_fill(cr);
    }
    cairo_destroy(cr);
    images()[nameOf(number)] = encodeAndRelease(surface);
}

void addSolidImage(long number, int width, int height, std::uint32_t color)
{
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(surface);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    setColor(cr, color);
    cairo_paint(cr);
    cairo_destroy(cr);
    images()[nameOf(number)] = encodeAndRelease(surface);
}

void addBrokenImage(long number)
{
    images()[nameOf(number)] = {'n', 'o', 't', ' ', 'a', ' ', 'p', 'n', 'g'};
}

void clearImages()
{
    images().clear();
}

} // namespace testimages

namespace platform::gui
{

ResourceData findResource(const char* name)
{
    const auto& files = testimages::images();
    // A null name is replaced first, because a std::string key cannot be built from null.
    const auto it = files.find(name ? name : "");
    if (it == files.end())
    {
        return {};
    }
    // The address points into the registry's own vector, so it holds only until that image is
    // replaced or erased.
    return {it->second.data(), it->second.size()};
}

} // namespace platform::gui
