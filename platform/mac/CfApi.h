#pragma once

// Core Foundation as the Audio Unit side and its hosts use it: reference-counted objects (strings,
// numbers, booleans, data, dictionaries, arrays, file URLs, bundles, errors) and property lists in
// XML and binary form. Apple's public C names, signatures and constants; our own implementation in
// the shared library qfb::mac (one per process: the constants and the bundle registry live there).
//
// Rules common to every call:
// - "Create" and "Copy" calls hand out a new reference that the caller releases; "Get" calls
//   do not (the object stays owned by whoever holds it).
// - Null objects and bad arguments never crash: a query answers 0, null or false, a change does
//   nothing. Changing an immutable object (one not made by a "Mutable" call) does nothing.
// - Objects are safe to retain and release from any thread; an object that one thread changes
//   must not be used by another at the same time.
// - Allocator arguments are accepted and ignored (every object uses the default allocator).

#include "platform/mac/MacBasicTypes.h"

namespace platform::mac
{
class CfObject;
class CfString;
class CfNumber;
class CfBooleanObject;
class CfData;
class CfDictionary;
class CfArray;
class CfUrl;
class CfBundle;
class CfError;
class CfAllocator;
} // namespace platform::mac

typedef const void* CFTypeRef;
typedef unsigned long CFTypeID;
typedef unsigned long CFOptionFlags;
typedef unsigned long CFHashCode;
typedef long CFIndex;

typedef const platform::mac::CfAllocator* CFAllocatorRef;
typedef const platform::mac::CfString* CFStringRef;
typedef platform::mac::CfString* CFMutableStringRef;
typedef const platform::mac::CfNumber* CFNumberRef;
typedef const platform::mac::CfBooleanObject* CFBooleanRef;
typedef const platform::mac::CfData* CFDataRef;
typedef platform::mac::CfData* CFMutableDataRef;
typedef const platform::mac::CfDictionary* CFDictionaryRef;
typedef platform::mac::CfDictionary* CFMutableDictionaryRef;
typedef const platform::mac::CfArray* CFArrayRef;
typedef platform::mac::CfArray* CFMutableArrayRef;
typedef const platform::mac::CfUrl* CFURLRef;
typedef platform::mac::CfBundle* CFBundleRef;
typedef platform::mac::CfError* CFErrorRef;
/** A string, number, boolean, data, array or dictionary (arrays and dictionaries of the same). */
typedef CFTypeRef CFPropertyListRef;

struct CFRange
{
    CFIndex location;
    CFIndex length;
};

inline CFRange CFRangeMake(CFIndex location, CFIndex length)
{
    return CFRange{location, length};
}

enum : CFIndex
{
    kCFNotFound = -1
};

typedef CFIndex CFComparisonResult;
enum : CFIndex
{
    kCFCompareLessThan = -1,
    kCFCompareEqualTo = 0,
    kCFCompareGreaterThan = 1
};

// ---------------------------------------------------------------------------------------------
// Base: every object

extern "C"
{
    /** Null: every object uses the one default allocator. */
    QFB_MAC_API extern const CFAllocatorRef kCFAllocatorDefault;

    /** Adds one reference; answers cf. Null answers null. */
    QFB_MAC_API CFTypeRef CFRetain(CFTypeRef cf);
    /** Drops one reference; the last one destroys the object. Null does nothing. Constants
        (CFSTR strings, kCFBooleanTrue/False) are never destroyed. */
    QFB_MAC_API void CFRelease(CFTypeRef cf);
    /** The number of references; constants answer a large fixed count; null answers 0. */
    QFB_MAC_API CFIndex CFGetRetainCount(CFTypeRef cf);
    /** The object's type (compare with CFStringGetTypeID() and the like); null answers 0. */
    QFB_MAC_API CFTypeID CFGetTypeID(CFTypeRef cf);
    /** Same type and same value (strings by their UTF-16 text, numbers by exact value whatever
        their types, data by bytes, arrays and dictionaries element by element); false when
        either is null. */
    QFB_MAC_API Boolean CFEqual(CFTypeRef cf1, CFTypeRef cf2);
    /** A hash that agrees with CFEqual; null answers 0. */
    QFB_MAC_API CFHashCode CFHash(CFTypeRef cf);
    /** A short readable text of the object (for logs and test messages). */
    QFB_MAC_API CFStringRef CFCopyDescription(CFTypeRef cf);
}

