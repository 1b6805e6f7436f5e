// The link between a host's window stand-in and the control kit's offscreen parents: the window
// is a registered offscreen parent exactly while its link lives.

#include "rtas/EditorWindow.h"
#include "platform/vstgui/backend/OffscreenWindow.h"

#include <gtest/gtest.h>

namespace
{

TEST(EditorWindow, TheWindowIsAnOffscreenParentWhileItsLinkLives)
{
    OpaqueWindowPtr window{sizeof(OpaqueWindowPtr), {0, 0, 336, 418}};
    EXPECT_EQ(platform::gui::OffscreenWindow::find(&window), nullptr);
    {
        const auto link = qfb::rtas::prepareEditorWindow(&window);
        ASSERT_NE(link, nullptr);
        platform::gui::OffscreenWindow* offscreen = platform::gui::OffscreenWindow::find(&window);
        ASSERT_NE(offscreen, nullptr);
        EXPECT_EQ(offscreen->parentPointer(), static_cast<void*>(&window));
        // A window already prepared is left as it is.
        EXPECT_EQ(qfb::rtas::prepareEditorWindow(&window), nullptr);
        EXPECT_EQ(platform::gui::OffscreenWindow::find(&window), offscreen);
    }
    EXPECT_EQ(platform::gui::OffscreenWindow::find(&window), nullptr);
    EXPECT_EQ(qfb::rtas::prepareEditorWindow(nullptr), nullptr);
}

} // namespace
