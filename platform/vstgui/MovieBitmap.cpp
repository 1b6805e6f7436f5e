/*
 * Paints the strip frame that matches the control's normalized value: frameForFraction picks the
 * index afresh at each draw and drawStripFrame paints it.
 */
#include "platform/vstgui/MovieBitmap.h"

CMovieBitmap::CMovieBitmap(const CRect& rect, CControlListener* l, long t, long count,
                           CCoord frameHeight, CBitmap* strip, const CPoint& stripOffset)
    : CControl(rect, l, t, strip), IMultiBitmapControl(count, frameHeight), offset(stripOffset)
{
}

CMovieBitmap::~CMovieBitmap() = default;

void CMovieBitmap::draw(CDrawContext* context)
{
    drawStripFrame(context, background, size, offset, frameForFraction(getValueNormalized()));
}
