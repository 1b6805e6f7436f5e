#include "editor/ClickFilter.h"

namespace
{
constexpr long kLeftButton = 0x02;
// Shift, Command, Option and Control: the upper four bits of the buttons word's low byte.
constexpr long kModifierBits = 0x10 | 0x20 | 0x40 | 0x80;
} // namespace

bool shouldIgnoreMouseDown(CControl* control, CPoint& /*where*/, const long& buttons)
{
    if (!control->getMouseEnabled())
        return true;
    if ((buttons & kLeftButton) == 0)
        return true;
    CControlListener* listener = control->getListener();
    if (listener == nullptr)
        return false;
    if ((buttons & kModifierBits) == 0)
        return false;
    return listener->controlModifierClicked(control, buttons) != 0;
}
