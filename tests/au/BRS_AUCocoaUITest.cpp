// The unit's Cocoa view as a host opens it: the factory, the view's frame and idle timer, its
// pixels against the VST editor drawn offscreen, a click through it, and a unit closed under it.

#include "platform/vstgui/backend/OffscreenWindow.h"
#include "plugin/Effect.h"
#include "tests/au/AuPlugHarness.h"
#include "tests/hosts/au/EventRecorder.h"
#include "tests/hosts/au/UnitView.h"

#include <dlfcn.h>

#include <atomic>
#include <cstring>

namespace
{

// Opens the unit's view through the test host, advances the run loop by hand and checks what the
// view, the editor and the unit do meanwhile. The AudioUnitGetProperty defined below stands in
// front of the real one and counts reads of property 5000, so idle ticks can be counted from
// outside the view. Tests zero that shared counter just before the interval they measure. Tests on
// the fixture get an open unit; the lifetime tests manage their own, because they close it under
// the view or have none.
std::atomic<long> gEffectReads{0};

} // namespace

// Counts the reads of the unit's effect property (each idle tick makes one), then does the read.
extern "C" OSStatus AudioUnitGetProperty(AudioUnit inUnit, AudioUnitPropertyID inID,
                                         AudioUnitScope inScope, AudioUnitElement inElement,
                                         void* outData, UInt32* ioDataSize)
{
    using Call = OSStatus (*)(AudioUnit, AudioUnitPropertyID, AudioUnitScope, AudioUnitElement,
                              void*, UInt32*);
    // RTLD_NEXT finds the definition that follows this one in the search order. A plain call by
    // name would come back here and recurse without end. Being static, the pointer is looked up
    // once.
    static const auto next = reinterpret_cast<Call>(dlsym(RTLD_NEXT, "AudioUnitGetProperty"));
    if (inID == 5000)
    {
        // Counted before the read is made, so reads that fail count too. The tests with a closed
        // or unknown unit rely on this. The caller makes no difference, which is why the counter
        // is zeroed late.
        ++gEffectReads;
    }
    return next(inUnit, inID, inScope, inElement, outData, ioDataSize);
}

namespace
{

using auplug::AuPlugTest;

constexpr NSSize kAskedSize{800.0, 600.0}; // what the host asks; the view takes the editor's

/** Advances the run loop by `ticks` sixtieths of a second (and half of one more, so that rounding
    of the clock cannot drop the last tick). */
void advanceTicks(int ticks)
{
    // For 60 ticks this advances 60.5 / 60, about 1.008 seconds: the tick due at 1.0 falls inside,
    // the one due at about 1.017 does not.
    auhost::UnitView::advance((ticks + 0.5) / 60.0);
}

// The host callback of the reference effect. It gives 2 as the host's VST version and 0 to every
// other request, so that effect runs without any host services.
VstIntPtr quietHost(AEffect* /*effect*/, VstInt32 opcode, VstInt32 /*index*/, VstIntPtr /*value*/,
                    void* /*ptr*/, float /*opt*/)
{
    return opcode == audioMasterVersion ? 2 : 0;
}

class AuPlugView : public AuPlugTest
{
protected:
    // Runs while the base fixture's unit is still open. Some tests never open the view and one
    // closes it itself, so close has to accept both.
    void TearDown() override { view.close(); }

    ERect editorRect() const
    {
        ERect* rect = nullptr;
        effect()->getEditor()->getRect(&rect);
        return *rect;
    }

