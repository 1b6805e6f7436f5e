// The Cocoa stand-in: reference counts and autorelease pools, class registries per bundle, views
// with their surface, numbers and dictionaries as CF objects, timers on the virtual clock.

#include "platform/mac/CocoaStandIn.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{

// Shared by the tests that count destroyed objects; each sets it to 0 first, because it keeps its
// value from one test to the next.
int gDestroyed = 0;

// The protected destructor keeps test code from deleting an instance directly, so the counter
// moves only when a release drops the last reference.
class Counted : public NSObject
{
protected:
    ~Counted() override { ++gDestroyed; }
};

// Meant for the short names and labels of these tests: the text and its terminator must fit into
// 256 bytes.
std::string text(CFStringRef s)
{
    char buffer[256] = {};
    CFStringGetCString(s, buffer, sizeof buffer, kCFStringEncodingUTF8);
    return buffer;
}

/** A fresh folder that plays a bundle. */
class TempBundle
{
public:
    TempBundle()
    {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "qfb-cocoa-XXXXXX").string();
        path = ::mkdtemp(pattern.data());
    }
    // rmdir removes only an empty folder, so a test that puts files into the bundle has to delete
    // them itself.
    ~TempBundle() { ::rmdir(path.c_str()); }
    std::string path;
};

// Follows five objects through nested pools. The inner pool destroys one, the outer pool destroys
// kept and the one left in the forgotten pool, which makes 3, and releasing retained by hand makes
// 4. The last object, counted through CFRetain and CFRelease, makes 5.
TEST(CocoaStandInTest, AutoreleasedObjectsLiveUntilTheirPoolDrains)
{
    gDestroyed = 0;
    auto* outer = new NSAutoreleasePool();
    auto* kept = new Counted();
    kept->autorelease();
    auto* inner = new NSAutoreleasePool();
    (new Counted())->autorelease();
    auto* retained = new Counted();
    // Two owners from here on: the inner pool holds the first reference and the test the second,
    // so the drain leaves a count of 1.
    retained->autorelease()->retain();
    EXPECT_EQ(retained->retainCount(), 2u);
    inner->drain();
    EXPECT_EQ(gDestroyed, 1);
    EXPECT_EQ(retained->retainCount(), 1u);
    // Draining the outer pool also drains one made inside it and left open.
    auto* forgotten = new NSAutoreleasePool();
    (new Counted())->autorelease();
    (void)forgotten;
    outer->drain();
    EXPECT_EQ(gDestroyed, 3);
    retained->release();
    EXPECT_EQ(gDestroyed, 4);

    // CF objects go through the same pools and the same counts.
    auto* pool = new NSAutoreleasePool();
    NSNumber* number = platform::mac::numberWithUnsignedLongLong(7);
    // This one reference is the pool's, which is why the test never releases the number.
    EXPECT_EQ(CFGetRetainCount(number), 1);
    auto* object = new Counted();
    CFRetain(object);
    EXPECT_EQ(object->retainCount(), 2u);
    CFRelease(object);
    // CFRelease took back only what CFRetain had added; this release drops the reference that new
    // gave.
    object->release();
    pool->drain();
    EXPECT_EQ(gDestroyed, 5);
}

TEST(CocoaStandInTest, NumbersAndDictionariesAreTheCoreFoundationObjects)
{
    auto* pool = new NSAutoreleasePool();
    // The values sit on both sides of the signed 64-bit limit: 0x7FFFFFFFFFFFFFFF is the largest
    // that fits SInt64, and the two above it would come back wrong if a conversion clamped them to
    // the signed range.
    for (const unsigned long long value :
         {0ull, 1ull, 0x7FFFFFFFFFFFFFFFull, 0x8000000000000000ull, 0xFFFFFFFFFFFFFFFFull})
    {
        NSNumber* number = platform::mac::numberWithUnsignedLongLong(value);
        ASSERT_EQ(CFGetTypeID(number), CFNumberGetTypeID());
        EXPECT_EQ(platform::mac::unsignedLongLongValue(number), value);
        NSDictionary* info = platform::mac::dictionaryWithObjectForKey(number, CFSTR("AudioUnit"));
        ASSERT_EQ(CFGetTypeID(info), CFDictionaryGetTypeID());
        EXPECT_EQ(CFDictionaryGetCount(info), 1);
        // Compares pointers: the dictionary must hand back the very object it was given, not an
        // equal number.
        EXPECT_EQ(platform::mac::objectForKey(info, CFSTR("AudioUnit")), number);
        EXPECT_EQ(platform::mac::objectForKey(info, CFSTR("Other")), nullptr);
    }
    const SInt32 negative = -4;
    CFNumberRef minus = CFNumberCreate(nullptr, kCFNumberSInt32Type, &negative);
    // A negative number reads as 0 instead of wrapping round to a huge unsigned value; a null
    // number gives 0 as well.
    EXPECT_EQ(platform::mac::unsignedLongLongValue(minus), 0u);
    CFRelease(minus);
    EXPECT_EQ(platform::mac::unsignedLongLongValue(nullptr), 0u);
    EXPECT_EQ(platform::mac::objectForKey(nullptr, CFSTR("AudioUnit")), nullptr);
    pool->drain();
}

