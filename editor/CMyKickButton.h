#pragma once

#include "platform/vstgui/KickButton.h"

/**
 * The editor's invisible hotspot: a kick button that passes every press through the click filter
 * and tells its listener exactly once per accepted press, on release, with the value 0.0, wherever
 * the pointer is released.
 *
 * Owned by the page that holds it. User-interface thread only; no allocation.
 */
class CMyKickButton : public CKickButton
{
public:
    using CKickButton::CKickButton;
    ~CMyKickButton() override;

    /** A filtered press answers kMouseDownEventHandledButDontNeedMovedOrUpEvents and changes
     * nothing; any other is the kit's press (begin of edit). */
    CMouseEventResult onMouseDown(CPoint& where, const long& buttons) override;
    /** Value 0.0, one notification, end of edit; kMouseEventHandled. */
    CMouseEventResult onMouseUp(CPoint& where, const long& buttons) override;
};
