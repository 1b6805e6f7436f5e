// The editor offscreen, on a real effect with a recording host: layout, drawing, mouse roads to the
// host, host changes, clip lights, the about panel and the editor's life cycle.

#include "editor/CMyKickButton.h"
#include "editor/CMyVerticalSwitch.h"
#include "platform/vstgui/AnimKnob.h"
#include "platform/vstgui/MovieBitmap.h"
#include "platform/vstgui/TextLabel.h"
#include "tests/editor/EditorHarness.h"
#include "tests/support/ClipBlocks.h"

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>
#include <typeinfo>
#include <vector>

namespace
{

using harness::EditorFixture;
using harness::Spot;
using namespace harness;

using Calls = std::vector<std::pair<VstInt32, VstInt32>>;

// Index 0 is the main page and index 1 the about panel while it is shown. The result is null
// without an open frame, at an empty index, or when the view there is no container, because
// dynamic_cast maps a null or unrelated pointer to null.
CViewContainer* page(const platform::gui::OffscreenWindow& window, long index)
{
    CFrame* frame = window.frame();
    return frame != nullptr ? dynamic_cast<CViewContainer*>(frame->getView(index)) : nullptr;
}

// Walks the main page in view order and returns the first control with the tag. Both clip lights
// carry tag 9, so a search for 9 would yield just the earlier one; mainPageValue reads them by
// index instead. The result is null on a closed editor or an unknown tag, and the tests
// dereference it unchecked for tags 0 to 6.
CControl* controlOf(const platform::gui::OffscreenWindow& window, long tag)
{
    CViewContainer* main = page(window, 0);
    for (long i = 0; main != nullptr && i < main->getNbViews(); ++i)
    {
        auto* control = dynamic_cast<CControl*>(main->getView(i));
        if (control != nullptr && control->getTag() == tag)
        {
            return control;
        }
    }
    return nullptr;
}

/** The value of the main page's control at `index` (7 and 8 are the clip lights); -1 without. */
float mainPageValue(const platform::gui::OffscreenWindow& window, long index)
{
    CViewContainer* main = page(window, 0);
    auto* control = main != nullptr ? dynamic_cast<CControl*>(main->getView(index)) : nullptr;
    return control != nullptr ? control->getValue() : -1.0f;
}

/** Runs blocks of a full-scale square wave through the effect until both clip latches are set. */
void clipBothLatches(Effect& effect)
{
    std::vector<float> in(512);
    std::vector<float> out(512);
    for (std::size_t i = 0; i < in.size(); ++i)
    {
        // Sixteen samples at +4.0, then sixteen at -4.0: samples 0 to 15 are positive, 16 to 31
        // negative, and the pattern repeats every 32 samples.
        in[i] = (i / 16) % 2 == 0 ? 4.0f : -4.0f;
    }
    // Both channels read the same input and write the same output buffer, since the callers look
    // at the latches and not at the sound.
    float* inputs[2] = {in.data(), in.data()};
    float* outputs[2] = {out.data(), out.data()};
    // The count is fixed at 8 blocks of 512 samples, 4096 in all. Nothing here reads the latches,
    // so they stay set for the editor's next refresh.
    for (int block = 0; block < 8; ++block)
    {
        effect.processReplacing(inputs, outputs, static_cast<VstInt32>(in.size()));
    }
}

// The rectangle is the background image's size.
TEST_F(EditorFixture, RectangleIsTheBackgroundSize)
{
    ERect* rect = nullptr;
    ASSERT_TRUE(editor->getRect(&rect));
    ASSERT_NE(rect, nullptr);
    EXPECT_EQ(rect->top, 0);
    EXPECT_EQ(rect->left, 0);
    EXPECT_EQ(rect->bottom, 336);
    EXPECT_EQ(rect->right, 418);
    EXPECT_EQ(effect->getAeffect()->flags, 25);
    EXPECT_EQ(editor->getKnobMode(), kLinearMode);
}

// Pins the view order as well as the geometry. The order matters because later views are drawn
// above earlier ones and get the mouse first, and because mainPageValue addresses the lights by
// position.
TEST_F(EditorFixture, MainPageHoldsTheControlsInLayoutOrder)
{
    openEditor();
    struct Row
    {
        const std::type_info& type;
        CRect rect;
        long tag;
        long frames;        // strip frames
        CCoord frameHeight; // pixels
        long positions;     // switches only
    };
    // In the rows for knobs, switches and lights the rectangle is exactly one strip frame high,
    // for example 315 - 168 = 147 and 196 - 136 = 60. The hotspot in the last row differs: its
    // rectangle is 22 high and its frame height 16.
    const Row rows[] = {
        {typeid(CAnimKnob), CRect(0, 168, 180, 315), 0, 95, 147, 0},
        {typeid(CAnimKnob), CRect(243, 168, 423, 315), 1, 95, 147, 0},
        {typeid(CAnimKnob), CRect(41, 37, 132, 122), 2, 95, 85, 0},
        {typeid(CAnimKnob), CRect(288, 37, 379, 122), 3, 95, 85, 0},
        {typeid(CMyVerticalSwitch), CRect(285, 136, 329, 196), 4, 2, 60, 2},
        {typeid(CMyVerticalSwitch), CRect(39, 136, 83, 196), 5, 2, 60, 2},
        {typeid(CMyVerticalSwitch), CRect(343, 136, 387, 196), 6, 2, 60, 2},
        {typeid(CMovieBitmap), CRect(82, 143, 113, 182), 9, 2, 39, 0},
        {typeid(CMovieBitmap), CRect(113, 143, 144, 182), 9, 2, 39, 0},
        {typeid(CMyKickButton), CRect(172, 0, 246, 22), 23, 2, 16, 0},
    };
    ASSERT_EQ(window.frame()->getNbViews(), 1);
    CViewContainer* main = page(window, 0);
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(main->getViewSize(), CRect(0, 0, 418, 336));
    ASSERT_EQ(main->getNbViews(), static_cast<long>(std::size(rows)));
    for (long i = 0; i < main->getNbViews(); ++i)
    {
        SCOPED_TRACE(i);
        const Row& row = rows[i];
        auto* control = dynamic_cast<CControl*>(main->getView(i));
        ASSERT_NE(control, nullptr);
        // typeid on the dereferenced pointer gives the dynamic type, so a control of a base class,
        // such as a plain CVerticalSwitch in place of CMyVerticalSwitch, fails here although the
        // casts below would accept it.
        EXPECT_EQ(typeid(*control), row.type);
        EXPECT_EQ(control->getViewSize(), row.rect);
        EXPECT_EQ(control->getTag(), row.tag);
        auto* strip = dynamic_cast<IMultiBitmapControl*>(control);
        ASSERT_NE(strip, nullptr);
        EXPECT_EQ(strip->getNumSubPixmaps(), row.frames);
        EXPECT_EQ(strip->getHeightOfOneImage(), row.frameHeight);
        if (auto* sw = dynamic_cast<CVerticalSwitch*>(control))
        {
            EXPECT_EQ(sw->getNumPositions(), row.positions);
        }
        if (row.tag <= 9)
        {
            // The effect's value (0.0 for the clip lights' tag 9) and the default 1.0.
            EXPECT_FLOAT_EQ(control->getValue(), effect->getParameter(row.tag));
            EXPECT_FLOAT_EQ(control->getDefaultValue(), 1.0f);
        }
        else
        {
            // The hotspot, tag 23, has no image of its own, so the page background shows where it
            // lies. Its tag is no parameter index, which is why its value is not compared with the
            // effect.
            EXPECT_EQ(control->getBackground(), nullptr);
        }
    }
}

// Opens the panel by a click on the about hotspot and checks it as the frame's second view. The
// main page stays in the frame as view 0 underneath.
TEST_F(EditorFixture, AboutPanelIsCentredWithItsHotspotAndVersionLabel)
{
    openEditor();
    click(kAboutSpot);
    ASSERT_EQ(window.frame()->getNbViews(), 2);
    CViewContainer* about = page(window, 1);
    ASSERT_NE(about, nullptr);
    // (418 - 344) / 2 = 37, (336 - 156) / 2 = 90.
    EXPECT_EQ(about->getViewSize(), CRect(37, 90, 381, 246));
    ASSERT_EQ(about->getNbViews(), 2);

    auto* close = dynamic_cast<CMyKickButton*>(about->getView(0));
    ASSERT_NE(close, nullptr);
    // Child rectangles are relative to the panel. With the panel at (37, 90) this one covers x 287
    // to 361 and y 201 to 229 on the page, and kCloseAboutSpot (324, 215) is its centre.
    EXPECT_EQ(close->getViewSize(), CRect(250, 111, 324, 139));
    EXPECT_EQ(close->getTag(), 24);
    EXPECT_EQ(close->getHeightOfOneImage(), 19);
    EXPECT_EQ(close->getBackground(), nullptr);

    auto* label = dynamic_cast<CTextLabel*>(about->getView(1));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->getViewSize(), CRect(292, 20, 318, 39));
    EXPECT_STREQ(label->getText(), "1.0");
    EXPECT_EQ(label->getFont(), kNormalFontVeryBig);
    EXPECT_EQ(label->getFontColor(), (CColor{255, 255, 255, 255}));
    EXPECT_TRUE(label->getTransparency());
    EXPECT_EQ(label->getHoriAlign(), kCenterText);
    EXPECT_EQ(label->getBackground(), nullptr);

