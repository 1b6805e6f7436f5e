#pragma once

// The Cocoa objects an Audio Unit's view and its host share, as C++ classes of the shared platform
// library: reference-counted objects with autorelease pools, class objects found by name in a
// bundle's class registry (what a host's NSBundle classNamed: gives), NSView with a frame in double
// coordinates that holds a drawing surface (pixels a host reads, mouse events a host sends), and
// NSTimer on a per-thread NSRunLoop driven by a virtual clock that the host advances.
//
// NSNumber and NSDictionary are the Core Foundation objects themselves (toll-free): an NSNumber*
// is a CFNumberRef, an NSDictionary* a CFDictionaryRef.
//
// Threads: objects are used on the thread that made them (the host's user-interface thread);
// reference counts and the class registry are safe from any thread; each thread has its own
// autorelease pools and run loop.

#include "platform/mac/AudioUnitApi.h"
#include "platform/mac/CfApi.h"
#include "platform/mac/CfObject.h"

#include <cstddef>

struct NSPoint
{
    double x;
    double y;
};

struct NSSize
{
    double width;
    double height;
};

/** A rectangle in view coordinates: origin at the top left, y growing downwards (a flipped view,
    the editor's own orientation). */
struct NSRect
{
    NSPoint origin;
    NSSize size;
};

constexpr NSRect NSZeroRect{{0.0, 0.0}, {0.0, 0.0}};

inline NSRect NSMakeRect(double x, double y, double w, double h)
{
    return NSRect{{x, y}, {w, h}};
}

class NSObject;
class NSTimer;
class NSView;

typedef const platform::mac::CfNumber NSNumber;
typedef const platform::mac::CfDictionary NSDictionary;

namespace platform::mac
{
class ClassObject;
} // namespace platform::mac

/** A class object: its name, superclass and maker. Immortal; retain and release do nothing. */
typedef platform::mac::ClassObject* Class;

/**
 * The base of every object: a Core Foundation object (CFRetain, CFRelease and CFGetTypeID work on
 * it) whose reference count starts at 1 (alloc). The destructor is the object's dealloc: a class's
 * own clean-up runs first, then its superclass's.
 */
class QFB_MAC_API NSObject : public platform::mac::CfObject
{
public:
    NSObject();

    /** The object's class object (a host and the timers use it as a target). */
    virtual Class getClass() const;
    /** Second step of making an object; answers this (or null after releasing itself). */
    virtual NSObject* init();
    /** A readable name: the class name unless a class says otherwise. Not a new reference. */
    virtual CFStringRef description() const;

    NSObject* retain();
    /** Drops one reference; the last one destroys the object. */
    void release();
    /** Hands the reference to the innermost autorelease pool of this thread (released when the
        pool drains). Without a pool the reference is kept, as Cocoa does. */
    NSObject* autorelease();
    unsigned long retainCount() const;

protected:
    ~NSObject() override;
};

namespace platform::mac
{

/** Makes a new (not yet initialised) object of a class, reference count 1. */
typedef NSObject* (*ClassMaker)();

template <class T> NSObject* makeInstance()
{
    return new T();
}

class QFB_MAC_API ClassObject final : public NSObject
{
public:
    ClassObject(const char* name, Class superclass, ClassMaker maker);

