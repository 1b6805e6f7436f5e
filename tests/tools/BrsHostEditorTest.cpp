// brs-host's editor command against the test plug-in under a private Xvfb server: the window takes
// the plug-in's size, clicks and drags reach the plug-in's own child window, host-side parameter
// changes reach the open editor, and the screenshot holds what the plug-in drew.

#include "tests/support/ToolTestSupport.h"
#include "tests/support/XvfbFixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace
{

const std::string kPlugin = TEST_PLUGIN_PATH;

class BrsHostEditor : public tooltest::XvfbFixture
{
protected:
    static tooltest::RunResult editor(const std::vector<std::string>& options,
                                      std::map<std::string, std::string> env = {})
    {
        return runEditor(kPlugin, options, std::move(env));
    }
};

/** The middle pixel of a screenshot as 0xRRGGBB; 0 when there is no screenshot. */
std::uint32_t centre(const std::string& path)
{
    const tooltest::Picture picture = tooltest::readPng(path);
    return picture.rgb.empty() ? 0 : picture.at(picture.width / 2, picture.height / 2);
}

// The test plug-in fills its window with red = round(255 x Gain), green 0x80, blue 0x40.
std::uint32_t colourFor(float gain)
{
    return static_cast<std::uint32_t>(gain * 255.0f + 0.5f) << 16 | 0x8040U;
}

TEST_F(BrsHostEditor, ScreenshotHasThePluginsSizeAndDrawing)
{
    const std::string shot = dir + "/editor.png";
    const std::string log = dir + "/plugin.log";
    const auto r = editor({"--screenshot", shot}, {{"QFB_TEST_PLUGIN_LOG", log}});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("editor 200x120\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("screenshot " + shot + " 200x120\n"), std::string::npos) << r.out;
    const tooltest::Picture png = tooltest::readPng(shot);
    EXPECT_EQ(png.width, 200);
    EXPECT_EQ(png.height, 120);
    EXPECT_EQ(centre(shot), colourFor(0.5f));
    EXPECT_EQ(tooltest::readText(log),
              "open\nrate 44100\nblock 1024\nmains 1\neditor open\neditor close\nmains 0\n"
              "close\n");
}

struct GestureCase
{
    const char* label;
    std::vector<std::string> options;
    float gain;             // Gain after the gestures
    const char* automation; // the automation messages brs-host reports, in order
};

void PrintTo(const GestureCase& c, std::ostream* os)
{
    *os << c.label;
}

class BrsHostEditorGestures : public BrsHostEditor, public testing::WithParamInterface<GestureCase>
{
};

TEST_P(BrsHostEditorGestures, ReachThePluginAndItsHost)
{
    const GestureCase& c = GetParam();
    const std::string shot = dir + "/editor.png";
    std::vector<std::string> options{"--screenshot", shot, "--idle-ms", "80"};
    options.insert(options.end(), c.options.begin(), c.options.end());
    const auto r = editor(options);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    char line[64];
    std::snprintf(line, sizeof line, "param 0 Gain = %.6f", static_cast<double>(c.gain));
    EXPECT_NE(r.out.find(line), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(c.automation), std::string::npos) << r.out;
    EXPECT_EQ(centre(shot), colourFor(c.gain));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BrsHostEditorGestures,
    testing::Values(GestureCase{"ClickLeft", {"--click", "50,60"}, 0.25f, "automate 0 0.250000\n"},
                    GestureCase{
                        "ClickRight", {"--click", "199,119"}, 0.75f, "automate 0 0.750000\n"},
                    GestureCase{"ClicksInOrder",
                                {"--click", "150,10", "--click", "10,10"},
                                0.25f,
                                "automate 0 0.750000\nautomate 0 0.250000\n"},
                    // The press sets 0.25, the motion then follows the pointer to x = 180 of 200.
                    GestureCase{"Drag", {"--drag", "20,60,180,60"}, 0.9f, "automate 0 0.900000\n"},
                    // A host-side change after the editor opened is drawn by the open editor.
                    GestureCase{"HostParam", {"--param", "Gain=1"}, 1.0f, "param 1 Invert"}),
    tooltest::ByLabel());

struct EditorErrorCase
{
    const char* label;
    std::vector<std::string> options;
    std::map<std::string, std::string> env;
    int exitCode;
    const char* message;
};

void PrintTo(const EditorErrorCase& c, std::ostream* os)
{
    *os << c.label;
}

class BrsHostEditorErrors : public BrsHostEditor,
                            public testing::WithParamInterface<EditorErrorCase>
{
};

TEST_P(BrsHostEditorErrors, FailClearly)
{
    const EditorErrorCase& c = GetParam();
    const std::string shot = dir + "/editor.png";
    std::vector<std::string> options{"--screenshot", shot};
    options.insert(options.end(), c.options.begin(), c.options.end());
    std::map<std::string, std::string> env = c.env;
    const auto r = editor(options, env);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(tooltest::readPng(shot).width, 0) << "no screenshot after a failure";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BrsHostEditorErrors,
    testing::Values(
        EditorErrorCase{"ClickOutside", {"--click", "200,10"}, {}, 2, "outside the 200x120"},
        EditorErrorCase{"NegativeClick", {"--click", "-1,10"}, {}, 2, "outside"},
        EditorErrorCase{"BadClick", {"--click", "10"}, {}, 2, "--click takes X,Y"},
        EditorErrorCase{"BadDrag", {"--drag", "1,2,3"}, {}, 2, "--drag takes"},
        EditorErrorCase{"BadIdle", {"--idle-ms", "-5"}, {}, 2, "--idle-ms"},
        EditorErrorCase{"NoEditor", {}, {{"QFB_TEST_PLUGIN_NO_EDITOR", "1"}}, 1, "no editor"},
        EditorErrorCase{"NoDisplay", {}, {{"DISPLAY", ":-1"}}, 1, "cannot open X display"}),
    tooltest::ByLabel());

} // namespace