// ---------------------------------------------------------------------------------------------
// Strings: immutable (or mutable) sequences of UTF-16 code units

typedef UInt32 CFStringEncoding;
enum : CFStringEncoding
{
    kCFStringEncodingMacRoman = 0,
    kCFStringEncodingASCII = 0x0600,
    kCFStringEncodingUTF8 = 0x08000100
};

typedef CFOptionFlags CFStringCompareFlags;
enum : CFOptionFlags
{
    /** ASCII letters compare without case. */
    kCFCompareCaseInsensitive = 1
};

namespace platform::mac
{
/** The immortal string for a literal (UTF-8, or Mac Roman when not valid UTF-8); equal texts give
    the same object. Thread-safe. Used by CFSTR. */
QFB_MAC_API CFStringRef makeConstantString(const char* text);
} // namespace platform::mac

/** A constant string for a C string literal: never destroyed, so releasing it more often than
    retaining it is harmless (hosts release view class names they are given). */
#define CFSTR(literal)                                                                             \
    (                                                                                              \
        []() -> CFStringRef                                                                        \
        {                                                                                          \
            static const CFStringRef constant = ::platform::mac::makeConstantString("" literal);   \
            return constant;                                                                       \
        }())

extern "C"
{
    QFB_MAC_API CFTypeID CFStringGetTypeID(void);

    /** From a NUL-terminated C string in the given encoding (Mac Roman: every byte is a character;
        ASCII: bytes 0x00-0x7F; UTF-8: strict, no overlong forms, surrogates or values above
        U+10FFFF). Null for text that is not valid in the encoding or an unknown encoding. */
    QFB_MAC_API CFStringRef CFStringCreateWithCString(CFAllocatorRef alloc, const char* cStr,
                                                      CFStringEncoding encoding);
    /** From numBytes bytes in the given encoding (NUL bytes are characters). With
        isExternalRepresentation a UTF-8 byte-order mark at the start is skipped. */
    QFB_MAC_API CFStringRef CFStringCreateWithBytes(CFAllocatorRef alloc, const UInt8* bytes,
                                                    CFIndex numBytes, CFStringEncoding encoding,
                                                    Boolean isExternalRepresentation);
    QFB_MAC_API CFStringRef CFStringCreateWithCharacters(CFAllocatorRef alloc, const UniChar* chars,
                                                         CFIndex numChars);
    QFB_MAC_API CFStringRef CFStringCreateCopy(CFAllocatorRef alloc, CFStringRef theString);
    /** An empty mutable string; maxLength is a hint (0 = no limit). */
    QFB_MAC_API CFMutableStringRef CFStringCreateMutable(CFAllocatorRef alloc, CFIndex maxLength);
    QFB_MAC_API CFMutableStringRef CFStringCreateMutableCopy(CFAllocatorRef alloc,
                                                             CFIndex maxLength,
                                                             CFStringRef theString);
    QFB_MAC_API void CFStringAppend(CFMutableStringRef theString, CFStringRef appendedString);
    /** Appends a C string in the given encoding; text not valid in it appends nothing. */
    QFB_MAC_API void CFStringAppendCString(CFMutableStringRef theString, const char* cStr,
                                           CFStringEncoding encoding);

    /** Number of UTF-16 code units. */
    QFB_MAC_API CFIndex CFStringGetLength(CFStringRef theString);
    /** The code unit at idx; 0 outside the string. */
    QFB_MAC_API UniChar CFStringGetCharacterAtIndex(CFStringRef theString, CFIndex idx);
    /** Copies the code units of range into buffer; a range outside the string copies nothing. */
    QFB_MAC_API void CFStringGetCharacters(CFStringRef theString, CFRange range, UniChar* buffer);
    /** Writes the text and a terminating NUL into buffer (bufferSize bytes, NUL included). False,
        with buffer[0] = 0 when bufferSize > 0, when it does not fit or a character has no code in
        the encoding. */
    QFB_MAC_API Boolean CFStringGetCString(CFStringRef theString, char* buffer, CFIndex bufferSize,
                                           CFStringEncoding encoding);
    /** Always null here: callers fall back to CFStringGetCString, as the interface allows. */
    QFB_MAC_API const char* CFStringGetCStringPtr(CFStringRef theString, CFStringEncoding encoding);
    /** Converts the characters of range, stopping at the first one without a code (replaced by
        lossByte when lossByte is not 0) or when maxBufLen bytes are full; buffer may be null to
        measure. Answers the number of code units converted; usedBufLen gets the bytes. */
    QFB_MAC_API CFIndex CFStringGetBytes(CFStringRef theString, CFRange range,
                                         CFStringEncoding encoding, UInt8 lossByte,
                                         Boolean isExternalRepresentation, UInt8* buffer,
                                         CFIndex maxBufLen, CFIndex* usedBufLen);
    /** Bytes that length code units may need in the encoding (without the NUL); -1 for an
        unknown encoding. */
    QFB_MAC_API CFIndex CFStringGetMaximumSizeForEncoding(CFIndex length,
                                                          CFStringEncoding encoding);
    /** Compares UTF-16 code units in order (ASCII letters folded with kCFCompareCaseInsensitive). */
    QFB_MAC_API CFComparisonResult CFStringCompare(CFStringRef theString1, CFStringRef theString2,
                                                   CFStringCompareFlags compareOptions);
    /** The decimal integer at the start of the string (after spaces, with an optional sign), 0 when
        there is none; saturated at the 32-bit limits. */
    QFB_MAC_API SInt32 CFStringGetIntValue(CFStringRef str);
}

