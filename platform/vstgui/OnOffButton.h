#pragma once

#include "platform/vstgui/Control.h"

/**
 * A two-state button: a left press toggles the value between 0.0 and 1.0 (inside one edit), tells
 * the listener and wants no further events. Drawn as the upper half (0.0) or the lower half (1.0)
 * of its image, each half as high as the button. Other buttons: kMouseEventNotHandled.
 *
 * Ownership: holds one reference to its image. User-interface thread only.
 */
class COnOffButton : public CControl
{
public:
    COnOffButton(const CRect& size, CControlListener* listener, long tag, CBitmap* background,
                 long style = 0);
    ~COnOffButton() override;

    void draw(CDrawContext* context) override;
    CMouseEventResult onMouseDown(CPoint& where, const long& buttons) override;

protected:
    long style; // kept for callers; the kit draws every style alike
};
