#pragma once

class CFrame;

/**
 * What the kit's frame calls back on its editor: begin and end of an edit of a parameter, the
 * process's knob mode and idle time during long operations. Implemented by AEffGUIEditor; holds
 * the frame pointer that the editor sets while it is open. User-interface thread only.
 */
class VSTGUIEditorInterface
{
public:
    virtual ~VSTGUIEditorInterface() = default;

    /** Idle time for the host during a long kit operation; the kit has none, the base does
     * nothing. */
    virtual void doIdleStuff() {}
    /** One of the knob modes (VstKnobMode). */
    virtual long getKnobMode() const { return 0; }
    virtual void beginEdit(long /*index*/) {}
    virtual void endEdit(long /*index*/) {}
    /** The open frame, or null while the editor is closed. */
    virtual CFrame* getFrame() const { return frame; }

protected:
    VSTGUIEditorInterface() = default;

    CFrame* frame = nullptr; // owned by the editor while it is open
};
