// The editor's frame in the host's window stand-in: the control kit shows a frame offscreen when
// its parent is the key of an offscreen window, so the window stand-in itself is registered as
// one for as long as an editor is open in it.

#include "platform/vstgui/backend/OffscreenWindow.h"
#include "rtas/EditorWindow.h"

namespace
{

class OffscreenEditorWindow : public qfb::rtas::EditorWindow
{
public:
    explicit OffscreenEditorWindow(WindowRef window) : offscreen(window) {}

private:
    platform::gui::OffscreenWindow offscreen;
};

} // namespace

std::unique_ptr<qfb::rtas::EditorWindow> qfb::rtas::prepareEditorWindow(WindowRef window)
{
    if (window == nullptr || platform::gui::OffscreenWindow::find(window) != nullptr)
    {
        return nullptr;
    }
    return std::make_unique<OffscreenEditorWindow>(window);
}
