#pragma once

#include "platform/vstgui/Control.h"

/**
 * The click filter shared by the editor's custom controls: true when a mouse press is to be
 * swallowed. A press is swallowed when the control's mouse is disabled, when the left button
 * (0x02) is not down, or when a modifier bit (Shift 0x10, Command 0x20, Option 0x40, Control 0x80)
 * is set and the control's listener claims the press through controlModifierClicked. `where` is
 * not used. User-interface thread only.
 */
bool shouldIgnoreMouseDown(CControl* control, CPoint& where, const long& buttons);
