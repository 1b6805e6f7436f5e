// The click filter shared by the custom controls: which presses it swallows, and when it asks the
// listener.

#include "editor/ClickFilter.h"
#include "platform/vstgui/Control.h"

#include <gtest/gtest.h>

namespace
{

// Sends a table of presses through shouldIgnoreMouseDown and checks whether each is swallowed,
// whether the listener was asked and with which buttons. This listener gives a fixed answer and
// records the question. Each row gets a fresh listener and control, so no count carries over to
// the next.
class ModifierListener : public CControlListener
{
public:
    explicit ModifierListener(long reply) : answer(reply) {}

    void valueChanged(CControl* /*control*/) override {}
    long controlModifierClicked(CControl* /*control*/, long buttons) override
    {
        ++queries;
        queriedButtons = buttons;
        return answer;
    }

    long answer;
    int queries = 0;
    // Means something only once queries is above zero.
    long queriedButtons = 0;
};

// One press and its expected outcome. The rows expect a question only for an enabled mouse, a
// listener, the left button and a modifier together. The word 0x432, for instance, is 0x400 + 0x20
// + 0x10 + 0x02: a repeated left click with Command and Shift.
struct FilterCase
{
    const char* what;
    bool mouseEnabled;
    bool hasListener;
    long listenerAnswer; // to controlModifierClicked
    long buttons;
    bool swallowed;
    bool listenerAsked;
};

// Left 0x02, middle 0x04, right 0x08, Shift 0x10, Command 0x20, Option 0x40, Control 0x80,
// repeated click 0x400.
const FilterCase kCases[] = {
    {"disabled mouse, plain left press", false, true, 0, 0x02, true, false},
    {"disabled mouse, claimed modifier press", false, true, 1, 0x22, true, false},
    {"right button", true, true, 0, 0x08, true, false},
    {"middle button", true, true, 0, 0x04, true, false},
    {"no button", true, true, 1, 0x10, true, false},
    {"plain left press", true, true, 1, 0x02, false, false},
    {"left double click is no modifier", true, true, 1, 0x402, false, false},
    {"bit 0x100 is no modifier", true, true, 1, 0x102, false, false},
    {"no listener with modifiers", true, false, 0, 0x32, false, false},
    {"Shift, listener declines", true, true, 0, 0x12, false, true},
    {"Command, listener declines", true, true, 0, 0x22, false, true},
    {"Shift, listener claims", true, true, 1, 0x12, true, true},
    {"Command, listener claims", true, true, 1, 0x22, true, true},
    {"Option, listener claims", true, true, 1, 0x42, true, true},
    {"Control, listener claims", true, true, 1, 0x82, true, true},
    {"any non-zero answer claims", true, true, -7, 0x12, true, true},
    {"whole word passed with a repeated click", true, true, 1, 0x432, true, true},
};

TEST(ClickFilter, SwallowsPressesByButtonsMouseStateAndListenerAnswer)
{
    for (const FilterCase& c : kCases)
    {
        SCOPED_TRACE(c.what);
        ModifierListener listener(c.listenerAnswer);
        CControl* control =
            new CControl(CRect(0, 0, 10, 10), c.hasListener ? &listener : nullptr, 4);
        control->setMouseEnabled(c.mouseEnabled);
        CPoint where(3, 3);
        const long buttons = c.buttons;

        EXPECT_EQ(shouldIgnoreMouseDown(control, where, buttons), c.swallowed);
        // Without a listener attached the count stays zero, so this check holds for that row too.
        EXPECT_EQ(listener.queries, c.listenerAsked ? 1 : 0);
        if (c.listenerAsked)
        {
            EXPECT_EQ(listener.queriedButtons, c.buttons);
        }
        // The filter gets the point but must leave it as it was.
        EXPECT_EQ(where, CPoint(3, 3));
        // Controls are reference counted: forget gives up the reference that new created.
        control->forget();
    }
}

} // namespace
