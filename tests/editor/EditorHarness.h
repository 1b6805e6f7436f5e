#pragma once

// A fixture for the editor tests: one real Effect made through createEffectInstance with a host
// callback that records every call, its editor, and an offscreen parent window to open it in.

#include "editor/EffectEditor.h"
#include "platform/vstgui/Frame.h"
#include "platform/vstgui/backend/OffscreenWindow.h"
#include "plugin/Effect.h"
#include "tests/support/RecordingHost.h"
#include "tests/support/TestImages.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <memory>
#include <vector>

namespace harness
{

using testhost::editCalls;
using testhost::HostCall;
using testhost::hostCalls;
using testhost::recordingHost;

/** A processor clock that the tests set; each test starts far from every time used before, so
 * that its first idle refreshes the clip lights whatever the clock did in earlier tests. */
inline std::clock_t& fakeNow()
{
    static std::clock_t now = 0;
    return now;
}

inline std::clock_t fakeClock()
{
    return fakeNow();
}

/** A time 10^9 ticks after any fresh start used before in this process. */
inline std::clock_t freshClockStart()
{
    static std::clock_t start = 0;
    start += 1000000000L;
    return start;
}

// Mouse words of the kit.
constexpr long kLeft = 0x02;
constexpr long kCommand = 0x20;

// Centre points of the main page's controls, page pixels (x, y).
struct Spot
{
    int x;
    int y;
};
constexpr Spot kGainSpot{20, 300};        // inside the Gain knob, away from everything above it
constexpr Spot kLevelSpot{400, 300};      // inside the Level knob
constexpr Spot kBassSpot{86, 80};         // centre of the Bass knob
constexpr Spot kTrebleSpot{333, 80};      // centre of the Treble knob
constexpr Spot kBoostSpot{307, 150};      // upper half of the Boost switch
constexpr Spot kInvertSpot{61, 150};      // upper half of the Invert switch
constexpr Spot kQualitySpot{365, 150};    // upper half of the Quality switch
constexpr Spot kInputClipSpot{97, 170};   // inside the input light, over the Gain knob
constexpr Spot kOutputClipSpot{128, 170}; // inside the output light, over the Gain knob
constexpr Spot kAboutSpot{209, 10};       // the about hotspot
// The about panel lies at (37, 90) on the 418 x 336 page; its close hotspot at (250, 111) in it.
constexpr Spot kCloseAboutSpot{37 + 287, 90 + 125};

/** What a page pixel shows: image number and strip frame. */
using Drawn = std::pair<long, int>;
inline Drawn drawn(long image, int frame)
{
    return {image, frame};
}

class EditorFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        testimages::restoreAll();
        testhost::resetHost();
        fakeNow() = freshClockStart();
        EffectEditor::setClockSource(&fakeClock);
        effect.reset(static_cast<Effect*>(createEffectInstance(&recordingHost)));
        editor = static_cast<EffectEditor*>(effect->getEditor());
        ASSERT_NE(editor, nullptr);
    }

    void TearDown() override
    {
        effect.reset();
        EffectEditor::setClockSource(nullptr);
        testimages::restoreAll();
    }

    /** Opens the editor offscreen and lets it draw once. */
    void openEditor()
    {
        ASSERT_TRUE(editor->open(window.parentPointer()));
        ASSERT_NE(window.frame(), nullptr);
        editor->idle();
    }

    /** Press and release at the same point with the given buttons word, one idle after. */
    void click(Spot at, long buttons = kLeft)
    {
        window.mouseDown(at.x, at.y, buttons);
        window.mouseUp(at.x, at.y, buttons);
        editor->idle();
    }

    /** The image and strip frame drawn at a page pixel; image 0 for an unknown colour. */
    Drawn drawnAt(Spot at) const
    {
        long id = 0;
        int frame = -1;
        if (!testimages::identify(window.pixel(at.x, at.y), id, frame))
        {
            return {0, -1};
        }
        return {id, frame};
    }

    float parameter(VstInt32 index) { return effect->getParameter(index); }

    // The window outlives the effect, whose editor may still show a frame in it.
    platform::gui::OffscreenWindow window;
    std::unique_ptr<Effect> effect;
    EffectEditor* editor = nullptr;
};

} // namespace harness
