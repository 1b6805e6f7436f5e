/*
 * Decodes a bundled PNG once into a cairo surface, then paints rectangles of it on request. When
 * the lookup or the decoding fails, the surface stays null and the size 0, and draw returns early.
 */
#include "platform/vstgui/Bitmap.h"

#include "platform/vstgui/DrawContext.h"
#include "platform/vstgui/ResourceLookup.h"

#include <cairo.h>

#include <cstring>

namespace
{
struct PngReader
{
    const unsigned char* bytes;
    std::size_t left;
};

// Feeds cairo from memory, moving the reader forward by each request. A request beyond the
// remaining bytes fails whole, so a truncated image ends as an error status.
cairo_status_t readPng(void* closure, unsigned char* data, unsigned int length)
{
    auto* reader = static_cast<PngReader*>(closure);
    if (length > reader->left)
        return CAIRO_STATUS_READ_ERROR;
    std::memcpy(data, reader->bytes, length);
    reader->bytes += length;
    reader->left -= length;
    return CAIRO_STATUS_SUCCESS;
}
} // namespace

CBitmap::CBitmap(const CResourceDescription& desc) : description(desc)
{
    char name[32];
    desc.fileName(name, sizeof name);
    const platform::gui::ResourceData data = platform::gui::findResource(name);
    if (!data.bytes || data.size == 0)
        return;
    PngReader reader{data.bytes, data.size};
    cairo_surface_t* image = cairo_image_surface_create_from_png_stream(&readPng, &reader);
    // On failure cairo returns an error surface, not null, so the status is what tells.
    if (cairo_surface_status(image) != CAIRO_STATUS_SUCCESS)
    {
        cairo_surface_destroy(image);
        return;
    }
    surface = image;
    width = cairo_image_surface_get_width(image);
    height = cairo_image_surface_get_height(image);
}

CBitmap::~CBitmap()
{
    if (surface)
        cairo_surface_destroy(surface);
}

void CBitmap::draw(CDrawContext* context, const CRect& rect, const CPoint& offset)
{
    cairo_t* cr = context ? context->getCairo() : nullptr;
    if (!surface || !cr)
        return;
    // The part of the image that the rectangle asks for and that exists.
    CRect source(offset.h, offset.v, offset.h + rect.width(), offset.v + rect.height());
    source.bound(CRect(0, 0, width, height));
    if (source.isEmpty())
        return;
    const CPoint origin = context->getOffset();
    // Where clipping cut the source on the left or top, the target moves by the same amount:
    // offset.h -5 and rect.left 10 give source.left 0 and x = origin.h + 15.
    const CCoord x = origin.h + rect.left + (source.left - offset.h);
    const CCoord y = origin.v + rect.top + (source.top - offset.v);

    cairo_save(cr);
    // Cairo wants the position of image pixel (0, 0), not of the first visible one: x 15 with
    // source.left 40 gives -25.
    cairo_set_source_surface(cr, surface, static_cast<double>(x - source.left),
                             static_cast<double>(y - source.top));
    // The filter belongs to the pattern that the call above has just installed, so it must be set
    // after it.
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    cairo_rectangle(cr, static_cast<double>(x), static_cast<double>(y),
                    static_cast<double>(source.width()), static_cast<double>(source.height()));
    cairo_fill(cr);
    cairo_restore(cr);
}
