#include "platform/vstgui/Kit.h"
#include "platform/vstgui/backend/OffscreenBackend.h"
#include "platform/vstgui/backend/OffscreenWindow.h"
#include "tests/support/TestImages.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>

using platform::gui::OffscreenWindow;
using testimages::stripColor;

namespace
{

constexpr std::uint32_t kBlack = 0xff000000u;
constexpr std::uint32_t kPageColor = 0xff102030u;
constexpr std::uint32_t kPanelColor = 0xff405060u;

enum ImageNumber : long
{
    kPage = 128,
    kKnobStrip = 129,   // 95 frames of 20 x 15
    kSwitchStrip = 131, // 2 frames of 10 x 12
    kPanel = 141,
    kMissing = 200,
    kBroken = 201,
};

/** A frame of 60 x 40 in an offscreen window, with the test images registered. */
class KitDrawing : public ::testing::Test
{
protected:
    void SetUp() override
    {
        testimages::clearImages();
        testimages::addSolidImage(kPage, 60, 40, kPageColor);
        testimages::addStripImage(kKnobStrip, 20, 15, 95);
        testimages::addStripImage(kSwitchStrip, 10, 12, 2);
        testimages::addSolidImage(kPanel, 20, 10, kPanelColor);
        testimages::addBrokenImage(kBroken);
        baseline = platform::gui::liveObjectCount();
        frame = new CFrame(CRect(0, 0, 60, 40), window.parentPointer(), nullptr);
    }
    void TearDown() override
    {
        delete frame;
        EXPECT_EQ(platform::gui::liveObjectCount(), baseline) << "kit objects left alive";
    }

    /** A page of the frame's size with the page image, shown in the frame. */
    CViewContainer* addPage()
    {
        auto* image = new CBitmap(kPage);
        auto* page = new CViewContainer(CRect(0, 0, 60, 40), frame, image);
        image->forget();
        frame->addView(page);
        return page;
    }

    std::uint32_t px(CCoord x, CCoord y) const { return window.pixel(x, y); }