// ---------------------------------------------------------------------------------------------
// Numbers: a value that keeps the kind and width it was made with

typedef CFIndex CFNumberType;
enum : CFIndex
{
    kCFNumberSInt8Type = 1,
    kCFNumberSInt16Type = 2,
    kCFNumberSInt32Type = 3,
    kCFNumberSInt64Type = 4,
    kCFNumberFloat32Type = 5,
    kCFNumberFloat64Type = 6,
    kCFNumberCharType = 7,
    kCFNumberShortType = 8,
    kCFNumberIntType = 9,
    kCFNumberLongType = 10,
    kCFNumberLongLongType = 11,
    kCFNumberFloatType = 12,
    kCFNumberDoubleType = 13,
    kCFNumberCFIndexType = 14,
    kCFNumberNSIntegerType = 15,
    kCFNumberCGFloatType = 16,
    kCFNumberMaxType = 16
};

namespace platform::mac
{
/** The stored type of a number made by makeUnsigned64Number with a value above 2^63 - 1 (the
    128-bit integer type of the platform); CFNumberGetType answers it for such numbers. */
constexpr CFNumberType kNumberSInt128Type = 17;

/** A number that holds an unsigned 64-bit value exactly (what NSNumber's unsigned long long and
    plist integers of 2^63 and above need): stored as SInt64 when the value fits, else as the
    128-bit type. */
QFB_MAC_API CFNumberRef makeUnsigned64Number(UInt64 value);
/** The number's value as an unsigned 64-bit integer; false (and *value written as a C cast
    would) when the value is negative, not an integer or too large. */
QFB_MAC_API bool getUnsigned64Value(CFNumberRef number, UInt64* value);
} // namespace platform::mac

extern "C"
{
    QFB_MAC_API CFTypeID CFNumberGetTypeID(void);
    /** Reads *valuePtr as theType. The stored type is theType's fixed-width form: Char, Short, Int
        -> SInt8, SInt16, SInt32; Long, LongLong, CFIndex, NSInteger -> SInt64; Float -> Float32;
        Double, CGFloat -> Float64. Null for an unknown type or a null valuePtr. */
    QFB_MAC_API CFNumberRef CFNumberCreate(CFAllocatorRef alloc, CFNumberType theType,
                                           const void* valuePtr);
    /** The stored type (one of SInt8..Float64, or kNumberSInt128Type); 0 for null. */
    QFB_MAC_API CFNumberType CFNumberGetType(CFNumberRef number);
    /** Bytes of the stored type. */
    QFB_MAC_API CFIndex CFNumberGetByteSize(CFNumberRef number);
    QFB_MAC_API Boolean CFNumberIsFloatType(CFNumberRef number);
    /** Writes the value as theType into *valuePtr. Answers false when the conversion loses
        anything: an integer out of the target's range (the value written wraps as a C cast),
        a fraction dropped or a float out of range (truncated toward zero, saturated at the
        target's limits, NaN gives 0), or an integer or double that the float type cannot hold
        exactly (the nearest value is written). False, writing nothing, for an unknown type. */
    QFB_MAC_API Boolean CFNumberGetValue(CFNumberRef number, CFNumberType theType, void* valuePtr);
    /** Orders by exact value (NaN after everything); context is unused. */
    QFB_MAC_API CFComparisonResult CFNumberCompare(CFNumberRef number, CFNumberRef otherNumber,
                                                   void* context);
}

