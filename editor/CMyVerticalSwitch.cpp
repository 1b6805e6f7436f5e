#include "editor/CMyVerticalSwitch.h"

#include "editor/ClickFilter.h"

CMyVerticalSwitch::~CMyVerticalSwitch() = default;

CMouseEventResult CMyVerticalSwitch::onMouseDown(CPoint& where, const long& buttons)
{
    if (shouldIgnoreMouseDown(this, where, buttons))
    {
        return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
    }
    return CVerticalSwitch::onMouseDown(where, buttons);
}

CMouseEventResult CMyVerticalSwitch::onMouseMoved(CPoint& where, const long& buttons)
{
    if ((buttons & kLButton) == 0)
    {
        return kMouseEventHandled;
    }
    const double step = static_cast<double>(heightOfOneImage) / static_cast<double>(iMaxPositions);
    const long position = static_cast<long>(static_cast<double>(where.v - size.top) / step);
    float v = static_cast<float>(position) / static_cast<float>(iMaxPositions - 1);
    if (v > 1.0f)
    {
        v = 1.0f;
    }
    else if (v < 0.0f)
    {
        v = 0.0f;
    }
    v = 1.0f - v;
    value = v;

    if (isDirty() && listener != nullptr)
    {
        listener->valueChanged(this);
    }
    if (isDirty())
    {
        invalid();
    }
    return kMouseEventHandled;
}