    // The panel's image shows at its corners, the page around it.
    EXPECT_EQ(drawnAt({37, 90}), drawn(141L, 0));
    // Right and bottom edges are exclusive: the panel ends at (381, 246), so (380, 245) is its
    // last pixel, as (36, 89) is the last page pixel before its top left corner.
    EXPECT_EQ(drawnAt({380, 245}), drawn(141L, 0));
    EXPECT_EQ(drawnAt({36, 89}), drawn(128L, 0));
}

// Feeds values through the effect and reads back the pixel. A 95-frame strip maps a value to the
// frame nearest to value * 94: 0.3 gives 28.2 and frame 28, 0.7 gives 65.8 and frame 66, 0.2 gives
// 18.8 and frame 19.
TEST_F(EditorFixture, EachControlDrawsTheStripFrameOfItsValue)
{
    openEditor();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        VstInt32 index;
        Spot at;
        float value;
        // Image 129 is the strip of the two large knobs, 130 of the two small ones and 131 of the
        // three switches, so a wrong number here means another control covers the pixel.
        long image;
        int frame; // nearest of the strip's frames; out of range and NaN: the nearest end
    };
    const Case cases[] = {
        {0, kGainSpot, 0.0f, 129, 0},     {0, kGainSpot, 1.0f, 129, 94},
        {0, kGainSpot, 0.3f, 129, 28},    {0, kGainSpot, 1.5f, 129, 94},
        {0, kGainSpot, -0.5f, 129, 0},    {0, kGainSpot, nan, 129, 0},
        {1, kLevelSpot, 0.7f, 129, 66},   {1, {417, 200}, 1.0f, 129, 94},
        {2, kBassSpot, 0.7f, 130, 66},    {3, kTrebleSpot, 0.2f, 130, 19},
        {3, kTrebleSpot, 2.0f, 130, 94},  {4, kBoostSpot, 0.0f, 131, 0},
        {4, kBoostSpot, 1.0f, 131, 1},    {5, kInvertSpot, 0.2f, 131, 0},
        {5, kInvertSpot, 0.8f, 131, 1},   {6, kQualitySpot, 1.0f, 131, 1},
        {6, kQualitySpot, -3.0f, 131, 0}, {6, kQualitySpot, nan, 131, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "parameter " << c.index << " value " << c.value);
        effect->setParameter(c.index, c.value);
        // The change is shown by the idle, not by setParameter itself, so the pixel must be read
        // after this call.
        editor->idle();
        EXPECT_EQ(drawnAt(c.at), drawn(c.image, c.frame));
    }
}

