/*
 * Holds a control's value, reports edits to the listener and the frame, and tells when a redraw is
 * due. Value changes from a press fall between beginEdit and endEdit.
 */
#include "platform/vstgui/Control.h"

#include "platform/vstgui/Frame.h"

#include <cmath>

namespace
{
// NaN never equals itself; without the second test a NaN value would look changed after every
// draw.
bool sameValue(float a, float b)
{
    return a == b || (std::isnan(a) && std::isnan(b));
}
} // namespace

CControl::CControl(const CRect& rect, CControlListener* l, long t, CBitmap* image)
    : CView(rect), tag(t), listener(l)
{
    setBackground(image);
}

CControl::~CControl() = default;

void CControl::bounceValue()
{
    if (std::isnan(value) || value < vmin)
        value = vmin;
    else if (value > vmax)
        value = vmax;
}

void CControl::beginEdit()
{
    editing = true;
    if (listener)
        listener->controlBeginEdit(this);
    if (CFrame* f = getFrame())
        f->beginEdit(tag);
}

// Reverses the order of beginEdit, so the listener's calls enclose the frame's.
void CControl::endEdit()
{
    editing = false;
    if (CFrame* f = getFrame())
        f->endEdit(tag);
    if (listener)
        listener->controlEndEdit(this);
}

// Clearing the flag records the drawn value; isDirty compares against it and so also notices a
// value assigned without invalid().
void CControl::setDirty(bool state)
{
    CView::setDirty(state);
    if (!state)
        lastDrawnValue = value;
}

bool CControl::isDirty() const
{
    return CView::isDirty() || !sameValue(value, lastDrawnValue);
}

// The match is exact: one more modifier, such as Shift, makes the press an ordinary one.
bool CControl::checkDefaultValue(long buttons)
{
    if (buttons != (kLButton | kApple))
        return false;
    const float before = value;
    value = defaultValue;
    if (!sameValue(before, value))
    {
        notifyValueChanged();
        invalid();
    }
    return true;
}

CMouseEventResult CControl::beginPress(const long& buttons)
{
    if (!(buttons & kLButton))
        return kMouseEventNotHandled;
    beginEdit();
    if (checkDefaultValue(buttons))
    {
        endEdit();
        return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
    }
    return kMouseEventHandled;
}

float CControl::getValueNormalized() const
{
    const float range = vmax - vmin;
    // The negated test also catches a NaN range, not just an empty or reversed one. For -6..6,
    // value 3 gives 9/12 = 0.75.
    if (!(range > 0.0f))
        return 0.0f;
    const float fraction = (value - vmin) / range;
    if (!(fraction > 0.0f))
        return 0.0f;
    return fraction < 1.0f ? fraction : 1.0f;
}

void CControl::notifyValueChanged()
{
    if (listener)
        listener->valueChanged(this);
}