    OffscreenWindow window;
    CFrame* frame = nullptr;
    long baseline = 0;
};

TEST_F(KitDrawing, BitmapsAreFoundByNumberAndMissingOrBrokenOnesAreEmpty)
{
    struct Case
    {
        long number;
        CCoord width;
        CCoord height;
    };
    const Case cases[] = {
        {kPage, 60, 40}, {kKnobStrip, 20, 15 * 95}, {kMissing, 0, 0}, {kBroken, 0, 0}};
    for (const Case& c : cases)
    {
        auto* bitmap = new CBitmap(CResourceDescription(c.number));
        EXPECT_EQ(bitmap->getWidth(), c.width) << c.number;
        EXPECT_EQ(bitmap->getHeight(), c.height) << c.number;
        EXPECT_EQ(bitmap->isLoaded(), c.width > 0) << c.number;
        bitmap->forget();
    }
    char name[32];
    CResourceDescription(128).fileName(name, sizeof name);
    EXPECT_STREQ(name, "bmp00128.png");
}

// The strip controls pick the frame nearest to their value; values outside the range and NaN give
// the nearest end, never a read outside the strip.
TEST_F(KitDrawing, StripControlsDrawTheNearestFrameOfTheirValue)
{
    struct Case
    {
        float value;
        long knobFrame;   // of 95
        long switchFrame; // of 2
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        {0.0f, 0, 0},  {1.0f, 94, 1}, {0.5f, 47, 1}, {0.49f, 46, 0}, {1.0f / 94.0f, 1, 0},
        {-0.3f, 0, 0}, {1.7f, 94, 1}, {nan, 0, 0},   {inf, 94, 1},   {-inf, 0, 0},
    };
    CViewContainer* page = addPage();
    auto* knobStrip = new CBitmap(kKnobStrip);
    auto* switchStrip = new CBitmap(kSwitchStrip);
    auto* knob = new CAnimKnob(CRect(0, 0, 20, 15), nullptr, 0, 95, 15, knobStrip);
    auto* light = new CMovieBitmap(CRect(20, 0, 40, 15), nullptr, 9, 95, 15, knobStrip);
    auto* sw = new CVerticalSwitch(CRect(40, 0, 50, 12), nullptr, 4, 2, 12, 2, switchStrip);
    knobStrip->forget();
    switchStrip->forget();
    page->addView(knob);
    page->addView(light);
    page->addView(sw);
    for (const Case& c : cases)
    {
        knob->setValue(c.value);
        light->setValue(c.value);
        sw->setValue(c.value);
        frame->idle();
        EXPECT_EQ(px(10, 7), stripColor(c.knobFrame)) << "knob, value " << c.value;
        EXPECT_EQ(px(30, 7), stripColor(c.knobFrame)) << "movie bitmap, value " << c.value;
        EXPECT_EQ(px(45, 6), stripColor(c.switchFrame)) << "switch, value " << c.value;
    }
}

// A rectangle taller than one strip frame shows only that frame; one reaching past the page (and
// past the frame) is cut at the frame's edge.
TEST_F(KitDrawing, StripDrawingStaysInsideItsFrameAndTheSurface)
{
    CViewContainer* page = addPage();
    auto* strip = new CBitmap(kKnobStrip);
    auto* tall = new CAnimKnob(CRect(0, 0, 20, 30), nullptr, 0, 95, 15, strip);
    auto* beyond = new CAnimKnob(CRect(50, 30, 70, 45), nullptr, 1, 95, 15, strip);
    strip->forget();
    tall->setValue(0.0f);
    beyond->setValue(1.0f);
    page->addView(tall);
    page->addView(beyond);
    frame->idle();
    EXPECT_EQ(px(5, 14), stripColor(0));
    EXPECT_EQ(px(5, 15), kPageColor) << "the next strip frame must not show below the first";
    EXPECT_EQ(px(59, 39), stripColor(94));
    EXPECT_EQ(px(49, 39), kPageColor);
}

// Later views lie above earlier ones; a container cuts its children to its own rectangle and
// places them relative to its top-left corner.
TEST_F(KitDrawing, DrawingOrderAndClippingFollowTheViewTree)
{
    CViewContainer* page = addPage();
    auto* panelImage = new CBitmap(kPanel);
    auto* panel = new CViewContainer(CRect(30, 20, 50, 30), frame, panelImage);
    panelImage->forget();
    auto* strip = new CBitmap(kKnobStrip);
    auto* below = new CMovieBitmap(CRect(0, 0, 20, 15), nullptr, 9, 95, 15, strip);
    auto* above = new CMovieBitmap(CRect(10, 5, 30, 20), nullptr, 9, 95, 15, strip);
    auto* inPanel = new CMovieBitmap(CRect(15, 5, 35, 20), nullptr, 9, 95, 15, strip);
    strip->forget();
    below->setValue(0.0f);
    above->setValue(1.0f);
    inPanel->setValue(0.5f);
    page->addView(below);
    page->addView(above);
    panel->addView(inPanel);
    frame->addView(panel);
    frame->idle();

    EXPECT_EQ(px(5, 2), stripColor(0));
    EXPECT_EQ(px(15, 10), stripColor(94)) << "the later view covers the earlier one";
    EXPECT_EQ(px(35, 22), kPanelColor);
    EXPECT_EQ(px(45, 25), stripColor(47)) << "child placed at panel left + 15, top + 5";
    EXPECT_EQ(px(50, 25), kPageColor) << "child cut at the panel's right edge";
    EXPECT_EQ(px(45, 30), kPageColor) << "child cut at the panel's bottom edge";
}

// The frame's idle redraws a control whose value changed, with whatever lies over it, and nothing
// when nothing changed.
TEST_F(KitDrawing, IdleRedrawsChangedControlsUnderTheViewsAboveThem)
{
    CViewContainer* page = addPage();
    auto* strip = new CBitmap(kKnobStrip);
    auto* knob = new CAnimKnob(CRect(0, 0, 20, 15), nullptr, 0, 95, 15, strip);
    strip->forget();
    page->addView(knob);
    auto* panelImage = new CBitmap(kPanel);
    auto* panel = new CViewContainer(CRect(10, 0, 30, 10), frame, panelImage);
    panelImage->forget();
    frame->addView(panel);
    frame->idle();
    auto* backend = dynamic_cast<platform::gui::OffscreenBackend*>(frame->getBackend());
    ASSERT_NE(backend, nullptr);

    const long presents = backend->presentCount();
    frame->idle();
    EXPECT_EQ(backend->presentCount(), presents) << "nothing changed, nothing redrawn";

    knob->setValue(1.0f);
    EXPECT_TRUE(knob->isDirty());
    EXPECT_EQ(px(5, 12), stripColor(0)) << "setValue alone draws nothing";
    frame->idle();
    EXPECT_FALSE(knob->isDirty());
    EXPECT_EQ(px(5, 12), stripColor(94));
    EXPECT_EQ(px(15, 5), kPanelColor) << "the panel over the knob stays on top";
    EXPECT_EQ(px(15, 12), stripColor(94));

    // Setting the value it already shows leaves the control clean; marking it makes it dirty.
    knob->setValue(1.0f);
    EXPECT_FALSE(knob->isDirty());
    knob->setDirty(true);
    EXPECT_TRUE(knob->isDirty());
    frame->idle();
    EXPECT_FALSE(knob->isDirty());
}

TEST_F(KitDrawing, RemovedPagesLeaveTheFrameAndAreRedrawnWhenShownAgain)
{
    CViewContainer* page = addPage();
    page->remember(); // a second owner, like an editor that keeps its pages
    frame->idle();
    EXPECT_EQ(px(30, 20), kPageColor);
    frame->removeAll(false);
    EXPECT_EQ(page->getNbReference(), 2) << "removeAll(false) releases nothing";
    EXPECT_EQ(page->getParentView(), nullptr);
    frame->idle();
    EXPECT_EQ(px(30, 20), kBlack);
    frame->addView(page);
    frame->idle();
    EXPECT_EQ(px(30, 20), kPageColor);
    page->forget();
}

TEST_F(KitDrawing, TransparentLabelDrawsOnlyItsTextInsideItsRectangle)
{
    CViewContainer* page = addPage();
    auto* label = new CTextLabel(CRect(10, 10, 50, 30), "1.0", nullptr, 0);
    label->setFont(kNormalFontVeryBig);
    label->setFontColor(kWhiteCColor);
    label->setTransparency(true);
    page->addView(label);
    frame->idle();
    int textPixels = 0;
    int pagePixelsInside = 0;
    for (CCoord y = 0; y < 40; ++y)
    {
        for (CCoord x = 0; x < 60; ++x)
        {
            const bool inside = x >= 10 && x < 50 && y >= 10 && y < 30;
            const std::uint32_t p = px(x, y);
            if (!inside)
                EXPECT_EQ(p, kPageColor) << x << "," << y;
            else if (p == kPageColor)
                ++pagePixelsInside;
            else if (p == 0xffffffffu)
                ++textPixels;
        }
    }
    EXPECT_GT(textPixels, 10) << "the text is drawn in the font colour";
    EXPECT_GT(pagePixelsInside, 400) << "a transparent label keeps the page behind it";
}

// Every view holds a reference to its image and every container to its children: deleting the
// frame after the pages were released leaves no kit object alive (checked in TearDown).
TEST_F(KitDrawing, ReferencesReachZeroWhenTheFrameGoes)
{
    auto* strip = new CBitmap(kKnobStrip);
    auto* pageImage = new CBitmap(kPage);
    auto* page = new CViewContainer(CRect(0, 0, 60, 40), frame, pageImage);
    auto* other = new CViewContainer(CRect(0, 0, 20, 10), frame, nullptr);
    for (int i = 0; i < 3; ++i)
        page->addView(new CAnimKnob(CRect(i * 20, 0, i * 20 + 20, 15), nullptr, i, 95, 15, strip));
    other->addView(new CMovieBitmap(CRect(0, 0, 20, 15), nullptr, 9, 95, 15, strip));
    EXPECT_EQ(strip->getNbReference(), 5);
    strip->forget();
    pageImage->forget();
    frame->addView(page);
    frame->addView(other);
    frame->idle();
    // The frame keeps the pages it still holds; `other` goes with it.
    frame->removeView(page, false);
    page->forget();
}

TEST(KitOffscreenWindow, FramesAreShownInTheWindowOfTheirKeyAndOutliveIt)
{
    testimages::clearImages();
    testimages::addSolidImage(kPage, 60, 40, kPageColor);
    int standInParent = 0; // any object of another platform can be the key
    auto window = std::make_unique<OffscreenWindow>(&standInParent);
    EXPECT_EQ(window->parentPointer(), &standInParent);
    CFrame* frame = new CFrame(CRect(0, 0, 60, 40), &standInParent, nullptr);
    EXPECT_EQ(window->frame(), frame);
    EXPECT_TRUE(frame->hasWindow());
    auto* image = new CBitmap(kPage);
    frame->addView(new CViewContainer(CRect(0, 0, 60, 40), frame, image));
    image->forget();
    frame->idle();
    EXPECT_EQ(window->pixel(59, 39), kPageColor);
    EXPECT_EQ(window->pixel(60, 39), 0u) << "outside the frame";

    window.reset();
    EXPECT_FALSE(frame->hasWindow());
    frame->setDirty(true);
    frame->idle();
    delete frame;

    CFrame detached(CRect(0, 0, 10, 10), nullptr, nullptr);
    EXPECT_FALSE(detached.hasWindow());
}

TEST_F(KitDrawing, HostDrawRequestRepaintsTheGivenRectangle)
{
    CViewContainer* page = addPage();
    frame->idle();
    // Scribble over the surface, then ask for the rectangle to be drawn again.
    {
        CDrawContext context(frame, nullptr);
        context.setFillColor(kRedCColor);
        context.fillRect(CRect(0, 0, 60, 40));
    }
    EXPECT_EQ(px(5, 5), 0xffff0000u);
    CDrawContext context(frame, nullptr, nullptr);
    frame->drawRect(&context, CRect(0, 0, 10, 10));
    EXPECT_EQ(px(5, 5), kPageColor);
    EXPECT_EQ(px(15, 15), 0xffff0000u) << "outside the rectangle nothing is drawn";
    frame->draw();
    EXPECT_EQ(px(15, 15), kPageColor);
    (void)page;
}

} // namespace
