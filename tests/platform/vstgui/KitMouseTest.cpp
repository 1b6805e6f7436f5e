/*
 * Sends presses, moves and releases through an offscreen window into a frame, then checks which
 * view received them, what value a control took and which edits were reported. The fixture's
 * editor and listener write into one shared log, so a test can compare the order of edit brackets
 * and value changes as a single list. Controls normally sit on a page that fills the frame, and
 * coordinates given to the window are frame coordinates. The final test leaves the fixture aside
 * and follows an edit from a knob through an editor and its effect to a recording host.
 */
#include "platform/vst/EffectBase.h"
#include "platform/vstgui/Kit.h"
#include "platform/vstgui/backend/OffscreenWindow.h"
#include "tests/support/RecordingHost.h"
#include "tests/support/TestImages.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

using platform::gui::OffscreenWindow;

namespace
{

/** Everything the kit told the editor and the listener, in order: "begin 3", "changed 3 0.5",
 * "end 3". */
using Log = std::vector<std::string>;

// Tests also build their expected lines with this, so its format has to match the "changed" text
// that the listener writes with snprintf.
std::string entry(const char* what, long tag)
{
    return std::string(what) + " " + std::to_string(tag);
}

class RecordingEditor : public VSTGUIEditorInterface
{
public:
    explicit RecordingEditor(Log& l) : log(l) {}
    // The distances in the knob drag test hold for linear dragging, so the mode is fixed here.
    long getKnobMode() const override { return kLinearMode; }
    void beginEdit(long index) override { log.push_back(entry("begin", index)); }
    void endEdit(long index) override { log.push_back(entry("end", index)); }

private:
    Log& log;
};

class RecordingListener : public CControlListener
{
public:
    explicit RecordingListener(Log& l) : log(l) {}
    void valueChanged(CControl* control) override
    {
        char text[64];
        // With %g a float prints to six significant digits, so 0.65f gives "0.65" and 1.0f gives
        // "1", without the rounding tail of the conversion to double.
        std::snprintf(text, sizeof text, "changed %ld %g", control->getTag(),
                      static_cast<double>(control->getValue()));
        log.push_back(text);
        // The line is logged before the hook runs, because the hook may take apart the views that
        // hold the control. Nothing here touches the control afterwards.
        if (onChange)
            onChange(control);
    }
    std::function<void(CControl*)> onChange;

private:
    Log& log;
};

/** A 200 x 100 frame in an offscreen window with one page, an editor interface and a listener
 * that record what they hear. */
class KitMouse : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Counted before the first kit object of the test exists, so TearDown can demand exactly
        // the same number once the frame is gone.
        baseline = platform::gui::liveObjectCount();
        frame = new CFrame(CRect(0, 0, 200, 100), window.parentPointer(), &editor);
        page = new CViewContainer(CRect(0, 0, 200, 100), frame, nullptr);
        frame->addView(page);
    }
    void TearDown() override
    {
        // The frame goes while the window, editor and listener members are still alive. Views a
        // test added are not deleted separately; the count below balances only if they went with
        // the frame.
        delete frame;
        EXPECT_EQ(platform::gui::liveObjectCount(), baseline) << "kit objects left alive";
    }

    // Puts a view on top of those already on the page and hands back its own type, so a test can
    // create and keep it in one expression.
    template <class T> T* add(T* view)
    {
        page->addView(view);
        return view;
    }

    // Must stay declared ahead of the editor and the listener, which keep references to it:
    // members are built in this order and destroyed in reverse.
    Log log;
    RecordingEditor editor{log};
    RecordingListener listener{log};
    OffscreenWindow window;
    CFrame* frame = nullptr;
    CViewContainer* page = nullptr;
    long baseline = 0;
};

/** A view that answers presses with a fixed result and counts what reaches it. */
class ProbeView : public CView
{
public:
    ProbeView(const CRect& r, CMouseEventResult answer) : CView(r), result(answer) {}
    CMouseEventResult onMouseDown(CPoint& where, const long&) override
    {
        ++downs;
        lastDown = where;
        return result;
    }
    CMouseEventResult onMouseMoved(CPoint& where, const long&) override
    {
        ++moves;
        lastMove = where;
        return kMouseEventHandled;
    }
    CMouseEventResult onMouseUp(CPoint&, const long&) override
    {
        ++ups;
        return kMouseEventHandled;
    }
    // Public and not const, so that a test can change the answer between two presses.
    CMouseEventResult result;
    int downs = 0;
    int moves = 0;
    int ups = 0;
    CPoint lastDown;
    CPoint lastMove;
};