TEST_F(EditorFixture, LaterControlsLieAboveEarlierOnesAndTheLevelKnobIsCutAtThePageEdge)
{
    // Set before opening so that the knob has a known frame: 0.5 * 94 = 47, checked below at (150,
    // 170), a point to the right of both lights, which end at x = 144.
    effect->setParameter(kGain, 0.5f);
    openEditor();
    // The clip lights and the Invert switch over the Gain knob's rectangle.
    EXPECT_EQ(drawnAt(kInputClipSpot), drawn(133L, 0));
    EXPECT_EQ(drawnAt(kOutputClipSpot), drawn(132L, 0));
    // Invert has the value of the start program here, so the expected frame is worked out from the
    // effect instead of being fixed.
    EXPECT_EQ(drawnAt({60, 190}), drawn(131L, effect->getParameter(kInvert) >= 0.5f ? 1 : 0));
    EXPECT_EQ(drawnAt({150, 170}), drawn(129L, 47));
    // The Level knob reaches x = 423 on a 418-pixel page: drawn to the last column, no further.
    const int levelFrame = static_cast<int>(std::lround(effect->getParameter(kLevel) * 94.0f));
    EXPECT_EQ(drawnAt({417, 170}), drawn(129L, levelFrame));
    // Column 418 is the first one beyond the page, and 0 means that nothing was drawn there.
    EXPECT_EQ(window.pixel(418, 170), 0u);

    // A click on a clip light does not reach the Gain knob under it.
    hostCalls().clear();
    window.mouseDown(kInputClipSpot.x, kInputClipSpot.y, kLeft);
    // An upward drag raises a knob, so if the press had passed through the light to the Gain knob,
    // these 40 pixels would change its value and send edits.
    window.mouseMoved(kInputClipSpot.x, kInputClipSpot.y - 40, kLeft);
    window.mouseUp(kInputClipSpot.x, kInputClipSpot.y - 40, kLeft);
    editor->idle();
    EXPECT_TRUE(editCalls().empty());
    EXPECT_FLOAT_EQ(parameter(kGain), 0.5f);
}

