/*
 * Binds a frame to an offscreen window through the window's key, looked up afresh for each detach,
 * open check and present, so a window destroyed before its frame is simply not found.
 */
#include "platform/vstgui/backend/OffscreenBackend.h"

#include "platform/vstgui/backend/OffscreenWindow.h"

namespace platform::gui
{

OffscreenBackend::OffscreenBackend(CFrame& shownFrame, OffscreenWindow& parent)
    : frame(shownFrame), windowKey(parent.parentPointer())
{
    parent.attach(&frame);
}

OffscreenBackend::~OffscreenBackend()
{
    if (OffscreenWindow* window = OffscreenWindow::find(windowKey))
        window->detach(&frame);
}

bool OffscreenBackend::isOpen() const
{
    return OffscreenWindow::find(windowKey) != nullptr;
}

void OffscreenBackend::present(const CRect& rect)
{
    // Calls made after the window has gone count too.
    ++presents;
    if (OffscreenWindow* window = OffscreenWindow::find(windowKey))
        window->presented(rect);
}

} // namespace platform::gui
