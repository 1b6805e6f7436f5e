/*
 * Turns a 0..1 value into a frame index and paints that frame, so strip controls share the same
 * rounding and trimming.
 */
#include "platform/vstgui/MultiBitmapControl.h"

#include "platform/vstgui/Bitmap.h"

#include <cmath>

long IMultiBitmapControl::frameForFraction(float fraction) const
{
    // The negated comparison also catches NaN, which must not reach lround.
    if (subPixmaps <= 1 || !(fraction > 0.0f))
        return 0;
    if (fraction >= 1.0f)
        return subPixmaps - 1;
    // Rounds to the nearest frame: 5 frames at 0.4 give 1.6, so index 2.
    const long index =
        std::lround(static_cast<double>(fraction) * static_cast<double>(subPixmaps - 1));
    return index < subPixmaps - 1 ? index : subPixmaps - 1;
}

void IMultiBitmapControl::drawStripFrame(CDrawContext* context, CBitmap* strip, const CRect& rect,
                                         const CPoint& offset, long index) const
{
    if (!strip)
        return;
    CRect target = rect;
    // A rectangle taller than one frame never shows the next frame of the strip.
    if (heightOfOneImage > 0 && target.height() > heightOfOneImage)
        target.setHeight(heightOfOneImage);
    strip->draw(context, target, CPoint(offset.h, offset.v + index * heightOfOneImage));
}
