/*
 * Starts from the address of one of its own functions, asks the loader which file holds it, and
 * climbs that file's folders to the enclosing bundle. The path search runs afresh on each call,
 * while the bundle built from it is made on the first request and then shared. A failed step gives
 * an empty path or a null bundle.
 */
#include "au/ModuleBundle.h"

#include <dlfcn.h>

#include <climits>
#include <cstdlib>

namespace qfb::au
{

namespace
{

bool endsWith(const std::string& text, const std::string& tail)
{
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

} // namespace

std::string moduleBundlePath()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&moduleBundlePath), &info) == 0 || info.dli_fname == nullptr)
    {
        return {};
    }
    char resolved[PATH_MAX];
    if (realpath(info.dli_fname, resolved) == nullptr)
    {
        return {};
    }
    // .../Name.component/Contents/MacOS/module.so: the folders above the module, nearest first.
    std::string path = resolved;
    // Each pass drops one trailing name: "/a/X.component/Contents/m" becomes
    // "/a/X.component/Contents", then "/a/X.component", which matches.
    for (std::size_t slash = path.rfind('/'); slash != std::string::npos && slash > 0;
         slash = path.rfind('/'))
    {
        path.resize(slash);
        if (endsWith(path, ".component"))
        {
            return path;
        }
    }
    return {};
}

CFBundleRef moduleBundle()
{
    // A null result is kept too, so a failed first call is not retried.
    static const CFBundleRef bundle = []() -> CFBundleRef
    {
        const std::string path = moduleBundlePath();
        if (path.empty())
        {
            return nullptr;
        }
        CFURLRef url = CFURLCreateFromFileSystemRepresentation(
            kCFAllocatorDefault, reinterpret_cast<const UInt8*>(path.data()),
            static_cast<CFIndex>(path.size()), true);
        if (url == nullptr)
        {
            return nullptr;
        }
        CFBundleRef made = CFBundleCreate(kCFAllocatorDefault, url);
        CFRelease(url);
        return made;
    }();
    return bundle;
}

} // namespace qfb::au
