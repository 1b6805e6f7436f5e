/*
 * Puts the shared click filter ahead of the kit's toggle, so a rejected press never reaches the
 * base class.
 */
#include "editor/CMyOnOffButton.h"

#include "editor/ClickFilter.h"

CMyOnOffButton::~CMyOnOffButton() = default;

CMouseEventResult CMyOnOffButton::onMouseDown(CPoint& where, const long& buttons)
{
    if (shouldIgnoreMouseDown(this, where, buttons))
    {
        return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
    }
    return COnOffButton::onMouseDown(where, buttons);
}