TEST_F(KitMouse, PressGoesToTheTopmostMouseEnabledViewAndItsAnswerIsFinal)
{
    auto* bottom = add(new ProbeView(CRect(0, 0, 100, 50), kMouseEventHandled));
    auto* top = add(new ProbeView(CRect(50, 0, 150, 50), kMouseEventNotHandled));
    auto* disabled = add(new ProbeView(CRect(0, 0, 200, 100), kMouseEventHandled));
    disabled->setMouseEnabled(false);

    // The point (60, 10) lies in all three probes. The disabled one was added last and is passed
    // over, so the press stops at `top`, and its refusal is what the window returns.
    EXPECT_EQ(window.mouseDown(60, 10, kLButton), kMouseEventNotHandled);
    EXPECT_EQ(top->downs, 1);
    EXPECT_EQ(bottom->downs, 0) << "a view that does not handle the press hides the one below";
    EXPECT_EQ(disabled->downs, 0);

    EXPECT_EQ(window.mouseDown(10, 10, kLButton), kMouseEventHandled);
    EXPECT_EQ(bottom->downs, 1);
    // Ends the capture begun by the handled press, so the next press is routed afresh.
    EXPECT_EQ(window.mouseUp(10, 10, kLButton), kMouseEventHandled);

    top->setVisible(false);
    window.mouseDown(60, 10, kLButton);
    EXPECT_EQ(bottom->downs, 2) << "an invisible view is not reached";
    window.mouseUp(60, 10, kLButton);

    // With `top` hidden and `bottom` ending at x = 100, the disabled probe alone covers this
    // point.
    EXPECT_EQ(window.mouseDown(160, 80, kLButton), kMouseEventNotHandled) << "no view there";
}

TEST_F(KitMouse, HandledPressCapturesTheMouseUntilTheRelease)
{
    // The panel's origin is (100, 50), so the inner probe covers (110, 60) to (130, 80) in frame
    // coordinates and the press at (115, 65) hits it.
    auto* panel = new CViewContainer(CRect(100, 50, 200, 100), frame, nullptr);
    auto* inner = new ProbeView(CRect(10, 10, 30, 30), kMouseEventHandled);
    panel->addView(inner);
    frame->addView(panel);
    auto* other = add(new ProbeView(CRect(0, 0, 50, 50), kMouseEventHandled));

    ASSERT_EQ(window.mouseDown(115, 65, kLButton), kMouseEventHandled);
    // The panel's origin is taken off, but not the probe's own: 115 - 100 = 15 and 65 - 50 = 15.
    EXPECT_EQ(inner->lastDown, CPoint(15, 15)) << "coordinates of the view's own container";
    window.mouseMoved(5, 5, kLButton); // over `other`, far outside the inner view
    EXPECT_EQ(inner->moves, 1);
    // The same conversion goes on outside the panel and may turn negative: 5 - 100 = -95 and 5 -
    // 50 = -45.
    EXPECT_EQ(inner->lastMove, CPoint(-95, -45));
    EXPECT_EQ(other->moves, 0);
    window.mouseUp(5, 5, kLButton);
    EXPECT_EQ(inner->ups, 1);
    EXPECT_EQ(other->ups, 0);

    // After the release, and after a press that asked for nothing more, moves reach nobody.
    window.mouseMoved(115, 65, kLButton);
    inner->result = kMouseDownEventHandledButDontNeedMovedOrUpEvents;
    window.mouseDown(115, 65, kLButton);
    window.mouseMoved(115, 65, kLButton);
    window.mouseUp(115, 65, kLButton);
    // Both counts still come from the first drag, although the later moves and the last release
    // were right over the probe.
    EXPECT_EQ(inner->moves, 1);
    EXPECT_EQ(inner->ups, 1);
}

