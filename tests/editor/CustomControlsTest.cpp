// The custom controls in a frame of their own (no window, no editor): what a press, a drag and a
// release do to their value, their notifications and their edits.

#include "editor/CMyKickButton.h"
#include "editor/CMyOnOffButton.h"
#include "editor/CMyVerticalSwitch.h"
#include "platform/vstgui/Bitmap.h"
#include "platform/vstgui/Frame.h"
#include "tests/support/TestImages.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{

constexpr long kLeft = 0x02;
constexpr long kMiddle = 0x04;
constexpr long kRight = 0x08;
constexpr long kShift = 0x10;
constexpr long kCommand = 0x20;

/** Records, in order, "begin", "end" and "changed=<value>" for every control event; like the
 * editor, it marks a changed control for redrawing. */
class RecordingListener : public CControlListener
{
public:
    void valueChanged(CControl* control) override
    {
        events.push_back("changed=" + std::to_string(control->getValue()));
        control->setDirty(true);
    }
    long controlModifierClicked(CControl* /*control*/, long /*buttons*/) override
    {
        return claimModifiers ? 1 : 0;
    }
    void controlBeginEdit(CControl* /*control*/) override { events.emplace_back("begin"); }
    void controlEndEdit(CControl* /*control*/) override { events.emplace_back("end"); }

    std::vector<std::string> events;
    bool claimModifiers = false;
};

std::string changed(float v)
{
    return "changed=" + std::to_string(v);
}

class ControlsFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        frame = new CFrame(CRect(0, 0, 418, 336), nullptr, nullptr);
        page = new CViewContainer(CRect(0, 0, 418, 336), frame);
        frame->addView(page);
        switchImage = new CBitmap(CResourceDescription(131));
    }
    void TearDown() override
    {
        switchImage->forget();
        delete frame;
    }

    /** The editor's Boost switch: 285, 136, 329, 196; two frames of 60 pixels, two positions. */
    CMyVerticalSwitch* addSwitch(float value)
    {
        auto* s = new CMyVerticalSwitch(CRect(285, 136, 329, 196), &listener, 4, 2, 60, 2,
                                        switchImage, CPoint(0, 0));
        s->setValue(value);
        s->setDefaultValue(1.0f);
        page->addView(s);
        frame->idle(); // drawn once, so that only changes count from now on
        return s;
    }

    /** The editor's about hotspot: 172, 0, 246, 22, no image. */
    CMyKickButton* addHotspot()
    {
        auto* b =
            new CMyKickButton(CRect(172, 0, 246, 22), &listener, 23, 16, nullptr, CPoint(0, 0));
        page->addView(b);
        frame->idle();
        return b;
    }

    CMouseEventResult press(CCoord x, CCoord y, long buttons = kLeft)
    {
        CPoint p(x, y);
        return frame->onMouseDown(p, buttons);
    }
    /** One move, then an idle of the frame, as a host idles between the events it delivers. */
    CMouseEventResult move(CCoord x, CCoord y, long buttons = kLeft)
    {
        CPoint p(x, y);
        const CMouseEventResult result = frame->onMouseMoved(p, buttons);
        frame->idle();
        return result;
    }
    CMouseEventResult release(CCoord x, CCoord y, long buttons = kLeft)
    {
        CPoint p(x, y);
        return frame->onMouseUp(p, buttons);
    }

    RecordingListener listener;
    CFrame* frame = nullptr;
    CViewContainer* page = nullptr;
    CBitmap* switchImage = nullptr;
};

