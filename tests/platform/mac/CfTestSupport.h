/*
 * Wraps Core Foundation objects so that tests can build, encode, decode and compare property lists
 * without releasing anything by hand. The builders hand what CF creates straight to a Ref, and
 * array and dict take such Refs, so nested values are written as one expression. A list goes
 * through encode to bytes and through decode back to a list, and describe turns a value into text
 * in which equal content gives equal strings. The file helpers carry the same bytes to and from
 * disk, inside a TempDir that must outlive their use.
 */
#pragma once

// Helpers of the Core Foundation and property-list tests: an owning reference, builders of CF
// values, the canonical description that the plistlib script prints too, files and folders.

#include "platform/mac/CfApi.h"
#include "tests/support/HexText.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace cftest
{

/** Owns one reference. */
class Ref
{
public:
    Ref() = default;
    // Takes over the caller's reference without retaining, which suits the result of a Create or
    // Copy function. An object from a Get function must be retained first, or the destructor
    // releases a reference that nobody gave.
    explicit Ref(CFTypeRef object) : mObject(object) {}
    Ref(const Ref& other) : mObject(CFRetain(other.mObject)) {}
    Ref& operator=(const Ref& other)
    {
        // The retain comes before the release: on self-assignment the first release could
        // otherwise destroy the object that is about to be kept.
        CFTypeRef kept = CFRetain(other.mObject);
        CFRelease(mObject);
        mObject = kept;
        return *this;
    }
    ~Ref() { CFRelease(mObject); }
    CFTypeRef get() const { return mObject; }
    // A plain cast with no check of the CF type, and the result is borrowed: it is valid only
    // while this Ref or another owner holds the object.
    template <class T> T as() const { return static_cast<T>(const_cast<void*>(mObject)); }
    explicit operator bool() const { return mObject != nullptr; }

private:
    CFTypeRef mObject = nullptr;
};

inline Ref str(const char* utf8)
{
    return Ref(CFStringCreateWithCString(nullptr, utf8, kCFStringEncodingUTF8));
}

inline Ref int64(SInt64 value)
{
    return Ref(CFNumberCreate(nullptr, kCFNumberSInt64Type, &value));
}

inline Ref int32(SInt32 value)
{
    return Ref(CFNumberCreate(nullptr, kCFNumberSInt32Type, &value));
}

inline Ref real(double value)
{
    return Ref(CFNumberCreate(nullptr, kCFNumberFloat64Type, &value));
}

// describe widens to double before printing, so real32(0.5f) and real(0.5) read the same, but
// real32(0.1f) and real(0.1) do not.
inline Ref real32(float value)
{
    return Ref(CFNumberCreate(nullptr, kCFNumberFloat32Type, &value));
}

inline Ref bytes(const std::string& b)
{
    return Ref(CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(b.data()),
                            static_cast<CFIndex>(b.size())));
}

// The array's callbacks retain each value, so the Refs in the braces may die at the end of the
// caller's expression.
inline Ref array(std::initializer_list<Ref> values)
{
    CFMutableArrayRef a = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
    for (const Ref& v : values)
    {
        CFArrayAppendValue(a, v.get());
    }
    return Ref(a);
}

inline Ref dict(std::initializer_list<std::pair<const char*, Ref>> pairs)
{
    CFMutableDictionaryRef d = CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                                         &kCFTypeDictionaryValueCallBacks);
    for (const auto& pair : pairs)
    {
        // The dictionary retains the key, so this Ref may end with each pass. A key given twice
        // keeps the later value.
        const Ref key = str(pair.first);
        CFDictionarySetValue(d, key.get(), pair.second.get());
    }
    return Ref(d);
}

using hextext::hex;

inline std::string utf8(CFStringRef s)
{
    const CFIndex length = CFStringGetLength(s);
    CFIndex used = 0;
    // The first pass has no buffer and only counts the bytes; the second fills a string of that
    // size. The length counts UTF-16 units, not bytes: "é" has length 1 but needs 2 bytes.
    CFStringGetBytes(s, CFRangeMake(0, length), kCFStringEncodingUTF8, 0, false, nullptr, 0, &used);
    std::string out(static_cast<std::size_t>(used), '\0');
    CFStringGetBytes(s, CFRangeMake(0, length), kCFStringEncodingUTF8, 0, false,
                     reinterpret_cast<UInt8*>(&out[0]), used, &used);
    return out;
}

