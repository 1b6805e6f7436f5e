#pragma once

#include "platform/mac/AudioUnitApi.h"

#include <string>

namespace auhost
{

/** What a bundle's Info.plist registers: its first AudioComponents entry. */
struct Registration
{
    OSType type = 0;         // four-character code, first character in the most significant byte
    OSType subtype = 0;      // four-character code
    OSType manufacturer = 0; // four-character code
    std::string name;        // UTF-8
    UInt32 version = 0;
    std::string entry; // symbol of the module's Component Manager entry
};

/**
 * One `.component` bundle loaded the way a Mac host loads it: Contents/Info.plist read as a
 * property list, the module named by CFBundleExecutable opened from Contents/MacOS with dlopen,
 * the entry found with dlsym and registered with the Component Manager. From then on the host
 * reaches the unit only through the Component Manager and AudioUnit calls.
 *
 * The destructor unregisters the component; the module stays loaded for the life of the process
 * (a Mac host does not unload bundles either). Not copyable. Single-threaded.
 */
class LoadedBundle
{
public:
    LoadedBundle() = default;
    ~LoadedBundle();
    LoadedBundle(const LoadedBundle&) = delete;
    LoadedBundle& operator=(const LoadedBundle&) = delete;

    /**
     * Loads and registers the bundle at `path` (the `.component` folder). False with a reason in
     * `error` when the folder, its Info.plist, its registration entry, its module or its entry is
     * missing or malformed, or the Component Manager refuses it.
     */
    bool load(const std::string& path, std::string& error);

    /** The registered component; null before a successful load. */
    Component component() const { return registered; }

    const Registration& registration() const { return entry; }
    const std::string& bundlePath() const { return root; }
    std::string infoPlistPath() const;
    std::string executablePath() const; // empty before a successful load

private:
    std::string root;
    std::string executable; // file name inside Contents/MacOS
    Registration entry;
    Component registered = nullptr;
};

/** A four-character code as text, with a dot for each unprintable byte. */
std::string fourCharText(OSType code);

} // namespace auhost
