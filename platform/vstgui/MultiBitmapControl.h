#pragma once

#include "platform/vstgui/KitTypes.h"

class CBitmap;
class CDrawContext;

/**
 * The strip part of a control that draws one frame of a strip image: `subPixmaps` frames of
 * `heightOfOneImage` pixels, stacked from the top of the image (frame i begins i frame heights below
 * the top). Mixed into the strip controls; holds no resources.
 */
class IMultiBitmapControl
{
public:
    virtual ~IMultiBitmapControl() = default;

    virtual void setHeightOfOneImage(CCoord height) { heightOfOneImage = height; }
    virtual CCoord getHeightOfOneImage() const { return heightOfOneImage; }
    virtual void setNumSubPixmaps(long count) { subPixmaps = count; }
    virtual long getNumSubPixmaps() const { return subPixmaps; }

    /** Strip frame for a value given as a fraction 0..1: the nearest of the `subPixmaps` frames
     * (0 for 0.0, subPixmaps - 1 for 1.0); below 0 or NaN gives 0, above 1 the last frame. */
    long frameForFraction(float fraction) const;

protected:
    /** Draws strip frame `index` of `strip` (may be null) into `rect`, at most one frame high; the
     * strip's first frame is at `offset` in the image. */
    void drawStripFrame(CDrawContext* context, CBitmap* strip, const CRect& rect,
                        const CPoint& offset, long index) const;

    IMultiBitmapControl(long count, CCoord height) : heightOfOneImage(height), subPixmaps(count) {}

    CCoord heightOfOneImage; // pixels
    long subPixmaps;         // number of frames in the strip
};