    auhost::UnitView view;
};

TEST_F(AuPlugView, TheFactoryAnswersItsVersionAndNameAndClosesNothing)
{
    Class cls =
        platform::mac::lookUpClass(auplug::bundle().bundlePath().c_str(), CFSTR("BRS_AUCocoaUI"));
    ASSERT_NE(cls, nullptr);
    // With RTLD_NOLOAD this succeeds only if the module is already in the process, so the test
    // examines the copy the host loaded. The handle still takes a reference, which dlclose gives
    // back.
    void* module = dlopen(auplug::bundle().executablePath().c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(module, nullptr);
    const auto className =
        reinterpret_cast<CFStringRef (*)()>(dlsym(module, "GetAUCocoaUIViewClassName"));
    ASSERT_NE(className, nullptr);
    // CFEqual compares the text; the two strings need not be the same object.
    EXPECT_TRUE(CFEqual(className(), cls->name()));
    dlclose(module);

    NSObject* factory = cls->alloc()->init();
    ASSERT_NE(factory, nullptr);
    AUCocoaUIBase* ui = platform::mac::cocoaUIBaseOf(factory);
    ASSERT_NE(ui, nullptr);
    EXPECT_EQ(ui->interfaceVersion(), 0u);
    char text[64] = {};
    ASSERT_TRUE(
        CFStringGetCString(factory->description(), text, sizeof text, kCFStringEncodingUTF8));
    EXPECT_STREQ(text, "Quillfen Cocoa UI");
    // Taken just before the factory goes, to show that releasing a factory that made no view
    // leaves the run loop's timers alone.
    const std::size_t timers = NSRunLoop::currentRunLoop()->timerCount();
    factory->release();
    EXPECT_EQ(NSRunLoop::currentRunLoop()->timerCount(), timers);
    EXPECT_FALSE(effect()->getEditor()->isOpen());
}

TEST_F(AuPlugView, TakesTheEditorsSizeOpensItAndIdlesItSixtyTimesASecond)
{
    std::string error;
    ASSERT_TRUE(view.open(unit.handle(), kAskedSize, error)) << error;
    EXPECT_EQ(view.className(), "BRS_AUCocoaUI");
    const ERect rect = editorRect();
    // With top and left at zero, right and bottom can stand for the width and height in the pixel
    // check further down.
    ASSERT_EQ(rect.top, 0);
    ASSERT_EQ(rect.left, 0);
    const NSRect frame = view.view()->frame();
    EXPECT_EQ(frame.origin.x, 0.0);
    EXPECT_EQ(frame.origin.y, 0.0);
    EXPECT_EQ(frame.size.width, rect.right - rect.left);
    EXPECT_EQ(frame.size.height, rect.bottom - rect.top);
    EXPECT_TRUE(effect()->getEditor()->isOpen());
    const platform::mac::ViewPixels pixels = view.view()->pixels();
    EXPECT_EQ(pixels.width, rect.right);
    EXPECT_EQ(pixels.height, rect.bottom);

    // Zeroed after opening, so that only reads made during the next second count.
    gEffectReads = 0;
    advanceTicks(60);
    EXPECT_EQ(gEffectReads.load(), 60);

    view.close();
    EXPECT_FALSE(effect()->getEditor()->isOpen());
    // A timer that outlived the close would show up here as reads.
    gEffectReads = 0;
    advanceTicks(60);
    EXPECT_EQ(gEffectReads.load(), 0);
}

TEST_F(AuPlugView, ShowsWhatTheVstEditorDrawsOffscreen)
{
    std::string error;
    ASSERT_TRUE(view.open(unit.handle(), kAskedSize, error)) << error;

    // A second effect, made directly and not through the unit, draws the expected picture. It
    // needs effOpen before its editor is opened, and the editor needs a parent window that stays
    // alive until effEditClose.
    AEffect* reference = createEffectInstance(&quietHost)->getAeffect();
    reference->dispatcher(reference, effOpen, 0, 0, nullptr, 0.0f);
    platform::gui::OffscreenWindow window;
    ASSERT_EQ(reference->dispatcher(reference, effEditOpen, 0, 0, window.parentPointer(), 0.0f), 1);
    // The first pass, -1, compares the start program. The others switch both sides to the same
    // number, the unit by preset and the reference by effSetProgram.
    for (int program : {-1, 9, 2})
    {
        SCOPED_TRACE(program);
        if (program >= 0)
        {
            ASSERT_EQ(unit.setPresentPreset(AUPreset{program, CFSTR("program")}), 0);
            reference->dispatcher(reference, effSetProgram, 0, program, nullptr, 0.0f);
        }
        // Each side gets time to idle, so that the changed controls are redrawn before the pixels
        // are read.
        auhost::UnitView::advance(1.0 / 60);
        reference->dispatcher(reference, effEditIdle, 0, 0, nullptr, 0.0f);
        const platform::mac::ViewPixels pixels = view.view()->pixels();
        ASSERT_GT(pixels.width, 0);
        long differing = 0;
        long painted = 0;
        for (int y = 0; y < pixels.height; ++y)
        {
            for (int x = 0; x < pixels.width; ++x)
            {
                // Rows start stride bytes apart, which may be more than four times the width. With
                // a stride of 1680, for example, pixel (3, 2) starts at byte 2 * 1680 + 3 * 4 =
                // 3372.
                UInt32 shown = 0;
                std::memcpy(&shown,
                            reinterpret_cast<const char*>(pixels.argb) + y * pixels.stride +
                                static_cast<std::size_t>(x) * 4,
                            sizeof shown);
                differing += shown != window.pixel(x, y) ? 1 : 0;
                painted += shown != 0 ? 1 : 0;
            }
        }
        EXPECT_EQ(differing, 0);
        // Two blank pictures would also be equal, so every pixel must be non-zero as well.
        EXPECT_EQ(painted, static_cast<long>(pixels.width) * pixels.height);
    }
    // Taken down in reverse order: the editor first, then the effect.
    reference->dispatcher(reference, effEditClose, 0, 0, nullptr, 0.0f);
    reference->dispatcher(reference, effClose, 0, 0, nullptr, 0.0f);
}

TEST_F(AuPlugView, AClickOnASwitchIsAnAutomatedEditAndTheAboutPanelNone)
{
    std::string error;
    ASSERT_TRUE(view.open(unit.handle(), kAskedSize, error)) << error;
    auhost::EventRecorder listener;
    // All seven parameters are watched, so an edit that reached the wrong one would be heard too.
    for (AudioUnitParameterID id = 0; id < auplug::kNumParams; ++id)
    {
        ASSERT_EQ(listener.watchParameter(unit.handle(), id), 0);
    }
    // The about hotspot opens the about panel: it sends begin and end edits for indices that are
    // no parameter, which make no events.
    view.view()->mouseDown({209.0, 10.0}, 1, 0);
    view.view()->mouseUp({209.0, 10.0}, 1, 0);
    advanceTicks(1);
    EXPECT_TRUE(listener.events().empty());
    // Its close hotspot closes it again, with no events either.
    view.view()->mouseDown({324.0, 215.0}, 1, 0);
    view.view()->mouseUp({324.0, 215.0}, 1, 0);
    advanceTicks(1);
    EXPECT_TRUE(listener.events().empty());
    listener.clear();

    // "Tube Maximizer" has Boost off; the upper half of its switch is on.
    view.view()->mouseDown({307.0, 150.0}, 1, 0);
    // Row 150 lies in the upper half of the switch, which spans rows 136 to 196, so the value
    // becomes 1. Releasing at the same point keeps it.
    view.view()->mouseUp({307.0, 150.0}, 1, 0);
    AudioUnitParameterValue boost = 0.0f;
    ASSERT_EQ(unit.parameter(4, boost), 0);
    EXPECT_EQ(boost, 1.0f);
    bool heardValue = false;
    for (const auto& e : listener.events())
    {
        EXPECT_EQ(e.id, 4u);
        // Gesture events arrive in the same list, so one value change to 1.0 among them is enough.
        heardValue |= e.type == kAudioUnitEvent_ParameterValueChange && e.value == 1.0f;
    }
    EXPECT_TRUE(heardValue);
    // front and back need a list that is not empty, hence the assertion before them.
    ASSERT_FALSE(listener.events().empty());
    // The begin must come first and the end last, so that a host sees the value change inside one
    // gesture.
    EXPECT_EQ(listener.events().front().type, kAudioUnitEvent_BeginParameterChangeGesture);
    EXPECT_EQ(listener.events().back().type, kAudioUnitEvent_EndParameterChangeGesture);
}

TEST(AuPlugViewLifetime, AUnitClosedUnderItsViewLeavesTheViewHarmless)
{
    auhost::HostedUnit unit;
    std::string error;
    ASSERT_TRUE(unit.open(auplug::bundle().component(), error)) << error;
    auhost::UnitView view;
    ASSERT_TRUE(view.open(unit.handle(), kAskedSize, error)) << error;
    // About six ticks pass first, so the view has been running before its unit goes.
    auhost::UnitView::advance(0.1);
    unit.close(); // the adapter closes the editor before the effect goes
    const platform::mac::ViewPixels pixels = view.view()->pixels();
    // A picture without pixels counts as blank too, since the loop then never runs.
    bool blank = true;
    for (int i = 0; i < pixels.width * pixels.height; ++i)
    {
        blank &= pixels.argb[i] == 0;
    }
    EXPECT_TRUE(blank); // no frame is shown any more
    // Nothing is asserted about this click: getting past it without a crash is the check.
    view.view()->mouseDown({307.0, 150.0}, 1, 0);
    view.view()->mouseUp({307.0, 150.0}, 1, 0);
    gEffectReads = 0;
    advanceTicks(30);
    EXPECT_EQ(gEffectReads.load(), 30); // the ticks still ask, and find the unit gone
    view.close();
    // Runs on after the close, so that a timer left behind would get its chance to fire.
    auhost::UnitView::advance(0.5);
}

/** What the effect's record showed when its effClose arrived: the dispatcher of a unit's record
    is wrapped until the record goes with its effect. */
struct CloseWatch
{
    // A dispatcher is a plain function pointer with no place for an object, so the state is static
    // and serves one record at a time. The values are read before forwarding, because the effect
    // and its record may be gone once effClose returns.
    static VstIntPtr dispatcher(AEffect* e, VstInt32 opcode, VstInt32 index, VstIntPtr value,
                                void* ptr, float opt)
    {
        if (opcode == effClose)
        {
            ++closes;
            userAtClose = e->user;
            editorOpenAtClose = effect->getEditor()->isOpen();
        }
        return forward(e, opcode, index, value, ptr, opt);
    }

    static inline AEffectDispatcherProc forward = nullptr;
    static inline AudioEffect* effect = nullptr;
    static inline int closes = 0;
    static inline void* userAtClose = nullptr;
    static inline bool editorOpenAtClose = false;
};

TEST(AuPlugViewLifetime, ClosingTheUnitClosesTheShownEditorAndCutsTheCallbackBeforeEffClose)
{
    auhost::HostedUnit unit;
    std::string error;
    ASSERT_TRUE(unit.open(auplug::bundle().component(), error)) << error;
    auhost::UnitView view;
    ASSERT_TRUE(view.open(unit.handle(), kAskedSize, error)) << error;
    AudioEffect* effect = nullptr;
    ASSERT_EQ(unit.get(5000, kAudioUnitScope_Global, 0, effect), 0);
    ASSERT_TRUE(effect->getEditor()->isOpen());
    AEffect* record = effect->getAeffect();
    ASSERT_NE(record->user, nullptr);
    // The original has to be saved before the record is changed; saved afterwards, forward would
    // point back to the wrapper.
    CloseWatch::forward = record->dispatcher;
    CloseWatch::effect = effect;
    CloseWatch::closes = 0;
    // The starting values are the opposite of what is expected, so the checks fail if the wrapper
    // never ran.
    CloseWatch::userAtClose = record->user;
    CloseWatch::editorOpenAtClose = true;
    record->dispatcher = &CloseWatch::dispatcher; // goes with the record

    unit.close();
    EXPECT_EQ(CloseWatch::closes, 1);
    EXPECT_EQ(CloseWatch::userAtClose, nullptr);
    EXPECT_FALSE(CloseWatch::editorOpenAtClose);
    gEffectReads = 0;
    advanceTicks(10);
    EXPECT_EQ(gEffectReads.load(), 10);
    view.close();
    auhost::UnitView::advance(0.5);
}

TEST(AuPlugViewLifetime, AViewOfAUnitWithoutAnEffectHasNoSizeAndTicksHarmlessly)
{
    Class cls =
        platform::mac::lookUpClass(auplug::bundle().bundlePath().c_str(), CFSTR("BRS_AUCocoaUI"));
    ASSERT_NE(cls, nullptr);
    auto* pool = new NSAutoreleasePool();
    NSObject* factory = cls->alloc()->init();
    // A handle that no unit has: property 5000 fails.
    NSView* shown = platform::mac::cocoaUIBaseOf(factory)->uiViewForAudioUnit(
        reinterpret_cast<AudioUnit>(std::uintptr_t{0x7654321}), kAskedSize);
    ASSERT_NE(shown, nullptr);
    // By Cocoa convention the returned view is not the caller's to keep, so it is retained before
    // the pool drains. The factory goes as well, which leaves the view to stand on its own.
    shown->retain();
    factory->release();
    pool->drain();
    EXPECT_EQ(shown->frame().size.width, 0.0);
    EXPECT_EQ(shown->frame().size.height, 0.0);
    gEffectReads = 0;
    advanceTicks(15);
    // The view keeps its timer though each read fails, and every failed read is counted.
    EXPECT_EQ(gEffectReads.load(), 15);
    shown->release();
}

} // namespace
