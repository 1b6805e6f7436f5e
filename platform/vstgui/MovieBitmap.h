#pragma once

#include "platform/vstgui/Control.h"
#include "platform/vstgui/MultiBitmapControl.h"

/**
 * A display-only strip: shows the value's nearest frame (as CAnimKnob). It takes a press that
 * lands on it (answering kMouseEventNotHandled), so no view below it is reached.
 *
 * Ownership: holds one reference to its strip image. User-interface thread only.
 */
class CMovieBitmap : public CControl, public IMultiBitmapControl
{
public:
    CMovieBitmap(const CRect& size, CControlListener* listener, long tag, long subPixmaps,
                 CCoord heightOfOneImage, CBitmap* background, const CPoint& offset = CPoint());
    ~CMovieBitmap() override;

    void draw(CDrawContext* context) override;

protected:
    CPoint offset;
};
