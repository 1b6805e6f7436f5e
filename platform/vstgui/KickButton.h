#pragma once

#include "platform/vstgui/Control.h"
#include "platform/vstgui/MultiBitmapControl.h"

/**
 * A push button: 1.0 while held with the pointer inside it, 0.0 otherwise. Drawn as frame 0 (0.0)
 * or frame 1 (1.0) of a two-frame strip; nothing without an image (an invisible hotspot).
 *
 * Mouse: a left press begins an edit and sets 1.0; moves with the left button set 1.0 while the
 * pointer is inside the rectangle and 0.0 while it is outside, asking for a redraw but telling the
 * listener nothing. The kit's release: when released inside (value 1.0) the listener is told once
 * with 1.0; then the value returns to 0.0 and the edit ends. Other buttons: kMouseEventNotHandled.
 *
 * Ownership: holds one reference to its image, if any. User-interface thread only.
 */
class CKickButton : public CControl, public IMultiBitmapControl
{
public:
    /** Frames of `heightOfOneImage` pixels in `background` (may be null), the first at `offset`. */
    CKickButton(const CRect& size, CControlListener* listener, long tag, CCoord heightOfOneImage,
                CBitmap* background, const CPoint& offset = CPoint());
    /** As above with frames as high as the button. */
    CKickButton(const CRect& size, CControlListener* listener, long tag, CBitmap* background,
                const CPoint& offset = CPoint());
    ~CKickButton() override;

    void draw(CDrawContext* context) override;
    CMouseEventResult onMouseDown(CPoint& where, const long& buttons) override;
    CMouseEventResult onMouseUp(CPoint& where, const long& buttons) override;
    CMouseEventResult onMouseMoved(CPoint& where, const long& buttons) override;

protected:
    CPoint offset;
};
