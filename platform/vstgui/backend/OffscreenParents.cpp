// Parents of the offscreen kind: linked by the front ends whose hosts pass a stand-in parent
// object, and by the tests that show frames only offscreen. No window system is linked.

#include "platform/vstgui/ParentKind.h"
#include "platform/vstgui/backend/OffscreenBackend.h"
#include "platform/vstgui/backend/OffscreenWindow.h"

namespace platform::gui
{

ParentKind parentKind()
{
    return ParentKind::offscreenStandIn;
}

std::unique_ptr<FrameBackend> makeFrameBackend(CFrame& frame, void* parent)
{
    // A parent that is no registered window is an object of another platform: no window shows it.
    OffscreenWindow* window = parent ? OffscreenWindow::find(parent) : nullptr;
    if (!window)
        return nullptr;
    return std::make_unique<OffscreenBackend>(frame, *window);
}

} // namespace platform::gui
