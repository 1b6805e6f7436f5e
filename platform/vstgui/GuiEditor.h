#pragma once

#include "platform/vst/EditorBase.h"
#include "platform/vstgui/EditorInterface.h"

/**
 * The bundle that holds the module's editors, as the module's own platform knows it (on the Audio
 * Unit's platform a CFBundleRef), or null while no editor has been made or the module has no
 * bundle locator. Each editor's constructor records it from the locator. One per module.
 */
extern void* gBundleRef;

namespace platform::gui
{
/** Finds the module's bundle; answers null when it has none. */
using BundleLocator = void* (*)();
/** Installs the module's bundle locator (a module sets it when it loads); null removes it. */
void setBundleLocator(BundleLocator locator);
} // namespace platform::gui

/**
 * Base of a bitmap editor: the VST editor entries of AEffEditor joined to the kit's editor
 * interface. It registers itself as its effect's editor, answers getRect with `rect`, lets the
 * frame redraw in idle, forwards begin and end of an edit to the effect (and so to the host), and
 * keeps the knob mode of the whole process.
 *
 * Ownership: owned by its effect; a derived editor owns the frame between its open and close (the
 * base never deletes it). User-interface thread, except setParameter (see AEffEditor).
 */
class AEffGUIEditor : public AEffEditor, public VSTGUIEditorInterface
{
public:
    /** Registers the editor with `effect` (setEditor) when it is not null and records gBundleRef
        from the module's bundle locator; no frame yet. */
    explicit AEffGUIEditor(AudioEffect* effect);
    ~AEffGUIEditor() override;

    /** Stores a pointer to `rect`; true. */
    bool getRect(ERect** ppRect) override;
    /** Stores the parent (AEffEditor::open); true. A derived editor builds its frame here. */
    bool open(void* ptr) override;
    /** Lets the frame pump its window and redraw what is dirty; nothing without a frame. */
    void idle() override;

    bool onKeyDown(VstKeyCode& keyCode) override;
    bool onKeyUp(VstKeyCode& keyCode) override;
    bool onWheel(float distance) override;
    /** Sets the knob mode of every editor of the process (one of VstKnobMode); true. */
    bool setKnobMode(VstInt32 val) override;

    /** Redraws the frame (all of it for a null rectangle, else the rectangle); nothing closed. */
    virtual void draw(ERect* pRect);
    /** The old mouse entry: the kit takes the mouse from its own window; answers 0. */
    virtual VstInt32 mouse(VstInt32 x, VstInt32 y);

    void doIdleStuff() override;
    long getKnobMode() const override;
    /** Forwarded to the effect's beginEdit / endEdit (an AudioEffectX), and so to the host. */
    void beginEdit(long index) override;
    void endEdit(long index) override;

protected:
    ERect rect = {0, 0, 0, 0}; // the editor's rectangle, pixels; set by the derived editor

    static VstInt32 knobMode; // the process's knob mode, kCircularMode at load
};
