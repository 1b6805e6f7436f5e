/*
 * Implements file URLs and bundle folders for the CoreFoundation-style C calls. Paths given by
 * callers pass through makeUrl, which checks their UTF-8 and makes them absolute; the
 * percent-encoded text of a URL is made when first asked for. A bundle is created from a folder
 * URL, and its dictionary names the executable that load() opens. Live bundles are shared through
 * one registry with its own mutex, while each bundle guards its dictionary and module handle with
 * another. A function pointer can be found only after the executable has been loaded.
 */
#include "platform/mac/CfObject.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <unordered_map>

namespace platform::mac
{

/** A bundle folder: its Info.plist read on first use, its executable loaded on request. */
class CfBundle final : public CfObject
{
public:
    static constexpr CFTypeID kTypeId = kTypeIdBundle;
    explicit CfBundle(std::string path) : CfObject(kTypeId), mPath(std::move(path)) {}
    ~CfBundle() override;

    const std::string& path() const { return mPath; }
    CFDictionaryRef info();
    bool load();
    bool loaded();
    void* symbol(const char* name);

private:
    // Fixed for the object's life: path() reads it without the mutex, and the destructor uses it
    // as the registry key.
    const std::string mPath;
    // Guards mInfo and mHandle. It is not recursive, so code holding it must not call info(),
    // loaded() or symbol().
    std::mutex mMutex;
    // Set once by info() and owned by the bundle. Callers get it without a reference of their own,
    // so it must not be replaced while the bundle lives.
    CFDictionaryRef mInfo = nullptr;
    void* mHandle = nullptr;
};

namespace
{

/** The bundles alive in this process by folder; holds no reference. Never destroyed. */
struct BundleRegistry
{
    // Held for each use of byPath. The bundle destructor takes it too, so no bundle may be
    // released while it is held.
    std::mutex mutex;
    // An entry can briefly point to a bundle whose last reference is gone, so tryRetain() must
    // succeed under the lock before the pointer is kept.
    std::unordered_map<std::string, CfBundle*> byPath;
};

// Created on first use and left allocated, so a bundle released during process exit still finds a
// mutex to lock.
BundleRegistry& registry()
{
    static auto* instance = new BundleRegistry();
    return *instance;
}

/** Absolute form of a UTF-8 path: relative to the current folder, no repeated or trailing
    slashes (except the root). Empty when the current folder is unknown. */
std::string absolutePath(const std::string& path)
{
    std::string full;
    if (path.empty() || path[0] != '/')
    {
        char buffer[4096];
        if (getcwd(buffer, sizeof buffer) == nullptr)
        {
            return std::string();
        }
        full = std::string(buffer) + "/" + path;
    }
    else
    {
        full = path;
    }
    std::string clean;
    for (char c : full)
    {
        // Compares with what was kept, so a run of slashes becomes one: "/a///b/" is "/a/b/" here
        // and "/a/b" after the next loop. The parts "." and ".." stay as written and links are not
        // resolved, so two spellings of one folder can give different paths.
        if (c == '/' && !clean.empty() && clean.back() == '/')
        {
            continue;
        }
        clean += c;
    }
    // The length test keeps the root from becoming empty, which makeUrl would take as a failure.
    while (clean.size() > 1 && clean.back() == '/')
    {
        clean.pop_back();
    }
    return clean;
}

// The text decoded into check is dropped; only the success of the decoding counts. An empty path,
// bytes that do not decode or an unknown current folder give null; otherwise the caller owns the
// new URL.
CFURLRef makeUrl(const std::string& path, bool isDirectory)
{
    std::u16string check;
    if (path.empty() || !decodeUtf8(path.data(), path.size(), check))
    {
        return nullptr;
    }
    const std::string full = absolutePath(path);
    return full.empty() ? nullptr : new CfUrl(full, isDirectory);
}

const CfUrl* urlOf(CFURLRef url)
{
    return asType<CfUrl>(url);
}

CfBundle* bundleOf(CFBundleRef bundle)
{
    return const_cast<CfBundle*>(asType<CfBundle>(bundle));
}

// stat follows links, so a link to a folder counts as a folder.
bool isDirectory(const std::string& path)
{
    struct stat info = {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool isFile(const std::string& path)
{
    struct stat info = {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

/** A single path component that stays in its folder. */
bool isPlainName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// Anything that is not a string gives empty text, which the callers below treat like a missing
// argument.
std::string stringText(CFStringRef string)
{
    const auto* s = asType<CfString>(string);
    return s != nullptr ? s->utf8() : std::string();
}

CFDictionaryRef emptyDictionary()
{
    return CFDictionaryCreate(nullptr, nullptr, nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                              &kCFTypeDictionaryValueCallBacks);
}

} // namespace

// The entry is erased only if it still points here, because CFBundleCreate may already have put a
// newer bundle under the same path. The inner block drops the registry lock before the dictionary
// is released.
CfBundle::~CfBundle()
{
    {
        BundleRegistry& bundles = registry();
        const std::lock_guard<std::mutex> lock(bundles.mutex);
        auto found = bundles.byPath.find(mPath);
        if (found != bundles.byPath.end() && found->second == this)
        {
            bundles.byPath.erase(found);
        }
    }
    CFRelease(mInfo);
    // The executable stays loaded: objects and functions it made may outlive the bundle object.
}

// The first call parses the file under the mutex and later calls answer the same dictionary, so a
// change on disk is not noticed. A missing or malformed file gives an empty dictionary, which is
// kept in the same way.
CFDictionaryRef CfBundle::info()
{
    const std::lock_guard<std::mutex> lock(mMutex);
    if (mInfo != nullptr)
    {
        return mInfo;
    }
    std::ifstream file(mPath + "/Contents/Info.plist", std::ios::binary);
    const std::vector<UInt8> bytes((std::istreambuf_iterator<char>(file)),
                                   std::istreambuf_iterator<char>());
    CFDataRef data = CFDataCreate(nullptr, bytes.data(), static_cast<CFIndex>(bytes.size()));
    // A file that could not be opened is neither good nor at its end, so the parser is skipped.
    // The iterators read the stream's buffer directly and leave the state flags as opening set
    // them.
    CFPropertyListRef list = file.good() || file.eof()
                                 ? CFPropertyListCreateWithData(nullptr, data, 0, nullptr, nullptr)
                                 : nullptr;
    CFRelease(data);
    // A property list may also have an array or a string at its root; such a list is dropped for
    // an empty dictionary.
    if (asType<CfDictionary>(list) != nullptr)
    {
        mInfo = static_cast<CFDictionaryRef>(list);
    }
    else
    {
        CFRelease(list);
        mInfo = emptyDictionary();
    }
    return mInfo;
}

// Finding the path goes through info(), which takes mMutex, so the mutex must not be held here. A
// failed dlopen leaves mHandle null, and a later call tries again.
bool CfBundle::load()
{
    CFURLRef executable = CFBundleCopyExecutableURL(this);
    const CfUrl* url = urlOf(executable);
    const std::string path = url != nullptr ? url->path() : std::string();
    CFRelease(executable);
    if (loaded() || path.empty())
    {
        return loaded();
    }
    // No lock while the module loads: its initialisers may ask for this bundle.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    // Another thread may have stored a handle since the check above. This call then answers true
    // even if its own dlopen failed.
    const std::lock_guard<std::mutex> lock(mMutex);
    if (mHandle == nullptr)
    {
        mHandle = handle;
    }
    else if (handle != nullptr)
    {
        dlclose(handle); // another thread loaded it first; the module stays loaded by its handle
    }
    return mHandle != nullptr;
}

bool CfBundle::loaded()
{
    const std::lock_guard<std::mutex> lock(mMutex);
    return mHandle != nullptr;
}

// Goes through the stored handle because RTLD_LOCAL keeps the module's names out of the global
// lookup. Null until load() has succeeded.
void* CfBundle::symbol(const char* name)
{
    const std::lock_guard<std::mutex> lock(mMutex);
    return mHandle != nullptr ? dlsym(mHandle, name) : nullptr;
}

std::string CfUrl::urlString() const
{
    static const char* const kHex = "0123456789ABCDEF";
    std::string text = "file://";
    for (unsigned char c : mPath)
    {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                           (c >= '0' && c <= '9') ||
                           std::strchr("-._~/!$&'()*+,;=:@", c) != nullptr;
        // strchr also finds the zero that ends its list, so a zero byte would count as plain
        // without the second test.
        if (plain && c != '\0')
        {
            text += static_cast<char>(c);
        }
        else
        {
            text += '%';
            text += kHex[c >> 4];
            text += kHex[c & 0x0F];
        }
    }
    if (mDirectory && mPath != "/")
    {
        text += '/';
    }
    return text;
}

CfUrl::~CfUrl()
{
    CFRelease(mString.load());
}

// The string is kept by the URL, so callers have no reference to release. Several threads may make
// one at once; the exchange lets one win, and on failure it loads the winner into current.
CFStringRef CfUrl::string() const
{
    CFStringRef current = mString.load(std::memory_order_acquire);
    if (current != nullptr)
    {
        return current;
    }
    CFStringRef made = makeString(urlString());
    if (!mString.compare_exchange_strong(current, made, std::memory_order_acq_rel))
    {
        CFRelease(made); // another thread made it first
        return current;
    }
    return made;
}

// The folder flag counts: "/a" as a file and "/a" as a folder differ, as their URL texts do.
bool CfUrl::equals(const CfObject& other) const
{
    const auto& that = static_cast<const CfUrl&>(other);
    return mPath == that.mPath && mDirectory == that.mDirectory;
}

// Leaves out the folder flag, which is allowed: equal URLs still hash alike, and the two forms of
// one path just collide.
CFHashCode CfUrl::hash() const
{
    return std::hash<std::string>()(mPath);
}

std::string CfUrl::describe() const
{
    return urlString();
}

} // namespace platform::mac

using platform::mac::CfBundle;
using platform::mac::CfUrl;

extern "C"
{
    CFTypeID CFURLGetTypeID(void)
    {
        return CfUrl::kTypeId;
    }

    CFURLRef CFURLCreateWithFileSystemPath(CFAllocatorRef /*alloc*/, CFStringRef filePath,
                                           CFURLPathStyle pathStyle, Boolean isDirectory)
    {
        const auto* path = platform::mac::asType<platform::mac::CfString>(filePath);
        if (path == nullptr || pathStyle != kCFURLPOSIXPathStyle)
        {
            return nullptr;
        }
        std::string utf8;
        if (!platform::mac::encodeUtf8(path->text(), utf8))
        {
            return nullptr;
        }
        return platform::mac::makeUrl(utf8, isDirectory);
    }

    // The bytes need no terminator. A zero byte inside is refused because C calls such as stat
    // would stop there and see a shorter path.
    CFURLRef CFURLCreateFromFileSystemRepresentation(CFAllocatorRef /*alloc*/, const UInt8* buffer,
                                                     CFIndex bufLen, Boolean isDirectory)
    {
        if (buffer == nullptr || bufLen <= 0)
        {
            return nullptr;
        }
        const std::string path(reinterpret_cast<const char*>(buffer),
                               static_cast<std::size_t>(bufLen));
        if (path.find('\0') != std::string::npos)
        {
            return nullptr;
        }
        return platform::mac::makeUrl(path, isDirectory);
    }

    // makeUrl removes the doubled slash that a root base brings: "/" and "a" give "/a". The
    // component may hold several parts, and an empty one gives the base path again.
    CFURLRef CFURLCreateCopyAppendingPathComponent(CFAllocatorRef /*alloc*/, CFURLRef url,
                                                   CFStringRef pathComponent, Boolean isDirectory)
    {
        const CfUrl* base = platform::mac::urlOf(url);
        const auto* component = platform::mac::asType<platform::mac::CfString>(pathComponent);
        std::string tail;
        if (base == nullptr || component == nullptr ||
            !platform::mac::encodeUtf8(component->text(), tail))
        {
            return nullptr;
        }
        return platform::mac::makeUrl(base->path() + "/" + tail, isDirectory);
    }

    CFStringRef CFURLCopyFileSystemPath(CFURLRef anURL, CFURLPathStyle pathStyle)
    {
        const CfUrl* url = platform::mac::urlOf(anURL);
        if (url == nullptr || pathStyle != kCFURLPOSIXPathStyle)
        {
            return nullptr;
        }
        return platform::mac::makeString(url->path());
    }

    // "/a/b.txt" gives "b.txt"; the root has nothing after its slash and gives itself.
    CFStringRef CFURLCopyLastPathComponent(CFURLRef anURL)
    {
        const CfUrl* url = platform::mac::urlOf(anURL);
        if (url == nullptr)
        {
            return nullptr;
        }
        const std::string& path = url->path();
        const std::size_t slash = path.rfind('/');
        return platform::mac::makeString(
            path == "/" || slash == std::string::npos ? path : path.substr(slash + 1));
    }

    // A path of 10 bytes needs a buffer of 11 for the closing zero. When the answer is false,
    // nothing has been written.
    Boolean CFURLGetFileSystemRepresentation(CFURLRef anURL, Boolean /*resolveAgainstBase*/,
                                             UInt8* buffer, CFIndex maxBufLen)
    {
        const CfUrl* url = platform::mac::urlOf(anURL);
        if (url == nullptr || buffer == nullptr || maxBufLen <= 0 ||
            url->path().size() >= static_cast<std::size_t>(maxBufLen))
        {
            return false;
        }
        std::memcpy(buffer, url->path().c_str(), url->path().size() + 1);
        return true;
    }

    CFStringRef CFURLGetString(CFURLRef anURL)
    {
        const CfUrl* url = platform::mac::urlOf(anURL);
        return url != nullptr ? url->string() : nullptr;
    }

    Boolean CFURLHasDirectoryPath(CFURLRef anURL)
    {
        const CfUrl* url = platform::mac::urlOf(anURL);
        return url != nullptr && url->isDirectory();
    }

    // -----------------------------------------------------------------------------------------
    // Bundles

    CFTypeID CFBundleGetTypeID(void)
    {
        return CfBundle::kTypeId;
    }

    // A second call for the same path answers the same object with one more reference. If
    // tryRetain() refuses, the old bundle is being destroyed and a new one takes over its entry.
    // Lookup and insertion happen under one lock, so two threads cannot each add a bundle for one
    // folder.
    CFBundleRef CFBundleCreate(CFAllocatorRef /*allocator*/, CFURLRef bundleURL)
    {
        const CfUrl* url = platform::mac::urlOf(bundleURL);
        if (url == nullptr || !platform::mac::isDirectory(url->path()))
        {
            return nullptr;
        }
        platform::mac::BundleRegistry& bundles = platform::mac::registry();
        const std::lock_guard<std::mutex> lock(bundles.mutex);
        auto found = bundles.byPath.find(url->path());
        if (found != bundles.byPath.end() && found->second->tryRetain())
        {
            return found->second;
        }
        auto* bundle = new CfBundle(url->path());
        bundles.byPath[url->path()] = bundle;
        return bundle;
    }

    // Finds only bundles that were created and are still alive. Identifiers are compared after the
    // lock is dropped, since that may read Info.plist from disk and a release may run the
    // destructor, which takes the same lock.
    CFBundleRef CFBundleGetBundleWithIdentifier(CFStringRef bundleID)
    {
        if (platform::mac::asType<platform::mac::CfString>(bundleID) == nullptr)
        {
            return nullptr;
        }
        std::vector<CfBundle*> alive;
        {
            platform::mac::BundleRegistry& bundles = platform::mac::registry();
            const std::lock_guard<std::mutex> lock(bundles.mutex);
            for (const auto& entry : bundles.byPath)
            {
                if (entry.second->tryRetain())
                {
                    alive.push_back(entry.second);
                }
            }
        }
        CfBundle* match = nullptr;
        // Goes on after a match, because each bundle in the list has a reference to give back.
        for (CfBundle* bundle : alive)
        {
            if (match == nullptr && CFEqual(CFBundleGetIdentifier(bundle), bundleID))
            {
                match = bundle;
            }
            bundle->release();
        }
        return match;
    }

    CFURLRef CFBundleCopyBundleURL(CFBundleRef bundle)
    {
        CfBundle* b = platform::mac::bundleOf(bundle);
        return b != nullptr ? new CfUrl(b->path(), true) : nullptr;
    }

    CFDictionaryRef CFBundleGetInfoDictionary(CFBundleRef bundle)
    {
        CfBundle* b = platform::mac::bundleOf(bundle);
        return b != nullptr ? b->info() : nullptr;
    }

    CFTypeRef CFBundleGetValueForInfoDictionaryKey(CFBundleRef bundle, CFStringRef key)
    {
        return CFDictionaryGetValue(CFBundleGetInfoDictionary(bundle), key);
    }

    CFStringRef CFBundleGetIdentifier(CFBundleRef bundle)
    {
        CFTypeRef value = CFBundleGetValueForInfoDictionaryKey(bundle, CFSTR("CFBundleIdentifier"));
        return platform::mac::asType<platform::mac::CfString>(value) != nullptr
                   ? static_cast<CFStringRef>(value)
                   : nullptr;
    }

    // The name from Info.plist must be a single path component, so "../x" gives null. Whether the
    // file exists is not tested here; load() learns that from dlopen.
    CFURLRef CFBundleCopyExecutableURL(CFBundleRef bundle)
    {
        CfBundle* b = platform::mac::bundleOf(bundle);
        const std::string name = platform::mac::stringText(static_cast<CFStringRef>(
            CFBundleGetValueForInfoDictionaryKey(bundle, CFSTR("CFBundleExecutable"))));
        if (b == nullptr || !platform::mac::isPlainName(name))
        {
            return nullptr;
        }
        return new CfUrl(b->path() + "/Contents/MacOS/" + name, false);
    }

    CFURLRef CFBundleCopyResourcesDirectoryURL(CFBundleRef bundle)
    {
        CfBundle* b = platform::mac::bundleOf(bundle);
        return b != nullptr ? new CfUrl(b->path() + "/Contents/Resources", true) : nullptr;
    }

    // The type may come with or without its dot: "icon" with "png" or ".png" gives "icon.png". The
    // name is checked after joining, and a URL is made only if a regular file is there.
    CFURLRef CFBundleCopyResourceURL(CFBundleRef bundle, CFStringRef resourceName,
                                     CFStringRef resourceType, CFStringRef subDirName)
    {
        CfBundle* b = platform::mac::bundleOf(bundle);
        std::string name = platform::mac::stringText(resourceName);
        const std::string type = platform::mac::stringText(resourceType);
        const std::string subDir = platform::mac::stringText(subDirName);
        if (!type.empty())
        {
            name += (type[0] == '.' ? "" : ".") + type;
        }
        if (b == nullptr || !platform::mac::isPlainName(name))
        {
            return nullptr;
        }
        std::string folder = b->path() + "/Contents/Resources";
        if (!subDir.empty())
        {
            // Every component of the sub-folder must stay inside the resources.
            std::size_t start = 0;
            while (start <= subDir.size())
            {
                // Without a further slash, min turns npos into the end of the text. "a//b" gives
                // "a", an empty part that is skipped, and "b"; start is then 5, past the size 4,
                // and the loop ends.
                const std::size_t end = std::min(subDir.find('/', start), subDir.size());
                const std::string part = subDir.substr(start, end - start);
                if (!part.empty())
                {
                    if (!platform::mac::isPlainName(part))
                    {
                        return nullptr;
                    }
                    folder += "/" + part;
                }
                start = end + 1;
            }
        }
        const std::string path = folder + "/" + name;
        return platform::mac::isFile(path) ? new CfUrl(path, false) : nullptr;
    }

    Boolean CFBundleLoadExecutable(CFBundleRef bundle)
    {
        CfBundle* b = platform::mac::bundleOf(bundle);
        return b != nullptr && b->load();
    }

    Boolean CFBundleIsExecutableLoaded(CFBundleRef bundle)
    {
        CfBundle* b = platform::mac::bundleOf(bundle);
        return b != nullptr && b->loaded();
    }

    // Does not load the module itself, so CFBundleLoadExecutable has to come first.
    void* CFBundleGetFunctionPointerForName(CFBundleRef bundle, CFStringRef functionName)
    {
        CfBundle* b = platform::mac::bundleOf(bundle);
        const std::string name = platform::mac::stringText(functionName);
        return b != nullptr && !name.empty() ? b->symbol(name.c_str()) : nullptr;
    }
}
