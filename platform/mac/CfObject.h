#pragma once

// The object model behind the Core Foundation calls of CfApi.h: every CF reference points at a
// CfObject (single inheritance, so a CFTypeRef and the object's address are the same). Other parts
// of platform/mac (the Cocoa stand-in) derive their own objects from CfObject, with a type number
// from registerType, so that CFRetain, CFRelease, CFGetTypeID, CFEqual and CFHash work on them
// too. Code outside platform/mac uses only CfApi.h.

#include "platform/mac/CfApi.h"

#include <atomic>
#include <cstddef>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace platform::mac
{

/** Type numbers of the Core Foundation objects (fixed here; registered types come after them). */
enum : CFTypeID
{
    kTypeIdString = 7,
    kTypeIdNumber = 22,
    kTypeIdBoolean = 21,
    kTypeIdData = 20,
    kTypeIdDictionary = 18,
    kTypeIdArray = 19,
    kTypeIdUrl = 29,
    kTypeIdBundle = 31,
    kTypeIdError = 33,
    kFirstRegisteredTypeId = 64
};

/** A new type number for objects made outside this file's classes; thread-safe. */
QFB_MAC_API CFTypeID registerType(const char* name);

/** Reference-counted base of every CF object. Starts with one reference (the creator's). The
    count is atomic; everything else about an object belongs to one thread at a time. */
class QFB_MAC_API CfObject
{
public:
    explicit CfObject(CFTypeID typeId) : mTypeId(typeId) {}
    CfObject(const CfObject&) = delete;
    CfObject& operator=(const CfObject&) = delete;
    virtual ~CfObject();

    CFTypeID typeId() const { return mTypeId; }
    void retain() const;
    /** Retains unless the last reference is already gone (for registries that hold none). */
    bool tryRetain() const;
    /** Drops one reference and destroys the object at the last one (never for immortal ones). */
    void release() const;
    CFIndex retainCount() const;
    /** Makes the object a constant: retain and release no longer count. */
    void makeImmortal() { mImmortal = true; }
    bool immortal() const { return mImmortal; }

    /** Called only with an object of the same type number. Identity unless overridden. */
    virtual bool equals(const CfObject& other) const;
    /** Must agree with equals. The address unless overridden. */
    virtual CFHashCode hash() const;
    /** Readable text for CFCopyDescription (UTF-8). */
    virtual std::string describe() const;

private:
    const CFTypeID mTypeId;
    bool mImmortal = false;
    mutable std::atomic<CFIndex> mRefs{1};
};

/** The object behind a reference, or null. */
inline const CfObject* asObject(CFTypeRef cf)
{
    return static_cast<const CfObject*>(cf);
}

/** The object as T when its type number is T's, else null. */
template <class T> const T* asType(CFTypeRef cf)
{
    const CfObject* object = asObject(cf);
    return object != nullptr && object->typeId() == T::kTypeId ? static_cast<const T*>(object)
                                                               : nullptr;
}

/** As asType, for changes: null also when the object is immutable. */
template <class T> T* asMutable(const void* cf)
{
    const T* object = asType<T>(cf);
    return object != nullptr && object->isMutable() ? const_cast<T*>(object) : nullptr;
}

class QFB_MAC_API CfString final : public CfObject
{
public:
    static constexpr CFTypeID kTypeId = kTypeIdString;
    CfString(std::u16string text, bool isMutable)
        : CfObject(kTypeId), mText(std::move(text)), mMutable(isMutable)
    {
    }
    bool isMutable() const { return mMutable; }
    /** UTF-16 code units. */
    const std::u16string& text() const { return mText; }
    std::u16string& text() { return mText; }
    /** The text as UTF-8 (unpaired surrogates become U+FFFD). */
    std::string utf8() const;

    bool equals(const CfObject& other) const override;
    CFHashCode hash() const override;
    std::string describe() const override;

private:
    std::u16string mText;
    const bool mMutable;
};

class QFB_MAC_API CfNumber final : public CfObject
{
public:
    static constexpr CFTypeID kTypeId = kTypeIdNumber;
    enum class Kind
    {
        Signed,   // mSigned holds the value
        Unsigned, // mUnsigned holds a value above 2^63 - 1
        Float     // mFloat holds the value (a Float32 value widened exactly)
    };
    CfNumber(CFNumberType storedType, SInt64 value);
    CfNumber(UInt64 value); // above 2^63 - 1 only
    CfNumber(CFNumberType storedType, Float64 value);

    /** kCFNumberSInt8Type .. kCFNumberFloat64Type or kNumberSInt128Type. */
    CFNumberType storedType() const { return mType; }
    Kind kind() const { return mKind; }
    SInt64 signedValue() const { return mSigned; }
    UInt64 unsignedValue() const { return mUnsigned; }
    Float64 floatValue() const { return mFloat; }

    bool equals(const CfObject& other) const override;
    CFHashCode hash() const override;
    std::string describe() const override;

private:
    CFNumberType mType;
    Kind mKind;
    SInt64 mSigned = 0;
    UInt64 mUnsigned = 0;
    Float64 mFloat = 0.0;
};

class QFB_MAC_API CfBooleanObject final : public CfObject
{
public:
    static constexpr CFTypeID kTypeId = kTypeIdBoolean;
    explicit CfBooleanObject(bool value) : CfObject(kTypeId), mValue(value) {}
    bool value() const { return mValue; }
    std::string describe() const override;

private:
    const bool mValue;
};

class QFB_MAC_API CfData final : public CfObject
{
public:
    static constexpr CFTypeID kTypeId = kTypeIdData;
    CfData(std::vector<UInt8> bytes, bool isMutable)
        : CfObject(kTypeId), mBytes(std::move(bytes)), mMutable(isMutable)
    {
    }
    bool isMutable() const { return mMutable; }
    const std::vector<UInt8>& bytes() const { return mBytes; }
    std::vector<UInt8>& bytes() { return mBytes; }

    bool equals(const CfObject& other) const override;
    CFHashCode hash() const override;
    std::string describe() const override;

private:
    std::vector<UInt8> mBytes;
    const bool mMutable;
};

class QFB_MAC_API CfArray final : public CfObject
{
public:
    static constexpr CFTypeID kTypeId = kTypeIdArray;
    /** callBacks null: raw pointers. */
    CfArray(const CFArrayCallBacks* callBacks, bool isMutable);
    ~CfArray() override;
    bool isMutable() const { return mMutable; }
    const CFArrayCallBacks& callBacks() const { return mCallBacks; }
    const std::vector<const void*>& values() const { return mValues; }

    /** Retains value through the callbacks and inserts it at index (0 .. size). */
    void insert(std::size_t index, const void* value);
    /** Replaces the value at index (< size), retaining the new one before releasing the old. */
    void replace(std::size_t index, const void* value);
    void remove(std::size_t index);
    void clear();
    bool valuesEqual(const void* a, const void* b) const;

    bool equals(const CfObject& other) const override;
    CFHashCode hash() const override;
    std::string describe() const override;

private:
    CFArrayCallBacks mCallBacks;
    std::vector<const void*> mValues;
    const bool mMutable;
};

class QFB_MAC_API CfDictionary final : public CfObject
{
public:
    static constexpr CFTypeID kTypeId = kTypeIdDictionary;
    /** Null callbacks: raw pointers. */
    CfDictionary(const CFDictionaryKeyCallBacks* keyCallBacks,
                 const CFDictionaryValueCallBacks* valueCallBacks, bool isMutable);
    ~CfDictionary() override;
    bool isMutable() const { return mMutable; }
    const CFDictionaryKeyCallBacks& keyCallBacks() const { return mKeyCallBacks; }
    const CFDictionaryValueCallBacks& valueCallBacks() const { return mValueCallBacks; }
    /** The pairs in order. */
    const std::vector<std::pair<const void*, const void*>>& pairs() const { return mPairs; }

    /** Index of key in pairs(), or -1. */
    CFIndex find(const void* key) const;
    /** Adds the pair at the end or (replaceExisting) replaces the value of an existing key. */
    void set(const void* key, const void* value, bool addIfAbsent, bool replaceExisting);
    void remove(const void* key);
    void clear();
    bool valuesEqual(const void* a, const void* b) const;

    bool equals(const CfObject& other) const override;
    CFHashCode hash() const override;
    std::string describe() const override;

private:
    CFHashCode keyHash(const void* key) const;
    bool keysEqual(const void* a, const void* b) const;
    void reindex();

    CFDictionaryKeyCallBacks mKeyCallBacks;
    CFDictionaryValueCallBacks mValueCallBacks;
    std::vector<std::pair<const void*, const void*>> mPairs;
    std::unordered_multimap<CFHashCode, std::size_t> mIndex;
    const bool mMutable;
};

class QFB_MAC_API CfUrl final : public CfObject
{
public:
    static constexpr CFTypeID kTypeId = kTypeIdUrl;
    /** path: absolute, UTF-8, no trailing slash except for the root. */
    CfUrl(std::string path, bool isDirectory)
        : CfObject(kTypeId), mPath(std::move(path)), mDirectory(isDirectory)
    {
    }
    ~CfUrl() override;
    const std::string& path() const { return mPath; }
    bool isDirectory() const { return mDirectory; }
    /** "file://" form with percent escapes. */
    std::string urlString() const;
    /** urlString() as a string owned by the URL (made on first use; thread-safe). */
    CFStringRef string() const;

    bool equals(const CfObject& other) const override;
    CFHashCode hash() const override;
    std::string describe() const override;

private:
    const std::string mPath;
    const bool mDirectory;
    mutable std::atomic<CFStringRef> mString{nullptr};
};

class QFB_MAC_API CfError final : public CfObject
{
public:
    static constexpr CFTypeID kTypeId = kTypeIdError;
    /** Takes over one reference to each of domain and userInfo (userInfo may be null). */
    CfError(CFStringRef domain, CFIndex code, CFDictionaryRef userInfo)
        : CfObject(kTypeId), mDomain(domain), mCode(code), mUserInfo(userInfo)
    {
    }
    ~CfError() override;
    CFStringRef domain() const { return mDomain; }
    CFIndex code() const { return mCode; }
    CFDictionaryRef userInfo() const { return mUserInfo; }
    std::string describe() const override;

private:
    CFStringRef mDomain;
    CFIndex mCode;
    CFDictionaryRef mUserInfo;
};

/** A new error of kCFErrorDomainCocoa with the reason under kCFErrorDescriptionKey. */
QFB_MAC_API CFErrorRef makeError(CFIndex code, const std::string& reason);

/** UTF-16 from strict UTF-8 (no overlong forms, surrogates or values above U+10FFFF); false for
    anything else. */
QFB_MAC_API bool decodeUtf8(const char* bytes, std::size_t length, std::u16string& out);
/** UTF-8 from UTF-16; false (out incomplete) at an unpaired surrogate. */
QFB_MAC_API bool encodeUtf8(const std::u16string& text, std::string& out);
/** Appends the UTF-8 of one code point, which the caller has checked is a character (at most
    U+10FFFF, not a surrogate). */
void appendUtf8(char32_t c, std::string& out);

/** A new immutable string from UTF-8 text; null when the text is not strict UTF-8. */
QFB_MAC_API CFStringRef makeString(const std::string& utf8);

} // namespace platform::mac
