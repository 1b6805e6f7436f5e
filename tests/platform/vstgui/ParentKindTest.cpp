// The offscreen kind of parent, as the front ends whose hosts pass an object of another platform
// use it. This program links no window system: a parent that is no registered window can only
// leave the frame without a window.

#include "platform/vstgui/ParentKind.h"
#include "platform/vstgui/Kit.h"
#include "platform/vstgui/backend/OffscreenWindow.h"
#include "tests/support/TestImages.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using platform::gui::OffscreenWindow;

namespace
{

constexpr std::uint32_t kPageColor = 0xff102030u;

/** An object of another platform that a host passes as the editor's parent. */
struct StandInView
{
    int platformData[4] = {};
};

/** A view that answers every press and counts them. */
class PressCounter : public CView
{
public:
    explicit PressCounter(const CRect& where) : CView(where) {}
    CMouseEventResult onMouseDown(CPoint& /*where*/, const long& /*buttons*/) override
    {
        ++presses;
        return kMouseEventHandled;
    }
    int presses = 0;
};

class ParentKind : public ::testing::Test
{
protected:
    void SetUp() override
    {
        testimages::clearImages();
        testimages::addSolidImage(128, 60, 40, kPageColor);
    }
    void TearDown() override { testimages::restoreAll(); }

    /** Adds a page with the solid image to `frame`. */
    static void addPage(CFrame* frame)
    {
        auto* image = new CBitmap(128);
        auto* page = new CViewContainer(CRect(0, 0, 60, 40), frame, image);
        image->forget();
        frame->addView(page);
    }
};

TEST_F(ParentKind, ThisProgramsFramesTakeOffscreenStandIns)
{
    EXPECT_EQ(platform::gui::parentKind(), platform::gui::ParentKind::offscreenStandIn);
}

TEST_F(ParentKind, AStandInRegisteredAsAWindowKeyShowsTheFrameAndHearsEveryPresent)
{
    StandInView view;
    OffscreenWindow window(&view);
    EXPECT_EQ(window.parentPointer(), &view);
    std::vector<CRect> presented;
    window.setPresentListener([&presented](const CRect& rect) { presented.push_back(rect); });

    auto* frame = new CFrame(CRect(0, 0, 60, 40), &view, nullptr);
    EXPECT_TRUE(frame->hasWindow());
    EXPECT_EQ(window.frame(), frame);
    addPage(frame);
    auto* counter = new PressCounter(CRect(10, 10, 20, 20));
    frame->addView(counter);
    frame->idle();

    // The first idle shows the whole frame; the front end copies it from the window.
    ASSERT_FALSE(presented.empty());
    EXPECT_EQ(presented.front().left, 0);
    EXPECT_EQ(presented.front().top, 0);
    EXPECT_EQ(presented.front().right, 60);
    EXPECT_EQ(presented.front().bottom, 40);
    EXPECT_EQ(window.pixel(30, 30), kPageColor);

    // The host's mouse events on the stand-in reach the frame through the window.
    EXPECT_EQ(window.mouseDown(15, 15, kLButton), kMouseEventHandled);
    window.mouseUp(15, 15, kLButton);
    EXPECT_EQ(counter->presses, 1);

    // A redraw of one view is presented as that part only.
    presented.clear();
    counter->setDirty(true);
    frame->idle();
    ASSERT_EQ(presented.size(), 1u);
    EXPECT_EQ(presented[0].left, 10);
    EXPECT_EQ(presented[0].bottom, 20);

    delete frame;
    EXPECT_EQ(window.frame(), nullptr);
}

TEST_F(ParentKind, AnyOtherParentLeavesTheFrameWithoutAWindowButDrawing)
{
    StandInView unregistered;
    for (void* parent : {static_cast<void*>(&unregistered), static_cast<void*>(nullptr)})
    {
        auto* frame = new CFrame(CRect(0, 0, 60, 40), parent, nullptr);
        EXPECT_FALSE(frame->hasWindow());
        addPage(frame);
        frame->idle();
        EXPECT_EQ(platform::gui::framePixel(*frame, 30, 30), kPageColor);
        delete frame;
    }
}

TEST_F(ParentKind, AWindowGoneBeforeItsFrameIsNeverTold)
{
    StandInView view;
    int presents = 0;
    CFrame* frame = nullptr;
    {
        OffscreenWindow window(&view);
        window.setPresentListener([&presents](const CRect&) { ++presents; });
        frame = new CFrame(CRect(0, 0, 60, 40), &view, nullptr);
        addPage(frame);
        frame->idle();
    }
    const int before = presents;
    frame->setDirty(true);
    frame->idle();
    EXPECT_EQ(presents, before);
    EXPECT_FALSE(frame->hasWindow());
    delete frame;
}

} // namespace