// ---------------------------------------------------------------------------------------------
// Booleans: the two constants

extern "C"
{
    QFB_MAC_API extern const CFBooleanRef kCFBooleanTrue;
    QFB_MAC_API extern const CFBooleanRef kCFBooleanFalse;
    QFB_MAC_API CFTypeID CFBooleanGetTypeID(void);
    QFB_MAC_API Boolean CFBooleanGetValue(CFBooleanRef boolean);
}

// ---------------------------------------------------------------------------------------------
// Data: a byte buffer

extern "C"
{
    QFB_MAC_API CFTypeID CFDataGetTypeID(void);
    /** A copy of length bytes (bytes may be null when length is 0); null for a negative length. */
    QFB_MAC_API CFDataRef CFDataCreate(CFAllocatorRef alloc, const UInt8* bytes, CFIndex length);
    QFB_MAC_API CFDataRef CFDataCreateCopy(CFAllocatorRef alloc, CFDataRef theData);
    /** An empty mutable buffer; capacity is a hint (0 = no limit). */
    QFB_MAC_API CFMutableDataRef CFDataCreateMutable(CFAllocatorRef alloc, CFIndex capacity);
    QFB_MAC_API CFMutableDataRef CFDataCreateMutableCopy(CFAllocatorRef alloc, CFIndex capacity,
                                                         CFDataRef theData);
    QFB_MAC_API CFIndex CFDataGetLength(CFDataRef theData);
    /** The bytes (valid until the data changes or is destroyed); null when empty. */
    QFB_MAC_API const UInt8* CFDataGetBytePtr(CFDataRef theData);
    /** The bytes of a mutable data; null for immutable or empty data. */
    QFB_MAC_API UInt8* CFDataGetMutableBytePtr(CFMutableDataRef theData);
    /** Copies the bytes of range; a range outside the data copies nothing. */
    QFB_MAC_API void CFDataGetBytes(CFDataRef theData, CFRange range, UInt8* buffer);
    /** New length; added bytes are zero. */
    QFB_MAC_API void CFDataSetLength(CFMutableDataRef theData, CFIndex length);
    QFB_MAC_API void CFDataIncreaseLength(CFMutableDataRef theData, CFIndex extraLength);
    QFB_MAC_API void CFDataAppendBytes(CFMutableDataRef theData, const UInt8* bytes,
                                       CFIndex length);
    /** Replaces the bytes of range (inside the data) by newLength bytes. */
    QFB_MAC_API void CFDataReplaceBytes(CFMutableDataRef theData, CFRange range,
                                        const UInt8* newBytes, CFIndex newLength);
}

// ---------------------------------------------------------------------------------------------
// Callbacks of the collections: null callback structures (or null members) mean raw pointers,
// neither retained nor released, compared and hashed by address.

extern "C"
{
    typedef const void* (*CFRetainCallBack)(CFAllocatorRef allocator, const void* value);
    typedef void (*CFReleaseCallBack)(CFAllocatorRef allocator, const void* value);
    typedef CFStringRef (*CFCopyDescriptionCallBack)(const void* value);
    typedef Boolean (*CFEqualCallBack)(const void* value1, const void* value2);
    typedef CFHashCode (*CFHashCallBack)(const void* value);

    typedef CFRetainCallBack CFDictionaryRetainCallBack;
    typedef CFReleaseCallBack CFDictionaryReleaseCallBack;
    typedef CFCopyDescriptionCallBack CFDictionaryCopyDescriptionCallBack;
    typedef CFEqualCallBack CFDictionaryEqualCallBack;
    typedef CFHashCallBack CFDictionaryHashCallBack;
    typedef CFRetainCallBack CFArrayRetainCallBack;
    typedef CFReleaseCallBack CFArrayReleaseCallBack;
    typedef CFCopyDescriptionCallBack CFArrayCopyDescriptionCallBack;
    typedef CFEqualCallBack CFArrayEqualCallBack;
}

