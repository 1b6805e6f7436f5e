#pragma once

#include "platform/vstgui/KitTypes.h"

#include <cstdint>
#include <functional>
#include <utility>

class CFrame;

namespace platform::gui
{

/**
 * A parent for an editor without a display: pass the window (or the key it was made with) to the
 * editor's open, and the frame made there is shown here. The window then reads the frame's pixels,
 * injects mouse events and writes PNG snapshots.
 *
 * Ownership: the window owns nothing; a frame shown in it tells it when it goes. A window that goes
 * before its frame leaves the frame drawing without a window to show it. User-interface thread
 * only.
 */
class OffscreenWindow
{
public:
    /** Registers the window under `key`, or under its own address when `key` is null (a stand-in
     * parent of another platform may register its own object as the key). */
    explicit OffscreenWindow(const void* key = nullptr);
    ~OffscreenWindow();

    OffscreenWindow(const OffscreenWindow&) = delete;
    OffscreenWindow& operator=(const OffscreenWindow&) = delete;

    /** The parent pointer to give to an editor's open. */
    void* parentPointer() const;

    /** The frame shown in the window, or null. */
    CFrame* frame() const { return shown; }

    /** Mouse events in frame coordinates (pixels) with a buttons word of CButton bits; the frame's
     * answer, or kMouseEventNotHandled without a frame. */
    CMouseEventResult mouseDown(CCoord x, CCoord y, long buttons);
    CMouseEventResult mouseMoved(CCoord x, CCoord y, long buttons);
    CMouseEventResult mouseUp(CCoord x, CCoord y, long buttons);

    /** The shown frame's pixel at (x, y) as 0xAARRGGBB (premultiplied alpha), 0 outside the frame
     * or without one. */
    std::uint32_t pixel(CCoord x, CCoord y) const;
    /** Writes the frame's surface as a PNG file; false on failure or without a frame. */
    bool savePng(const char* path) const;

    /** Called with the part of the frame (frame coordinates) whose new pixels the frame has just
     * shown; a front end copies that part into the stand-in parent its host reads. */
    using PresentListener = std::function<void(const CRect& rect)>;
    /** Replaces the present listener; an empty one is never called. */
    void setPresentListener(PresentListener listener) { presentListener = std::move(listener); }

    /** The window registered under `key`, or null. */
    static OffscreenWindow* find(const void* key);

    /** Called by the offscreen back end. */
    void attach(CFrame* frame) { shown = frame; }
    void detach(CFrame* frame);
    void presented(const CRect& rect);

private:
    const void* key;
    CFrame* shown = nullptr;
    PresentListener presentListener;
};

/** `frame`'s surface pixel at (x, y) as 0xAARRGGBB, 0 outside. */
std::uint32_t framePixel(const CFrame& frame, CCoord x, CCoord y);
/** Writes `frame`'s surface as a PNG file; false on failure. */
bool saveFramePng(const CFrame& frame, const char* path);

} // namespace platform::gui
