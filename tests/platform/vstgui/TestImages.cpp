/*
 * Keeps PNG files in memory, keyed by resource name, and answers findResource from them, so tests
 * need no image files. The add functions draw with cairo, encode the result and store the bytes
 * under the name made from the image number. The table is shared by the whole process, so images
 * stay until they are replaced or cleared.
 */
#include "tests/platform/vstgui/TestImages.h"

#include "platform/vstgui/ResourceLookup.h"

#include <cairo.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace
{
std::map<std::string, std::vector<unsigned char>>& images()
{
    static std::map<std::string, std::vector<unsigned char>> table;
    return table;
}

std::string nameOf(long number)
{
    // Pads to five digits: 128 becomes "bmp00128.png".
    char name[32];
    std::snprintf(name, sizeof name, "bmp%05ld.png", number);
    return name;
}

// Cairo delivers the PNG in several pieces, so each call appends to what is there.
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

// Takes over the surface and destroys it; an image already stored under the number is replaced.
void store(long number, cairo_surface_t* surface)
{
    std::vector<unsigned char> bytes;
    cairo_surface_write_to_png_stream(surface, &appendBytes, &bytes);
    cairo_surface_destroy(surface);
    images()[nameOf(number)] = std::move(bytes);
}
} // namespace

namespace platform::gui
{
ResourceData findResource(const char* name)
{
    // A null name is searched as an empty one, since a std::string must not be built from null.
    const auto it = images().find(name ? name : "");
    if (it == images().end())
        return {};
    // Points into the table, so it holds only until that image is replaced or cleared.
    return {it->second.data(), it->second.size()};
}
} // namespace platform::gui

namespace kittest
{

void addStripImage(long number, int width, int frameHeight, int frames)
{
    cairo_surface_t* surface =
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, frameHeight * frames);
    cairo_t* cr = cairo_create(surface);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    for (int i = 0; i < frames; ++i)
    {
        setColor(cr, stripColor(i));
        cairo_rectangle(cr, 0, i * frameHeight, width, frameHeight);
        cairo_fill(cr);
    }
    cairo_destroy(cr);
    store(number, surface);
}

void addSolidImage(long number, int width, int height, std::uint32_t color)
{
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(surface);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    setColor(cr, color);
    cairo_paint(cr);
    cairo_destroy(cr);
    store(number, surface);
}

void addBrokenImage(long number)
{
    images()[nameOf(number)] = {'n', 'o', 't', ' ', 'a', ' ', 'p', 'n', 'g'};
}

void clearImages()
{
    images().clear();
}

} // namespace kittest