struct CFDictionaryKeyCallBacks
{
    CFIndex version;
    CFDictionaryRetainCallBack retain;
    CFDictionaryReleaseCallBack release;
    CFDictionaryCopyDescriptionCallBack copyDescription;
    CFDictionaryEqualCallBack equal;
    CFDictionaryHashCallBack hash;
};

struct CFDictionaryValueCallBacks
{
    CFIndex version;
    CFDictionaryRetainCallBack retain;
    CFDictionaryReleaseCallBack release;
    CFDictionaryCopyDescriptionCallBack copyDescription;
    CFDictionaryEqualCallBack equal;
};

struct CFArrayCallBacks
{
    CFIndex version;
    CFArrayRetainCallBack retain;
    CFArrayReleaseCallBack release;
    CFArrayCopyDescriptionCallBack copyDescription;
    CFArrayEqualCallBack equal;
};

// ---------------------------------------------------------------------------------------------
// Dictionaries: key-value pairs in a deterministic order (the order of first insertion; a key
// that is removed and set again goes to the end)

extern "C"
{
    typedef void (*CFDictionaryApplierFunction)(const void* key, const void* value, void* context);

    /** CF objects as keys: CFRetain, CFRelease, CFEqual, CFHash. */
    QFB_MAC_API extern const CFDictionaryKeyCallBacks kCFTypeDictionaryKeyCallBacks;
    /** As kCFTypeDictionaryKeyCallBacks, but string keys are copied (an immutable one is
        retained). */
    QFB_MAC_API extern const CFDictionaryKeyCallBacks kCFCopyStringDictionaryKeyCallBacks;
    /** CF objects as values: CFRetain, CFRelease, CFEqual. */
    QFB_MAC_API extern const CFDictionaryValueCallBacks kCFTypeDictionaryValueCallBacks;

    QFB_MAC_API CFTypeID CFDictionaryGetTypeID(void);
    /** numValues pairs; a repeated key keeps its first place and its last value. */
    QFB_MAC_API CFDictionaryRef
    CFDictionaryCreate(CFAllocatorRef alloc, const void** keys, const void** values,
                       CFIndex numValues, const CFDictionaryKeyCallBacks* keyCallBacks,
                       const CFDictionaryValueCallBacks* valueCallBacks);
    QFB_MAC_API CFDictionaryRef CFDictionaryCreateCopy(CFAllocatorRef alloc,
                                                       CFDictionaryRef theDict);
    QFB_MAC_API CFMutableDictionaryRef CFDictionaryCreateMutable(
        CFAllocatorRef alloc, CFIndex capacity, const CFDictionaryKeyCallBacks* keyCallBacks,
        const CFDictionaryValueCallBacks* valueCallBacks);
    QFB_MAC_API CFMutableDictionaryRef CFDictionaryCreateMutableCopy(CFAllocatorRef alloc,
                                                                     CFIndex capacity,
                                                                     CFDictionaryRef theDict);
    QFB_MAC_API CFIndex CFDictionaryGetCount(CFDictionaryRef theDict);
    /** The value of key, or null. */
    QFB_MAC_API const void* CFDictionaryGetValue(CFDictionaryRef theDict, const void* key);
    QFB_MAC_API Boolean CFDictionaryGetValueIfPresent(CFDictionaryRef theDict, const void* key,
                                                      const void** value);
    QFB_MAC_API Boolean CFDictionaryContainsKey(CFDictionaryRef theDict, const void* key);
    QFB_MAC_API Boolean CFDictionaryContainsValue(CFDictionaryRef theDict, const void* value);
    /** Fills keys and values (either may be null), each with GetCount entries, in order. */
    QFB_MAC_API void CFDictionaryGetKeysAndValues(CFDictionaryRef theDict, const void** keys,
                                                  const void** values);
    /** Calls applier once per pair, in order. */
    QFB_MAC_API void CFDictionaryApplyFunction(CFDictionaryRef theDict,
                                               CFDictionaryApplierFunction applier, void* context);
    /** Adds the pair or replaces the value of an existing key (which keeps its place). */
    QFB_MAC_API void CFDictionarySetValue(CFMutableDictionaryRef theDict, const void* key,
                                          const void* value);
    /** Adds the pair only when the key is absent. */
    QFB_MAC_API void CFDictionaryAddValue(CFMutableDictionaryRef theDict, const void* key,
                                          const void* value);
    /** Replaces the value only when the key is present. */
    QFB_MAC_API void CFDictionaryReplaceValue(CFMutableDictionaryRef theDict, const void* key,
                                              const void* value);
    QFB_MAC_API void CFDictionaryRemoveValue(CFMutableDictionaryRef theDict, const void* key);
    QFB_MAC_API void CFDictionaryRemoveAllValues(CFMutableDictionaryRef theDict);
}

