/*
 * Filters presses before the kit's switch sees them, and handles drags itself with the value scale
 * reversed.
 */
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
    // Moves without the left button leave the value alone but still count as handled.
    if ((buttons & kLButton) == 0 || !mapsPositions())
    {
        return kMouseEventHandled;
    }
    // The kit's switch gives 0.0 for its top position; this one gives 1.0 there.
    value = 1.0f - positionValue(where.v);

    if (isDirty() && listener != nullptr)
    {
        listener->valueChanged(this);
    }
    // Tested again after the listener has run, so the redraw follows the state it leaves.
    if (isDirty())
    {
        invalid();
    }
    return kMouseEventHandled;
}