// Plays both parts of a plug-in's view: the factory that a host asks for a view, and the view that
// it gets. The test must set sClass before it uses an instance, since getClass answers with it and
// uiViewForAudioUnit allocates through it.
class FactoryView : public NSView, public AUCocoaUIBase
{
public:
    unsigned interfaceVersion() override { return 0; }
    NSView* uiViewForAudioUnit(AudioUnit /*unit*/, NSSize /*size*/) override
    {
        // Allocating through the class, not with new, makes the view an instance of the registered
        // class, so its description is that class's name.
        auto* view = static_cast<NSView*>(getClass()->alloc());
        view->initWithFrame(NSMakeRect(0, 0, 40, 30));
        // The caller receives a view it does not own; it has to retain the view to keep it beyond
        // the current pool.
        view->autorelease();
        return view;
    }
    Class getClass() const override { return sClass; }
    static Class sClass;
};
Class FactoryView::sClass = nullptr;

TEST(CocoaStandInTest, ClassesAreFoundByNameInTheirOwnBundleOnly)
{
    TempBundle one;
    TempBundle two;
    // The maker function is what lets alloc on this class build a FactoryView although the class
    // is known only by its name.
    FactoryView::sClass =
        platform::mac::registerClass(one.path.c_str(), "QfbFactoryView", NSView::classObject(),
                                     &platform::mac::makeInstance<FactoryView>);
    ASSERT_NE(FactoryView::sClass, nullptr);
    // Registering the same name in the same bundle again gives back the first class, even with no
    // superclass and no maker.
    EXPECT_EQ(platform::mac::registerClass(one.path.c_str(), "QfbFactoryView", nullptr, nullptr),
              FactoryView::sClass);
    EXPECT_EQ(text(FactoryView::sClass->name()), "QfbFactoryView");
    EXPECT_TRUE(FactoryView::sClass->isSubclassOf(NSView::classObject()));

    auto* pool = new NSAutoreleasePool();
    // The added "/." spells the same folder differently, so the lookup cannot rest on comparing
    // the path strings as given.
    NSBundle* bundle = NSBundle::bundleWithPath((one.path + "/.").c_str());
    ASSERT_NE(bundle, nullptr);
    EXPECT_EQ(bundle->classNamed(CFSTR("QfbFactoryView")), FactoryView::sClass);
    EXPECT_EQ(bundle->classNamed(CFSTR("Missing")), nullptr);
    // The second folder exists, so it is a bundle, but the class was registered for the first one
    // and must not show up here.
    EXPECT_EQ(NSBundle::bundleWithPath(two.path.c_str())->classNamed(CFSTR("QfbFactoryView")),
              nullptr);
    EXPECT_EQ(NSBundle::bundleWithPath("/no/such/folder"), nullptr);
    CFURLRef url = CFURLCreateFromFileSystemRepresentation(
        nullptr, reinterpret_cast<const UInt8*>(one.path.c_str()),
        static_cast<CFIndex>(one.path.size()), 1);
    EXPECT_EQ(NSBundle::bundleWithURL(url)->classNamed(CFSTR("QfbFactoryView")),
              FactoryView::sClass);
    CFRelease(url);

    // The host's road: alloc and init a factory, find the protocol, ask it for a view.
    NSObject* factory = FactoryView::sClass->alloc()->init();
    AUCocoaUIBase* ui = platform::mac::cocoaUIBaseOf(factory);
    ASSERT_NE(ui, nullptr);
    EXPECT_EQ(ui->interfaceVersion(), 0u);
    // The host asks for 400 by 300 and gets the factory's own 40 by 30: the size passed in does
    // not bind the factory.
    NSView* view = ui->uiViewForAudioUnit(nullptr, NSSize{400, 300});
    EXPECT_EQ(view->frame().size.width, 40.0);
    EXPECT_EQ(view->frame().size.height, 30.0);
    EXPECT_EQ(text(view->description()), "QfbFactoryView");
    // The view must not depend on the factory that made it. It belongs to the pool and lives on
    // until the drain below.
    factory->release();
    auto* plain = new NSView();
    // A plain view lacks the factory protocol, so the search answers null instead of a wrongly
    // cast pointer.
    EXPECT_EQ(platform::mac::cocoaUIBaseOf(plain), nullptr);
    plain->release();
    pool->drain();
}