// ---------------------------------------------------------------------------------------------
// Arrays: values in order

extern "C"
{
    typedef void (*CFArrayApplierFunction)(const void* value, void* context);

    /** CF objects as values: CFRetain, CFRelease, CFEqual. */
    QFB_MAC_API extern const CFArrayCallBacks kCFTypeArrayCallBacks;

    QFB_MAC_API CFTypeID CFArrayGetTypeID(void);
    QFB_MAC_API CFArrayRef CFArrayCreate(CFAllocatorRef alloc, const void** values,
                                         CFIndex numValues, const CFArrayCallBacks* callBacks);
    QFB_MAC_API CFArrayRef CFArrayCreateCopy(CFAllocatorRef alloc, CFArrayRef theArray);
    QFB_MAC_API CFMutableArrayRef CFArrayCreateMutable(CFAllocatorRef alloc, CFIndex capacity,
                                                       const CFArrayCallBacks* callBacks);
    QFB_MAC_API CFMutableArrayRef CFArrayCreateMutableCopy(CFAllocatorRef alloc, CFIndex capacity,
                                                           CFArrayRef theArray);
    QFB_MAC_API CFIndex CFArrayGetCount(CFArrayRef theArray);
    /** The value at idx; null outside the array. */
    QFB_MAC_API const void* CFArrayGetValueAtIndex(CFArrayRef theArray, CFIndex idx);
    /** Copies the values of range; a range outside the array copies nothing. */
    QFB_MAC_API void CFArrayGetValues(CFArrayRef theArray, CFRange range, const void** values);
    QFB_MAC_API Boolean CFArrayContainsValue(CFArrayRef theArray, CFRange range, const void* value);
    QFB_MAC_API CFIndex CFArrayGetFirstIndexOfValue(CFArrayRef theArray, CFRange range,
                                                    const void* value);
    QFB_MAC_API void CFArrayApplyFunction(CFArrayRef theArray, CFRange range,
                                          CFArrayApplierFunction applier, void* context);
    QFB_MAC_API void CFArrayAppendValue(CFMutableArrayRef theArray, const void* value);
    /** idx from 0 to the count. */
    QFB_MAC_API void CFArrayInsertValueAtIndex(CFMutableArrayRef theArray, CFIndex idx,
                                               const void* value);
    /** idx from 0 to the count (the count appends). */
    QFB_MAC_API void CFArraySetValueAtIndex(CFMutableArrayRef theArray, CFIndex idx,
                                            const void* value);
    QFB_MAC_API void CFArrayRemoveValueAtIndex(CFMutableArrayRef theArray, CFIndex idx);
    QFB_MAC_API void CFArrayRemoveAllValues(CFMutableArrayRef theArray);
}

// ---------------------------------------------------------------------------------------------
// URLs: file-system locations (file: URLs); a relative path is taken from the current folder

typedef CFIndex CFURLPathStyle;
enum : CFIndex
{
    kCFURLPOSIXPathStyle = 0
};

