#pragma once

#include "platform/vstgui/backend/FrameBackend.h"

namespace platform::gui
{

/**
 * Shows a frame as a child window of an X11 window that a host gave to its editor. Opens a Display
 * connection of its own (DISPLAY) in the constructor, the first X call the kit ever makes; events
 * are read in pumpEvents, the frame's surface is copied with XPutImage.
 *
 * Every block of X calls runs with an error handler of ours installed that records errors of our
 * connection (and passes those of other connections to the handler that was installed before), then
 * synchronises with the server: a bad parent, a parent destroyed under us or a server without a
 * 24-bit true-colour visual make the window closed (isOpen false), never an exit of the host.
 *
 * Mouse: buttons 1, 2, 3 give kLButton, kMButton, kRButton; Shift kShift, Control the Command bit
 * kApple, Alt (Mod1) kAlt, Super (Mod4) kControl; a second press of the same button within 400 ms
 * and 4 pixels adds kDoubleClick. While a button is held, only its release ends the press.
 *
 * Owned by its frame; user-interface thread only; the constructor allocates.
 */
class X11Backend : public FrameBackend
{
public:
    X11Backend(CFrame& frame, unsigned long parentWindow);
    ~X11Backend() override;

    X11Backend(const X11Backend&) = delete;
    X11Backend& operator=(const X11Backend&) = delete;

    bool isOpen() const override;
    void pumpEvents() override;
    void present(const CRect& rect) override;

    /** The child window's id, 0 when closed. */
    unsigned long windowId() const;

private:
    struct State;
    std::unique_ptr<State> state;
};

} // namespace platform::gui
