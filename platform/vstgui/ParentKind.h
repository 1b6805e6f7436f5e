#pragma once

// The seam between the control kit and the window system of a deliverable: which kind of parent
// the host hands to an editor's open, and so which back end shows the editor's frames. The kit
// declares it; each deliverable (and each test program that makes frames) links exactly one of
// the two parent libraries below, which defines it. The kit therefore never includes a layer of
// another platform, and only a deliverable whose parents are X11 windows links X11.
//
//   qfb::platform_vstgui_x11        ParentKind::x11Window: the VST deliverable on Linux. The
//                                   parent is the X11 Window id (cast to a pointer) of the host.
//   qfb::platform_vstgui_offscreen  ParentKind::offscreenStandIn: the front ends whose host
//                                   hands over an object of its own platform (a Cocoa view, a
//                                   Carbon window). The parent must be the key of an
//                                   OffscreenWindow (backend/OffscreenWindow.h).
//
// In both kinds a parent registered as an OffscreenWindow key is shown offscreen, and a null
// parent gives a frame without a window that still draws into its surface.
//
// A front end of the offscreen kind registers an OffscreenWindow under the stand-in parent object
// its host passed, before the editor's open, and keeps it until after the editor's close. The
// window tells the front end through its present listener which part of the frame has new pixels
// (to copy into the stand-in, where the host reads them), and the front end forwards the host's
// mouse events on the stand-in to the window's mouseDown, mouseMoved and mouseUp. A parent of the
// offscreen kind that is not a registered key leaves the frame without a window; it is never taken
// for a window id of another system.
//
// User-interface thread only.

#include <memory>

class CFrame;

namespace platform::gui
{

class FrameBackend;

/** The kinds of parent an editor's open may receive. */
enum class ParentKind
{
    x11Window,        // an X11 Window id of the host, or an OffscreenWindow key
    offscreenStandIn, // an OffscreenWindow key registered by the front end; nothing else shows
};

/** The kind of parent of this module's frames; defined by the parent library it links. */
ParentKind parentKind();

/**
 * The back end for a frame made in `parent`: offscreen for a registered OffscreenWindow key, none
 * (null result) for a null parent, and for any other parent the one of this module's kind (an
 * X11 child window, whose isOpen is false when it cannot be opened; or none for the offscreen
 * kind). Defined by the parent library; called by the frame's constructor.
 */
std::unique_ptr<FrameBackend> makeFrameBackend(CFrame& frame, void* parent);

} // namespace platform::gui