TEST_F(EditorFixture, KnobDragSendsBeginAutomationsAndEnd)
{
    // Starting in the middle leaves room for the upward drag; from 1.0 the value could not rise
    // and the test would see no automation.
    effect->setParameter(kBass, 0.5f);
    openEditor();
    // Cleared after opening, so that the first recorded call is the one made by the press.
    hostCalls().clear();
    window.mouseDown(kBassSpot.x, kBassSpot.y, kLeft);
    for (int dy = 1; dy <= 10; ++dy)
    {
        window.mouseMoved(kBassSpot.x, kBassSpot.y - dy, kLeft);
    }
    window.mouseUp(kBassSpot.x, kBassSpot.y - 10, kLeft);
    editor->idle();

    const std::vector<HostCall>& calls = hostCalls();
    // The least valid sequence is begin, one automation, end. The assertion also protects front(),
    // back() and the index size() - 2 below.
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls.front().opcode, audioMasterBeginEdit);
    EXPECT_EQ(calls.front().index, kBass);
    EXPECT_EQ(calls.back().opcode, audioMasterEndEdit);
    EXPECT_EQ(calls.back().index, kBass);
    // Visits the calls strictly between the first and the last. The number of automations is left
    // open, but any other opcode among them fails the test.
    for (std::size_t i = 1; i + 1 < calls.size(); ++i)
    {
        EXPECT_EQ(calls[i].opcode, audioMasterAutomate);
        EXPECT_EQ(calls[i].index, kBass);
    }
    // The last automation carries the value the effect now holds; the knob shows it.
    EXPECT_GT(parameter(kBass), 0.5f);
    EXPECT_FLOAT_EQ(calls[calls.size() - 2].opt, parameter(kBass));
    EXPECT_FLOAT_EQ(controlOf(window, kBass)->getValue(), parameter(kBass));
}

// The switch covers rows 136 to 195, so its halves meet at 136 + 30 = 166. Row 165 is the last
// that switches on and row 166 the first that switches off.
TEST_F(EditorFixture, SwitchClicksSetTheParameterByRow)
{
    struct Case
    {
        const char* what;
        float before;
        int row; // Boost switch, top 136
        float after;
        // Pairs of opcode and index, where 43 is audioMasterBeginEdit, 0 audioMasterAutomate and
        // 44 audioMasterEndEdit. A click that leaves the value as it was still sends begin and
        // end, but no automation.
        Calls calls;
    };
    const std::vector<Case> cases = {
        {"row 165 switches on", 0.0f, 165, 1.0f, {{43, 4}, {0, 4}, {44, 4}}},
        {"row 166 switches off", 1.0f, 166, 0.0f, {{43, 4}, {0, 4}, {44, 4}}},
        {"upper half of a switch already on", 1.0f, 140, 1.0f, {{43, 4}, {44, 4}}},
    };
    openEditor();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        effect->setParameter(kBoost, c.before);
        editor->idle();
        // The starting value was set through the effect and shown by an idle first; clearing here
        // leaves just the calls of the click to compare.
        hostCalls().clear();
        click({307, c.row});
        EXPECT_EQ(editCalls(), c.calls);
        EXPECT_FLOAT_EQ(parameter(kBoost), c.after);
        EXPECT_EQ(drawnAt({300, 190}), drawn(131L, static_cast<int>(c.after)));
    }
}

// With the command bit set, a click sets the control's default, 1.0, wherever it lands. The switch
// case proves this: row 190 is in the lower half, where a plain click would switch off.
TEST_F(EditorFixture, CommandClickSetsTheDefaultValueOne)
{
    struct Case
    {
        const char* what;
        VstInt32 index;
        Spot at;
        float before;
        Calls calls;
    };
    const std::vector<Case> cases = {
        {"knob", kTreble, kTrebleSpot, 0.25f, {{43, 3}, {0, 3}, {44, 3}}},
        {"knob at 1.0 already", kTreble, kTrebleSpot, 1.0f, {{43, 3}, {44, 3}}},
        {"switch, bottom half", kQuality, {365, 190}, 0.0f, {{43, 6}, {0, 6}, {44, 6}}},
    };
    openEditor();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        effect->setParameter(c.index, c.before);
        editor->idle();
        hostCalls().clear();
        click(c.at, kLeft | kCommand);
        EXPECT_EQ(editCalls(), c.calls);
        EXPECT_FLOAT_EQ(parameter(c.index), 1.0f);
        // Three calls mean begin, automate, end, so index 1 is the automation and its opt is the
        // value sent. The case that starts at 1.0 has no such entry.
        if (c.calls.size() == 3)
        {
            EXPECT_FLOAT_EQ(hostCalls()[1].opt, 1.0f);
        }
    }
}

TEST_F(EditorFixture, RightClicksReachNoHost)
{
    openEditor();
    const float boost = parameter(kBoost);
    hostCalls().clear();
    for (Spot at : {kBoostSpot, kAboutSpot, kInvertSpot})
    {
        // The word 0x08 lacks the kLeft bit. The three spots cover two switches and the about
        // hotspot, so neither an edit nor a page change may follow.
        click(at, 0x08);
    }
    EXPECT_TRUE(editCalls().empty());
    EXPECT_FLOAT_EQ(parameter(kBoost), boost);
    EXPECT_EQ(window.frame()->getNbViews(), 1);
}

