#pragma once

#include "platform/vstgui/KitTypes.h"

class CFrame;
// cairo's own tag, declared here so that the header needs no cairo.h.
struct _cairo; // NOLINT(bugprone-reserved-identifier)

/**
 * Drawing onto a frame's surface with cairo. Coordinates are pixels relative to the context's
 * offset (the origin of the container being drawn, in frame coordinates); everything drawn is cut
 * to the current clip and to the frame.
 *
 * Ownership: made on the stack by whoever draws (the frame while redrawing, or an editor for a
 * host's draw request) and destroyed before the frame. User-interface thread only.
 */
class CDrawContext
{
public:
    /** A context drawing into `frame`'s surface (nothing when `frame` is null). `systemContext` and
     * `window` are accepted for the host's draw request and not used: the frame's surface is the
     * only target. */
    CDrawContext(CFrame* frame, void* systemContext, void* window = nullptr);
    ~CDrawContext();

    CDrawContext(const CDrawContext&) = delete;
    CDrawContext& operator=(const CDrawContext&) = delete;

    CFrame* getFrame() const { return frame; }

    /** Origin of the context's coordinates, in frame coordinates. */
    const CPoint& getOffset() const { return offset; }
    void setOffset(const CPoint& origin) { offset = origin; }

    /** Replaces the clip with `clip` (context coordinates), cut to the frame. */
    void setClipRect(const CRect& clip);
    /** The clip in context coordinates. */
    CRect& getClipRect(CRect& clip) const;
    /** The clip becomes the whole frame. */
    void resetClipRect();

    void setFillColor(const CColor& color) { fillColor = color; }
    CColor getFillColor() const { return fillColor; }
    /** Fills `rect` (context coordinates) with the fill colour, blended by its alpha. */
    void fillRect(const CRect& rect);

    /** The font of drawString; `fontSize` > 0 replaces its size, `style` >= 0 its style. */
    void setFont(CFontRef font, CCoord fontSize = 0, long style = -1);
    CFontRef getFont() const { return font; }
    void setFontColor(const CColor& color) { fontColor = color; }
    CColor getFontColor() const { return fontColor; }
    /** Draws `text` in the font colour, vertically centred in `rect` and aligned by `align`; with
     * `opaque` the rectangle is filled with the fill colour first. Cut to `rect`. */
    void drawString(const char* text, const CRect& rect, bool opaque = false,
                    CHoriTxtAlign align = kCenterText);
    /** Width of `text` in pixels in the current font. */
    CCoord getStringWidth(const char* text);

    /** The cairo context on the frame's surface, null without a frame; for the kit's drawing. It
     * stands in frame coordinates with the clip applied. */
    _cairo* getCairo() const { return cr; }
    /** The clip in frame coordinates. */
    const CRect& getAbsoluteClip() const { return clipRect; }

private:
    void applyClip();

    CFrame* frame;
    _cairo* cr = nullptr;
    CPoint offset;
    CRect frameRect;
    CRect clipRect; // frame coordinates
    CColor fillColor = kWhiteCColor;
    CColor fontColor = kWhiteCColor;
    CFontRef font;
    CCoord fontSize;
    long fontStyle;
};
