// The Cocoa stand-in: objects, autorelease pools, class registries, views, timers and run loops.

#include "platform/mac/CocoaStandIn.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace
{

using platform::mac::ClassObject;

// The NSObject constructor passes this one type ID whatever the subclass, so CFGetTypeID cannot
// tell a view from a timer; getClass does that.
CFTypeID objectTypeId()
{
    static const CFTypeID id = platform::mac::registerType("NSObject");
    return id;
}

/** One autorelease pool of this thread: the references it will drop and the pool object. */
struct PoolLevel
{
    std::vector<CFTypeRef> objects;
    NSAutoreleasePool* owner = nullptr;
};

/** The autorelease pools of this thread, innermost last. */
std::vector<PoolLevel>& poolStack()
{
    thread_local std::vector<PoolLevel> stack;
    return stack;
}

/** Drains and removes the pools from depth up, innermost first. A release may autorelease more
    objects into the pool being drained; they are released in the same drain. Pools made inside
    and left open are released with their contents, as Cocoa does. */
void popPools(std::size_t depth)
{
    // Releasing an inner owner runs its destructor, which calls popPools again with its own depth.
    // With depth 1 and three levels open, level 2 is emptied and popped, and its owner's
    // popPools(2) sees size 2 and stops. Level 1 then goes, leaving size 1, so its owner is not
    // released: that is the pool whose destructor is running.
    auto& stack = poolStack();
    while (stack.size() > depth)
    {
        while (!stack.back().objects.empty())
        {
            std::vector<CFTypeRef> objects;
            // The list is swapped out before the walk because CFRelease may push onto the same
            // vector and invalidate the iteration. The outer loop repeats until no new objects
            // have arrived.
            objects.swap(stack.back().objects);
            for (CFTypeRef object : objects)
            {
                CFRelease(object);
            }
        }
        NSAutoreleasePool* owner = stack.back().owner;
        stack.pop_back();
        if (stack.size() > depth && owner != nullptr)
        {
            // An inner pool left open: its object goes too (its own drain finds nothing left).
            owner->release();
        }
    }
}

// Gives relative, linked and absolute spellings of one folder the same registry key. A path that
// realpath cannot resolve is used as given.
std::string absolutePath(const char* path)
{
    char resolved[PATH_MAX];
    if (::realpath(path, resolved) != nullptr)
    {
        return resolved;
    }
    return path;
}

bool isFolder(const char* path)
{
    struct stat info
    {
    };
    return ::stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

// Returns an empty string for null, for an object that is not a string and for a failed
// conversion, so callers treat empty as no name.
std::string utf8Of(CFStringRef text)
{
    if (text == nullptr || CFGetTypeID(text) != CFStringGetTypeID())
    {
        return {};
    }
    const CFIndex room =
        CFStringGetMaximumSizeForEncoding(CFStringGetLength(text), kCFStringEncodingUTF8) + 1;
    std::string out(static_cast<std::size_t>(room), '\0');
    if (!CFStringGetCString(text, out.data(), room, kCFStringEncodingUTF8))
    {
        return {};
    }
    // The buffer was sized for the longest possible encoding plus the terminator; this cuts it to
    // the bytes written, ending at the first NUL.
    out.resize(std::strlen(out.c_str()));
    return out;
}

struct ClassRegistry
{
    // Guards bundles, which all threads share, unlike the pools and run loops, which are per
    // thread.
    std::mutex mutex;
    // bundle folder -> class name -> class object; class objects are never destroyed.
    std::map<std::string, std::map<std::string, ClassObject*>> bundles;
};

ClassRegistry& classRegistry()
{
    // Allocated and never deleted, so the registry still works while other static objects are
    // being destroyed at exit.
    static ClassRegistry* const instance = new ClassRegistry;
    return *instance;
}

Class rootClass()
{
    static ClassObject* const root = new ClassObject("NSObject", nullptr, nullptr);
    return root;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// NSObject

NSObject::NSObject() : CfObject(objectTypeId()) {}

NSObject::~NSObject() = default;

Class NSObject::getClass() const
{
    return rootClass();
}

NSObject* NSObject::init()
{
    return this;
}

// Asks the virtual getClass, so a subclass that overrides only getClass is described by its own
// class name.
CFStringRef NSObject::description() const
{
    return getClass()->name();
}

NSObject* NSObject::retain()
{
    CfObject::retain();
    return this;
}

void NSObject::release()
{
    CfObject::release();
}

// Hands one existing reference to the innermost pool. The count does not change until that pool
// drains.
NSObject* NSObject::autorelease()
{
    platform::mac::autoreleaseObject(this);
    return this;
}

unsigned long NSObject::retainCount() const
{
    return static_cast<unsigned long>(CfObject::retainCount());
}

namespace platform::mac
{

// ---------------------------------------------------------------------------------------------
// Class objects and registries

ClassObject::ClassObject(const char* name, Class superclass, ClassMaker classMaker)
    : className(makeConstantString(name)), parent(superclass), maker(classMaker)
{
    // Class objects are handed out as plain pointers without a retain, so stray releases must not
    // end their life.
    makeImmortal();
}

Class ClassObject::getClass() const
{
    return const_cast<ClassObject*>(this);
}

CFStringRef ClassObject::description() const
{
    return className;
}

// Returns null for a class made without a maker, such as NSTimer or NSBundle here, which have
// their own factory methods.
NSObject* ClassObject::alloc() const
{
    return maker != nullptr ? maker() : nullptr;
}

// The walk starts at this class, so a class counts as a subclass of itself. A null cls gives
// false.
bool ClassObject::isSubclassOf(Class cls) const
{
    for (const ClassObject* c = this; c != nullptr; c = c->parent)
    {
        if (c == cls)
        {
            return true;
        }
    }
    return false;
}

// The first registration of a name in a folder wins: a repeat returns the existing class object
// and ignores the new superclass and maker. The same name in another folder is a separate class.
Class registerClass(const char* bundlePath, const char* name, Class superclass, ClassMaker maker)
{
    if (bundlePath == nullptr || name == nullptr || name[0] == '\0')
    {
        return nullptr;
    }
    ClassRegistry& r = classRegistry();
    const std::string folder = absolutePath(bundlePath);
    const std::lock_guard<std::mutex> lock(r.mutex);
    // Indexing creates a missing folder or name with a null pointer, which the next test uses to
    // detect a first registration.
    ClassObject*& entry = r.bundles[folder][name];
    if (entry == nullptr)
    {
        entry = new ClassObject(name, superclass != nullptr ? superclass : rootClass(), maker);
    }
    return entry;
}

Class lookUpClass(const char* bundlePath, CFStringRef name)
{
    if (bundlePath == nullptr)
    {
        return nullptr;
    }
    const std::string wanted = utf8Of(name);
    ClassRegistry& r = classRegistry();
    const std::string folder = absolutePath(bundlePath);
    const std::lock_guard<std::mutex> lock(r.mutex);
    // Uses find, not indexing, so a failed lookup adds no empty entries to the registry.
    const auto bundle = r.bundles.find(folder);
    if (wanted.empty() || bundle == r.bundles.end())
    {
        return nullptr;
    }
    const auto found = bundle->second.find(wanted);
    return found != bundle->second.end() ? found->second : nullptr;
}

ViewContent::~ViewContent() = default;

// Takes over one reference of the caller without retaining. With no pool open on this thread, or a
// null object, nothing is queued and the object is just returned.
CFTypeRef autoreleaseObject(CFTypeRef object)
{
    auto& stack = poolStack();
    if (object != nullptr && !stack.empty())
    {
        stack.back().objects.push_back(object);
    }
    return object;
}

NSNumber* numberWithUnsignedLongLong(unsigned long long value)
{
    return static_cast<NSNumber*>(autoreleaseObject(makeUnsigned64Number(value)));
}

// Zero is also the answer for null, for an object that is not a number and for a value that cannot
// be read, so callers cannot tell these from a stored zero.
unsigned long long unsignedLongLongValue(NSNumber* number)
{
    UInt64 value = 0;
    if (number == nullptr || CFGetTypeID(number) != CFNumberGetTypeID() ||
        !getUnsigned64Value(number, &value))
    {
        return 0;
    }
    return value;
}

NSDictionary* dictionaryWithObjectForKey(CFTypeRef object, CFTypeRef key)
{
    if (object == nullptr || key == nullptr)
    {
        return nullptr;
    }
    const void* keys[] = {key};
    const void* values[] = {object};
    // The CFType callbacks make the dictionary retain key and object, so the caller keeps its own
    // references to both. The creation reference goes to the pool.
    CFDictionaryRef dictionary =
        CFDictionaryCreate(kCFAllocatorDefault, keys, values, 1, &kCFTypeDictionaryKeyCallBacks,
                           &kCFTypeDictionaryValueCallBacks);
    return static_cast<NSDictionary*>(autoreleaseObject(dictionary));
}

// The result is borrowed: it is not retained for the caller and may go when the dictionary does.
CFTypeRef objectForKey(NSDictionary* dictionary, CFTypeRef key)
{
    if (dictionary == nullptr || key == nullptr ||
        CFGetTypeID(dictionary) != CFDictionaryGetTypeID())
    {
        return nullptr;
    }
    return CFDictionaryGetValue(dictionary, key);
}

AUCocoaUIBase* cocoaUIBaseOf(NSObject* object)
{
    return dynamic_cast<AUCocoaUIBase*>(object);
}

} // namespace platform::mac

AUCocoaUIBase::~AUCocoaUIBase() = default;

// ---------------------------------------------------------------------------------------------
// NSAutoreleasePool

NSAutoreleasePool::NSAutoreleasePool() : depth(poolStack().size())
{
    poolStack().push_back(PoolLevel{{}, this});
}

NSAutoreleasePool::~NSAutoreleasePool()
{
    // The depth was read before this pool's level was pushed, so it is the index of that level;
    // popping from there also closes pools opened later.
    popPools(depth);
}

Class NSAutoreleasePool::getClass() const
{
    static ClassObject* const cls = new ClassObject("NSAutoreleasePool", rootClass(), nullptr);
    return cls;
}

// The pool empties in its destructor, so objects are dropped here only if this was the last
// reference to it.
void NSAutoreleasePool::drain()
{
    release();
}

// ---------------------------------------------------------------------------------------------
// NSBundle

NSBundle::NSBundle(const char* absolute) : path(::strdup(absolute)) {}

NSBundle::~NSBundle()
{
    std::free(path);
}

// Returns null unless the path names an existing folder. The bundle is autoreleased, so a caller
// that keeps it past the pool must retain it.
NSBundle* NSBundle::bundleWithPath(const char* folder)
{
    if (folder == nullptr || !isFolder(folder))
    {
        return nullptr;
    }
    auto* bundle = new NSBundle(absolutePath(folder).c_str());
    bundle->autorelease();
    return bundle;
}

NSBundle* NSBundle::bundleWithURL(CFURLRef url)
{
    UInt8 buffer[PATH_MAX];
    if (url == nullptr || !CFURLGetFileSystemRepresentation(url, 1, buffer, sizeof buffer))
    {
        return nullptr;
    }
    return bundleWithPath(reinterpret_cast<const char*>(buffer));
}

Class NSBundle::getClass() const
{
    static ClassObject* const cls = new ClassObject("NSBundle", rootClass(), nullptr);
    return cls;
}

// The stored path went through absolutePath, as registerClass's key did, so both meet at the same
// registry entry.
Class NSBundle::classNamed(CFStringRef name) const
{
    return platform::mac::lookUpClass(path, name);
}

const char* NSBundle::bundlePath() const
{
    return path;
}

// ---------------------------------------------------------------------------------------------
// NSView

Class NSView::classObject()
{
    static ClassObject* const cls =
        new ClassObject("NSView", rootClass(), &platform::mac::makeInstance<NSView>);
    return cls;
}

Class NSView::getClass() const
{
    return classObject();
}

NSView::~NSView() = default;

NSObject* NSView::init()
{
    return initWithFrame(NSZeroRect);
}

NSView* NSView::initWithFrame(NSRect rect)
{
    frameRect = rect;
    return this;
}

void NSView::setFrame(NSRect rect)
{
    frameRect = rect;
}

// Stores the pointer without a retain, and the view's destructor does not delete it; the content's
// lifetime is the caller's concern.
void NSView::setContent(platform::mac::ViewContent* content)
{
    surface = content;
}

// A view without content returns a default ViewPixels, and the mouse methods below drop their
// events in that case.
platform::mac::ViewPixels NSView::pixels() const
{
    return surface != nullptr ? surface->pixels() : platform::mac::ViewPixels{};
}

void NSView::mouseDown(NSPoint where, UInt32 buttons, UInt32 modifiers)
{
    if (surface != nullptr)
    {
        surface->mouseDown(where, buttons, modifiers);
    }
}

void NSView::mouseMoved(NSPoint where, UInt32 buttons, UInt32 modifiers)
{
    if (surface != nullptr)
    {
        surface->mouseMoved(where, buttons, modifiers);
    }
}

void NSView::mouseUp(NSPoint where, UInt32 buttons, UInt32 modifiers)
{
    if (surface != nullptr)
    {
        surface->mouseUp(where, buttons, modifiers);
    }
}

// ---------------------------------------------------------------------------------------------
// NSTimer and NSRunLoop

extern "C"
{
    const CFStringRef kCFRunLoopDefaultMode =
        platform::mac::makeConstantString("kCFRunLoopDefaultMode");
    // Must follow the definition above, because it copies that pointer; both names then refer to
    // one string object.
    const CFStringRef NSDefaultRunLoopMode = kCFRunLoopDefaultMode;
}

namespace
{
// A repeating timer with interval zero would never move past the target time, and advanceBy would
// loop forever.
constexpr double kMinimumRepeatInterval = 1.0e-4; // s
} // namespace

// The timer retains target and userInfo until it is invalidated, so a repeating timer keeps its
// target alive until someone stops it. A null action creates nothing.
NSTimer* NSTimer::scheduledTimerWithTimeInterval(double seconds, NSObject* target,
                                                 platform::mac::TimerAction action,
                                                 CFTypeRef userInfo, bool repeats)
{
    if (action == nullptr)
    {
        return nullptr;
    }
    auto* timer = new NSTimer();
    timer->target = target != nullptr ? target->retain() : nullptr;
    timer->action = action;
    timer->info = userInfo != nullptr ? CFRetain(userInfo) : nullptr;
    // NaN, infinite, zero and negative delays become 0. A one-shot timer then fires at the next
    // advanceBy, even advanceBy(0); a repeating one is raised to 0.0001 s.
    const double interval = std::isfinite(seconds) && seconds > 0.0 ? seconds : 0.0;
    timer->interval = repeats ? std::max(interval, kMinimumRepeatInterval) : interval;
    timer->repeats = repeats;
    NSRunLoop* loop = NSRunLoop::currentRunLoop();
    timer->nextFire = loop->currentTime() + timer->interval;
    loop->addTimer(timer, kCFRunLoopDefaultMode);
    // The run loop now holds its own reference, so the creation reference can go to the pool
    // without ending the timer.
    timer->autorelease();
    return timer;
}

NSTimer::~NSTimer()
{
    invalidate();
}

Class NSTimer::getClass() const
{
    static ClassObject* const cls = new ClassObject("NSTimer", rootClass(), nullptr);
    return cls;
}

// The run loop still lists the timer until dropInvalidTimers next runs; until then valid keeps it
// from firing.
void NSTimer::invalidate()
{
    valid = false;
    NSObject* oldTarget = target;
    CFTypeRef oldInfo = info;
    // Fields are cleared before anything is released, because a release may run code that calls
    // invalidate again; that second call then finds nothing to drop.
    target = nullptr;
    info = nullptr;
    if (oldTarget != nullptr)
    {
        oldTarget->release();
    }
    if (oldInfo != nullptr)
    {
        CFRelease(oldInfo);
    }
}

void NSTimer::fire()
{
    if (!valid)
    {
        return;
    }
    // The action may invalidate the timer or drop its other references; this one keeps the object
    // alive for the lines after the call.
    retain();
    action(target, this);
    if (!repeats)
    {
        invalidate();
    }
    release();
}

struct NSRunLoop::Timers
{
    std::vector<NSTimer*> scheduled; // each retained by the run loop
};

/** Owns this thread's run loop; at the thread's end every timer is stopped. */
struct RunLoopHolder
{
    NSRunLoop* loop = nullptr;
    ~RunLoopHolder()
    {
        if (loop != nullptr)
        {
            for (NSTimer* timer : loop->timers->scheduled)
            {
                // The loop's destructor only releases timers, so one retained elsewhere would keep
                // its target; invalidating first lets the target go.
                timer->invalidate();
            }
            loop->release();
        }
    }
};

NSRunLoop::NSRunLoop() : timers(new Timers) {}

NSRunLoop::~NSRunLoop()
{
    for (NSTimer* timer : timers->scheduled)
    {
        timer->release();
    }
    delete timers;
}

// The loop is created on a thread's first call and owned by the holder, so callers must not
// release it.
NSRunLoop* NSRunLoop::currentRunLoop()
{
    thread_local RunLoopHolder holder;
    if (holder.loop == nullptr)
    {
        holder.loop = new NSRunLoop();
    }
    return holder.loop;
}

Class NSRunLoop::getClass() const
{
    static ClassObject* const cls = new ClassObject("NSRunLoop", rootClass(), nullptr);
    return cls;
}

CFRunLoopRef NSRunLoop::getCFRunLoop()
{
    return reinterpret_cast<CFRunLoopRef>(this);
}

// The mode is ignored. Null, invalid and already listed timers are skipped, so each timer is held
// once and fires once per due time.
void NSRunLoop::addTimer(NSTimer* timer, CFStringRef /*mode*/)
{
    if (timer == nullptr || !timer->isValid())
    {
        return;
    }
    dropInvalidTimers();
    if (std::find(timers->scheduled.begin(), timers->scheduled.end(), timer) !=
        timers->scheduled.end())
    {
        return;
    }
    // A rising number that lets advanceBy fire timers due at the same moment in the order they
    // were added.
    timer->order = scheduled++;
    timers->scheduled.push_back(static_cast<NSTimer*>(timer->retain()));
}

void NSRunLoop::dropInvalidTimers()
{
    // Timers leave the list before any is released, so no destructor runs while the list is being
    // edited.
    std::vector<NSTimer*> dropped;
    auto& list = timers->scheduled;
    for (auto it = list.begin(); it != list.end();)
    {
        if (!(*it)->isValid())
        {
            dropped.push_back(*it);
            it = list.erase(it);
        }
        else
        {
            ++it;
        }
    }
    for (NSTimer* timer : dropped)
    {
        timer->release();
    }
}

// Stopped timers can linger in the list, so only valid ones are counted.
std::size_t NSRunLoop::timerCount() const
{
    return static_cast<std::size_t>(std::count_if(timers->scheduled.begin(),
                                                  timers->scheduled.end(),
                                                  [](const NSTimer* t) { return t->isValid(); }));
}

// Time moves only through this call. From 0 with a 0.25 s repeating timer, advanceBy(1.0) fires at
// 0.25, 0.5, 0.75 and 1.0. Negative and non-finite steps are ignored.
void NSRunLoop::advanceBy(double seconds)
{
    if (!std::isfinite(seconds) || seconds < 0.0)
    {
        return;
    }
    const double until = now + seconds;
    for (;;)
    {
        // The list is cleaned and searched anew for each firing, because an action may add or stop
        // timers. This also removes a one-shot that has just fired.
        dropInvalidTimers();
        NSTimer* due = nullptr;
        for (NSTimer* timer : timers->scheduled)
        {
            if (timer->nextFire <= until &&
                (due == nullptr || timer->nextFire < due->nextFire ||
                 (timer->nextFire == due->nextFire && timer->order < due->order)))
            {
                due = timer;
            }
        }
        if (due == nullptr)
        {
            break;
        }
        // The clock reads the timer's due time during the action, so a timer started there counts
        // from that moment. The max keeps an overdue timer from turning it back.
        now = std::max(now, due->nextFire);
        if (due->repeats)
        {
            // Rescheduled before firing, so a nested advanceBy in the action does not pick the
            // same tick again. Adding to the due time, not the clock, keeps the ticks evenly
            // spaced.
            due->nextFire += due->interval;
        }
        // Each firing gets its own pool, so objects autoreleased by one action are gone before the
        // next timer runs.
        auto* pool = new NSAutoreleasePool();
        due->fire();
        pool->drain();
    }
    now = until;
}
