/*
 * Turns pointer travel into a control value and draws that value as a strip frame. A press goes
 * through beginPress, which opens the edit; the move handler works out each value from the stored
 * start point and start value; the release closes the edit.
 */
#include "platform/vstgui/AnimKnob.h"

#include <cmath>

CAnimKnob::CAnimKnob(const CRect& rect, CControlListener* l, long t, long count, CCoord frameHeight,
                     CBitmap* strip, const CPoint& stripOffset)
    : CControl(rect, l, t, strip), IMultiBitmapControl(count, frameHeight), offset(stripOffset)
{
}

CAnimKnob::~CAnimKnob() = default;

void CAnimKnob::draw(CDrawContext* context)
{
    drawStripFrame(context, background, size, offset, frameForFraction(getValueNormalized()));
}

CMouseEventResult CAnimKnob::onMouseDown(CPoint& where, const long& buttons)
{
    // After a reset to the default value beginPress has already ended the edit, so returning here
    // leaves `dragging` false and the release does not end it twice.
    const CMouseEventResult start = beginPress(buttons);
    if (start != kMouseEventHandled)
        return start;
    dragStart = where;
    dragStartValue = value;
    // NaN fails both range comparisons, here and in the move handler, so without its own test it
    // would pass through into the dragged value.
    if (std::isnan(dragStartValue) || dragStartValue < vmin)
        dragStartValue = vmin;
    else if (dragStartValue > vmax)
        dragStartValue = vmax;
    dragFine = (buttons & kShift) != 0;
    dragging = true;
    return kMouseEventHandled;
}

CMouseEventResult CAnimKnob::onMouseMoved(CPoint& where, const long& buttons)
{
    if (!dragging || !(buttons & kLButton))
        return kMouseEventHandled;
    const bool fine = (buttons & kShift) != 0;
    if (fine != dragFine)
    {
        // Shift pressed or let go mid-drag: continue from here at the new rate, without a jump.
        dragFine = fine;
        dragStart = where;
        dragStartValue = value;
    }
    // Vertical coordinates grow downwards, so moving up counts as positive. With a range of 0..1,
    // 50 pixels up add 50/200 = 0.25, or 50/2000 = 0.025 with Shift.
    const CCoord travel = (dragStart.v - where.v) + (where.h - dragStart.h);
    const double range = static_cast<double>(kLinearRange * (fine ? kFineFactor : 1));
    double next = static_cast<double>(dragStartValue) +
                  static_cast<double>(vmax - vmin) * static_cast<double>(travel) / range;
    if (next < static_cast<double>(vmin))
        next = static_cast<double>(vmin);
    else if (next > static_cast<double>(vmax))
        next = static_cast<double>(vmax);
    const float newValue = static_cast<float>(next);
    if (newValue != value)
    {
        value = newValue;
        notifyValueChanged();
        invalid();
    }
    return kMouseEventHandled;
}

CMouseEventResult CAnimKnob::onMouseUp(CPoint&, const long&)
{
    if (dragging)
    {
        dragging = false;
        endEdit();
    }
    return kMouseEventHandled;
}
