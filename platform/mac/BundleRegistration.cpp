// Registration of a component from its bundle, as a Mac host finds it.

#include "platform/mac/AudioUnitApi.h"

#include <cstring>
#include <mutex>
#include <vector>

namespace
{

/** Bundles whose modules registered a component: kept (and so loaded) for the process's life. */
std::vector<CFBundleRef>& keptBundles()
{
    // Never deleted, so no static destructor can tear the list down while other code still runs at
    // exit.
    static auto* const kept = new std::vector<CFBundleRef>;
    return *kept;
}

// Guards keptBundles(); hold it for every access to the list.
std::mutex& keptMutex()
{
    static auto* const mutex = new std::mutex;
    return *mutex;
}

// Packs a string of exactly four Mac Roman bytes, first character highest: "aufx" becomes
// 0x61756678. A missing key arrives as null and is refused; out changes only on success.
bool fourCharCode(CFTypeRef value, OSType& out)
{
    if (value == nullptr || CFGetTypeID(value) != CFStringGetTypeID())
    {
        return false;
    }
    char text[8] = {};
    if (!CFStringGetCString(static_cast<CFStringRef>(value), text, sizeof text,
                            kCFStringEncodingMacRoman) ||
        std::strlen(text) != 4)
    {
        return false;
    }
    out = 0;
    for (int i = 0; i < 4; ++i)
    {
        // Without the unsigned cast, a byte of 0x80 or above could be sign-extended and overwrite
        // the characters already packed.
        out = (out << 8) | static_cast<unsigned char>(text[i]);
    }
    return true;
}

} // namespace

// Bad arguments answer paramErr, an unusable bundle invalidComponentID. Once both pointers are
// checked, *outComponent is null on every failure.
extern "C" OSStatus RegisterComponentBundle(const char* bundlePath, Component* outComponent)
{
    if (outComponent == nullptr || bundlePath == nullptr)
    {
        return paramErr;
    }
    *outComponent = nullptr;
    CFURLRef url = CFURLCreateFromFileSystemRepresentation(
        kCFAllocatorDefault, reinterpret_cast<const UInt8*>(bundlePath),
        static_cast<CFIndex>(std::strlen(bundlePath)), 1);
    if (url == nullptr)
    {
        return paramErr;
    }
    CFBundleRef bundle = CFBundleCreate(kCFAllocatorDefault, url);
    // Released before the null check so that both outcomes free the URL.
    CFRelease(url);
    if (bundle == nullptr)
    {
        return invalidComponentID;
    }
    // Drops the reference from CFBundleCreate; every failure from here on must leave through it.
    const auto fail = [bundle]()
    {
        CFRelease(bundle);
        return invalidComponentID;
    };
    const CFTypeRef list = CFBundleGetValueForInfoDictionaryKey(bundle, CFSTR("AudioComponents"));
    if (list == nullptr || CFGetTypeID(list) != CFArrayGetTypeID() ||
        CFArrayGetCount(static_cast<CFArrayRef>(list)) < 1)
    {
        return fail();
    }
    // Only the first listed component is registered.
    const void* first = CFArrayGetValueAtIndex(static_cast<CFArrayRef>(list), 0);
    if (first == nullptr || CFGetTypeID(first) != CFDictionaryGetTypeID())
    {
        return fail();
    }
    const auto entry = static_cast<CFDictionaryRef>(first);
    ComponentDescription desc{};
    if (!fourCharCode(CFDictionaryGetValue(entry, CFSTR("type")), desc.componentType) ||
        !fourCharCode(CFDictionaryGetValue(entry, CFSTR("subtype")), desc.componentSubType) ||
        !fourCharCode(CFDictionaryGetValue(entry, CFSTR("manufacturer")),
                      desc.componentManufacturer))
    {
        return fail();
    }
    const CFTypeRef symbol = CFDictionaryGetValue(entry, CFSTR("entry"));
    // Loading comes last in the condition, so a bundle with a malformed entry never gets its code
    // loaded.
    if (symbol == nullptr || CFGetTypeID(symbol) != CFStringGetTypeID() ||
        !CFBundleLoadExecutable(bundle))
    {
        return fail();
    }
    void* function = CFBundleGetFunctionPointerForName(bundle, static_cast<CFStringRef>(symbol));
    if (function == nullptr)
    {
        return fail();
    }
    Component component = RegisterComponent(&desc, reinterpret_cast<ComponentRoutineUPP>(function),
                                            0, nullptr, nullptr, nullptr);
    if (component == nullptr)
    {
        return fail();
    }
    {
        // The list takes over the reference from CFBundleCreate without another retain, hence no
        // release on success. It keeps the module behind the registered function pointer loaded.
        const std::lock_guard<std::mutex> lock(keptMutex());
        keptBundles().push_back(bundle);
    }
    *outComponent = component;
    return noErr;
}
