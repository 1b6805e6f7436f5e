#pragma once

// The Audio Unit's Cocoa view: a view class in the plug-in's own bundle whose views hold the
// effect's editor. A host makes the factory instance itself (alloc, init) and asks it for a view of
// a unit; the view finds the effect through the unit's property 5000, takes the editor's size,
// opens the editor inside itself and idles it from a repeating 1/60 s run-loop timer until it is
// deallocated. The editor draws offscreen: the view registers an offscreen window under its own
// address, hands itself to the editor's open as the parent, shows the frame's pixels to the host
// and passes the host's mouse events on to the frame.
//
// The class enters itself into its bundle's class registry when the module loads.
//
// Threads: the host's user-interface (main) thread only, timer ticks included.

#include "platform/mac/CocoaStandIn.h"

#include <memory>

/** The name of the view class ("BRS_AUCocoaUI"), a constant string. */
extern "C" __attribute__((visibility("default"))) CFStringRef GetAUCocoaUIViewClassName();

namespace qfb::au
{
class EditorSurface;
} // namespace qfb::au

class BRS_AUCocoaUI final : public NSView, public AUCocoaUIBase
{
public:
    /** The registered class object; null when the module lies in no bundle. */
    static Class classObject();

    Class getClass() const override;
    /** 0. */
    unsigned interfaceVersion() override;
    /** "Quillfen Cocoa UI". */
    CFStringRef description() const override;
    /** A new view of `unit`, autoreleased; `size` is not used (the view takes the editor's). */
    NSView* uiViewForAudioUnit(AudioUnit unit, NSSize size) override;
    /** Sets up a view of `unit`: the editor's frame and the editor open inside it when the unit
        gives an effect with an editor, and the idle timer either way; null when the view cannot
        be made. */
    BRS_AUCocoaUI* initWithAudioUnit(AudioUnit unit);
    /** One tick: the editor of the timer's unit idles; nothing once the unit has gone. */
    static void onIdleTimer(NSObject* target, NSTimer* timer);

    /** A new, uninitialised object (the class registry's maker). */
    BRS_AUCocoaUI();

private:
    /** The view's dealloc: the timer stops first, then the unit's editor closes. */
    ~BRS_AUCocoaUI() override;

    AudioUnit _audioUnit = nullptr; // the unit shown; not retained; null in the factory
    NSTimer* _idleTimer = nullptr;  // retained; nil in the factory and after dealloc stopped it
    std::unique_ptr<qfb::au::EditorSurface> surface; // the editor's offscreen parent
};
