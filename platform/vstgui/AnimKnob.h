#pragma once

#include "platform/vstgui/Control.h"
#include "platform/vstgui/MultiBitmapControl.h"

/**
 * A knob drawn as one frame of a strip image: value 0.0 shows frame 0, 1.0 the last frame (the
 * nearest frame for values between; out of range and NaN the nearest end).
 *
 * Mouse: a left press begins an edit. Exactly left button + Command (kLButton | kApple) sets the
 * default value (listener told if the value changed), ends the edit and wants no further events.
 * Any other left press drags the knob linearly, whatever the process's knob mode: every pixel up or
 * right adds 1/200 of the range (1/2000 with Shift), down or left subtracts, cut to min..max; the
 * listener hears of every change. The release ends the edit. Other buttons: kMouseEventNotHandled.
 *
 * Ownership: holds one reference to its strip image. User-interface thread only; no allocation.
 */
class CAnimKnob : public CControl, public IMultiBitmapControl
{
public:
    /** Pixels of pointer travel for the whole range in the linear drag. */
    static constexpr CCoord kLinearRange = 200;
    /** Divisor of the travel while Shift is held. */
    static constexpr CCoord kFineFactor = 10;

    /** `subPixmaps` frames of `heightOfOneImage` pixels in `background`, the first at `offset`. */
    CAnimKnob(const CRect& size, CControlListener* listener, long tag, long subPixmaps,
              CCoord heightOfOneImage, CBitmap* background, const CPoint& offset = CPoint());
    ~CAnimKnob() override;

    void draw(CDrawContext* context) override;
    CMouseEventResult onMouseDown(CPoint& where, const long& buttons) override;
    CMouseEventResult onMouseUp(CPoint& where, const long& buttons) override;
    CMouseEventResult onMouseMoved(CPoint& where, const long& buttons) override;

protected:
    CPoint offset;

private:
    CPoint dragStart;
    float dragStartValue = 0.0f;
    bool dragFine = false;
    bool dragging = false;
};
