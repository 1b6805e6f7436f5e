#pragma once

#include "platform/vstgui/backend/FrameBackend.h"

namespace platform::gui
{

class OffscreenWindow;

/** Shows a frame in an OffscreenWindow: the window reads the frame's surface directly and injects
 * mouse events itself, so nothing is pumped or copied. Owned by its frame; tells the window when
 * the frame comes and goes, and finds the window by its key, so a window that went first is never
 * touched. User-interface thread only. */
class OffscreenBackend : public FrameBackend
{
public:
    OffscreenBackend(CFrame& frame, OffscreenWindow& window);
    ~OffscreenBackend() override;

    OffscreenBackend(const OffscreenBackend&) = delete;
    OffscreenBackend& operator=(const OffscreenBackend&) = delete;

    bool isOpen() const override;
    void pumpEvents() override {}
    void present(const CRect& rect) override;

    /** Number of present calls so far. */
    long presentCount() const { return presents; }

private:
    CFrame& frame;
    const void* windowKey;
    long presents = 0;
};

} // namespace platform::gui
