#pragma once

class CControl;

/**
 * Receiver of a control's notifications (in this system the editor). Called on the user-interface
 * thread from the controls' mouse handling.
 */
class CControlListener
{
public:
    virtual ~CControlListener() = default;

    /** The control's value changed through the mouse; read it with getValue and getTag. */
    virtual void valueChanged(CControl* control) = 0;
    /** A left press with modifier bits on `control`; non-zero claims (swallows) the press. The
     * kit's answer is 0. */
    virtual long controlModifierClicked(CControl* /*control*/, long /*buttons*/) { return 0; }
    /** The mouse took hold of `control` / let it go; the kit does nothing here. */
    virtual void controlBeginEdit(CControl* /*control*/) {}
    virtual void controlEndEdit(CControl* /*control*/) {}
};