    Class getClass() const override;
    CFStringRef description() const override;
    /** The class's name; a constant string. */
    CFStringRef name() const { return className; }
    Class superclass() const { return parent; }
    /** A new object of the class (alloc), reference count 1; null when the class has no maker. */
    NSObject* alloc() const;
    /** Whether this is cls or derives from it. */
    bool isSubclassOf(Class cls) const;

private:
    CFStringRef className;
    Class parent;
    ClassMaker maker;
};

/**
 * Enters a class into the registry of the bundle at bundlePath (the bundle folder, made absolute),
 * as the bundle's code does when it loads. Answers the class object; a second registration of a
 * name in one bundle answers the first class. Thread-safe.
 */
QFB_MAC_API Class registerClass(const char* bundlePath, const char* name, Class superclass,
                                ClassMaker maker);
/** The class named name in the bundle at bundlePath, or null. */
QFB_MAC_API Class lookUpClass(const char* bundlePath, CFStringRef name);

/** Something a view holds and shows: the editor's offscreen surface. */
struct ViewPixels
{
    int width = 0;                // pixels
    int height = 0;               // pixels
    std::size_t stride = 0;       // bytes per row
    const UInt32* argb = nullptr; // premultiplied ARGB, one 32-bit word per pixel
};

/** The drawing surface a view holds (not owned by the view). Mouse positions are in the view's
    coordinates (pixels from the top left). */
class QFB_MAC_API ViewContent
{
public:
    virtual ~ViewContent();
    virtual ViewPixels pixels() const = 0;
    /** buttons: bit 0 left, bit 1 right, bit 2 middle; modifiers: bit 0 shift, bit 1 control,
        bit 2 alt. */
    virtual void mouseDown(NSPoint where, UInt32 buttons, UInt32 modifiers) = 0;
    virtual void mouseMoved(NSPoint where, UInt32 buttons, UInt32 modifiers) = 0;
    virtual void mouseUp(NSPoint where, UInt32 buttons, UInt32 modifiers) = 0;
};

/** What a timer calls when it fires: the target it was given and the timer. */
typedef void (*TimerAction)(NSObject* target, NSTimer* timer);

/** Hands a Core Foundation reference to the innermost autorelease pool (kept without a pool);
    answers object. */
QFB_MAC_API CFTypeRef autoreleaseObject(CFTypeRef object);

/** NSNumber's numberWithUnsignedLongLong: an autoreleased number holding value exactly. */
QFB_MAC_API NSNumber* numberWithUnsignedLongLong(unsigned long long value);
/** NSNumber's unsignedLongLongValue; 0 for null or a value that is not an unsigned integer. */
QFB_MAC_API unsigned long long unsignedLongLongValue(NSNumber* number);
/** NSDictionary's dictionaryWithObject:forKey:, autoreleased; keys and values retained. */
QFB_MAC_API NSDictionary* dictionaryWithObjectForKey(CFTypeRef object, CFTypeRef key);
/** NSDictionary's objectForKey:; null for a null dictionary or a missing key. */
QFB_MAC_API CFTypeRef objectForKey(NSDictionary* dictionary, CFTypeRef key);

} // namespace platform::mac

/** A scope of autoreleased objects on this thread: made with new, ended with drain (or release),
    which releases every object handed to it since. Pools nest; draining one drains the pools
    made inside it first. */
class QFB_MAC_API NSAutoreleasePool final : public NSObject
{
public:
    NSAutoreleasePool();
    Class getClass() const override;
    void drain();

private:
    ~NSAutoreleasePool() override;
    std::size_t depth;
};

/** A bundle as the host sees it: the owner of a class registry. */
class QFB_MAC_API NSBundle final : public NSObject
{
public:
    /** An autoreleased bundle for a folder, or null when path is null or not a folder. */
    static NSBundle* bundleWithPath(const char* path);
    /** As bundleWithPath, for a file URL. */
    static NSBundle* bundleWithURL(CFURLRef url);

    Class getClass() const override;
    /** The class of that name the bundle's code has registered, or null. */
    Class classNamed(CFStringRef name) const;
    /** The bundle folder, absolute. */
    const char* bundlePath() const;

private:
    explicit NSBundle(const char* absolutePath);
    ~NSBundle() override;
    char* path;
};

/** A view: a frame and the drawing surface it holds. */
class QFB_MAC_API NSView : public NSObject
{
public:
    /** The class object of NSView, the superclass that view classes register with. */
    static Class classObject();

    Class getClass() const override;
    NSObject* init() override;
    /** Sets the frame; answers this (an override may answer null after releasing itself). */
    virtual NSView* initWithFrame(NSRect frameRect);

    NSRect frame() const { return frameRect; }
    void setFrame(NSRect frameRect);

    /** The surface shown in the view (not owned); null removes it. */
    void setContent(platform::mac::ViewContent* content);
    platform::mac::ViewContent* content() const { return surface; }

