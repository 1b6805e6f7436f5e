/*
 * Loads an Audio Unit bundle from its folder and registers it with the Component Manager for this
 * process. load reads Info.plist, takes the executable name and the first AudioComponents entry
 * from it, opens the module, looks up the entry symbol and registers that routine. Each stage
 * depends on the one before, and a failure returns false with a reason. Only a full success fills
 * in executable and entry; the destructor then undoes the registration.
 */
#include "tests/hosts/au/LoadedBundle.h"

#include "tests/hosts/au/PropertyListFile.h"

#include <dlfcn.h>
#include <sys/stat.h>

namespace auhost
{
namespace
{

/** The value under `key` when it is of type `typeID`, else null. Not retained. */
CFTypeRef valueOfType(CFDictionaryRef dict, const char* key, CFTypeID typeID)
{
    CFStringRef cfKey = CFStringCreateWithCString(kCFAllocatorDefault, key, kCFStringEncodingUTF8);
    if (!cfKey)
        return nullptr;
    CFTypeRef value = CFDictionaryGetValue(dict, cfKey);
    CFRelease(cfKey);
    // Releasing the key does not affect the value, which the dictionary still owns. The result is
    // therefore valid only as long as the dictionary is. The type check is what makes the callers'
    // static casts valid.
    return value && CFGetTypeID(value) == typeID ? value : nullptr;
}

bool stringValue(CFDictionaryRef dict, const char* key, std::string& out)
{
    const auto text = static_cast<CFStringRef>(valueOfType(dict, key, CFStringGetTypeID()));
    char buffer[1024];
    // Text that needs more than 1024 bytes with its terminator counts as absent, and out is then
    // left as it was.
    if (!text || !CFStringGetCString(text, buffer, sizeof buffer, kCFStringEncodingUTF8))
        return false;
    out = buffer;
    return true;
}

// Packs the characters with the first in the highest byte: "aufx" becomes 0x61756678. The length
// is counted in UTF-8 bytes, so four characters outside ASCII are refused.
bool fourCharValue(CFDictionaryRef dict, const char* key, OSType& out)
{
    std::string text;
    if (!stringValue(dict, key, text) || text.size() != 4)
        return false;
    out = 0;
    for (const char c : text)
        out = (out << 8) | static_cast<unsigned char>(c);
    return true;
}

bool isDirectory(const std::string& path)
{
    struct stat st
    {
    };
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

/** A file name that stays inside its folder: no separator, not "." or "..". */
bool plainFileName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

} // namespace

// The reverse of fourCharValue, for messages: 0x61756678 gives "aufx". Bytes outside printable
// ASCII appear as a dot, so the result always has four characters.
std::string fourCharText(OSType code)
{
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8)
    {
        const char c = static_cast<char>((code >> shift) & 0xffU);
        text += (c >= 0x20 && c < 0x7f) ? c : '.';
    }
    return text;
}

LoadedBundle::~LoadedBundle()
{
    // Null unless load succeeded, so a failed or unused object has nothing to undo.
    if (registered)
        UnregisterComponent(registered);
}

std::string LoadedBundle::infoPlistPath() const
{
    return root + "/Contents/Info.plist";
}

std::string LoadedBundle::executablePath() const
{
    // Empty until a load has succeeded, so callers never get a path that ends at the MacOS folder.
    return executable.empty() ? std::string() : root + "/Contents/MacOS/" + executable;
}

bool LoadedBundle::load(const std::string& path, std::string& error)
{
    // One registration per object: a second one would overwrite the reference that the destructor
    // needs.
    if (registered)
    {
        error = "a bundle is already loaded";
        return false;
    }
    if (!isDirectory(path))
    {
        error = "cannot load " + path + ": not a bundle folder";
        return false;
    }
    // Set before anything is read because infoPlistPath builds on it. It keeps this path even if a
    // later step fails.
    root = path;
    std::string plistError;
    CFPropertyListRef info = readPropertyListFile(infoPlistPath(), plistError);
    if (!info)
    {
        error = "cannot load " + path + ": " + plistError;
        return false;
    }
    // From here to the release of info, failures are collected instead of returned, so that info
    // is released in one place. Later stages run only while the reason is empty.
    std::string failureReason;
    CFDictionaryRef dict = nullptr;
    if (CFGetTypeID(info) != CFDictionaryGetTypeID())
        failureReason = "Contents/Info.plist is not a dictionary";
    else
        dict = static_cast<CFDictionaryRef>(info);

    std::string exe;
    if (dict && !stringValue(dict, "CFBundleExecutable", exe))
        failureReason = "Contents/Info.plist names no CFBundleExecutable";
    else if (dict && !plainFileName(exe))
        failureReason = "CFBundleExecutable '" + exe + "' is not a file name";

    CFDictionaryRef component = nullptr;
    if (failureReason.empty())
    {
        const auto list =
            static_cast<CFArrayRef>(valueOfType(dict, "AudioComponents", CFArrayGetTypeID()));
        if (list && CFArrayGetCount(list) > 0)
        {
            // Only the first entry is used; further components in the same bundle are ignored.
            const auto first = CFArrayGetValueAtIndex(list, 0);
            if (first && CFGetTypeID(first) == CFDictionaryGetTypeID())
                component = static_cast<CFDictionaryRef>(first);
        }
        if (!component)
            failureReason = "Contents/Info.plist has no AudioComponents entry";
    }
    Registration reg;
    if (failureReason.empty())
    {
        const auto version =
            static_cast<CFNumberRef>(valueOfType(component, "version", CFNumberGetTypeID()));
        // The version must fit an unsigned 32-bit field, hence the range check on a 64-bit number:
        // 65536 passes, while -1 and 4294967296 are refused.
        SInt64 number = -1;
        if (!fourCharValue(component, "type", reg.type) ||
            !fourCharValue(component, "subtype", reg.subtype) ||
            !fourCharValue(component, "manufacturer", reg.manufacturer))
            failureReason = "the AudioComponents entry needs type, subtype and manufacturer as "
                            "four-character strings";
        else if (!stringValue(component, "name", reg.name))
            failureReason = "the AudioComponents entry has no name";
        else if (!version || !CFNumberGetValue(version, kCFNumberSInt64Type, &number) ||
                 number < 0 || number > 0xffffffffLL)
            failureReason = "the AudioComponents entry has no version number";
        else if (!stringValue(component, "entry", reg.entry) || reg.entry.empty())
            failureReason = "the AudioComponents entry names no entry symbol";
        // Meaningful only if no reason was set; otherwise reg is discarded at the return below.
        reg.version = static_cast<UInt32>(number);
    }
    // Everything needed has been copied into exe and reg by now. dict, component and version point
    // into info and must not be used after this.
    CFRelease(info);
    if (!failureReason.empty())
    {
        error = "cannot load " + path + ": " + failureReason;
        return false;
    }

    // Built from the local name because executablePath() is still empty at this point.
    const std::string module = root + "/Contents/MacOS/" + exe;
    void* library = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library)
    {
        // dlerror clears its message when read, so it is called once and the result kept.
        const char* why = dlerror();
        error = "cannot load " + module + ": " + (why ? why : "unknown reason");
        return false;
    }
    void* symbol = dlsym(library, reg.entry.c_str());
    if (!symbol)
    {
        error = "cannot load " + path + ": the module exports no '" + reg.entry + "'";
        dlclose(library);
        return false;
    }
    ComponentDescription desc{reg.type, reg.subtype, reg.manufacturer, 0, 0};
    registered = RegisterComponent(&desc, reinterpret_cast<ComponentRoutineUPP>(symbol), 0, nullptr,
                                   nullptr, nullptr);
    if (!registered)
    {
        error = "cannot register " + path + ": the Component Manager refused " +
                fourCharText(reg.type) + " " + fourCharText(reg.subtype) + " " +
                fourCharText(reg.manufacturer);
        // The module is closed on failure only. After a successful registration the Component
        // Manager holds a pointer into it, so it has to stay loaded.
        dlclose(library);
        return false;
    }
    executable = exe;
    entry = reg;
    return true;
}

} // namespace auhost
