/*
 * Puts the C property-list calls on top of the XML and binary codecs and supplies helpers for
 * classifying and creating values. kindOf() decides what counts as a property-list object, and the
 * walks for validity and deep copy build on it. The make functions turn the mutability option into
 * mutable or immutable objects. Internal code reports trouble by throwing Failure; the C functions
 * catch it, along with std::bad_alloc from the conversion, and answer null or false, with a
 * CFError where the call has a parameter for one.
 */
#include "platform/mac/PlistCodec.h"

#include <algorithm>
#include <new>

namespace platform::mac::plist
{

namespace
{

// The retain callback tells whether the elements are CF objects. An array created with other
// callbacks may hold arbitrary pointer-sized values, and following those as objects would read
// invalid memory.
bool holdsObjects(const CfArray& array)
{
    return array.callBacks().retain == kCFTypeArrayCallBacks.retain;
}

bool holdsObjects(const CfDictionary& dictionary)
{
    // Two key callback sets are accepted, the plain one and the one that copies string keys, since
    // both hold CF objects.
    const auto keyRetain = dictionary.keyCallBacks().retain;
    return (keyRetain == kCFTypeDictionaryKeyCallBacks.retain ||
            keyRetain == kCFCopyStringDictionaryKeyCallBacks.retain) &&
           dictionary.valueCallBacks().retain == kCFTypeDictionaryValueCallBacks.retain;
}

/** Whether the list (to depth kMaxDepth, which also ends any cycle) is valid for writing. */
bool valid(CFTypeRef object, int depth)
{
    switch (kindOf(object))
    {
    case Kind::Invalid:
        return false;
    case Kind::Array:
    {
        if (depth >= kMaxDepth)
        {
            return false;
        }
        const auto& values = objectAs<CfArray>(object).values();
        return std::all_of(values.begin(), values.end(),
                           [depth](const void* value) { return valid(value, depth + 1); });
    }
    case Kind::Dictionary:
    {
        if (depth >= kMaxDepth)
        {
            return false;
        }
        // Keys need no recursion, as a string contains nothing. The depth test matches the one in
        // the binary writer, so both stop at the same level.
        const auto& pairs = objectAs<CfDictionary>(object).pairs();
        return std::all_of(pairs.begin(), pairs.end(),
                           [depth](const auto& pair) {
                               return kindOf(pair.first) == Kind::String &&
                                      valid(pair.second, depth + 1);
                           });
    }
    default:
        return true;
    }
}

// Answers a new reference or throws Failure. New containers get the standard CF callbacks whatever
// the source used, and their mutability follows the option rather than the source.
CFTypeRef deepCopy(CFTypeRef object, CFOptionFlags mutability, int depth)
{
    switch (kindOf(object))
    {
    case Kind::String:
        return makeStringValue(objectAs<CfString>(object).text(), mutability);
    case Kind::Data:
        return makeDataValue(objectAs<CfData>(object).bytes(), mutability);
    case Kind::Number:
    case Kind::Boolean:
        // Numbers and Booleans are immutable, so another reference serves as the copy under each
        // option.
        return CFRetain(object);
    case Kind::Array:
    {
        if (depth >= kMaxDepth)
        {
            throw Failure("nesting too deep");
        }
        CfArray* array = makeArrayValue(mutability);
        Owned copy(array);
        for (const void* value : objectAs<CfArray>(object).values())
        {
            Owned element(deepCopy(value, mutability, depth + 1));
            array->insert(array->values().size(), element.get());
        }
        return copy.release();
    }
    case Kind::Dictionary:
    {
        if (depth >= kMaxDepth)
        {
            throw Failure("nesting too deep");
        }
        CfDictionary* dictionary = makeDictionaryValue(mutability);
        Owned copy(dictionary);
        for (const auto& pair : objectAs<CfDictionary>(object).pairs())
        {
            if (kindOf(pair.first) != Kind::String)
            {
                throw Failure("a dictionary key is not a string");
            }
            // Keys are copied as immutable even when leaves are to be mutable: changing a key in
            // place would alter its hash and the dictionary could no longer find it.
            Owned key(deepCopy(pair.first, kCFPropertyListImmutable, depth + 1));
            Owned value(deepCopy(pair.second, mutability, depth + 1));
            dictionary->set(key.get(), value.get(), true, true);
        }
        return copy.release();
    }
    case Kind::Invalid:
        break;
    }
    throw Failure("not a property-list object");
}

// The caller of the C function owns the error stored here. A null error means that it did not ask
// for a reason.
void reportError(CFErrorRef* error, CFIndex code, const std::string& reason)
{
    if (error != nullptr)
    {
        *error = makeError(code, reason);
    }
}

} // namespace

// Looks at a container's callbacks but not at its contents or keys, so the code that walks a
// container has to check those itself.
Kind kindOf(CFTypeRef object)
{
    const CfObject* o = asObject(object);
    if (o == nullptr)
    {
        return Kind::Invalid;
    }
    switch (o->typeId())
    {
    case kTypeIdString:
        return Kind::String;
    case kTypeIdData:
        return Kind::Data;
    case kTypeIdNumber:
        return Kind::Number;
    case kTypeIdBoolean:
        return Kind::Boolean;
    case kTypeIdArray:
        return holdsObjects(*static_cast<const CfArray*>(o)) ? Kind::Array : Kind::Invalid;
    case kTypeIdDictionary:
        return holdsObjects(*static_cast<const CfDictionary*>(o)) ? Kind::Dictionary
                                                                  : Kind::Invalid;
    default:
        return Kind::Invalid;
    }
}

std::vector<std::pair<const void*, const void*>> sortedPairs(const CfDictionary& dictionary)
{
    // Works on a copy, so the dictionary keeps its order. Keys must already be known to be
    // strings. They compare by UTF-16 code unit, which puts "Z" (0x5A) before "a" (0x61). Sorting
    // keeps the output independent of the order in which the dictionary holds its pairs.
    auto pairs = dictionary.pairs();
    std::stable_sort(
        pairs.begin(), pairs.end(),
        [](const auto& a, const auto& b)
        { return objectAs<CfString>(a.first).text() < objectAs<CfString>(b.first).text(); });
    return pairs;
}

// Strings and data become mutable only under the option that includes leaves, while arrays and
// dictionaries do so under either mutable option.
CFTypeRef makeStringValue(std::u16string text, CFOptionFlags mutability)
{
    return new CfString(std::move(text), mutability == kCFPropertyListMutableContainersAndLeaves);
}

CFTypeRef makeDataValue(std::vector<UInt8> bytes, CFOptionFlags mutability)
{
    return new CfData(std::move(bytes), mutability == kCFPropertyListMutableContainersAndLeaves);
}

CfArray* makeArrayValue(CFOptionFlags mutability)
{
    return new CfArray(&kCFTypeArrayCallBacks, mutability != kCFPropertyListImmutable);
}

CfDictionary* makeDictionaryValue(CFOptionFlags mutability)
{
    return new CfDictionary(&kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks,
                            mutability != kCFPropertyListImmutable);
}

// isUnsigned selects which of the two values counts; the other is ignored. The unsigned form is
// meant for values above the signed 64-bit maximum.
CFTypeRef makeIntegerValue(SInt64 value, UInt64 unsignedValue, bool isUnsigned)
{
    if (isUnsigned)
    {
        return makeUnsigned64Number(unsignedValue);
    }
    return new CfNumber(kCFNumberSInt64Type, value);
}

} // namespace platform::mac::plist