TEST_F(KitMouse, KnobDragsLinearlyAndBracketsTheDragWithOneEdit)
{
    auto* knob = add(new CAnimKnob(CRect(10, 10, 50, 50), &listener, 3, 95, 40, nullptr));
    // Setting the value from code logs nothing, which is why the expected list below starts with
    // "begin 3".
    knob->setValue(0.5f);
    ASSERT_EQ(window.mouseDown(30, 30, kLButton), kMouseEventHandled);
    // The full range takes 200 pixels, or 0.005 a pixel, so 20 pixels give 0.5 + 0.1 = 0.6.
    window.mouseMoved(30, 10, kLButton); // 20 pixels up: +0.1 of the range
    EXPECT_FLOAT_EQ(knob->getValue(), 0.6f);
    window.mouseMoved(40, 10, kLButton); // and 10 right: +0.05 more
    EXPECT_FLOAT_EQ(knob->getValue(), 0.65f);
    // The travel counts from the press at (30, 30): 220 pixels down would give 0.5 - 1.1 = -0.6,
    // which is limited to 0.
    window.mouseMoved(30, 250, kLButton); // far down: cut to 0
    EXPECT_FLOAT_EQ(knob->getValue(), 0.0f);
    window.mouseMoved(30, 260, kLButton); // no change, no notification
    window.mouseUp(30, 260, kLButton);
    const Log expected = {"begin 3", "changed 3 0.6", "changed 3 0.65", "changed 3 0", "end 3"};
    EXPECT_EQ(log, expected);

    // With Shift the same travel moves a tenth as far.
    log.clear();
    knob->setValue(0.5f);
    // A pixel is now worth 0.0005, so 20 pixels up give 0.5 + 0.01 = 0.51.
    window.mouseDown(30, 30, kLButton | kShift);
    window.mouseMoved(30, 10, kLButton | kShift);
    EXPECT_FLOAT_EQ(knob->getValue(), 0.51f);
    window.mouseUp(30, 10, kLButton | kShift);
}

// Left + Command (Control on Linux) and nothing else sets the default value in one edit; other
// buttons are not taken at all.
TEST_F(KitMouse, CommandClickSetsTheDefaultValueOfKnobsAndSwitches)
{
    auto* knob = add(new CAnimKnob(CRect(0, 0, 40, 40), &listener, 0, 95, 40, nullptr));
    auto* sw = add(new CVerticalSwitch(CRect(50, 0, 70, 60), &listener, 4, 2, 60, 2, nullptr));
    // The casts give both elements one type, which the braced list needs for its element type to
    // be deduced.
    for (CControl* control : {static_cast<CControl*>(knob), static_cast<CControl*>(sw)})
    {
        log.clear();
        control->setDefaultValue(1.0f);
        control->setValue(0.0f);
        // Five pixels inside either control: x is 5 for the knob and 55 for the switch, and y = 5
        // lies in both.
        const CCoord x = control->getViewSize().left + 5;
        const long tag = control->getTag();
        // The answer declines the release, so no mouseUp follows here.
        EXPECT_EQ(window.mouseDown(x, 5, kLButton | kApple),
                  kMouseDownEventHandledButDontNeedMovedOrUpEvents);
        // On the switch, row 5 by itself would select the top position, 0.0, so 1.0 can only have
        // come from the default value.
        EXPECT_EQ(control->getValue(), 1.0f);
        EXPECT_EQ(log, (Log{entry("begin", tag), entry("changed", tag) + " 1", entry("end", tag)}));

        // Already at the default: the edit is still sent, the listener hears nothing.
        log.clear();
        window.mouseDown(x, 5, kLButton | kApple);
        EXPECT_EQ(log, (Log{entry("begin", tag), entry("end", tag)}));

        // Command with Shift is no default click; a right click is not taken.
        log.clear();
        control->setValue(0.0f);
        window.mouseDown(x, 5, kLButton | kApple | kShift);
        // This press is an ordinary one and has to be released, or the right click below would
        // arrive in the middle of a drag.
        window.mouseUp(x, 5, kLButton | kApple | kShift);
        EXPECT_NE(control->getValue(), 1.0f);
        log.clear();
        EXPECT_EQ(window.mouseDown(x, 5, kRButton), kMouseEventNotHandled);
        EXPECT_TRUE(log.empty());
    }
}

