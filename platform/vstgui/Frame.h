#pragma once

#include "platform/vstgui/ViewContainer.h"

#include <memory>
#include <vector>

class VSTGUIEditorInterface;

namespace platform::gui
{
class FrameBackend;
}

// cairo's own tag, declared here so that the header needs no cairo.h.
struct _cairo_surface; // NOLINT(bugprone-reserved-identifier)

/**
 * The top view of an editor, shown in the parent that the host gave to the editor's open. The frame
 * owns an ARGB image surface of its own size that every view draws into, and a back end that shows
 * that surface:
 * - an OffscreenWindow (backend/OffscreenWindow.h) as parent: shown offscreen; pixels readable and
 *   mouse events injectable through the window;
 * - any other non-null parent: what the module's parent kind says (ParentKind.h). For X11
 *   parents an X11 Window id (cast to a pointer), in which the frame makes a child window on a
 *   display connection of its own; a bad parent leaves the frame without a window (hasWindow
 *   false) and never disturbs the host. For offscreen stand-in parents: no window;
 * - null: no window at all; drawing still goes to the surface.
 *
 * Redrawing: views ask for it with setDirty or invalid; the frame's idle pumps the window's events
 * (mouse, exposure) and then redraws every dirty view together with whatever overlaps it, and shows
 * the result. Edits: beginEdit, endEdit and the knob mode are forwarded to the editor interface.
 *
 * Ownership: created and deleted by the editor (with delete); it owns the surface, the back end and
 * one reference to each child view. User-interface thread only; construction allocates.
 */
class CFrame : public CViewContainer
{
public:
    /** A frame of `size` (its left and top are taken as 0) in `systemWindow`, calling `editor`
     * back (may be null). Opens the window at once. */
    CFrame(const CRect& size, void* systemWindow, VSTGUIEditorInterface* editor);
    /** Releases every child still held, then closes the window. */
    ~CFrame() override;

    /** Pumps the window's events, then redraws what is dirty and shows it. */
    void idle();
    /** Redraws `view` (all of the frame when null) at once, with whatever overlaps it. */
    void draw(CView* view = nullptr);
    /** Draws the part `updateRect` (frame coordinates) of all views into `context` and shows it. */
    void drawRect(CDrawContext* context, const CRect& updateRect) override;
    void draw(CDrawContext* context) override;

    /** True marks the whole frame for redrawing at the next idle. */
    void setDirty(bool dirty = true) override;
    bool isDirty() const override;
    /** Adds `rect` (frame coordinates) to what the next idle redraws. */
    void invalidRect(const CRect& rect);

    CFrame* getFrame() const override;
    VSTGUIEditorInterface* getEditor() const { return editor; }
    void* getSystemWindow() const { return systemWindow; }
    /** True when the frame is shown in a window (offscreen or X11). */
    bool hasWindow() const;
    platform::gui::FrameBackend* getBackend() const { return backend.get(); }

    /** Forwarded to the editor interface (nothing without one). */
    void beginEdit(long index);
    void endEdit(long index);
    /** The editor interface's knob mode, kCircularMode without one. */
    long getKnobMode() const;

    /** The surface the views draw into: CAIRO_FORMAT_ARGB32, the frame's width and height. */
    _cairo_surface* getSurface() const { return surface; }

    /** True while `frame` is a frame that has not been deleted. */
    static bool isAlive(const CFrame* frame);

private:
    void render(const CRect& rect);

    VSTGUIEditorInterface* editor;
    void* systemWindow;
    _cairo_surface* surface = nullptr;
    std::unique_ptr<platform::gui::FrameBackend> backend;
    std::vector<CRect> damage; // frame coordinates, redrawn at the next idle
};
