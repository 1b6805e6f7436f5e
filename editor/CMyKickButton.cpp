#include "editor/CMyKickButton.h"

#include "editor/ClickFilter.h"

CMyKickButton::~CMyKickButton() = default;

CMouseEventResult CMyKickButton::onMouseDown(CPoint& where, const long& buttons)
{
    if (shouldIgnoreMouseDown(this, where, buttons))
    {
        return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
    }
    return CKickButton::onMouseDown(where, buttons);
}

CMouseEventResult CMyKickButton::onMouseUp(CPoint& /*where*/, const long& /*buttons*/)
{
    value = 0.0f;
    // The listener may switch pages from here; the page keeps this button alive meanwhile.
    if (listener != nullptr)
    {
        listener->valueChanged(this);
    }
    endEdit();
    return kMouseEventHandled;
}
