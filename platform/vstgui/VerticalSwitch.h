#pragma once

#include "platform/vstgui/Control.h"
#include "platform/vstgui/MultiBitmapControl.h"

/**
 * A switch of `iMaxPositions` positions stacked top to bottom, drawn as one frame of a strip (the
 * value's nearest frame, as CAnimKnob).
 *
 * Mouse: a left press begins an edit. Exactly left button + Command (kLButton | kApple) sets the
 * default value, tells the listener if the value changed, ends the edit and answers
 * kMouseDownEventHandledButDontNeedMovedOrUpEvents. Any other left press is passed to
 * onMouseMoved (virtual) at the press point, whose answer is the press's answer. The kit's
 * onMouseMoved maps the pointer row to a position: k = (row - top) / (heightOfOneImage /
 * iMaxPositions), value k / (iMaxPositions - 1) cut to 0..1, so the top position is 0.0; the
 * listener hears of changes. The release ends the edit. Other buttons: kMouseEventNotHandled.
 *
 * Ownership: holds one reference to its strip image. User-interface thread only; no allocation.
 */
class CVerticalSwitch : public CControl, public IMultiBitmapControl
{
public:
    /** `subPixmaps` frames of `heightOfOneImage` pixels in `background`, the first at `offset`;
     * `iMaxPositions` positions (at least 2 for a working switch). */
    CVerticalSwitch(const CRect& size, CControlListener* listener, long tag, long subPixmaps,
                    CCoord heightOfOneImage, long iMaxPositions, CBitmap* background,
                    const CPoint& offset = CPoint());
    ~CVerticalSwitch() override;

    long getNumPositions() const { return iMaxPositions; }

    void draw(CDrawContext* context) override;
    CMouseEventResult onMouseDown(CPoint& where, const long& buttons) override;
    CMouseEventResult onMouseUp(CPoint& where, const long& buttons) override;
    CMouseEventResult onMouseMoved(CPoint& where, const long& buttons) override;

protected:
    /** True when the switch has positions to map: at least 2 and a positive frame height. Moves
     * on a switch without them change nothing. */
    bool mapsPositions() const { return iMaxPositions >= 2 && heightOfOneImage > 0; }
    /**
     * The kit's value of the position under pointer row `row` (the control's parent's
     * coordinates): k = (row - top) / (heightOfOneImage / iMaxPositions), in double precision and
     * truncated toward zero, gives k / (iMaxPositions - 1) in single precision, cut to 0..1; the
     * top position is 0.0. 0.0 when the switch has no positions to map.
     */
    float positionValue(CCoord row) const;

    CPoint offset;
    long iMaxPositions;
};
