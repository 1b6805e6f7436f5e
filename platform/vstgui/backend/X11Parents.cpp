// Parents of the X11 kind: linked by the VST deliverable on Linux and by the programs that show
// frames in X11 windows.

#include "platform/vstgui/ParentKind.h"
#include "platform/vstgui/backend/OffscreenBackend.h"
#include "platform/vstgui/backend/OffscreenWindow.h"
#include "platform/vstgui/backend/X11Backend.h"

#include <cstdint>

namespace platform::gui
{

ParentKind parentKind()
{
    return ParentKind::x11Window;
}

std::unique_ptr<FrameBackend> makeFrameBackend(CFrame& frame, void* parent)
{
    if (!parent)
        return nullptr;
    if (OffscreenWindow* window = OffscreenWindow::find(parent))
        return std::make_unique<OffscreenBackend>(frame, *window);
    // A Linux VST host passes its X11 Window id in the pointer.
    return std::make_unique<X11Backend>(
        frame, static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(parent)));
}

} // namespace platform::gui
