/*
 * Keeps a process-wide list of windows by key, which turns a parent pointer back into its window,
 * and lets a caller drive the shown frame and read its pixels without a display. Mouse calls and
 * pixel reads go straight to the attached frame; presented runs the other way, from the frame's
 * back end to the listener. The list has no lock.
 */
#include "platform/vstgui/backend/OffscreenWindow.h"

#include "platform/vstgui/Frame.h"

#include <cairo.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace platform::gui
{

namespace
{
std::vector<std::pair<const void*, OffscreenWindow*>>& registry()
{
    // Built on first use, so a window constructed during static initialisation elsewhere finds it
    // ready.
    static std::vector<std::pair<const void*, OffscreenWindow*>> windows;
    return windows;
}
} // namespace

OffscreenWindow::OffscreenWindow(const void* registrationKey)
    : key(registrationKey ? registrationKey : this)
{
    registry().emplace_back(key, this);
}

OffscreenWindow::~OffscreenWindow()
{
    auto& windows = registry();
    // Matches key and address together, so another window registered under the same key stays
    // listed.
    windows.erase(std::remove(windows.begin(), windows.end(), std::make_pair(key, this)),
                  windows.end());
}

void* OffscreenWindow::parentPointer() const
{
    return const_cast<void*>(key);
}

OffscreenWindow* OffscreenWindow::find(const void* registrationKey)
{
    // With duplicate keys the earliest registered window wins. Null never matches, because the
    // constructor replaces a null key by the window's address.
    for (const auto& entry : registry())
    {
        if (entry.first == registrationKey)
            return entry.second;
    }
    return nullptr;
}

void OffscreenWindow::detach(CFrame* frame)
{
    // A later frame may have taken the window over, and the departure of the earlier one must not
    // clear it.
    if (shown == frame)
        shown = nullptr;
}

void OffscreenWindow::presented(const CRect& rect)
{
    if (presentListener)
        presentListener(rect);
}

CMouseEventResult OffscreenWindow::mouseDown(CCoord x, CCoord y, long buttons)
{
    if (!shown)
        return kMouseEventNotHandled;
    CPoint where(x, y);
    return shown->onMouseDown(where, buttons);
}

CMouseEventResult OffscreenWindow::mouseMoved(CCoord x, CCoord y, long buttons)
{
    if (!shown)
        return kMouseEventNotHandled;
    CPoint where(x, y);
    return shown->onMouseMoved(where, buttons);
}

CMouseEventResult OffscreenWindow::mouseUp(CCoord x, CCoord y, long buttons)
{
    if (!shown)
        return kMouseEventNotHandled;
    CPoint where(x, y);
    return shown->onMouseUp(where, buttons);
}

std::uint32_t OffscreenWindow::pixel(CCoord x, CCoord y) const
{
    return shown ? framePixel(*shown, x, y) : 0;
}

bool OffscreenWindow::savePng(const char* path) const
{
    return shown && saveFramePng(*shown, path);
}

std::uint32_t framePixel(const CFrame& frame, CCoord x, CCoord y)
{
    cairo_surface_t* surface = frame.getSurface();
    if (!surface)
        return 0;
    cairo_surface_flush(surface);
    const int width = cairo_image_surface_get_width(surface);
    const int height = cairo_image_surface_get_height(surface);
    if (x < 0 || y < 0 || x >= width || y >= height)
        return 0;
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    std::uint32_t value = 0;
    // Rows lie stride bytes apart and pixels 4 bytes: with a stride of 400, (3, 2) starts at byte
    // 2 * 400 + 3 * 4 = 812.
    std::memcpy(&value, data + y * stride + x * 4, sizeof value);
    return value;
}

bool saveFramePng(const CFrame& frame, const char* path)
{
    cairo_surface_t* surface = frame.getSurface();
    return surface && path && cairo_surface_write_to_png(surface, path) == CAIRO_STATUS_SUCCESS;
}

} // namespace platform::gui
