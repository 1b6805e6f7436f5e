#pragma once

// The property-list coders behind CFPropertyListCreateData and CFPropertyListCreateWithData:
// one reader and one writer per format. Private to platform/mac.

#include "platform/mac/CfObject.h"

#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

namespace platform::mac::plist
{

/** Most containers nested in one another, in reading, writing and copying. */
constexpr int kMaxDepth = 256;

/** Why a list cannot be read or written; caught by the entry points and turned into a CFError. */
class Failure : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

/** One reference, released when the holder goes (so a failed read leaves nothing behind). */
class Owned
{
public:
    Owned() = default;
    explicit Owned(CFTypeRef object) : mObject(object) {}
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    ~Owned() { CFRelease(mObject); }
    CFTypeRef get() const { return mObject; }
    /** Hands the reference to the caller. */
    CFTypeRef release()
    {
        CFTypeRef object = mObject;
        mObject = nullptr;
        return object;
    }

private:
    CFTypeRef mObject = nullptr;
};

/** The object as T, for an object whose kind was checked. */
template <class T> const T& objectAs(CFTypeRef object)
{
    return *static_cast<const T*>(static_cast<const CfObject*>(object));
}

enum class Kind
{
    Invalid,
    String,
    Data,
    Number,
    Boolean,
    Array,
    Dictionary
};

/** The kind of a property-list object. Containers count only when they hold CF objects (made with
    the CF callbacks): values of a container without callbacks need not be objects at all. */
Kind kindOf(CFTypeRef object);

/** A dictionary's pairs with the keys (all strings, checked by the caller) in code-unit order. */
std::vector<std::pair<const void*, const void*>> sortedPairs(const CfDictionary& dictionary);

/** Makers for the readers: what `mutability` (a CFPropertyListMutabilityOptions) asks for. */
CFTypeRef makeStringValue(std::u16string text, CFOptionFlags mutability);
CFTypeRef makeDataValue(std::vector<UInt8> bytes, CFOptionFlags mutability);
CfArray* makeArrayValue(CFOptionFlags mutability);
CfDictionary* makeDictionaryValue(CFOptionFlags mutability);
/** A number for an integer read from a list: value of -2^63 .. 2^63-1, or (isUnsigned) above. */
CFTypeRef makeIntegerValue(SInt64 value, UInt64 unsignedValue, bool isUnsigned);

/** The XML form (throws Failure). */
std::string writeXml(CFPropertyListRef list);
/** The binary form (throws Failure). */
std::string writeBinary(CFPropertyListRef list);
/** A new object from an XML list (throws Failure). */
CFTypeRef readXml(const UInt8* bytes, std::size_t size, CFOptionFlags mutability);
/** A new object from a binary list (throws Failure). */
CFTypeRef readBinary(const UInt8* bytes, std::size_t size, CFOptionFlags mutability);

} // namespace platform::mac::plist
