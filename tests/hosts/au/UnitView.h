#pragma once

#include "platform/mac/CocoaStandIn.h"

#include <string>

namespace auhost
{

/**
 * A unit's own view, opened the way a Mac host opens it: kAudioUnitProperty_CocoaUI names a bundle
 * and a class; the class is found by name in that bundle's class registry, a factory is made with
 * alloc and init, and the factory's uiViewForAudioUnit gives the view, which the host keeps (one
 * reference) until close. The factory is released once it has given the view.
 *
 * The view's timers run on this thread's run loop, whose virtual clock advance moves. The host's
 * user-interface thread only.
 */
class UnitView
{
public:
    UnitView() = default;
    ~UnitView();
    UnitView(const UnitView&) = delete;
    UnitView& operator=(const UnitView&) = delete;

    /** Opens the view of `unit`; false with a reason when the unit has none or it cannot be made. */
    bool open(AudioUnit unit, NSSize preferredSize, std::string& error);
    /** Releases the view (its dealloc runs when this was the last reference). */
    void close();

    NSView* view() const { return shown; }
    /** The class name the unit reported. */
    const std::string& className() const { return name; }
    /** The bundle folder the unit reported. */
    const std::string& bundlePath() const { return bundle; }

    /** Moves this thread's run loop clock forward, firing the timers that come due. */
    static void advance(double seconds);

private:
    NSView* shown = nullptr;
    std::string name;
    std::string bundle;
};

} // namespace auhost