    /** The host's side: the pixels of the surface (empty without one) and its mouse events. */
    platform::mac::ViewPixels pixels() const;
    void mouseDown(NSPoint where, UInt32 buttons, UInt32 modifiers);
    void mouseMoved(NSPoint where, UInt32 buttons, UInt32 modifiers);
    void mouseUp(NSPoint where, UInt32 buttons, UInt32 modifiers);

protected:
    ~NSView() override;

private:
    NSRect frameRect = NSZeroRect;
    platform::mac::ViewContent* surface = nullptr;
};

/** The protocol of a unit's view factory: the host makes the factory with alloc and init, then
    asks it for views. */
class QFB_MAC_API AUCocoaUIBase
{
public:
    virtual ~AUCocoaUIBase();
    virtual unsigned interfaceVersion() = 0;
    /** A new view of the unit, autoreleased. */
    virtual NSView* uiViewForAudioUnit(AudioUnit unit, NSSize preferredSize) = 0;
};

namespace platform::mac
{
/** The object as an AUCocoaUIBase (conformsToProtocol: and the cast), or null. */
QFB_MAC_API AUCocoaUIBase* cocoaUIBaseOf(NSObject* object);
} // namespace platform::mac

/** A timer on a run loop. The run loop retains a scheduled timer; the timer retains its target
    and its user info until it is invalidated. */
class QFB_MAC_API NSTimer final : public NSObject
{
public:
    /**
     * Makes a timer firing seconds from now on the virtual clock (and every seconds after when
     * repeats; a repeating interval below 0.1 ms is raised to 0.1 ms), schedules it on this thread's
     * run loop in the default mode and answers it autoreleased. userInfo may be null.
     */
    static NSTimer* scheduledTimerWithTimeInterval(double seconds, NSObject* target,
                                                   platform::mac::TimerAction action,
                                                   CFTypeRef userInfo, bool repeats);

    Class getClass() const override;
    /** Stops the timer for good and releases its target and user info; safe to repeat. */
    void invalidate();
    bool isValid() const { return valid; }
    /** Calls the action now (a one-shot timer is then invalidated). */
    void fire();
    CFTypeRef userInfo() const { return info; }
    double timeInterval() const { return interval; }
    /** When it fires next, in seconds of the run loop's virtual clock. */
    double fireDate() const { return nextFire; }

private:
    friend class NSRunLoop;
    NSTimer() = default;
    ~NSTimer() override;
    NSObject* target = nullptr;
    platform::mac::TimerAction action = nullptr;
    CFTypeRef info = nullptr;
    double interval = 0.0;
    double nextFire = 0.0;
    bool repeats = false;
    bool valid = true;
    unsigned long long order = 0;
};

extern "C"
{
    /** The run loop's default mode name. */
    QFB_MAC_API extern const CFStringRef kCFRunLoopDefaultMode;
    QFB_MAC_API extern const CFStringRef NSDefaultRunLoopMode;
}

/** The run loop of one thread, with a virtual clock that starts at 0 s and moves only when the host
    advances it. */
class QFB_MAC_API NSRunLoop final : public NSObject
{
public:
    /** This thread's run loop (made on first use, alive until the thread ends). */
    static NSRunLoop* currentRunLoop();

    Class getClass() const override;
    /** Schedules timer (retained until it is invalidated); mode is accepted and not used. */
    void addTimer(NSTimer* timer, CFStringRef mode);
    /** Seconds on the virtual clock. */
    double currentTime() const { return now; }
    /**
     * Moves the clock forward by seconds (a negative or non-finite amount does nothing), firing
     * every timer that comes due in order of its fire date (ties in scheduling order); a repeating
     * timer fires once per interval that passes. Each firing runs inside its own autorelease pool.
     */
    void advanceBy(double seconds);
    /** Number of valid scheduled timers. */
    std::size_t timerCount() const;

    /** The CFRunLoopRef of this run loop (AUEventListenerCreate accepts it). */
    CFRunLoopRef getCFRunLoop();

private:
    friend struct RunLoopHolder;
    NSRunLoop();
    ~NSRunLoop() override;
    void dropInvalidTimers();
    struct Timers;
    Timers* timers;
    double now = 0.0;
    unsigned long long scheduled = 0;
};