// The row inside the switch divided by the step height gives the position, which is limited to the
// existing ones and spread evenly over 0 to 1.
TEST_F(KitMouse, VerticalSwitchMapsThePointerRowToItsPositions)
{
    // Rows relative to a switch whose top is at 36, frame height 60, two positions: steps of 30
    // pixels, the top position is 0.0 in the kit's own switch.
    auto* sw = add(new CVerticalSwitch(CRect(10, 36, 54, 96), &listener, 5, 2, 60, 2, nullptr));
    struct Case
    {
        CCoord row;
        float value;
    };
    // Row 65 is 29 pixels down, 29 / 30 = 0; row 66 is 30 down and gives 1. Rows 0 and 99 lie
    // outside the switch and are held at the first and last position.
    const Case cases[] = {{36, 0.0f}, {65, 0.0f}, {66, 1.0f}, {95, 1.0f}, {0, 0.0f}, {99, 1.0f}};
    for (const Case& c : cases)
    {
        // A value that belongs to neither position, so each case must replace it.
        sw->setValue(0.5f);
        // Row 50 is 14 pixels down and selects 0.0, so the cases that expect 1.0 get it from the
        // move that follows.
        window.mouseDown(20, 50, kLButton);
        window.mouseMoved(20, c.row, kLButton);
        EXPECT_EQ(sw->getValue(), c.value) << "row " << c.row;
        window.mouseUp(20, c.row, kLButton);
    }
    // A move without the left button changes nothing.
    window.mouseDown(20, 40, kLButton);
    // Row 90 is 54 pixels down and would select 1.0 if the left button were held.
    window.mouseMoved(20, 90, 0);
    EXPECT_EQ(sw->getValue(), 0.0f);
    window.mouseUp(20, 90, 0);

    // Three positions over 60 pixels: 20 each.
    auto* three = add(new CVerticalSwitch(CRect(100, 0, 120, 60), &listener, 6, 3, 60, 3, nullptr));
    // Position 1 of 0 to 2 has the value 1 / 2 = 0.5, reached from row 20 to row 39. Here the
    // press alone picks the position.
    const Case threeCases[] = {{19, 0.0f}, {20, 0.5f}, {39, 0.5f}, {40, 1.0f}};
    for (const Case& c : threeCases)
    {
        window.mouseDown(110, c.row, kLButton);
        EXPECT_EQ(three->getValue(), c.value) << "row " << c.row;
        window.mouseUp(110, c.row, kLButton);
    }
}

TEST_F(KitMouse, KickButtonFollowsThePointerAndNotifiesOnlyWhenReleasedInside)
{
    auto* kick = add(new CKickButton(CRect(10, 10, 40, 30), &listener, 23, 16, nullptr));
    window.mouseDown(20, 20, kLButton);
    EXPECT_EQ(kick->getValue(), 1.0f);
    window.mouseMoved(100, 80, kLButton);
    EXPECT_EQ(kick->getValue(), 0.0f);
    // The last pixel inside the right and bottom edges at 40 and 30.
    window.mouseMoved(39, 29, kLButton);
    EXPECT_EQ(kick->getValue(), 1.0f);
    window.mouseUp(39, 29, kLButton);
    EXPECT_EQ(kick->getValue(), 0.0f);
    // The value went 1, 0, 1, 0, yet the listener heard one change: it is told 1 at the release,
    // before the button falls back to 0.
    EXPECT_EQ(log, (Log{"begin 23", "changed 23 1", "end 23"}));

    log.clear();
    window.mouseDown(20, 20, kLButton);
    window.mouseMoved(100, 80, kLButton);
    window.mouseUp(100, 80, kLButton);
    EXPECT_EQ(log, (Log{"begin 23", "end 23"}));
}

TEST_F(KitMouse, OnOffButtonTogglesOncePerPress)
{
    auto* button = add(new COnOffButton(CRect(0, 0, 20, 20), &listener, 7, nullptr));
    EXPECT_EQ(window.mouseDown(5, 5, kLButton), kMouseDownEventHandledButDontNeedMovedOrUpEvents);
    EXPECT_EQ(button->getValue(), 1.0f);
    // No release is sent in between; the second press toggles back all the same.
    window.mouseDown(5, 5, kLButton);
    EXPECT_EQ(button->getValue(), 0.0f);
    EXPECT_EQ(log, (Log{"begin 7", "changed 7 1", "end 7", "begin 7", "changed 7 0", "end 7"}));
}

