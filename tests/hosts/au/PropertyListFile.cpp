/*
 * Loads a whole property-list file into memory and parses it with Core Foundation, and serialises
 * a property list back to disk. Both directions pass through CFData and stdio, and report failure
 * as a null or false result with a message in `error`. The caller owns the reference that a read
 * returns.
 */
#include "tests/hosts/au/PropertyListFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace auhost
{
namespace
{

std::string reason()
{
    return std::strerror(errno);
}

} // namespace

CFPropertyListRef readPropertyListFile(const std::string& path, std::string& error)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
    {
        error = "cannot read " + path + ": " + reason();
        return nullptr;
    }
    std::vector<unsigned char> bytes;
    unsigned char chunk[65536];
    bool tooLarge = false;
    for (;;)
    {
        // A zero count ends the loop both at end of file and on a read error; ferror tells them
        // apart afterwards and has to be asked before fclose.
        const std::size_t got = std::fread(chunk, 1, sizeof chunk, file);
        if (got == 0)
            break;
        // Tested before the insert, so the vector never outgrows the limit: a file of exactly
        // 16777216 bytes passes, one byte more is refused.
        if (bytes.size() + got > static_cast<std::size_t>(kMaxPropertyListFileBytes))
        {
            tooLarge = true;
            break;
        }
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
    const bool readError = std::ferror(file) != 0;
    std::fclose(file);
    if (readError)
    {
        error = "cannot read " + path;
        return nullptr;
    }
    if (tooLarge)
    {
        error = path + " is larger than " + std::to_string(kMaxPropertyListFileBytes) +
                " bytes: not a saved state";
        return nullptr;
    }
    CFDataRef data =
        CFDataCreate(kCFAllocatorDefault, bytes.data(), static_cast<CFIndex>(bytes.size()));
    if (!data)
    {
        error = "cannot read " + path + ": out of memory";
        return nullptr;
    }
    CFPropertyListFormat format = 0;
    CFErrorRef cfError = nullptr;
    CFPropertyListRef plist = CFPropertyListCreateWithData(
        kCFAllocatorDefault, data, kCFPropertyListImmutable, &format, &cfError);
    CFRelease(data);
    if (cfError)
        CFRelease(cfError);
    if (!plist)
    {
        error = path + " is not a property list";
        return nullptr;
    }
    return plist;
}

bool writePropertyListFile(const std::string& path, CFPropertyListRef plist,
                           CFPropertyListFormat format, std::string& error)
{
    CFErrorRef cfError = nullptr;
    // Serialising comes before fopen because mode "wb" empties an existing file: a list that
    // cannot be serialised leaves the old file as it was.
    CFDataRef data = CFPropertyListCreateData(kCFAllocatorDefault, plist, format, 0, &cfError);
    if (cfError)
        CFRelease(cfError);
    if (!data)
    {
        error = "cannot write " + path + ": the state is not a property list";
        return false;
    }
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
    {
        CFRelease(data);
        error = "cannot write " + path + ": " + reason();
        return false;
    }
    const auto size = static_cast<std::size_t>(CFDataGetLength(data));
    const bool written = size == 0 || std::fwrite(CFDataGetBytePtr(data), 1, size, file) == size;
    // fclose writes out what stdio still buffers, so a full disk may show up only here. It runs
    // after a failed fwrite too, which releases the handle.
    const bool closed = std::fclose(file) == 0;
    CFRelease(data);
    if (!written || !closed)
    {
        error = "cannot write " + path + ": " + reason();
        return false;
    }
    return true;
}

} // namespace auhost
