/*
 * Maps the pointer row to one of several stacked positions and paints the strip frame nearest to
 * the resulting value. A press goes through beginPress and then onMouseMoved, so press and drag
 * share the mapping in positionValue. The edit normally stays open until onMouseUp.
 */
#include "platform/vstgui/VerticalSwitch.h"

CVerticalSwitch::CVerticalSwitch(const CRect& rect, CControlListener* l, long t, long count,
                                 CCoord frameHeight, long positions, CBitmap* strip,
                                 const CPoint& stripOffset)
    : CControl(rect, l, t, strip), IMultiBitmapControl(count, frameHeight), offset(stripOffset),
      iMaxPositions(positions)
{
}

CVerticalSwitch::~CVerticalSwitch() = default;

void CVerticalSwitch::draw(CDrawContext* context)
{
    drawStripFrame(context, background, size, offset, frameForFraction(getValueNormalized()));
}

CMouseEventResult CVerticalSwitch::onMouseDown(CPoint& where, const long& buttons)
{
    const CMouseEventResult start = beginPress(buttons);
    if (start != kMouseEventHandled)
        return start;
    // The kit's own onMouseMoved answers kMouseEventHandled on every path, so only an override can
    // lead to the endEdit below.
    const CMouseEventResult result = onMouseMoved(where, buttons);
    // Without a release to come, the edit ends with the press.
    if (result != kMouseEventHandled && isEditing())
        endEdit();
    return result;
}

CMouseEventResult CVerticalSwitch::onMouseMoved(CPoint& where, const long& buttons)
{
    if (!(buttons & kLButton) || !mapsPositions())
        return kMouseEventHandled;
    const float v = positionValue(where.v);
    // Moves within one position yield the same float, so the listener is not told again.
    if (v != value)
    {
        value = v;
        notifyValueChanged();
        invalid();
    }
    return kMouseEventHandled;
}

float CVerticalSwitch::positionValue(CCoord row) const
{
    if (!mapsPositions())
        return 0.0f;
    // With 60-pixel frames and 3 positions the step is 20: 25 rows below the top gives k = 1 and
    // 0.5; 75 rows gives k = 3, then 1.5, cut to 1.0.
    const double step = static_cast<double>(heightOfOneImage) / static_cast<double>(iMaxPositions);
    const long k = static_cast<long>(static_cast<double>(row - size.top) / step);
    const float v = static_cast<float>(k) / static_cast<float>(iMaxPositions - 1);
    if (v > 1.0f)
        return 1.0f;
    if (v < 0.0f)
        return 0.0f;
    return v;
}

CMouseEventResult CVerticalSwitch::onMouseUp(CPoint&, const long&)
{
    if (isEditing())
        endEdit();
    return kMouseEventHandled;
}
