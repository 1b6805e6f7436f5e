#pragma once

#include "platform/vstgui/KitTypes.h"

#include <memory>

class CFrame;

namespace platform::gui
{

/**
 * How a frame is shown: a window that takes the frame's surface and delivers its events. Made by
 * the frame in its constructor (makeFrameBackend) and destroyed by it. User-interface thread only.
 */
class FrameBackend
{
public:
    virtual ~FrameBackend() = default;

    /** True when a window shows the frame. */
    virtual bool isOpen() const = 0;
    /** Delivers the window's pending events to the frame (mouse, exposure). */
    virtual void pumpEvents() = 0;
    /** Shows `rect` (frame coordinates) of the frame's surface in the window. */
    virtual void present(const CRect& rect) = 0;
};

/**
 * The back end for `parent`: offscreen for a registered OffscreenWindow, none (null result) for a
 * null parent, else X11 with `parent` taken as a Window id. An X11 window that cannot be opened
 * gives a back end whose isOpen is false.
 */
std::unique_ptr<FrameBackend> makeFrameBackend(CFrame& frame, void* parent);

} // namespace platform::gui