// Records mouse events as short strings. Each kind keeps a different part of its arguments, so x,
// y and the buttons are all checked across one click. The pixels point into the object itself, so
// it must outlive whoever reads them.
class Surface : public platform::mac::ViewContent
{
public:
    platform::mac::ViewPixels pixels() const override
    {
        return platform::mac::ViewPixels{2, 1, 8, argb};
    }
    void mouseDown(NSPoint where, UInt32 buttons, UInt32) override
    {
        events.push_back("down " + std::to_string(static_cast<int>(where.x)) + " " +
                         std::to_string(buttons));
    }
    void mouseMoved(NSPoint where, UInt32, UInt32) override
    {
        events.push_back("move " + std::to_string(static_cast<int>(where.y)));
    }
    void mouseUp(NSPoint, UInt32, UInt32) override { events.push_back("up"); }
    UInt32 argb[2] = {0xFF102030u, 0xFF405060u};
    std::vector<std::string> events;
};

TEST(CocoaStandInTest, AViewShowsItsSurfaceAndPassesMouseEventsOn)
{
    auto* view = new NSView();
    // Fractions that a double holds exactly: the frame must come back unrounded, and the
    // comparisons can be exact.
    view->initWithFrame(NSMakeRect(1.5, 2.5, 300.25, 200.0));
    EXPECT_EQ(view->frame().origin.x, 1.5);
    EXPECT_EQ(view->frame().size.width, 300.25);
    EXPECT_EQ(view->pixels().argb, nullptr);
    view->mouseDown(NSPoint{1, 1}, 1, 0); // nothing to receive it

    Surface surface;
    view->setContent(&surface);
    const platform::mac::ViewPixels p = view->pixels();
    EXPECT_EQ(p.width, 2);
    EXPECT_EQ(p.argb[1], 0xFF405060u);
    view->mouseDown(NSPoint{12, 3}, 1, 0);
    view->mouseMoved(NSPoint{12, 9}, 1, 0);
    view->mouseUp(NSPoint{12, 9}, 0, 0);
    EXPECT_EQ(surface.events, (std::vector<std::string>{"down 12 1", "move 9", "up"}));
    // The surface is a local that the view only points to, so the view lets go of it while it
    // still exists.
    view->setContent(nullptr);
    view->release();
}

// ---------------------------------------------------------------------------------------------
// Timers

std::vector<std::string>* gFired = nullptr;

void named(NSObject* target, NSTimer* timer)
{
    const auto* label = static_cast<CFStringRef>(timer->userInfo());
    gFired->push_back(text(label) + "@" +
                      std::to_string(static_cast<int>(
                          NSRunLoop::currentRunLoop()->currentTime() * 1000.0 + 0.5)) +
                      (target != nullptr ? "+" : ""));
}

void stopSelf(NSObject* /*target*/, NSTimer* timer)
{
    gFired->push_back("stop");
    timer->invalidate();
}

// Runs on the run loop of the test thread, which outlives each test. The clock may therefore stand
// anywhere at the start, and a timer left valid would go on firing in later tests.
class TimerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        gFired = &fired;
        pool = new NSAutoreleasePool();
        start = NSRunLoop::currentRunLoop()->currentTime();
    }
    void TearDown() override
    {
        // Timers stop before gFired is cleared, so none can write through a null pointer later.
        // They also stop before the drain, because the list holds plain pointers and retains
        // nothing. Some were invalidated by the test already; a second call must do no harm.
        for (NSTimer* t : timers)
        {
            t->invalidate();
        }
        pool->drain();
        gFired = nullptr;
    }
    // Remembers the timer so that TearDown stops it even when an assertion ends the test early.
    NSTimer* schedule(double seconds, CFStringRef label, bool repeats, NSObject* target = nullptr)
    {
        NSTimer* t =
            NSTimer::scheduledTimerWithTimeInterval(seconds, target, &named, label, repeats);
        timers.push_back(t);
        return t;
    }
    std::vector<std::string> fired;
    std::vector<NSTimer*> timers;
    NSAutoreleasePool* pool = nullptr;
    double start = 0.0;
};

