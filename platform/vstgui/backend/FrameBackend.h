#pragma once

#include "platform/vstgui/KitTypes.h"

#include <memory>

class CFrame;

namespace platform::gui
{

/**
 * How a frame is shown: a window that takes the frame's surface and delivers its events. Made by
 * the frame in its constructor (makeFrameBackend, platform/vstgui/ParentKind.h) and destroyed by
 * it. User-interface thread only.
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

} // namespace platform::gui