extern "C"
{
    QFB_MAC_API CFTypeID CFURLGetTypeID(void);
    /** Null for a null or empty path or a style other than POSIX. */
    QFB_MAC_API CFURLRef CFURLCreateWithFileSystemPath(CFAllocatorRef alloc, CFStringRef filePath,
                                                       CFURLPathStyle pathStyle,
                                                       Boolean isDirectory);
    /** From bufLen bytes of a UTF-8 path. */
    QFB_MAC_API CFURLRef CFURLCreateFromFileSystemRepresentation(CFAllocatorRef alloc,
                                                                 const UInt8* buffer,
                                                                 CFIndex bufLen,
                                                                 Boolean isDirectory);
    /** url with one more path component. */
    QFB_MAC_API CFURLRef CFURLCreateCopyAppendingPathComponent(CFAllocatorRef alloc, CFURLRef url,
                                                               CFStringRef pathComponent,
                                                               Boolean isDirectory);
    /** The absolute path, without a trailing slash (except for "/"). */
    QFB_MAC_API CFStringRef CFURLCopyFileSystemPath(CFURLRef anURL, CFURLPathStyle pathStyle);
    /** The last path component. */
    QFB_MAC_API CFStringRef CFURLCopyLastPathComponent(CFURLRef url);
    /** The absolute path as a NUL-terminated UTF-8 string; false when it does not fit. */
    QFB_MAC_API Boolean CFURLGetFileSystemRepresentation(CFURLRef url, Boolean resolveAgainstBase,
                                                         UInt8* buffer, CFIndex maxBufLen);
    /** The "file://" form, percent-escaped; a folder ends with "/". */
    QFB_MAC_API CFStringRef CFURLGetString(CFURLRef anURL);
    QFB_MAC_API Boolean CFURLHasDirectoryPath(CFURLRef anURL);
}

// ---------------------------------------------------------------------------------------------
// Bundles: a folder Name.ext/Contents/{Info.plist, MacOS/<executable>, Resources/}. One bundle
// object per folder and process: creating a bundle for a folder that already has one answers that
// one, retained. The registry holds no reference: a bundle is destroyed at its last release.

extern "C"
{
    QFB_MAC_API CFTypeID CFBundleGetTypeID(void);
    /** The bundle of an existing folder; null when bundleURL is not a folder. */
    QFB_MAC_API CFBundleRef CFBundleCreate(CFAllocatorRef allocator, CFURLRef bundleURL);
    /** A bundle alive in this process whose Info.plist has this CFBundleIdentifier, or null. */
    QFB_MAC_API CFBundleRef CFBundleGetBundleWithIdentifier(CFStringRef bundleID);
    /** The bundle's folder (a new reference). */
    QFB_MAC_API CFURLRef CFBundleCopyBundleURL(CFBundleRef bundle);
    /** Contents/Info.plist, read once when first asked; an empty dictionary when the file is
        missing or not a readable dictionary. */
    QFB_MAC_API CFDictionaryRef CFBundleGetInfoDictionary(CFBundleRef bundle);
    QFB_MAC_API CFTypeRef CFBundleGetValueForInfoDictionaryKey(CFBundleRef bundle, CFStringRef key);
    QFB_MAC_API CFStringRef CFBundleGetIdentifier(CFBundleRef bundle);
    /** Contents/MacOS/<CFBundleExecutable>; null when the key is missing or not a plain file
        name. */
    QFB_MAC_API CFURLRef CFBundleCopyExecutableURL(CFBundleRef bundle);
    /** Contents/Resources/. */
    QFB_MAC_API CFURLRef CFBundleCopyResourcesDirectoryURL(CFBundleRef bundle);
    /** Contents/Resources/[subDirName/]resourceName[.resourceType] when that file exists. */
    QFB_MAC_API CFURLRef CFBundleCopyResourceURL(CFBundleRef bundle, CFStringRef resourceName,
                                                 CFStringRef resourceType, CFStringRef subDirName);
    /** dlopen of the executable (once; later calls answer the same). */
    QFB_MAC_API Boolean CFBundleLoadExecutable(CFBundleRef bundle);
    QFB_MAC_API Boolean CFBundleIsExecutableLoaded(CFBundleRef bundle);
    /** dlsym in the loaded executable; null when not loaded or not found. */
    QFB_MAC_API void* CFBundleGetFunctionPointerForName(CFBundleRef bundle,
                                                        CFStringRef functionName);
}