namespace plist = platform::mac::plist;

extern "C"
{
    // The caller owns the returned data. On failure the answer is null and error, if given,
    // receives the reason; it is cleared first, so that it holds no stale pointer after success.
    CFDataRef CFPropertyListCreateData(CFAllocatorRef /*allocator*/, CFPropertyListRef propertyList,
                                       CFPropertyListFormat format, CFOptionFlags options,
                                       CFErrorRef* error)
    {
        if (error != nullptr)
        {
            *error = nullptr;
        }
        if (options != 0 ||
            (format != kCFPropertyListXMLFormat_v1_0 && format != kCFPropertyListBinaryFormat_v1_0))
        {
            plist::reportError(error, kCFPropertyListWriteInvalidError,
                               "only the XML and binary formats are written, without options");
            return nullptr;
        }
        try
        {
            const std::string bytes = format == kCFPropertyListXMLFormat_v1_0
                                          ? plist::writeXml(propertyList)
                                          : plist::writeBinary(propertyList);
            return CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(bytes.data()),
                                static_cast<CFIndex>(bytes.size()));
        }
        catch (const plist::Failure& failure)
        {
            plist::reportError(error, kCFPropertyListWriteInvalidError, failure.what());
        }
        catch (const std::bad_alloc&)
        {
            plist::reportError(error, kCFPropertyListWriteInvalidError, "out of memory");
        }
        return nullptr;
    }

    CFPropertyListRef CFPropertyListCreateWithData(CFAllocatorRef /*allocator*/, CFDataRef data,
                                                   CFOptionFlags options,
                                                   CFPropertyListFormat* format, CFErrorRef* error)
    {
        if (error != nullptr)
        {
            *error = nullptr;
        }
        const auto* bytes = platform::mac::asType<platform::mac::CfData>(data);
        // The options are the consecutive values 0, 1 and 2, so one comparison rejects the unknown
        // ones.
        if (bytes == nullptr || options > kCFPropertyListMutableContainersAndLeaves)
        {
            plist::reportError(error, kCFPropertyListReadCorruptError,
                               bytes == nullptr ? "no data" : "unknown mutability option");
            return nullptr;
        }
        const std::vector<UInt8>& b = bytes->bytes();
        static const char kMagic[] = "bplist00";
        try
        {
            // The size test comes first so that the comparison never reads past short data. The 8
            // leaves out the terminating zero of kMagic. Data without this exact magic goes to the
            // XML reader.
            if (b.size() >= 8 && std::equal(kMagic, kMagic + 8, b.begin()))
            {
                CFTypeRef list = plist::readBinary(b.data(), b.size(), options);
                // Reached only when reading succeeded, so after a failure the caller's format is
                // left as it was.
                if (format != nullptr)
                {
                    *format = kCFPropertyListBinaryFormat_v1_0;
                }
                return list;
            }
            CFTypeRef list = plist::readXml(b.data(), b.size(), options);
            if (format != nullptr)
            {
                *format = kCFPropertyListXMLFormat_v1_0;
            }
            return list;
        }
        catch (const plist::Failure& failure)
        {
            plist::reportError(error, kCFPropertyListReadCorruptError, failure.what());
        }
        catch (const std::bad_alloc&)
        {
            plist::reportError(error, kCFPropertyListReadCorruptError, "out of memory");
        }
        return nullptr;
    }

    // Has no error parameter, so an unknown option, an unsuitable object, too deep nesting and
    // lack of memory all look the same to the caller: null.
    CFPropertyListRef CFPropertyListCreateDeepCopy(CFAllocatorRef /*allocator*/,
                                                   CFPropertyListRef propertyList,
                                                   CFOptionFlags mutabilityOption)
    {
        if (mutabilityOption > kCFPropertyListMutableContainersAndLeaves)
        {
            return nullptr;
        }
        try
        {
            return plist::deepCopy(propertyList, mutabilityOption, 0);
        }
        catch (const plist::Failure&)
        {
        }
        catch (const std::bad_alloc&)
        {
        }
        return nullptr;
    }

    Boolean CFPropertyListIsValid(CFPropertyListRef plist, CFPropertyListFormat format)
    {
        if (format != kCFPropertyListXMLFormat_v1_0 && format != kCFPropertyListBinaryFormat_v1_0)
        {
            return false;
        }
        // The parameter has the same name as the namespace alias, yet this compiles: a name before
        // :: is looked up among namespaces and types only.
        if (!plist::valid(plist, 0))
        {
            return false;
        }
        if (format == kCFPropertyListXMLFormat_v1_0)
        {
            // XML holds text only as UTF-8: strings must be whole UTF-16.
            try
            {
                // A trial run whose text is thrown away; only whether it throws matters. It costs
                // as much as writing the list.
                plist::writeXml(plist);
            }
            catch (const plist::Failure&)
            {
                return false;
            }
            catch (const std::bad_alloc&)
            {
                return false;
            }
        }
        return true;
    }
}
