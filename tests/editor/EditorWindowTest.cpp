// The built plug-in's editor in a real X window: brs-host opens it as a child of its own window on
// a private Xvfb server. Its screenshot must equal the offscreen rendering of the same editor with
// the same embedded images, and synthetic clicks on the switches must reach the effect.

#include "editor/EffectEditor.h"
#include "platform/vstgui/backend/OffscreenWindow.h"
#include "plugin/Effect.h"
#include "tests/support/ToolTestSupport.h"
#include "tests/support/XvfbFixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace
{

const std::string kPlugin = QUILLFEN_PLUGIN_PATH;

VstIntPtr quietHost(AEffect* /*effect*/, VstInt32 opcode, VstInt32 /*index*/, VstIntPtr /*value*/,
                    void* /*ptr*/, float /*opt*/)
{
    return opcode == audioMasterVersion ? kVstVersion : 0;
}

/** The editor of a fresh effect rendered offscreen, as 0xRRGGBB pixels. */
tooltest::Picture offscreenRendering()
{
    platform::gui::OffscreenWindow window;
    std::unique_ptr<AudioEffect> effect(createEffectInstance(&quietHost));
    tooltest::Picture picture;
    ERect* rect = nullptr;
    if (!effect->getEditor()->getRect(&rect) || !effect->getEditor()->open(window.parentPointer()))
    {
        return picture;
    }
    effect->getEditor()->idle();
    picture.width = rect->right - rect->left;
    picture.height = rect->bottom - rect->top;
    for (int y = 0; y < picture.height; ++y)
    {
        for (int x = 0; x < picture.width; ++x)
        {
            picture.rgb.push_back(window.pixel(x, y) & 0xFFFFFFu);
        }
    }
    return picture;
}

class EditorWindow : public tooltest::XvfbFixture
{
protected:
    static tooltest::RunResult editor(const std::vector<std::string>& options)
    {
        return runEditor(kPlugin, options);
    }
};

TEST_F(EditorWindow, ScreenshotEqualsTheOffscreenRendering)
{
    const std::string shot = dir + "/editor.png";
    const tooltest::RunResult r = editor({"--screenshot", shot});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("editor 418x336\n"), std::string::npos) << r.out;

    const tooltest::Picture onScreen = tooltest::readPng(shot);
    const tooltest::Picture offscreen = offscreenRendering();
    ASSERT_EQ(onScreen.width, 418);
    ASSERT_EQ(onScreen.height, 336);
    ASSERT_EQ(offscreen.width, onScreen.width);
    ASSERT_EQ(offscreen.height, onScreen.height);
    long differing = 0;
    for (std::size_t i = 0; i < onScreen.rgb.size(); ++i)
    {
        differing += onScreen.rgb[i] != offscreen.rgb[i] ? 1 : 0;
    }
    EXPECT_EQ(differing, 0);
}

TEST_F(EditorWindow, ClicksOnTheSwitchesReachTheEffect)
{
    // "Tube Maximizer", the start program, has Boost and Invert off and Quality on. The upper
    // half of a switch is on, the lower half off.
    const tooltest::RunResult r =
        editor({"--click", "307,150", "--click", "61,150", "--click", "365,185"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    for (const char* line :
         {"automate 4 1.000000\n", "automate 5 1.000000\n", "automate 6 0.000000\n",
          "param 4 Boost = 1.000000", "param 5 Invert = 1.000000", "param 6 Quality = 0.000000"})
    {
        EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
    }
}

} // namespace
