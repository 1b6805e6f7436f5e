/*
 * Finds a unit's Cocoa view through the bundle and class the unit reports, has that class's
 * factory make it, and holds one reference until close or destruction. open closes an earlier view
 * first, so one object shows at most one view at a time. On failure the last step that went wrong
 * leaves its reason in `error`.
 */
#include "tests/hosts/au/UnitView.h"

namespace auhost
{
namespace
{

std::string text(CFStringRef s)
{
    // Null, or text that needs more than 1024 bytes of UTF-8 with its terminator, comes back
    // empty.
    char buffer[1024];
    if (!s || !CFStringGetCString(s, buffer, sizeof buffer, kCFStringEncodingUTF8))
        return {};
    return buffer;
}

} // namespace

UnitView::~UnitView()
{
    close();
}

bool UnitView::open(AudioUnit unit, NSSize preferredSize, std::string& error)
{
    close();
    AudioUnitCocoaViewInfo info{};
    UInt32 size = sizeof info;
    const OSStatus status = AudioUnitGetProperty(unit, kAudioUnitProperty_CocoaUI,
                                                 kAudioUnitScope_Global, 0, &info, &size);
    if (status != 0 || size != sizeof info)
    {
        error = "the unit reports no Cocoa view (" + std::to_string(status) + ")";
        return false;
    }
    CFURLRef url = info.mCocoaAUViewBundleLocation;
    CFStringRef className = info.mCocoaAUViewClass[0];
    name = text(className);
    if (url)
    {
        CFStringRef path = CFURLCopyFileSystemPath(url, kCFURLPOSIXPathStyle);
        bundle = text(path);
        if (path)
            CFRelease(path);
    }

    // Catches the objects autoreleased while the view is made; without a pool here they would wait
    // for an outer one.
    auto* pool = new NSAutoreleasePool();
    NSBundle* owner = url ? NSBundle::bundleWithURL(url) : nullptr;
    Class cls = owner && className ? owner->classNamed(className) : nullptr;
    if (!owner)
        error = "the view's bundle '" + bundle + "' is not a folder";
    else if (!cls)
        error = "the bundle '" + bundle + "' has no class '" + name + "'";
    if (cls)
    {
        NSObject* made = cls->alloc();
        NSObject* factory = made ? made->init() : nullptr;
        AUCocoaUIBase* ui = factory ? platform::mac::cocoaUIBaseOf(factory) : nullptr;
        if (!ui)
            error = "the class '" + name + "' is not a view factory";
        NSView* view = ui ? ui->uiViewForAudioUnit(unit, preferredSize) : nullptr;
        if (ui && !view)
            error = "the view factory gave no view";
        // The retain has to precede the drain below, which could otherwise destroy an autoreleased
        // view.
        if (view)
            shown = static_cast<NSView*>(view->retain());
        if (factory)
            factory->release();
    }
    pool->drain();
    // The property read hands the URL and the class name to the caller, so both are released once
    // nothing below needs them.
    if (url)
        CFRelease(url);
    if (className)
        CFRelease(className);
    return shown != nullptr;
}

void UnitView::close()
{
    if (!shown)
        return;
    // The pool makes objects autoreleased during the view's dealloc go away before close returns.
    auto* pool = new NSAutoreleasePool();
    shown->release();
    shown = nullptr;
    pool->drain();
}

void UnitView::advance(double seconds)
{
    NSRunLoop::currentRunLoop()->advanceBy(seconds);
}

} // namespace auhost
