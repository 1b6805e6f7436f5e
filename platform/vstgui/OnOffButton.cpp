/*
 * Toggles a value on a left press and paints the matching image half, opening and closing the edit
 * within the press.
 */
#include "platform/vstgui/OnOffButton.h"

#include "platform/vstgui/Bitmap.h"

COnOffButton::COnOffButton(const CRect& rect, CControlListener* l, long t, CBitmap* image,
                           long buttonStyle)
    : CControl(rect, l, t, image), style(buttonStyle)
{
}

COnOffButton::~COnOffButton() = default;

void COnOffButton::draw(CDrawContext* context)
{
    // A 20-pixel-high button at 1.0 reads from image row 20; exactly 0.5 counts as off.
    if (background)
        background->draw(context, size, CPoint(0, value > 0.5f ? size.height() : 0));
}

CMouseEventResult COnOffButton::onMouseDown(CPoint&, const long& buttons)
{
    if (!(buttons & kLButton))
        return kMouseEventNotHandled;
    beginEdit();
    value = value > 0.5f ? 0.0f : 1.0f;
    invalid();
    notifyValueChanged();
    endEdit();
    return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
}