// A release handler that swaps the frame's pages, releasing the page that holds the very control
// being released, leaves the kit valid (the sanitizer build checks the memory).
TEST_F(KitMouse, ReleaseHandlerMaySwapPagesAndReleaseItsOwnContainer)
{
    // The button covers (60, 30) to (90, 50) in the frame, clear of the knob on the page below, so
    // (70, 40) presses the button.
    auto* panel = new CViewContainer(CRect(50, 20, 150, 80), frame, nullptr);
    auto* close = new CKickButton(CRect(10, 10, 40, 30), &listener, 24, 16, nullptr);
    panel->addView(close);
    frame->addView(panel);
    auto* knob = add(new CAnimKnob(CRect(0, 0, 40, 40), &listener, 0, 95, 40, nullptr));
    listener.onChange = [&](CControl* control)
    {
        // The knob click at the end of the test calls this handler too, with tag 0. Without the
        // check it would remove the panel a second time, after its release.
        if (control->getTag() != 24)
            return;
        frame->removeView(panel, true); // the panel and the button are now held only by the kit
        // False keeps the page alive while it is out of the frame, so the next line can add it
        // again.
        frame->removeAll(false);
        frame->addView(page);
    };
    window.mouseDown(70, 40, kLButton);
    window.mouseUp(70, 40, kLButton);
    EXPECT_EQ(log, (Log{"begin 24", "changed 24 1", "end 24"}))
        << "the end of the edit still reaches the editor after the page left the frame";
    EXPECT_EQ(frame->getNbViews(), 1);
    EXPECT_EQ(frame->getView(0), page);

    // The page that stayed works as before.
    log.clear();
    knob->setValue(0.0f);
    knob->setDefaultValue(1.0f);
    window.mouseDown(10, 10, kLButton | kApple);
    EXPECT_EQ(knob->getValue(), 1.0f);
}

// A fake effect whose host records the edit requests that reach it.
class FakeEffect : public AudioEffectX
{
public:
    // One program and seven parameters, which makes the knob's tag 2 a valid parameter index.
    FakeEffect() : AudioEffectX(&testhost::recordingHost, 1, 7) {}
    void processReplacing(float**, float**, VstInt32) override {}
};

class FakeEditor : public AEffGUIEditor
{
public:
    explicit FakeEditor(AudioEffect* owner) : AEffGUIEditor(owner)
    {
        rect.right = 100;
        rect.bottom = 50;
    }
    bool open(void* parent) override
    {
        AEffGUIEditor::open(parent);
        // Passing this editor to the frame is what leads the knob's edits to the effect and on to
        // the host; the knob itself has no listener.
        frame = new CFrame(CRect(0, 0, 100, 50), parent, this);
        knob = new CAnimKnob(CRect(0, 0, 50, 50), nullptr, 2, 95, 50, nullptr);
        frame->addView(knob);
        return true;
    }
    void close() override
    {
        delete frame;
        // Cleared along with the deletion, so that an idle after closing finds no frame to work
        // on.
        frame = nullptr;
        AEffGUIEditor::close();
    }
    CAnimKnob* knob = nullptr;
};

TEST(KitEditorBase, EditsReachTheHostAndTheKnobModeIsProcessWide)
{
    testhost::resetHost();
    testhost::answerEverything(1);
    const long baseline = platform::gui::liveObjectCount();
    FakeEffect effect;
    auto* editor = new FakeEditor(&effect);
    EXPECT_EQ(effect.getEditor(), editor) << "the editor registers itself with its effect";
    ERect* rect = nullptr;
    EXPECT_TRUE(editor->getRect(&rect));
    EXPECT_EQ(rect->right, 100);

    OffscreenWindow window;
    ASSERT_TRUE(editor->open(window.parentPointer()));
    EXPECT_TRUE(editor->getFrame()->hasWindow());
    window.mouseDown(10, 10, kLButton);
    window.mouseUp(10, 10, kLButton);
    // Pairs of host opcode and parameter index. A press and release without travel leaves the
    // value alone, so the two brackets are all that is expected.
    const std::vector<std::pair<VstInt32, VstInt32>> expected = {{audioMasterBeginEdit, 2},
                                                                 {audioMasterEndEdit, 2}};
    EXPECT_EQ(testhost::editCalls(), expected);

    editor->setKnobMode(kLinearMode);
    // Has no effect and was never given a mode, so the mode it reports must be the one set through
    // the first editor.
    FakeEditor other(nullptr);
    EXPECT_EQ(other.getKnobMode(), kLinearMode);
    EXPECT_EQ(editor->getFrame()->getKnobMode(), kLinearMode);

    editor->idle();
    editor->close();
    editor->idle(); // closed: nothing
    EXPECT_EQ(platform::gui::liveObjectCount(), baseline);
}

} // namespace
