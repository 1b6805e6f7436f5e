/*
 * Turns view-relative drawing calls into cairo calls on the frame's image surface. Rectangles
 * arrive relative to the current offset, which is added before drawing, while the clip is stored
 * in frame coordinates and handed to cairo through applyClip whenever it changes. Drawing and
 * measuring text share one font selection, so widths match what is drawn.
 */
#include "platform/vstgui/DrawContext.h"

#include "platform/vstgui/Frame.h"

#include <cairo.h>

#include <cmath>

namespace
{
void setColor(cairo_t* cr, const CColor& color)
{
    cairo_set_source_rgba(cr, color.red / 255.0, color.green / 255.0, color.blue / 255.0,
                          color.alpha / 255.0);
}

void addRect(cairo_t* cr, const CRect& r)
{
    cairo_rectangle(cr, static_cast<double>(r.left), static_cast<double>(r.top),
                    static_cast<double>(r.width()), static_cast<double>(r.height()));
}
} // namespace

CDrawContext::CDrawContext(CFrame* f, void*, void*)
    : frame(f), font(kNormalFont), fontSize(kNormalFont->getSize()),
      fontStyle(kNormalFont->getStyle())
{
    cairo_surface_t* surface = frame ? frame->getSurface() : nullptr;
    // Without a surface the cairo pointer stays null, and the drawing methods test for that and do
    // nothing.
    if (!surface)
        return;
    cr = cairo_create(surface);
    frameRect = CRect(0, 0, cairo_image_surface_get_width(surface),
                      cairo_image_surface_get_height(surface));
    clipRect = frameRect;
    applyClip();
}

CDrawContext::~CDrawContext()
{
    if (cr)
    {
        cairo_surface_flush(cairo_get_target(cr));
        cairo_destroy(cr);
    }
}

void CDrawContext::applyClip()
{
    if (!cr)
        return;
    // cairo_clip can only shrink the current region, so without the reset a new clip would be
    // intersected with the previous one.
    cairo_reset_clip(cr);
    addRect(cr, clipRect);
    cairo_clip(cr);
}

void CDrawContext::setClipRect(const CRect& clip)
{
    clipRect = clip;
    // With an offset of 10, a clip starting at 5 is stored starting at 15, then cut to the frame.
    clipRect.offset(offset.h, offset.v).bound(frameRect);
    applyClip();
}

CRect& CDrawContext::getClipRect(CRect& clip) const
{
    clip = clipRect;
    return clip.offset(-offset.h, -offset.v);
}

void CDrawContext::resetClipRect()
{
    clipRect = frameRect;
    applyClip();
}

void CDrawContext::fillRect(const CRect& rect)
{
    if (!cr)
        return;
    CRect r = rect;
    r.offset(offset.h, offset.v);
    setColor(cr, fillColor);
    addRect(cr, r);
    cairo_fill(cr);
}

void CDrawContext::setFont(CFontRef newFont, CCoord newSize, long style)
{
    // A null font keeps the current one, yet size and style still fall back to that font's own
    // values when not given.
    if (newFont)
        font = newFont;
    fontSize = newSize > 0 ? newSize : font->getSize();
    fontStyle = style >= 0 ? style : font->getStyle();
}

namespace
{
void selectFont(cairo_t* cr, CFontRef font, CCoord size, long style)
{
    cairo_select_font_face(cr, font->getName(),
                           (style & kItalicFace) ? CAIRO_FONT_SLANT_ITALIC
                                                 : CAIRO_FONT_SLANT_NORMAL,
                           (style & kBoldFace) ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    // Points at 72 dots per inch: one point is one pixel.
    cairo_set_font_size(cr, static_cast<double>(size));
}
} // namespace

void CDrawContext::drawString(const char* text, const CRect& rect, bool opaque, CHoriTxtAlign align)
{
    if (!cr || !text)
        return;
    CRect r = rect;
    r.offset(offset.h, offset.v);
    // Save and restore keep the narrower clip, colour and font from leaking into later drawing.
    cairo_save(cr);
    addRect(cr, r);
    cairo_clip(cr);
    if (opaque)
    {
        setColor(cr, fillColor);
        addRect(cr, r);
        cairo_fill(cr);
    }
    selectFont(cr, font, fontSize, fontStyle);
    cairo_font_extents_t fe;
    cairo_font_extents(cr, &fe);
    cairo_text_extents_t te;
    cairo_text_extents(cr, text, &te);
    double x = static_cast<double>(r.left);
    // A 40-pixel text in a 100-pixel rectangle starts 30 pixels in; a wider text than the
    // rectangle loses both ends to the clip.
    if (align == kCenterText)
        x += (static_cast<double>(r.width()) - te.x_advance) / 2.0;
    else if (align == kRightText)
        x = static_cast<double>(r.right) - te.x_advance;
    // cairo places text by its baseline: with height 20, ascent 11 and descent 3, it lies 3 + 11 =
    // 14 pixels below the top.
    const double y = static_cast<double>(r.top) +
                     (static_cast<double>(r.height()) - (fe.ascent + fe.descent)) / 2.0 + fe.ascent;
    cairo_move_to(cr, std::round(x), std::round(y));
    setColor(cr, fontColor);
    cairo_show_text(cr, text);
    cairo_restore(cr);
}

CCoord CDrawContext::getStringWidth(const char* text)
{
    if (!cr || !text)
        return 0;
    cairo_save(cr);
    selectFont(cr, font, fontSize, fontStyle);
    cairo_text_extents_t te;
    cairo_text_extents(cr, text, &te);
    cairo_restore(cr);
    // The advance counts trailing spaces, unlike the inked width.
    return static_cast<CCoord>(std::lround(te.x_advance));
}
