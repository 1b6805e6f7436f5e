// The editor's answer to the VST editor interface's rectangle-draw request: the RTAS deliverable's
// editor build redraws the requested part of its frame (all of it for no rectangle) and nothing
// while closed; the VST build keeps the interface's empty default. The same source is built against
// both editor builds. The deprecated mouse entry stays the empty default in both.

#include "tests/editor/EditorHarness.h"

#include <type_traits>

namespace
{

using harness::EditorFixture;

// NOLINTBEGIN(bugprone-reserved-identifier)
#if QFB_EDITOR_DRAWS_RECTANGLES
static_assert(
    std::is_same_v<decltype(&EffectEditor::__drawDeprecated), void (EffectEditor::*)(ERect*)>,
    "the RTAS editor answers the rectangle-draw request itself");
#else
static_assert(
    std::is_same_v<decltype(&EffectEditor::__drawDeprecated), void (AEffEditor::*)(ERect*)>,
    "the VST editor keeps the empty default");
#endif
static_assert(std::is_same_v<decltype(&EffectEditor::__mouseDeprecated),
                             VstInt32 (AEffEditor::*)(VstInt32, VstInt32)>,
              "the deprecated mouse entry is the empty default");
// NOLINTEND(bugprone-reserved-identifier)

/** Records the parts of the frame the window is told have new pixels. */
class RectangleDrawTest : public EditorFixture
{
protected:
    void SetUp() override
    {
        EditorFixture::SetUp();
        window.setPresentListener([this](const CRect& rect) { presented.push_back(rect); });
    }

    std::vector<CRect> presented;
};

[[maybe_unused]] bool sameRect(const CRect& a, const CRect& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

TEST_F(RectangleDrawTest, APartOfTheFrameIsDrawnOnRequest)
{
    ASSERT_TRUE(editor->open(window.parentPointer()));
    ASSERT_NE(window.frame(), nullptr);
    editor->idle();
    presented.clear();
    ERect area{50, 60, 150, 200}; // top, left, bottom, right
    editor->__drawDeprecated(&area);
    editor->__drawDeprecated(nullptr);
    EXPECT_EQ(editor->__mouseDeprecated(61, 51), 0);
#if QFB_EDITOR_DRAWS_RECTANGLES
    ASSERT_EQ(presented.size(), 2u);
    EXPECT_TRUE(sameRect(presented[0], CRect(60, 50, 200, 150)));
    EXPECT_TRUE(
        sameRect(presented[1], CRect(0, 0, testimages::kPageWidth, testimages::kPageHeight)));
#else
    EXPECT_TRUE(presented.empty());
#endif
}

TEST_F(RectangleDrawTest, AClosedEditorDrawsNothing)
{
    ERect area{0, 0, 336, 418};
    editor->__drawDeprecated(&area);
    editor->__drawDeprecated(nullptr);
    ASSERT_TRUE(editor->open(window.parentPointer()));
    editor->close();
    presented.clear();
    editor->__drawDeprecated(&area);
    editor->__drawDeprecated(nullptr);
    EXPECT_EQ(window.frame(), nullptr);
    EXPECT_TRUE(presented.empty());
}

} // namespace
