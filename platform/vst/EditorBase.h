#pragma once

// Base class of every editor window of a VST 2.4 effect.
//
// The effect owns its editor (AudioEffect deletes it in its destructor). The host reaches the editor
// through the effect's dispatcher on its user-interface thread: effEditGetRect, effEditOpen,
// effEditClose, effEditIdle and effSetEditKnobMode. Nothing here allocates.

#include "platform/vst/Vst24Abi.h"

class AudioEffect;

class AEffEditor
{
public:
    /** `owner` is the owning effect (may be null in tests); the editor starts closed. */
    explicit AEffEditor(AudioEffect* owner = nullptr) : effect(owner) {}
    /**
     * An editor that goes while it is still its effect's registered editor (a derived constructor
     * threw after registering it, or an owner deleted it directly) takes itself out of the effect
     * first, so the effect never keeps a dangling editor.
     */
    virtual ~AEffEditor();

    AEffEditor(const AEffEditor&) = delete;
    AEffEditor& operator=(const AEffEditor&) = delete;

    virtual AudioEffect* getEffect() { return effect; }

    /** Stores a pointer to the editor's own rectangle in `*rect`; false when it has none. */
    virtual bool getRect(ERect** rect)
    {
        *rect = nullptr;
        return false;
    }

    /** Opens the editor in the host's parent window (an X11 Window on Linux, cast to a pointer). */
    virtual bool open(void* ptr)
    {
        systemWindow = ptr;
        return false;
    }

    virtual void close() { systemWindow = nullptr; }
    virtual bool isOpen() { return systemWindow != nullptr; }

    /** Called periodically by the host on its user-interface thread. */
    virtual void idle() {}

    // The deprecated entries keep the names the VST 2.4 editor interface gives these slots,
    // reserved identifiers as they are: front ends override them by these names.
    // NOLINTBEGIN(bugprone-reserved-identifier)
    // Deprecated draw and mouse entries of the interface; empty by default.
    virtual void __drawDeprecated(ERect* /*rect*/) {}
    virtual VstInt32 __mouseDeprecated(VstInt32 /*x*/, VstInt32 /*y*/) { return 0; }
    // Deprecated key, top and sleep entries; empty by default.
    virtual VstInt32 __keyDeprecated(VstInt32 /*keyCode*/) { return 0; }
    virtual void __topDeprecated() {}
    virtual void __sleepDeprecated() {}
    // NOLINTEND(bugprone-reserved-identifier)

    /** Key and wheel events; true when the editor used the event. */
    virtual bool onKeyDown(VstKeyCode& /*keyCode*/) { return false; }
    virtual bool onKeyUp(VstKeyCode& /*keyCode*/) { return false; }
    virtual bool onWheel(float /*distance*/) { return false; }

    /** Knob mode of effSetEditKnobMode: 0 circular, 1 relative circular, 2 linear. */
    virtual bool setKnobMode(VstInt32 /*mode*/) { return false; }

    /**
     * Told by the effect after every parameter change, whatever the index (0..6 are parameters;
     * others are ignored by editors). Runs on whichever thread changed the parameter, which may be
     * the audio thread: an override only stores, never draws, locks or allocates.
     */
    virtual void setParameter(VstInt32 /*index*/, float /*value*/) {}

protected:
    AudioEffect* effect = nullptr; // the owning effect
    void* systemWindow = nullptr;  // the parent given to open; null while closed
};
