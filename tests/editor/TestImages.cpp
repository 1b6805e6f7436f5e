/*
 * Builds the synthetic PNG strips in memory and answers the editor's image lookups with them. The
 * first use of the store encodes every row of the shape table, and each lookup by file name then
 * returns a view of bytes the store still owns. Tests change what is served through two overlays,
 * a set of removed ids and a map of shortened strips, which leave the full images untouched so
 * that restoring only has to clear them. Drawing and identification share one colour formula, so a
 * pixel read back can be matched to its image and frame.
 */
#include "tests/editor/TestImages.h"

#include "platform/vstgui/ResourceLookup.h"

#include <cairo.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <set>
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

// Steps of 16 keep the reds apart: 128 gives 16, 133 gives 96, 141 gives 224. An id above 142
// would no longer fit the eight bits of red.
int redOf(long imageId)
{
    return static_cast<int>((imageId - 127) * 16);
}

// Cairo may deliver the PNG in several pieces, so each call appends to the vector passed as
// closure.
cairo_status_t appendBytes(void* closure, const unsigned char* data, unsigned int length)
{
    auto* bytes = static_cast<std::vector<unsigned char>*>(closure);
    bytes->insert(bytes->end(), data, data + length);
    return CAIRO_STATUS_SUCCESS;
}

std::vector<unsigned char> encode(const ImageShape& shape)
{
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, shape.width,
                                                          shape.frameCount * shape.frameHeight);
    cairo_t* cr = cairo_create(surface);
    for (int f = 0; f < shape.frameCount; ++f)
    {
        const std::uint32_t c = colourOf(shape.id, f);
        cairo_set_source_rgb(cr, ((c >> 16) & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0,
                             (c & 0xFF) / 255.0);
        cairo_rectangle(cr, 0, f * shape.frameHeight, shape.width, shape.frameHeight);
        cairo_fill(cr);
    }
    cairo_destroy(cr);
    std::vector<unsigned char> bytes;
    cairo_surface_write_to_png_stream(surface, appendBytes, &bytes);
    cairo_surface_destroy(surface);
    return bytes;
}

struct Store
{
    std::map<std::string, std::vector<unsigned char>> files;
    std::set<long> removed;
    std::map<long, std::vector<unsigned char>> shortened;

    Store()
    {
        for (const ImageShape& shape : kShapes)
        {
            char name[16];
            // The lookup key: id 128 becomes "bmp00128.png", 12 characters plus the terminator.
            std::snprintf(name, sizeof name, "bmp%05ld.png", shape.id);
            files[name] = encode(shape);
        }
    }
};

Store& store()
{
    static Store s;
    return s;
}

} // namespace

std::uint32_t colourOf(long imageId, int frame)
{
    // Frame 3 of image 129 gives 0xFF20035A.
    return 0xFF000000u | (static_cast<std::uint32_t>(redOf(imageId)) << 16) |
           (static_cast<std::uint32_t>(frame) << 8) | 0x5Au;
}

bool identify(std::uint32_t pixel, long& imageId, int& frame)
{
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
    // On failure the two output arguments keep their old values.
    return false;
}

void remove(long imageId)
{
    store().removed.insert(imageId);
}

void shorten(long imageId, int frames)
{
    // Works on a copy of the full shape, so repeated calls don't build on each other; an unknown
    // id changes nothing.
    for (ImageShape shape : kShapes)
    {
        if (shape.id == imageId)
        {
            shape.frameCount = frames;
            store().shortened[imageId] = encode(shape);
        }
    }
}

void restoreAll()
{
    store().removed.clear();
    store().shortened.clear();
}

} // namespace testimages

namespace platform::gui
{

ResourceData findResource(const char* name)
{
    testimages::Store& s = testimages::store();
    const auto it = s.files.find(name);
    if (it == s.files.end())
    {
        return {};
    }
    long id = 0;
    // Parsing can't fail here, because the name has already matched a key of this form.
    std::sscanf(name, "bmp%05ld", &id);
    // Removal is checked first, so it wins over a shortened strip of the same id.
    if (s.removed.count(id) != 0)
    {
        return {};
    }
    const auto shortIt = s.shortened.find(id);
    const std::vector<unsigned char>& bytes =
        shortIt != s.shortened.end() ? shortIt->second : it->second;
    // The pointer refers to the store's own vector; shortening the same image again or restoring
    // can invalidate one that came from a shortened strip.
    return {bytes.data(), bytes.size()};
}

} // namespace platform::gui
