#pragma once

#include "platform/vstgui/VerticalSwitch.h"

/**
 * The editor's two-position switch: a vertical switch that passes every press through the click
 * filter and maps the pointer inverted against the kit's switch, so that its top position is 1.0
 * and its bottom position 0.0.
 *
 * Owned by the page that holds it. User-interface thread only; no allocation.
 */
class CMyVerticalSwitch : public CVerticalSwitch
{
public:
    using CVerticalSwitch::CVerticalSwitch;
    ~CMyVerticalSwitch() override;

    /** A filtered press answers kMouseDownEventHandledButDontNeedMovedOrUpEvents and changes
     * nothing; any other is the kit's press (begin of edit, Command-click default, else a move at
     * the press point). */
    CMouseEventResult onMouseDown(CPoint& where, const long& buttons) override;
    /**
     * With the left button down: the pointer row's position k = (row - top) / (frame height /
     * positions), truncated toward zero, gives 1 - k / (positions - 1), cut to 0..1; the listener
     * hears only of changes. Without the left button, or on a switch without positions to map:
     * nothing. Answers kMouseEventHandled.
     */
    CMouseEventResult onMouseMoved(CPoint& where, const long& buttons) override;
};
