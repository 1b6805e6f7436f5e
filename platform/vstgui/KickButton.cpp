/*
 * Implements a momentary button whose value follows the pointer while the left button is held. A
 * press opens an edit, moves change only the value and the picture, and the release reports to the
 * listener if the value is still 1.0.
 */
#include "platform/vstgui/KickButton.h"

CKickButton::CKickButton(const CRect& rect, CControlListener* l, long t, CCoord frameHeight,
                         CBitmap* image, const CPoint& imageOffset)
    : CControl(rect, l, t, image), IMultiBitmapControl(2, frameHeight), offset(imageOffset)
{
}

CKickButton::CKickButton(const CRect& rect, CControlListener* l, long t, CBitmap* image,
                         const CPoint& imageOffset)
    : CKickButton(rect, l, t, rect.height(), image, imageOffset)
{
}

CKickButton::~CKickButton() = default;

void CKickButton::draw(CDrawContext* context)
{
    drawStripFrame(context, background, size, offset, value > 0.5f ? 1 : 0);
}

CMouseEventResult CKickButton::onMouseDown(CPoint& where, const long& buttons)
{
    if (!(buttons & kLButton))
        return kMouseEventNotHandled;
    beginEdit();
    // The qualified call sets the pressed state at once and bypasses overrides in derived classes.
    CKickButton::onMouseMoved(where, buttons);
    return kMouseEventHandled;
}

CMouseEventResult CKickButton::onMouseMoved(CPoint& where, const long& buttons)
{
    if (buttons & kLButton)
    {
        const float v = size.pointInside(where) ? 1.0f : 0.0f;
        if (v != value)
        {
            value = v;
            invalid();
        }
    }
    return kMouseEventHandled;
}

CMouseEventResult CKickButton::onMouseUp(CPoint&, const long&)
{
    // Notified before the reset, so the listener can still read 1.0.
    if (value > 0.5f)
        notifyValueChanged();
    value = 0.0f;
    invalid();
    // A release without a press has no edit to end.
    if (isEditing())
        endEdit();
    return kMouseEventHandled;
}
