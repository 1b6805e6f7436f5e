#pragma once

#include "platform/vstgui/KitTypes.h"

class CDrawContext;
// cairo's own tag, declared here so that the header needs no cairo.h.
struct _cairo_surface; // NOLINT(bugprone-reserved-identifier)

/**
 * An image of the plug-in bundle, found by number through platform::gui::findResource under the
 * name "bmp%05d.png" and decoded from its PNG bytes. An image that is missing or does not decode
 * is an empty bitmap: width and height 0, drawing does nothing.
 *
 * Ownership: reference counted; every view that draws the image holds one reference.
 * User-interface thread only; construction allocates.
 */
class CBitmap : public CReferenceCounter
{
public:
    explicit CBitmap(const CResourceDescription& description);
    ~CBitmap() override;

    /** Width and height in pixels; 0 when the image was not found. */
    CCoord getWidth() const { return width; }
    CCoord getHeight() const { return height; }
    bool isLoaded() const { return surface != nullptr; }
    const CResourceDescription& getResourceDescription() const { return description; }

    /**
     * Copies the image into `rect` (the context's coordinates), the image pixel at `offset` landing
     * on the rectangle's top-left corner. Only pixels that exist in the image are read and only
     * the pixels of `rect` inside the context's clip is written; the image's alpha is respected.
     */
    virtual void draw(CDrawContext* context, const CRect& rect, const CPoint& offset = CPoint());

    /** The decoded image (CAIRO_FORMAT_ARGB32 or RGB24), or null. */
    _cairo_surface* getSurface() const { return surface; }

private:
    CResourceDescription description;
    _cairo_surface* surface = nullptr;
    CCoord width = 0;
    CCoord height = 0;
};