/** The canonical form that plist_interop.py prints for what plistlib reads. */
inline std::string describe(CFTypeRef v)
{
    const CFTypeID type = CFGetTypeID(v);
    if (type == CFBooleanGetTypeID())
    {
        return CFBooleanGetValue(static_cast<CFBooleanRef>(v)) ? "b:1" : "b:0";
    }
    if (type == CFNumberGetTypeID())
    {
        auto n = static_cast<CFNumberRef>(v);
        if (CFNumberIsFloatType(n))
        {
            double d = 0;
            CFNumberGetValue(n, kCFNumberFloat64Type, &d);
            // NaN has many bit patterns; one fixed word makes them all compare equal.
            if (std::isnan(d))
            {
                return "r:nan";
            }
            UInt64 bits = 0;
            // The bits are printed rather than a decimal, so no rounding hides a difference: 1.0
            // gives r:3ff0000000000000, and 0.0 differs from -0.0.
            std::memcpy(&bits, &d, sizeof bits);
            char text[32];
            std::snprintf(text, sizeof text, "r:%016llx", static_cast<unsigned long long>(bits));
            return text;
        }
        SInt64 s = 0;
        char text[32];
        // A false answer means that the value did not fit SInt64; the bits left in s are then
        // printed as unsigned.
        if (CFNumberGetValue(n, kCFNumberSInt64Type, &s))
        {
            std::snprintf(text, sizeof text, "i:%lld", static_cast<long long>(s));
        }
        else
        {
            std::snprintf(text, sizeof text, "i:%llu", static_cast<unsigned long long>(s));
        }
        return text;
    }
    if (type == CFStringGetTypeID())
    {
        const std::string u = utf8(static_cast<CFStringRef>(v));
        return "s:" + hex(reinterpret_cast<const UInt8*>(u.data()), u.size());
    }
    if (type == CFDataGetTypeID())
    {
        auto d = static_cast<CFDataRef>(v);
        return "d:" + hex(CFDataGetBytePtr(d), static_cast<std::size_t>(CFDataGetLength(d)));
    }
    if (type == CFArrayGetTypeID())
    {
        auto a = static_cast<CFArrayRef>(v);
        std::string out = "a[";
        for (CFIndex i = 0; i < CFArrayGetCount(a); ++i)
        {
            // The recursion keeps the element order: an array of true and 3 gives a[b:1,i:3].
            out += (i == 0 ? "" : ",") + describe(CFArrayGetValueAtIndex(a, i));
        }
        return out + "]";
    }
    if (type == CFDictionaryGetTypeID())
    {
        auto d = static_cast<CFDictionaryRef>(v);
        const auto n = static_cast<std::size_t>(CFDictionaryGetCount(d));
        std::vector<const void*> keys(n);
        std::vector<const void*> values(n);
        CFDictionaryGetKeysAndValues(d, keys.data(), values.data());
        std::vector<std::pair<std::string, std::string>> pairs;
        for (std::size_t i = 0; i < n; ++i)
        {
            pairs.emplace_back(describe(keys[i]), describe(values[i]));
        }
        // A dictionary hands out its entries in no set order, so sorting the described pairs makes
        // equal dictionaries give equal text.
        std::sort(pairs.begin(), pairs.end());
        std::string out = "{";
        for (std::size_t i = 0; i < pairs.size(); ++i)
        {
            out += (i == 0 ? "" : ",") + pairs[i].first + "=" + pairs[i].second;
        }
        return out + "}";
    }
    return "?";
}

// A file that cannot be opened gives an empty string, just as an empty file does.
inline std::string readFile(const std::string& path)
{
    std::string content;
    if (FILE* file = std::fopen(path.c_str(), "rb"))
    {
        char buffer[4096];
        std::size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        {
            content.append(buffer, n);
        }
        std::fclose(file);
    }
    return content;
}

inline void writeFile(const std::string& path, const std::string& content)
{
    std::ofstream file(path, std::ios::binary);
    file.write(content.data(), static_cast<std::streamsize>(content.size()));
}

inline std::string dataText(CFDataRef data)
{
    return std::string(reinterpret_cast<const char*>(CFDataGetBytePtr(data)),
                       static_cast<std::size_t>(CFDataGetLength(data)));
}

/** Encodes a list; empty Ref on failure. */
inline Ref encode(CFTypeRef list, CFPropertyListFormat format)
{
    return Ref(CFPropertyListCreateData(nullptr, list, format, 0, nullptr));
}

/** Decodes bytes; error (when not null) gets the error's code or 0. */
inline Ref decode(const std::string& b, CFIndex* errorCode = nullptr,
                  CFPropertyListFormat* format = nullptr,
                  CFOptionFlags options = kCFPropertyListImmutable)
{
    const Ref data = bytes(b);
    CFErrorRef error = nullptr;
    Ref list(CFPropertyListCreateWithData(nullptr, data.as<CFDataRef>(), options, format, &error));
    if (errorCode != nullptr)
    {
        *errorCode = error != nullptr ? CFErrorGetCode(error) : 0;
    }
    CFRelease(error);
    return list;
}

/** A new empty folder under the temporary folder; removed by the destructor. */
class TempDir
{
public:
    TempDir()
    {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/qfb-cf-XXXXXX";
        // mkdtemp overwrites the X characters in place, so it needs a writable copy with its own
        // terminator.
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (mkdtemp(buffer.data()) != nullptr)
        {
            mPath = buffer.data();
        }
    }
    ~TempDir()
    {
        // The path stays empty if the folder could not be made, and then there is nothing to
        // remove.
        if (!mPath.empty())
        {
            const std::string command = "rm -rf '" + mPath + "'";
            (void)std::system(command.c_str());
        }
    }
    // A copy would remove the folder while the other object still uses it.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return mPath; }

private:
    std::string mPath;
};

} // namespace cftest