TEST(CocoaStandInTest, TimersFireInOrderOfTheirDatesAsTheClockAdvances)
{
    // A thread of its own: a run loop whose clock starts at 0 s.
    std::vector<std::string> fired;
    std::thread(
        [&fired]
        {
            // gFired is one global for all threads. It works here because the test thread only
            // waits in join while this thread runs.
            gFired = &fired;
            auto* pool = new NSAutoreleasePool();
            NSRunLoop* loop = NSRunLoop::currentRunLoop();
            EXPECT_EQ(loop->currentTime(), 0.0);
            NSTimer* c =
                NSTimer::scheduledTimerWithTimeInterval(0.75, nullptr, &named, CFSTR("c"), false);
            NSTimer* a =
                NSTimer::scheduledTimerWithTimeInterval(0.25, nullptr, &named, CFSTR("a"), true);
            NSTimer::scheduledTimerWithTimeInterval(0.75, nullptr, &named, CFSTR("d"), false);
            // The first date is a's at 0.25 s, so nothing is due at 0.125 s.
            loop->advanceBy(0.125);
            EXPECT_TRUE(fired.empty());
            // Brings the clock to exactly 1.0 s. Callbacks see the date of their own timer and not
            // the end of the advance, hence a@250 and not a@1000 four times.
            loop->advanceBy(0.875);
            // Equal dates fire in scheduling order: c, then the repeating a, then d.
            EXPECT_EQ(fired, (std::vector<std::string>{"a@250", "a@500", "c@750", "a@750", "d@750",
                                                       "a@1000"}));
            EXPECT_EQ(loop->currentTime(), 1.0);
            EXPECT_FALSE(c->isValid());
            // The one-shot timers c and d left the loop as they fired; only the repeating a
            // remains.
            EXPECT_EQ(loop->timerCount(), 1u);
            a->invalidate();
            // The clock never runs backwards: a negative or NaN step leaves it where it is.
            loop->advanceBy(-1.0);
            loop->advanceBy(std::numeric_limits<double>::quiet_NaN());
            EXPECT_EQ(loop->currentTime(), 1.0);
            pool->drain();
            gFired = nullptr;
        })
        .join();
}

TEST_F(TimerTest, InvalidatingReleasesTargetAndUserInfoAndStopsTheTimer)
{
    gDestroyed = 0;
    auto* target = new Counted();
    // A created string has a real reference count to compare; a CFSTR constant need not have one.
    CFMutableStringRef info = CFStringCreateMutable(nullptr, 0);
    CFStringAppendCString(info, "info", kCFStringEncodingASCII);
    NSTimer* timer = schedule(0.01, info, true, target);
    // One reference is the test's and one the timer's; the user info is held in the same way.
    EXPECT_EQ(target->retainCount(), 2u);
    EXPECT_EQ(CFGetRetainCount(info), 2);
    NSRunLoop::currentRunLoop()->advanceBy(0.01);
    ASSERT_EQ(fired.size(), 1u);
    EXPECT_EQ(fired[0].back(), '+');

    timer->invalidate();
    EXPECT_FALSE(timer->isValid());
    EXPECT_EQ(target->retainCount(), 1u);
    EXPECT_EQ(CFGetRetainCount(info), 1);
    EXPECT_EQ(timer->userInfo(), nullptr);
    // Ten times the interval: a timer that was still scheduled would certainly have fired.
    NSRunLoop::currentRunLoop()->advanceBy(0.1);
    EXPECT_EQ(fired.size(), 1u);
    target->release();
    EXPECT_EQ(gDestroyed, 1);
    CFRelease(info);
}

TEST_F(TimerTest, ATimerMayStopItselfWhileFiring)
{
    NSTimer* t =
        NSTimer::scheduledTimerWithTimeInterval(1.0 / 60, nullptr, &stopSelf, nullptr, true);
    // Scheduled without the fixture's helper because the callback differs, so it has to be listed
    // for TearDown here.
    timers.push_back(t);
    // Sixty intervals fit into this second, but the timer ends itself at the first. The loop must
    // therefore look at the timer again after its callback before it sets a next date.
    NSRunLoop::currentRunLoop()->advanceBy(1.0);
    EXPECT_EQ(fired, (std::vector<std::string>{"stop"}));
    // Counts every timer of this thread's loop, so it also relies on earlier tests having stopped
    // theirs.
    EXPECT_EQ(NSRunLoop::currentRunLoop()->timerCount(), 0u);
}

TEST(CocoaStandInTest, ARepeatingTimerFiresOncePerIntervalThatPasses)
{
    std::vector<std::string> fired;
    std::thread(
        [&fired]
        {
            gFired = &fired;
            auto* pool = new NSAutoreleasePool();
            // 1/64 s: every date is exact, so the count does not hang on rounding.
            NSTimer* t = NSTimer::scheduledTimerWithTimeInterval(1.0 / 64, nullptr, &named,
                                                                 CFSTR("tick"), true);
            // One advance over 64 intervals must give 64 calls, not a single merged one; the eight
            // small steps after it bring the total to 72.
            NSRunLoop::currentRunLoop()->advanceBy(1.0);
            EXPECT_EQ(fired.size(), 64u);
            for (int i = 0; i < 8; ++i)
            {
                NSRunLoop::currentRunLoop()->advanceBy(1.0 / 64);
            }
            EXPECT_EQ(fired.size(), 72u);
            t->invalidate();
            pool->drain();
            gFired = nullptr;
        })
        .join();
}

} // namespace
