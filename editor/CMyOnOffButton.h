#pragma once

#include "platform/vstgui/OnOffButton.h"

/**
 * An on/off button that passes every press through the click filter first; an accepted press is
 * the kit's (toggle between 0.0 and 1.0). The editor makes none; it completes the set of controls
 * that share the filter.
 *
 * Owned by the container that holds it. User-interface thread only; no allocation.
 */
class CMyOnOffButton : public COnOffButton
{
public:
    using COnOffButton::COnOffButton;
    ~CMyOnOffButton() override;

    /** A filtered press answers kMouseDownEventHandledButDontNeedMovedOrUpEvents and changes
     * nothing; any other is the kit's press. */
    CMouseEventResult onMouseDown(CPoint& where, const long& buttons) override;
};