TEST_F(ControlsFixture, KickButtonNotifiesOnceOnReleaseWhereverReleased)
{
    struct Case
    {
        const char* what;
        CPoint releaseAt;
        bool dragOutside;
    };
    const Case cases[] = {
        {"released inside", CPoint(200, 10), false},
        {"dragged out and released outside", CPoint(300, 200), true},
        {"dragged out and back in", CPoint(180, 5), true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        CMyKickButton* hotspot = addHotspot();
        listener.events.clear();

        EXPECT_EQ(press(200, 10), kMouseEventHandled);
        EXPECT_FLOAT_EQ(hotspot->getValue(), 1.0f);
        if (c.dragOutside)
        {
            move(300, 200);
            EXPECT_FLOAT_EQ(hotspot->getValue(), 0.0f);
        }
        move(c.releaseAt.h, c.releaseAt.v);
        EXPECT_EQ(release(c.releaseAt.h, c.releaseAt.v), kMouseEventHandled);

        EXPECT_EQ(listener.events, (std::vector<std::string>{"begin", changed(0.0f), "end"}));
        EXPECT_FLOAT_EQ(hotspot->getValue(), 0.0f);
        EXPECT_FALSE(hotspot->isEditing());
        page->removeView(hotspot);
    }
}

TEST_F(ControlsFixture, FilteredPressesChangeNothingAndAnswerNoFurtherEvents)
{
    struct Case
    {
        const char* what;
        long buttons;
        bool claimModifiers;
        bool mouseEnabled;
    };
    const Case cases[] = {
        {"right button", kRight, false, true},
        {"middle button", kMiddle, false, true},
        {"disabled mouse", kLeft, false, false},
        {"modifier claimed by the listener", kLeft | kShift, true, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        listener.claimModifiers = c.claimModifiers;
        CMyVerticalSwitch* sw = addSwitch(0.0f);
        CMyKickButton* hotspot = addHotspot();
        auto* onOff = new CMyOnOffButton(CRect(0, 0, 20, 20), &listener, 7, switchImage);
        page->addView(onOff);
        sw->setMouseEnabled(c.mouseEnabled);
        hotspot->setMouseEnabled(c.mouseEnabled);
        onOff->setMouseEnabled(c.mouseEnabled);
        listener.events.clear();

        CPoint inSwitch(300, 140);
        CPoint inHotspot(200, 10);
        CPoint inOnOff(10, 10);
        const CMouseEventResult kSwallowed = kMouseDownEventHandledButDontNeedMovedOrUpEvents;
        EXPECT_EQ(sw->onMouseDown(inSwitch, c.buttons), kSwallowed);
        EXPECT_EQ(hotspot->onMouseDown(inHotspot, c.buttons), kSwallowed);
        EXPECT_EQ(onOff->onMouseDown(inOnOff, c.buttons), kSwallowed);

        EXPECT_TRUE(listener.events.empty());
        EXPECT_FLOAT_EQ(sw->getValue(), 0.0f);
        EXPECT_FLOAT_EQ(hotspot->getValue(), 0.0f);
        EXPECT_FLOAT_EQ(onOff->getValue(), 0.0f);
        EXPECT_FALSE(sw->isEditing());
        EXPECT_FALSE(hotspot->isEditing());
        page->removeAll();
    }
}

TEST_F(ControlsFixture, SwitchMapsTheTopPositionToOneAndTheBottomToZero)
{
    // Top 136, a step of 60 / 2 = 30 pixels: rows up to 165 are the top position (1.0), rows from
    // 166 on the bottom one (0.0), also beyond the switch's own rectangle while dragging.
    struct Case
    {
        const char* what;
        float before;
        CCoord pressRow;
        CCoord dragRow; // equal to pressRow: no drag
        float after;
    };
    const Case cases[] = {
        {"row 165 is the top position", 0.0f, 165, 165, 1.0f},
        {"row 166 is the bottom position", 1.0f, 166, 166, 0.0f},
        {"first row", 0.0f, 136, 136, 1.0f},
        {"last row", 1.0f, 195, 195, 0.0f},
        {"dragged up above the switch", 1.0f, 190, 100, 1.0f},
        {"dragged down below the switch", 0.0f, 140, 250, 0.0f},
        {"dragged far above the switch", 0.0f, 190, -500, 1.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        CMyVerticalSwitch* sw = addSwitch(c.before);
        listener.events.clear();

        EXPECT_EQ(press(300, c.pressRow), kMouseEventHandled);
        if (c.dragRow != c.pressRow)
        {
            EXPECT_EQ(move(300, c.dragRow), kMouseEventHandled);
        }
        release(300, c.dragRow);

        EXPECT_FLOAT_EQ(sw->getValue(), c.after);
        ASSERT_FALSE(listener.events.empty());
        EXPECT_EQ(listener.events.front(), "begin");
        EXPECT_EQ(listener.events.back(), "end");
        // Each change is heard once; positions that give the value already shown are not.
        for (std::size_t i = 1; i + 1 < listener.events.size(); ++i)
        {
            EXPECT_NE(listener.events[i], "begin");
            EXPECT_NE(listener.events[i], "end");
        }
        EXPECT_EQ(listener.events[listener.events.size() - 2], changed(c.after));
        page->removeView(sw);
    }
}

TEST_F(ControlsFixture, SwitchHearsOnlyChangesWhileDragged)
{
    CMyVerticalSwitch* sw = addSwitch(1.0f);
    listener.events.clear();

    press(300, 150); // top position: no change from the 1.0 shown
    move(300, 151);
    move(300, 180); // bottom: 0.0
    move(300, 190);
    move(300, 140); // top again: 1.0
    release(300, 140);

    EXPECT_EQ(listener.events,
              (std::vector<std::string>{"begin", changed(0.0f), changed(1.0f), "end"}));
    EXPECT_FLOAT_EQ(sw->getValue(), 1.0f);
}

TEST_F(ControlsFixture, SwitchIgnoresMovesWithoutTheLeftButton)
{
    CMyVerticalSwitch* sw = addSwitch(1.0f);
    listener.events.clear();
    CPoint below(300, 190);
    EXPECT_EQ(sw->onMouseMoved(below, 0), kMouseEventHandled);
    EXPECT_EQ(sw->onMouseMoved(below, kRight), kMouseEventHandled);
    EXPECT_FLOAT_EQ(sw->getValue(), 1.0f);
    EXPECT_TRUE(listener.events.empty());
}

TEST_F(ControlsFixture, SwitchWithoutPositionsToMapKeepsItsValue)
{
    // A switch needs two positions and a frame height to divide; without them a press and a drag
    // still bracket an edit but change nothing (no division by zero, no value out of 0..1).
    struct Case
    {
        const char* what;
        long positions;
        CCoord frameHeight;
    };
    const Case cases[] = {
        {"one position", 1, 60},
        {"no positions", 0, 60},
        {"no frame height", 2, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto* sw = new CMyVerticalSwitch(CRect(285, 136, 329, 196), &listener, 4, 2, c.frameHeight,
                                         c.positions, switchImage, CPoint(0, 0));
        sw->setValue(0.5f);
        page->addView(sw);
        frame->idle();
        listener.events.clear();

        press(300, 140);
        move(300, 190);
        release(300, 190);

        EXPECT_EQ(sw->getValue(), 0.5f);
        EXPECT_EQ(listener.events, (std::vector<std::string>{"begin", "end"}));
        page->removeView(sw);
    }
}

TEST_F(ControlsFixture, SwitchPressWithModifiersTheListenerDeclines)
{
    struct Case
    {
        const char* what;
        long buttons;
        float before;
        std::vector<std::string> events;
        float after;
    };
    const std::vector<Case> cases = {
        // Shift passes the filter and sets the switch by the pointer (the bottom half: 0.0).
        {"Shift in the bottom half", kLeft | kShift, 1.0f, {"begin", changed(0.0f), "end"}, 0.0f},
        // Exactly left + Command sets the default value 1.0 even in the bottom half.
        {"Command from 0.0", kLeft | kCommand, 0.0f, {"begin", changed(1.0f), "end"}, 1.0f},
        {"Command at 1.0 already", kLeft | kCommand, 1.0f, {"begin", "end"}, 1.0f},
        // Command with Shift is not the default gesture: the pointer decides.
        {"Command with Shift",
         kLeft | kCommand | kShift,
         1.0f,
         {"begin", changed(0.0f), "end"},
         0.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        CMyVerticalSwitch* sw = addSwitch(c.before);
        listener.events.clear();
        press(300, 180, c.buttons);
        release(300, 180, c.buttons);
        EXPECT_EQ(listener.events, c.events);
        EXPECT_FLOAT_EQ(sw->getValue(), c.after);
        EXPECT_FALSE(sw->isEditing());
        page->removeView(sw);
    }
}

TEST_F(ControlsFixture, OnOffButtonTogglesOnAnAcceptedPress)
{
    auto* onOff = new CMyOnOffButton(CRect(0, 0, 20, 20), &listener, 7, switchImage);
    page->addView(onOff);
    press(10, 10);
    release(10, 10);
    EXPECT_FLOAT_EQ(onOff->getValue(), 1.0f);
    press(10, 10, kLeft | kShift); // declined modifier: passes
    release(10, 10);
    EXPECT_FLOAT_EQ(onOff->getValue(), 0.0f);
}

} // namespace