// ---------------------------------------------------------------------------------------------
// Errors

extern "C"
{
    /** "NSCocoaErrorDomain": the domain of property-list errors. */
    QFB_MAC_API extern const CFStringRef kCFErrorDomainCocoa;
    /** Key of the readable reason in an error's user info. */
    QFB_MAC_API extern const CFStringRef kCFErrorDescriptionKey;

    QFB_MAC_API CFTypeID CFErrorGetTypeID(void);
    /** userInfo (may be null) is copied. */
    QFB_MAC_API CFErrorRef CFErrorCreate(CFAllocatorRef allocator, CFStringRef domain, CFIndex code,
                                         CFDictionaryRef userInfo);
    QFB_MAC_API CFStringRef CFErrorGetDomain(CFErrorRef err);
    QFB_MAC_API CFIndex CFErrorGetCode(CFErrorRef err);
    /** A new reference to the user info (an empty dictionary when there is none). */
    QFB_MAC_API CFDictionaryRef CFErrorCopyUserInfo(CFErrorRef err);
    /** The readable reason. */
    QFB_MAC_API CFStringRef CFErrorCopyDescription(CFErrorRef err);
}

// ---------------------------------------------------------------------------------------------
// Property lists: XML (format 100) and binary "bplist00" (format 200) for dictionaries (string
// keys), arrays, strings, data, integers (-2^63 .. 2^64 - 1), reals and booleans.
//
// Reading takes untrusted bytes: the format is found from the content (a "bplist00" header is
// binary, anything else must be XML in UTF-8); a malformed, truncated, cyclic, too deep (more
// than 256 nested containers), explosively shared or unsupported (dates, UIDs, sets, OpenStep)
// file answers null and an error (code 3840 in kCFErrorDomainCocoa), never a partial object.
// Writing refuses (null, code 3852) objects that are not property lists, non-string keys, cycles
// and nesting deeper than 256; dictionary keys are written in code-unit order.

typedef CFIndex CFPropertyListFormat;
enum : CFIndex
{
    kCFPropertyListOpenStepFormat = 1,
    kCFPropertyListXMLFormat_v1_0 = 100,
    kCFPropertyListBinaryFormat_v1_0 = 200
};

typedef CFOptionFlags CFPropertyListMutabilityOptions;
enum : CFOptionFlags
{
    kCFPropertyListImmutable = 0,
    kCFPropertyListMutableContainers = 1,
    kCFPropertyListMutableContainersAndLeaves = 2
};

enum : CFIndex
{
    /** Read error: the data is not a valid property list. */
    kCFPropertyListReadCorruptError = 3840,
    /** Write error: the object is not a property list that the format can hold. */
    kCFPropertyListWriteInvalidError = 3852
};

extern "C"
{
    /** The encoded property list; null (and *error, when error is not null) on failure. options
        must be 0. OpenStep is not written. */
    QFB_MAC_API CFDataRef CFPropertyListCreateData(CFAllocatorRef allocator,
                                                   CFPropertyListRef propertyList,
                                                   CFPropertyListFormat format,
                                                   CFOptionFlags options, CFErrorRef* error);
    /** The decoded property list (a new reference), *format (when not null) its format; options is
        a CFPropertyListMutabilityOptions value. Null, with *error set when error is not null, for
        anything but a whole valid list. An object that a binary list references twice is one
        object. */
    QFB_MAC_API CFPropertyListRef CFPropertyListCreateWithData(CFAllocatorRef allocator,
                                                               CFDataRef data,
                                                               CFOptionFlags options,
                                                               CFPropertyListFormat* format,
                                                               CFErrorRef* error);
    /** A copy of every level with the given mutability. Null when plist is not a property list. */
    QFB_MAC_API CFPropertyListRef CFPropertyListCreateDeepCopy(CFAllocatorRef allocator,
                                                               CFPropertyListRef propertyList,
                                                               CFOptionFlags mutabilityOption);
    /** Whether the object is a property list that the format can hold. */
    QFB_MAC_API Boolean CFPropertyListIsValid(CFPropertyListRef plist, CFPropertyListFormat format);
}