TEST_F(EditorFixture, HotspotsSwitchPagesOnReleaseAndSendTheirEdits)
{
    openEditor();
    struct Case
    {
        const char* what;
        Spot press;
        Spot release;
        long viewsAfter;
        Calls calls;
    };
    // The cases run in one editor and build on each other: each about case opens the panel that
    // the close case after it needs, so the order cannot be changed freely. A release outside the
    // hotspot still switches the page, because the press decides which hotspot is meant.
    const std::vector<Case> cases = {
        {"about, released inside", kAboutSpot, kAboutSpot, 2, {{43, 23}, {44, 23}}},
        {"close, released inside", kCloseAboutSpot, kCloseAboutSpot, 1, {{43, 24}, {44, 24}}},
        {"about, released outside", kAboutSpot, {400, 330}, 2, {{43, 23}, {44, 23}}},
        {"close, released outside", kCloseAboutSpot, {5, 5}, 1, {{43, 24}, {44, 24}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        hostCalls().clear();
        window.mouseDown(c.press.x, c.press.y, kLeft);
        window.mouseMoved(c.release.x, c.release.y, kLeft);
        window.mouseUp(c.release.x, c.release.y, kLeft);
        editor->idle();
        EXPECT_EQ(editCalls(), c.calls);
        EXPECT_EQ(window.frame()->getNbViews(), c.viewsAfter);
        // The point (200, 150) lies inside the panel, away from its hotspot and label, and on bare
        // page background when the panel is gone, so the image number alone tells which page is in
        // front.
        EXPECT_EQ(drawnAt({200, 150}).first, c.viewsAfter == 2 ? 141 : 128);
    }
}

TEST_F(EditorFixture, AboutPanelTakesClicksInsideItAndLeavesThePageAroundIt)
{
    openEditor();
    click(kAboutSpot);
    const float boost = parameter(kBoost);
    hostCalls().clear();
    // The panel covers x 37 to 380 and y 90 to 245, and kBoostSpot (307, 150) falls inside it. The
    // panel must swallow the click although nothing of its own reacts there.
    click(kBoostSpot); // under the panel
    EXPECT_TRUE(editCalls().empty());
    EXPECT_FLOAT_EQ(parameter(kBoost), boost);

    // The Gain knob below the panel still takes the mouse.
    window.mouseDown(kGainSpot.x, kGainSpot.y, kLeft);
    window.mouseMoved(kGainSpot.x, kGainSpot.y - 20, kLeft);
    window.mouseUp(kGainSpot.x, kGainSpot.y - 20, kLeft);
    editor->idle();
    ASSERT_FALSE(editCalls().empty());
    // The first and last edits must be begin and end for Gain, tag 0; how many automations the
    // drag sends between them does not matter.
    EXPECT_EQ(editCalls().front(), std::make_pair(43, 0));
    EXPECT_EQ(editCalls().back(), std::make_pair(44, 0));
}

TEST_F(EditorFixture, HostChangesMoveTheControlsAlsoUnderTheAboutPanel)
{
    openEditor();
    effect->setParameter(kTreble, 0.7f);
    // The editor treats the call as a notice that this index changed and takes the value from the
    // effect at the next idle, so 0.7 is shown, frame 66, and not 0.2.
    editor->setParameter(kTreble, 0.2f); // the value announced is not what is shown
    editor->idle();
    EXPECT_FLOAT_EQ(controlOf(window, kTreble)->getValue(), 0.7f);
    EXPECT_EQ(drawnAt(kTrebleSpot), drawn(130L, 66));

    click(kAboutSpot);
    effect->setParameter(kBoost, 0.0f);
    effect->setParameter(kBass, 0.3f);
    editor->idle();
    // Parameter controls follow the effect even while covered, unlike the clip lights, so the page
    // is already right when the panel closes.
    EXPECT_FLOAT_EQ(controlOf(window, kBoost)->getValue(), 0.0f);
    EXPECT_FLOAT_EQ(controlOf(window, kBass)->getValue(), 0.3f);
    click(kCloseAboutSpot);
    EXPECT_EQ(drawnAt(kBoostSpot), drawn(131L, 0));
    EXPECT_EQ(drawnAt(kBassSpot), drawn(130L, 28));
}

TEST_F(EditorFixture, IndicesOutsideTheParametersMoveNoControl)
{
    openEditor();
    std::vector<float> before;
    for (long tag = 0; tag < 7; ++tag)
    {
        before.push_back(controlOf(window, tag)->getValue());
    }
    // Parameters are 0 to 6. Index 7 is the first beyond them, while 9 and 23 are tags of real
    // controls, the lights and the about hotspot; a lookup by tag without a range check would move
    // those.
    for (VstInt32 index : {7, 9, 23, 100, -1})
    {
        effect->setParameter(index, 0.123f);
        editor->setParameter(index, 0.456f);
    }
    editor->idle();
    for (long tag = 0; tag < 7; ++tag)
    {
        EXPECT_FLOAT_EQ(controlOf(window, tag)->getValue(), before[tag]);
    }
    EXPECT_EQ(drawnAt(kInputClipSpot), drawn(133L, 0));
}

TEST_F(EditorFixture, NotificationsOfOtherTagsDoNothing)
{
    openEditor();
    hostCalls().clear();
    const float gain = parameter(kGain);
    // Picks values next to the tags that mean something: 7 follows the last parameter, 22 and 25
    // enclose the hotspots 23 and 24, and 9 belongs to the lights, which send no edits.
    for (long tag : {7L, 9L, 22L, 25L, 100L, -1L})
    {
        CControl* stray = new CControl(CRect(0, 0, 10, 10), editor, tag);
        stray->setValue(0.75f);
        editor->valueChanged(stray);
        // The control was never added to a container, so this test holds the sole reference and
        // must release it itself.
        stray->forget();
    }
    EXPECT_TRUE(editCalls().empty());
    EXPECT_FLOAT_EQ(parameter(kGain), gain);
    EXPECT_EQ(window.frame()->getNbViews(), 1);
}

TEST_F(EditorFixture, ChangesFromAnotherThreadShowAfterOneIdle)
{
    openEditor();
    std::thread audio(
        [this]
        {
            for (int i = 0; i <= 1000; ++i)
            {
                effect->setParameter(kGain, static_cast<float>(i) / 1000.0f);
            }
        });
    // Joining before the idle guarantees that the last write, 1000 / 1000 = 1.0, is visible to
    // this thread. A single idle has to show that final value, whatever came before it.
    audio.join();
    editor->idle();
    EXPECT_FLOAT_EQ(controlOf(window, kGain)->getValue(), 1.0f);
    EXPECT_EQ(drawnAt(kGainSpot), drawn(129L, 94));
}

TEST_F(EditorFixture, ParameterChangesOnAnotherThreadSurviveOpeningAndClosing)
{
    // Another thread changes parameters all the time while the user-interface thread opens,
    // idles and closes the editor; the sanitizer build checks that no control is touched there.
    std::atomic<bool> stop{false};
    std::thread audio(
        [&]
        {
            for (unsigned i = 0; !stop.load(); ++i)
            {
                // i % 8 runs from 0 to 7, so one write in eight goes to an index just beyond the
                // last parameter, 6.
                effect->setParameter(static_cast<VstInt32>(i % 8),
                                     static_cast<float>(i % 100) / 100.0f);
            }
        });
    for (int round = 0; round < 30; ++round)
    {
        ASSERT_TRUE(editor->open(window.parentPointer()));
        editor->idle();
        editor->idle();
        editor->close();
    }
    // The writer must have ended before the comparison below; otherwise a parameter could change
    // between the idle that shows it and the check that reads it.
    stop.store(true);
    audio.join();
    openEditor();
    editor->idle();
    for (long tag = 0; tag < 7; ++tag)
    {
        EXPECT_FLOAT_EQ(controlOf(window, tag)->getValue(), parameter(static_cast<VstInt32>(tag)));
    }
}

TEST_F(EditorFixture, ClipLightsRefreshAfterATwentiethOfASecondOfProcessorTime)
{
    const std::clock_t start = fakeNow();
    openEditor(); // the first idle at `start` refreshes: no clip yet
    EXPECT_EQ(drawnAt(kInputClipSpot), drawn(133L, 0));

    // The clip falls after the first refresh, so the latches wait for the next one. The idle one
    // tick early must leave them unread, or the lights would miss the clip at the full period.
    clipBothLatches(*effect);
    // 49999 ticks (CLOCKS_PER_SEC / 20 - 1 at 1,000,000 ticks a second): not yet.
    fakeNow() = start + CLOCKS_PER_SEC / 20 - 1;
    editor->idle();
    EXPECT_EQ(drawnAt(kInputClipSpot), drawn(133L, 0));
    EXPECT_EQ(drawnAt(kOutputClipSpot), drawn(132L, 0));

    // The limit is inclusive: a refresh is due as soon as the elapsed ticks equal the period. This
    // refresh also clears the latches, which is why the one after it finds the lights dark.
    fakeNow() = start + CLOCKS_PER_SEC / 20;
    editor->idle();
    EXPECT_EQ(drawnAt(kInputClipSpot), drawn(133L, 1));
    EXPECT_EQ(drawnAt(kOutputClipSpot), drawn(132L, 1));

    // No new clip: lit for the period, dark at the next refresh.
    fakeNow() = start + 2 * (CLOCKS_PER_SEC / 20) - 1;
    editor->idle();
    EXPECT_EQ(drawnAt(kInputClipSpot), drawn(133L, 1));
    fakeNow() = start + 2 * (CLOCKS_PER_SEC / 20);
    editor->idle();
    EXPECT_EQ(drawnAt(kInputClipSpot), drawn(133L, 0));
    EXPECT_EQ(drawnAt(kOutputClipSpot), drawn(132L, 0));
}

TEST_F(EditorFixture, ClipLightsStandStillWhileTheAboutPanelIsShown)
{
    const std::clock_t start = fakeNow();
    openEditor();
    click(kAboutSpot);
    clipBothLatches(*effect);
    // A whole second is far more than the twentieth needed, so the panel, and not the time limit,
    // must be what holds the lights still.
    fakeNow() = start + CLOCKS_PER_SEC;
    editor->idle();
    // Under the panel the lights keep their values and the latches stay unread.
    EXPECT_FLOAT_EQ(mainPageValue(window, 7), 0.0f);
    EXPECT_FLOAT_EQ(mainPageValue(window, 8), 0.0f);
    // The click ends with an idle at the same clock value. It lights both lamps only if the idle
    // under the panel neither cleared the latches nor started a new period.
    click(kCloseAboutSpot); // the first idle after closing the panel refreshes
    EXPECT_EQ(drawnAt(kInputClipSpot), drawn(133L, 1));
    EXPECT_EQ(drawnAt(kOutputClipSpot), drawn(132L, 1));
}

TEST_F(EditorFixture, EachLightShowsItsOwnLatch)
{
    openEditor();
    for (const clipblocks::ClipCase& c : clipblocks::kClipCases)
    {
        SCOPED_TRACE(c.name);
        clipblocks::runClipBlock(*effect, c);
        // Makes a refresh due in each round. That refresh also clears the latches, so a clip from
        // one case cannot light a lamp in the next.
        fakeNow() += CLOCKS_PER_SEC;
        editor->idle();
        EXPECT_EQ(drawnAt(kInputClipSpot), drawn(133L, c.input ? 1 : 0));
        EXPECT_EQ(drawnAt(kOutputClipSpot), drawn(132L, c.output ? 1 : 0));
    }
}

TEST_F(EditorFixture, EveryOpenEditorRefreshesItsLightsAtTheSameRate)
{
    // Two instances in one session, each with its editor open and idled by the host in turn.
    platform::gui::OffscreenWindow otherWindow;
    std::unique_ptr<Effect> other(static_cast<Effect*>(createEffectInstance(&recordingHost)));
    auto* otherEditor = static_cast<EffectEditor*>(other->getEditor());
    const std::clock_t start = fakeNow();
    openEditor(); // refreshes at `start`
    ASSERT_TRUE(otherEditor->open(otherWindow.parentPointer()));
    otherEditor->idle(); // refreshes at `start` too
    // Does for the second window what drawnAt does for the fixture's own, including image 0 and
    // frame -1 for an unknown colour.
    const auto otherInputLight = [&otherWindow]
    {
        long id = 0;
        int frame = -1;
        return testimages::identify(otherWindow.pixel(kInputClipSpot.x, kInputClipSpot.y), id,
                                    frame)
                   ? drawn(id, frame)
                   : drawn(0, -1);
    };

    struct Step
    {
        std::clock_t at; // ticks after `start`
        bool clip;       // both effects clip before the idles
        int lit;         // input light frame expected in both editors after the idles
    };
    // The steps run in order and share state: the clip of the first is still latched when the
    // second refreshes, and the last shows dark because no further clip came.
    const Step steps[] = {
        {CLOCKS_PER_SEC / 20 - 1, true, 0}, // not yet
        {CLOCKS_PER_SEC / 20, false, 1},    // both refresh
        {2 * (CLOCKS_PER_SEC / 20) - 1, false, 1},
        {2 * (CLOCKS_PER_SEC / 20), false, 0},
    };
    for (const Step& step : steps)
    {
        SCOPED_TRACE(step.at);
        if (step.clip)
        {
            clipBothLatches(*effect);
            clipBothLatches(*other);
        }
        fakeNow() = start + step.at;
        // Both editors idle at the same tick. The refresh of the first must not use up the period
        // for the second, or the second would stay one step behind.
        editor->idle();
        otherEditor->idle();
        EXPECT_EQ(drawnAt(kInputClipSpot), drawn(133L, step.lit));
        EXPECT_EQ(otherInputLight(), drawn(133L, step.lit));
    }
    // Destroys the effect while its editor is still open; that closes the editor, and otherWindow
    // must still exist at this point.
    other.reset();
}

TEST_F(EditorFixture, OpenCloseOpenLeavesNothingBehind)
{
    const long baseline = platform::gui::liveObjectCount();
    openEditor();
    const long whileOpen = platform::gui::liveObjectCount();
    EXPECT_GT(whileOpen, baseline);
    editor->close();
    EXPECT_EQ(window.frame(), nullptr);
    EXPECT_EQ(platform::gui::liveObjectCount(), baseline);
    editor->close(); // a second close does nothing
    editor->idle();  // neither does idle nor setParameter of a closed editor
    // Set while closed, the value must appear on the next opening: 0.9 * 94 = 84.6, frame 85.
    effect->setParameter(kBass, 0.9f);

    openEditor();
    // The same count as after the first opening shows that a reopened editor builds the same
    // number of kit objects and keeps none from before.
    EXPECT_EQ(platform::gui::liveObjectCount(), whileOpen);
    EXPECT_FLOAT_EQ(controlOf(window, kBass)->getValue(), 0.9f);
    EXPECT_EQ(drawnAt(kBassSpot), drawn(130L, 85));
    hostCalls().clear();
    click(kBoostSpot);
    EXPECT_EQ(editCalls().front(), std::make_pair(43, 4));

    // A second open without close replaces the first frame.
    ASSERT_TRUE(editor->open(window.parentPointer()));
    EXPECT_EQ(platform::gui::liveObjectCount(), whileOpen);
    editor->close();
    EXPECT_EQ(platform::gui::liveObjectCount(), baseline);
}

// Closes the editor between press and release. The host must still get an end for the begin it was
// sent, or it would go on treating the parameter as being edited.
TEST_F(EditorFixture, ClosingWhileTheMouseHoldsAControlEndsItsEdit)
{
    struct Case
    {
        const char* what;
        Spot at;
        VstInt32 tag;
    };
    const Case cases[] = {
        {"knob", kGainSpot, 0}, {"switch", kInvertSpot, 5}, {"hotspot", kAboutSpot, 23}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        openEditor();
        hostCalls().clear();
        window.mouseDown(c.at.x, c.at.y, kLeft);
        window.mouseMoved(c.at.x, c.at.y - 5, kLeft);
        editor->close();
        ASSERT_FALSE(editCalls().empty());
        EXPECT_EQ(editCalls().front(), std::make_pair(43, c.tag));
        EXPECT_EQ(editCalls().back(), std::make_pair(44, c.tag));
        // The release that follows reaches no frame.
        EXPECT_EQ(window.mouseUp(c.at.x, c.at.y, kLeft), kMouseEventNotHandled);
    }
}

TEST_F(EditorFixture, DestroyingTheEffectClosesItsOpenEditor)
{
    const long baseline = platform::gui::liveObjectCount();
    openEditor();
    window.mouseDown(kTrebleSpot.x, kTrebleSpot.y, kLeft);
    // Cleared after the press, so its begin is dropped and the list checked below holds nothing
    // but the end sent by the destruction.
    hostCalls().clear();
    // The editor goes with its effect, so the fixture's editor pointer must not be used after this
    // line.
    effect.reset();
    EXPECT_EQ(window.frame(), nullptr);
    EXPECT_EQ(platform::gui::liveObjectCount(), baseline);
    EXPECT_EQ(editCalls(), (Calls{{44, 3}}));
}

TEST_F(EditorFixture, MissingImagesAndShortStripsLeaveAWorkingEditor)
{
    // Takes away the strips of the large knobs and the switches and the panel's image, before the
    // editor is opened.
    for (long id : {129L, 131L, 141L})
    {
        testimages::remove(id);
    }
    testimages::shorten(130, 10);       // 10 of the 95 frames of the small knobs
    testimages::shorten(133, 1);        // the input light without its lit frame
    effect->setParameter(kBass, 0.05f); // frame 5, inside the short strip
    openEditor();
    EXPECT_EQ(drawnAt(kBassSpot), drawn(130, 5));
    // A frame beyond the short strip draws nothing of the strip: the page shows through.
    effect->setParameter(kBass, 1.0f);
    // The value 1.0 asks for frame 94, while the shortened strip ends at frame 9.
    editor->idle();
    EXPECT_NE(drawnAt(kBassSpot).first, 130);
    clipBothLatches(*effect);
    fakeNow() += CLOCKS_PER_SEC;
    editor->idle();
    EXPECT_EQ(drawnAt(kOutputClipSpot), drawn(132, 1));
    hostCalls().clear();
    // The switch has lost its image but keeps its place and its mouse handling, so the click still
    // begins an edit of tag 4; likewise the panel below opens without its picture.
    click(kBoostSpot);
    EXPECT_EQ(editCalls().front(), std::make_pair(43, 4));
    click(kAboutSpot);
    EXPECT_EQ(window.frame()->getNbViews(), 2);
}

} // namespace
