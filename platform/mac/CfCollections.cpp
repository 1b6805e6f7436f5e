/*
 * Implements the Core Foundation array and dictionary calls on two vector-backed classes. The C
 * functions turn a ref into a CfArray or CfDictionary, check null refs, indexes and ranges, and
 * then call the class methods, which trust the indexes they are given. The creator's callback
 * table is copied into the collection and decides how elements are retained, released, compared,
 * hashed and described; a null callback falls back to the bare pointer. A dictionary keeps its
 * pairs in mPairs and finds them through mIndex, a map from key hash to position in mPairs, so
 * both have to change together.
 */
#include "platform/mac/CfObject.h"

#include <algorithm>
#include <cstdio>

namespace platform::mac
{

namespace
{

// The pointer returned here is the one the collection stores, so a retain callback may hand back a
// different object than it was given, as copyStringKey does.
const void* retainObject(CFAllocatorRef /*allocator*/, const void* value)
{
    return CFRetain(value);
}

void releaseObject(CFAllocatorRef /*allocator*/, const void* value)
{
    CFRelease(value);
}

// The returned string carries a reference that passes to the caller; describeValue gives it up
// once the text is copied.
CFStringRef describeObject(const void* value)
{
    return CFCopyDescription(value);
}

Boolean equalObjects(const void* a, const void* b)
{
    return CFEqual(a, b);
}

// Has to agree with equalObjects: the dictionary compares keys only within one hash value, so
// equal objects with different hashes would never be matched. CFEqual and CFHash keep that
// promise.
CFHashCode hashObject(const void* value)
{
    return CFHash(value);
}

/** An immutable string key is retained; any other string is copied; other keys are retained. */
const void* copyStringKey(CFAllocatorRef /*allocator*/, const void* value)
{
    if (asType<CfString>(value) != nullptr)
    {
        // The dictionary files a key under the hash it had on insertion. A private copy keeps that
        // hash valid when the owner of a mutable string edits it later. The copy comes with its
        // own reference, which releaseObject gives back.
        return CFStringCreateCopy(nullptr, static_cast<CFStringRef>(value));
    }
    return CFRetain(value);
}

// Returns the pointer to store. Without a callback the collection holds the value unretained, and
// the caller must keep it alive.
const void* retainWith(CFRetainCallBack retain, const void* value)
{
    return retain != nullptr ? retain(nullptr, value) : value;
}

void releaseWith(CFReleaseCallBack release, const void* value)
{
    if (release != nullptr)
    {
        release(nullptr, value);
    }
}

// Accepts a range that lies wholly within size elements, including an empty one at the very end.
// With size 5, location 3 and length 2 pass, length 3 fails, and location 5 with length 0 passes.
bool rangeInside(CFRange range, std::size_t size)
{
    // The order matters: the sign tests make the casts valid, and location <= size keeps the
    // subtraction from wrapping. Subtracting also avoids adding location and length, which could
    // overflow for huge values.
    return range.location >= 0 && range.length >= 0 &&
           static_cast<std::size_t>(range.location) <= size &&
           static_cast<std::size_t>(range.length) <=
               size - static_cast<std::size_t>(range.location);
}

// Gives the text of one element for describe: the address if there is no description callback,
// otherwise the UTF-8 form of the callback's string, or empty text if the result is not a string.
std::string describeValue(CFCopyDescriptionCallBack copyDescription, const void* value)
{
    if (copyDescription == nullptr)
    {
        char text[32];
        std::snprintf(text, sizeof text, "%p", value);
        return text;
    }
    CFStringRef description = copyDescription(value);
    const auto* string = asType<CfString>(description);
    std::string text = string != nullptr ? string->utf8() : std::string();
    // Released only now because string points into the same object; text already holds its own
    // copy.
    CFRelease(description);
    return text;
}

// Yields null for an object of another type, which the callers turn into a null, zero or not-found
// result.
const CfArray* arrayOf(CFArrayRef array)
{
    return asType<CfArray>(array);
}

const CfDictionary* dictionaryOf(CFDictionaryRef dictionary)
{
    return asType<CfDictionary>(dictionary);
}

} // namespace

// ---------------------------------------------------------------------------------------------

CfArray::CfArray(const CFArrayCallBacks* callBacks, bool isMutable)
    : CfObject(kTypeId), mCallBacks(callBacks != nullptr ? *callBacks : CFArrayCallBacks{}),
      mMutable(isMutable)
{
}

// Gives back the references the array took through its retain callback.
CfArray::~CfArray()
{
    clear();
}

// Takes index from 0 to size inclusive, where size appends. The index is not checked here.
// Immutable arrays are filled through this method too, since it does not consult mMutable.
void CfArray::insert(std::size_t index, const void* value)
{
    const void* kept = retainWith(mCallBacks.retain, value);
    mValues.insert(mValues.begin() + static_cast<std::ptrdiff_t>(index), kept);
}

void CfArray::replace(std::size_t index, const void* value)
{
    // Retain the new value before releasing the old one. If both are the same object and the array
    // holds its last reference, the opposite order would destroy it before it is stored again.
    const void* kept = retainWith(mCallBacks.retain, value);
    const void* old = mValues[index];
    mValues[index] = kept;
    releaseWith(mCallBacks.release, old);
}

void CfArray::remove(std::size_t index)
{
    // The element leaves the vector before its release callback runs, so code triggered by the
    // release does not find a dead pointer in the array.
    const void* old = mValues[index];
    mValues.erase(mValues.begin() + static_cast<std::ptrdiff_t>(index));
    releaseWith(mCallBacks.release, old);
}

void CfArray::clear()
{
    // Swapping first leaves the array empty before any release callback runs, so a callback that
    // reaches back into this array neither disturbs the loop nor sees released values.
    std::vector<const void*> old;
    old.swap(mValues);
    for (const void* value : old)
    {
        releaseWith(mCallBacks.release, value);
    }
}

// Identity is tested first, so the same pointer, or null against null, matches without calling the
// callback. With no equal callback identity is the whole test.
bool CfArray::valuesEqual(const void* a, const void* b) const
{
    return a == b || (mCallBacks.equal != nullptr && mCallBacks.equal(a, b));
}

// Compares element by element in order, using this array's equal callback rather than the other's.
// The cast is unchecked: the caller must have made sure that other is a CfArray.
bool CfArray::equals(const CfObject& other) const
{
    const auto& that = static_cast<const CfArray&>(other);
    if (mValues.size() != that.mValues.size())
    {
        return false;
    }
    for (std::size_t i = 0; i < mValues.size(); ++i)
    {
        if (!valuesEqual(mValues[i], that.mValues[i]))
        {
            return false;
        }
    }
    return true;
}

// The count is a valid hash because equals demands equal sizes, so equal arrays hash alike. All
// arrays of the same length collide, which costs speed when arrays serve as dictionary keys but
// not correctness.
CFHashCode CfArray::hash() const
{
    return mValues.size();
}

// Joins the element texts in order, for example "(a, b)", or "()" for an empty array.
std::string CfArray::describe() const
{
    std::string text = "(";
    for (std::size_t i = 0; i < mValues.size(); ++i)
    {
        text += (i == 0 ? "" : ", ") + describeValue(mCallBacks.copyDescription, mValues[i]);
    }
    return text + ")";
}

// ---------------------------------------------------------------------------------------------

CfDictionary::CfDictionary(const CFDictionaryKeyCallBacks* keyCallBacks,
                           const CFDictionaryValueCallBacks* valueCallBacks, bool isMutable)
    : CfObject(kTypeId),
      mKeyCallBacks(keyCallBacks != nullptr ? *keyCallBacks : CFDictionaryKeyCallBacks{}),
      mValueCallBacks(valueCallBacks != nullptr ? *valueCallBacks : CFDictionaryValueCallBacks{}),
      mMutable(isMutable)
{
}

CfDictionary::~CfDictionary()
{
    clear();
}

// Without a hash callback the address itself is the hash, so lookup goes by pointer identity. A
// table that supplies equal should supply a matching hash as well, since keysEqual is tried only
// on keys with the same hash.
CFHashCode CfDictionary::keyHash(const void* key) const
{
    return mKeyCallBacks.hash != nullptr ? mKeyCallBacks.hash(key)
                                         : reinterpret_cast<CFHashCode>(key);
}

bool CfDictionary::keysEqual(const void* a, const void* b) const
{
    return a == b || (mKeyCallBacks.equal != nullptr && mKeyCallBacks.equal(a, b));
}

bool CfDictionary::valuesEqual(const void* a, const void* b) const
{
    return a == b || (mValueCallBacks.equal != nullptr && mValueCallBacks.equal(a, b));
}

// Returns the position in mPairs, or -1 if the key is absent. Different keys can share a hash, so
// each position filed under it is checked with keysEqual before it counts as a match.
CFIndex CfDictionary::find(const void* key) const
{
    const auto range = mIndex.equal_range(keyHash(key));
    for (auto it = range.first; it != range.second; ++it)
    {
        if (keysEqual(mPairs[it->second].first, key))
        {
            return static_cast<CFIndex>(it->second);
        }
    }
    return -1;
}

// The two flags cover the C calls: set passes true and true, add passes true and false, replace
// passes false and true. A key that is already present keeps its stored key object and its
// position; at most its value changes.
void CfDictionary::set(const void* key, const void* value, bool addIfAbsent, bool replaceExisting)
{
    const CFIndex at = find(key);
    if (at >= 0)
    {
        if (replaceExisting)
        {
            // Retained before the old value is released, so setting a key to the value it already
            // holds cannot destroy that value in between.
            const void* kept = retainWith(mValueCallBacks.retain, value);
            auto& pair = mPairs[static_cast<std::size_t>(at)];
            const void* old = pair.second;
            pair.second = kept;
            releaseWith(mValueCallBacks.release, old);
        }
        return;
    }
    if (addIfAbsent)
    {
        const void* keptKey = retainWith(mKeyCallBacks.retain, key);
        const void* keptValue = retainWith(mValueCallBacks.retain, value);
        mPairs.emplace_back(keptKey, keptValue);
        // Hashes the stored key, not the argument, because the retain callback may have returned a
        // copy. The position is size minus one since the pair has just been appended: the third
        // pair gets position 2.
        mIndex.emplace(keyHash(keptKey), mPairs.size() - 1);
    }
}

// Rebuilds the index from mPairs, calling the hash callback once per pair. Needed whenever
// positions shift.
void CfDictionary::reindex()
{
    mIndex.clear();
    for (std::size_t i = 0; i < mPairs.size(); ++i)
    {
        mIndex.emplace(keyHash(mPairs[i].first), i);
    }
}

void CfDictionary::remove(const void* key)
{
    const CFIndex at = find(key);
    if (at < 0)
    {
        return;
    }
    // Copied by value, because the erase below overwrites or drops the slot while both pointers
    // are still needed for release.
    const auto pair = mPairs[static_cast<std::size_t>(at)];
    mPairs.erase(mPairs.begin() + at);
    // Erasing moves later pairs down by one. With A, B, C at 0, 1, 2, removing A puts B at 0 and C
    // at 1, so the old index entries would point at the wrong pairs.
    reindex();
    // Releases come last, when pairs and index agree again, since a release can run foreign code.
    // The key argument may be the stored key itself, so it must not be used after this.
    releaseWith(mKeyCallBacks.release, pair.first);
    releaseWith(mValueCallBacks.release, pair.second);
}

void CfDictionary::clear()
{
    // As in the array, the storage is detached and the index emptied before any callback runs, so
    // the dictionary already looks empty to a callback that uses it.
    std::vector<std::pair<const void*, const void*>> old;
    old.swap(mPairs);
    mIndex.clear();
    for (const auto& pair : old)
    {
        releaseWith(mKeyCallBacks.release, pair.first);
        releaseWith(mValueCallBacks.release, pair.second);
    }
}

// Ignores the order of pairs. Keys are unique within a dictionary, so equal counts plus a match
// for each key are enough. Keys are looked up with the other dictionary's callbacks, values
// compared with this one's. As with arrays, other must already be known to be a CfDictionary.
bool CfDictionary::equals(const CfObject& other) const
{
    const auto& that = static_cast<const CfDictionary&>(other);
    if (mPairs.size() != that.mPairs.size())
    {
        return false;
    }
    for (const auto& pair : mPairs)
    {
        const CFIndex at = that.find(pair.first);
        if (at < 0 || !valuesEqual(pair.second, that.mPairs[static_cast<std::size_t>(at)].second))
        {
            return false;
        }
    }
    return true;
}

// Depends on the count alone, so it does not vary with insertion order, which equals ignores too.
CFHashCode CfDictionary::hash() const
{
    return mPairs.size();
}

// Lists pairs in stored order, for example "{a = 1, b = 2}", or "{}" when empty.
std::string CfDictionary::describe() const
{
    std::string text = "{";
    for (std::size_t i = 0; i < mPairs.size(); ++i)
    {
        text += (i == 0 ? "" : ", ") +
                describeValue(mKeyCallBacks.copyDescription, mPairs[i].first) + " = " +
                describeValue(mValueCallBacks.copyDescription, mPairs[i].second);
    }
    return text + "}";
}

} // namespace platform::mac

using platform::mac::CfArray;
using platform::mac::CfDictionary;

extern "C"
{
    const CFDictionaryKeyCallBacks kCFTypeDictionaryKeyCallBacks = {0,
                                                                    platform::mac::retainObject,
                                                                    platform::mac::releaseObject,
                                                                    platform::mac::describeObject,
                                                                    platform::mac::equalObjects,
                                                                    platform::mac::hashObject};

    // Differs from the plain key table in its retain callback alone. Release, equality and hash
    // work unchanged on the copied strings.
    const CFDictionaryKeyCallBacks kCFCopyStringDictionaryKeyCallBacks = {
        0,
        platform::mac::copyStringKey,
        platform::mac::releaseObject,
        platform::mac::describeObject,
        platform::mac::equalObjects,
        platform::mac::hashObject};

    // Has no hash entry, because values are never looked up by hash; searching for one is a linear
    // scan.
    const CFDictionaryValueCallBacks kCFTypeDictionaryValueCallBacks = {
        0, platform::mac::retainObject, platform::mac::releaseObject, platform::mac::describeObject,
        platform::mac::equalObjects};

    const CFArrayCallBacks kCFTypeArrayCallBacks = {
        0, platform::mac::retainObject, platform::mac::releaseObject, platform::mac::describeObject,
        platform::mac::equalObjects};

    // -----------------------------------------------------------------------------------------
    // Arrays

    CFTypeID CFArrayGetTypeID(void)
    {
        return CfArray::kTypeId;
    }

    CFArrayRef CFArrayCreate(CFAllocatorRef /*alloc*/, const void** values, CFIndex numValues,
                             const CFArrayCallBacks* callBacks)
    {
        // A null values pointer is accepted with a count of zero and gives an empty array.
        if (numValues < 0 || (values == nullptr && numValues > 0))
        {
            return nullptr;
        }
        auto* array = new CfArray(callBacks, false);
        for (CFIndex i = 0; i < numValues; ++i)
        {
            array->insert(static_cast<std::size_t>(i), values[i]);
        }
        return array;
    }

    // A shallow copy: it takes over the source's callbacks and retains each element again through
    // them, so the two arrays own their references independently.
    CFArrayRef CFArrayCreateCopy(CFAllocatorRef /*alloc*/, CFArrayRef theArray)
    {
        const CfArray* source = platform::mac::arrayOf(theArray);
        if (source == nullptr)
        {
            return nullptr;
        }
        auto* array = new CfArray(&source->callBacks(), false);
        for (const void* value : source->values())
        {
            array->insert(array->values().size(), value);
        }
        return array;
    }

    CFMutableArrayRef CFArrayCreateMutable(CFAllocatorRef /*alloc*/, CFIndex /*capacity*/,
                                           const CFArrayCallBacks* callBacks)
    {
        return new CfArray(callBacks, true);
    }

    // Unlike the immutable copy, a null or foreign ref gives an empty mutable array with no
    // callbacks instead of null.
    CFMutableArrayRef CFArrayCreateMutableCopy(CFAllocatorRef /*alloc*/, CFIndex /*capacity*/,
                                               CFArrayRef theArray)
    {
        const CfArray* source = platform::mac::arrayOf(theArray);
        auto* array = new CfArray(source != nullptr ? &source->callBacks() : nullptr, true);
        if (source != nullptr)
        {
            for (const void* value : source->values())
            {
                array->insert(array->values().size(), value);
            }
        }
        return array;
    }

    CFIndex CFArrayGetCount(CFArrayRef theArray)
    {
        const CfArray* array = platform::mac::arrayOf(theArray);
        return array != nullptr ? static_cast<CFIndex>(array->values().size()) : 0;
    }

    // Returns the stored pointer without retaining it, so it is borrowed from the array. Null can
    // mean a bad index or a stored null.
    const void* CFArrayGetValueAtIndex(CFArrayRef theArray, CFIndex idx)
    {
        const CfArray* array = platform::mac::arrayOf(theArray);
        if (array == nullptr || idx < 0 || static_cast<std::size_t>(idx) >= array->values().size())
        {
            return nullptr;
        }
        return array->values()[static_cast<std::size_t>(idx)];
    }

    // The caller's buffer must have room for range.length pointers. They are copied without being
    // retained, and a range that does not fit leaves the buffer untouched.
    void CFArrayGetValues(CFArrayRef theArray, CFRange range, const void** values)
    {
        const CfArray* array = platform::mac::arrayOf(theArray);
        if (array == nullptr || values == nullptr ||
            !platform::mac::rangeInside(range, array->values().size()))
        {
            return;
        }
        std::copy_n(array->values().begin() + range.location, range.length, values);
    }

    CFIndex CFArrayGetFirstIndexOfValue(CFArrayRef theArray, CFRange range, const void* value)
    {
        const CfArray* array = platform::mac::arrayOf(theArray);
        if (array == nullptr || !platform::mac::rangeInside(range, array->values().size()))
        {
            return kCFNotFound;
        }
        // rangeInside has already bounded location plus length by the array size, so the sum
        // cannot overflow and each index is valid. The result is an index into the whole array,
        // not relative to the range.
        for (CFIndex i = range.location; i < range.location + range.length; ++i)
        {
            if (array->valuesEqual(array->values()[static_cast<std::size_t>(i)], value))
            {
                return i;
            }
        }
        return kCFNotFound;
    }

    // An invalid range or ref counts as not found, so it gives false.
    Boolean CFArrayContainsValue(CFArrayRef theArray, CFRange range, const void* value)
    {
        return CFArrayGetFirstIndexOfValue(theArray, range, value) != kCFNotFound;
    }

    // Calls the applier in index order. A range that does not fit entirely results in no calls at
    // all, not in a shortened run.
    void CFArrayApplyFunction(CFArrayRef theArray, CFRange range, CFArrayApplierFunction applier,
                              void* context)
    {
        const CfArray* array = platform::mac::arrayOf(theArray);
        if (array == nullptr || applier == nullptr ||
            !platform::mac::rangeInside(range, array->values().size()))
        {
            return;
        }
        for (CFIndex i = range.location; i < range.location + range.length; ++i)
        {
            applier(array->values()[static_cast<std::size_t>(i)], context);
        }
    }

    void CFArrayAppendValue(CFMutableArrayRef theArray, const void* value)
    {
        if (CfArray* array = platform::mac::asMutable<CfArray>(theArray))
        {
            array->insert(array->values().size(), value);
        }
    }

    void CFArrayInsertValueAtIndex(CFMutableArrayRef theArray, CFIndex idx, const void* value)
    {
        CfArray* array = platform::mac::asMutable<CfArray>(theArray);
        // An index equal to the count is allowed and appends; anything beyond is ignored, as it
        // would leave a gap.
        if (array != nullptr && idx >= 0 && static_cast<std::size_t>(idx) <= array->values().size())
        {
            array->insert(static_cast<std::size_t>(idx), value);
        }
    }

    void CFArraySetValueAtIndex(CFMutableArrayRef theArray, CFIndex idx, const void* value)
    {
        CfArray* array = platform::mac::asMutable<CfArray>(theArray);
        if (array == nullptr || idx < 0 || static_cast<std::size_t>(idx) > array->values().size())
        {
            return;
        }
        // Setting one past the end appends. With three elements, index 2 replaces the last, index
        // 3 appends a fourth and index 4 is ignored.
        if (static_cast<std::size_t>(idx) == array->values().size())
        {
            array->insert(static_cast<std::size_t>(idx), value);
        }
        else
        {
            array->replace(static_cast<std::size_t>(idx), value);
        }
    }

    void CFArrayRemoveValueAtIndex(CFMutableArrayRef theArray, CFIndex idx)
    {
        CfArray* array = platform::mac::asMutable<CfArray>(theArray);
        if (array != nullptr && idx >= 0 && static_cast<std::size_t>(idx) < array->values().size())
        {
            array->remove(static_cast<std::size_t>(idx));
        }
    }

    void CFArrayRemoveAllValues(CFMutableArrayRef theArray)
    {
        if (CfArray* array = platform::mac::asMutable<CfArray>(theArray))
        {
            array->clear();
        }
    }

    // -----------------------------------------------------------------------------------------
    // Dictionaries

    CFTypeID CFDictionaryGetTypeID(void)
    {
        return CfDictionary::kTypeId;
    }

    CFDictionaryRef CFDictionaryCreate(CFAllocatorRef /*alloc*/, const void** keys,
                                       const void** values, CFIndex numValues,
                                       const CFDictionaryKeyCallBacks* keyCallBacks,
                                       const CFDictionaryValueCallBacks* valueCallBacks)
    {
        // Keys and values may be null pointers only when the count is zero.
        if (numValues < 0 || ((keys == nullptr || values == nullptr) && numValues > 0))
        {
            return nullptr;
        }
        auto* dictionary = new CfDictionary(keyCallBacks, valueCallBacks, false);
        for (CFIndex i = 0; i < numValues; ++i)
        {
            // For a repeated key the last value wins while the first key object and position stay.
            // Keys a, b, a with values 1, 2, 3 give a = 3, b = 2.
            dictionary->set(keys[i], values[i], true, true);
        }
        return dictionary;
    }

    // Copies pairs in order through the source's own callbacks, so keys and values are retained
    // again, and keys under the string-copying table pass through copyStringKey once more.
    CFDictionaryRef CFDictionaryCreateCopy(CFAllocatorRef /*alloc*/, CFDictionaryRef theDict)
    {
        const CfDictionary* source = platform::mac::dictionaryOf(theDict);
        if (source == nullptr)
        {
            return nullptr;
        }
        auto* dictionary =
            new CfDictionary(&source->keyCallBacks(), &source->valueCallBacks(), false);
        for (const auto& pair : source->pairs())
        {
            dictionary->set(pair.first, pair.second, true, true);
        }
        return dictionary;
    }

    CFMutableDictionaryRef
    CFDictionaryCreateMutable(CFAllocatorRef /*alloc*/, CFIndex /*capacity*/,
                              const CFDictionaryKeyCallBacks* keyCallBacks,
                              const CFDictionaryValueCallBacks* valueCallBacks)
    {
        return new CfDictionary(keyCallBacks, valueCallBacks, true);
    }

    CFMutableDictionaryRef CFDictionaryCreateMutableCopy(CFAllocatorRef /*alloc*/,
                                                         CFIndex /*capacity*/,
                                                         CFDictionaryRef theDict)
    {
        const CfDictionary* source = platform::mac::dictionaryOf(theDict);
        if (source == nullptr)
        {
            // With no source there are no callbacks to inherit, so the result compares keys by
            // pointer and retains nothing.
            return new CfDictionary(nullptr, nullptr, true);
        }
        auto* dictionary =
            new CfDictionary(&source->keyCallBacks(), &source->valueCallBacks(), true);
        for (const auto& pair : source->pairs())
        {
            dictionary->set(pair.first, pair.second, true, true);
        }
        return dictionary;
    }

    CFIndex CFDictionaryGetCount(CFDictionaryRef theDict)
    {
        const CfDictionary* dictionary = platform::mac::dictionaryOf(theDict);
        return dictionary != nullptr ? static_cast<CFIndex>(dictionary->pairs().size()) : 0;
    }

    // Tells an absent key from a stored null value. The output is written only on success, so on
    // false the caller's variable keeps its earlier content. The value handed out is not retained.
    Boolean CFDictionaryGetValueIfPresent(CFDictionaryRef theDict, const void* key,
                                          const void** value)
    {
        const CfDictionary* dictionary = platform::mac::dictionaryOf(theDict);
        const CFIndex at = dictionary != nullptr ? dictionary->find(key) : -1;
        if (at < 0)
        {
            return false;
        }
        if (value != nullptr)
        {
            *value = dictionary->pairs()[static_cast<std::size_t>(at)].second;
        }
        return true;
    }

    // Null means either an absent key or a stored null; CFDictionaryGetValueIfPresent separates
    // the two cases.
    const void* CFDictionaryGetValue(CFDictionaryRef theDict, const void* key)
    {
        const void* value = nullptr;
        CFDictionaryGetValueIfPresent(theDict, key, &value);
        return value;
    }

    Boolean CFDictionaryContainsKey(CFDictionaryRef theDict, const void* key)
    {
        return CFDictionaryGetValueIfPresent(theDict, key, nullptr);
    }

    Boolean CFDictionaryContainsValue(CFDictionaryRef theDict, const void* value)
    {
        const CfDictionary* dictionary = platform::mac::dictionaryOf(theDict);
        if (dictionary == nullptr)
        {
            return false;
        }
        // Visits the pairs one by one, because mIndex covers keys alone. The cost grows with the
        // number of pairs.
        return std::any_of(dictionary->pairs().begin(), dictionary->pairs().end(),
                           [&](const auto& pair)
                           { return dictionary->valuesEqual(pair.second, value); });
    }

    // Either output may be null to skip it. Each one given needs room for CFDictionaryGetCount
    // pointers, and the shared counter keeps keys[i] and values[i] from the same pair.
    void CFDictionaryGetKeysAndValues(CFDictionaryRef theDict, const void** keys,
                                      const void** values)
    {
        const CfDictionary* dictionary = platform::mac::dictionaryOf(theDict);
        if (dictionary == nullptr)
        {
            return;
        }
        std::size_t i = 0;
        for (const auto& pair : dictionary->pairs())
        {
            if (keys != nullptr)
            {
                keys[i] = pair.first;
            }
            if (values != nullptr)
            {
                values[i] = pair.second;
            }
            ++i;
        }
    }

    void CFDictionaryApplyFunction(CFDictionaryRef theDict, CFDictionaryApplierFunction applier,
                                   void* context)
    {
        const CfDictionary* dictionary = platform::mac::dictionaryOf(theDict);
        if (dictionary == nullptr || applier == nullptr)
        {
            return;
        }
        // A copy of the pairs: the applier must not see a change it makes.
        const auto pairs = dictionary->pairs();
        for (const auto& pair : pairs)
        {
            applier(pair.first, pair.second, context);
        }
    }

    void CFDictionarySetValue(CFMutableDictionaryRef theDict, const void* key, const void* value)
    {
        if (CfDictionary* dictionary = platform::mac::asMutable<CfDictionary>(theDict))
        {
            dictionary->set(key, value, true, true);
        }
    }

    // Leaves an existing value alone, and the new value is then not retained either.
    void CFDictionaryAddValue(CFMutableDictionaryRef theDict, const void* key, const void* value)
    {
        if (CfDictionary* dictionary = platform::mac::asMutable<CfDictionary>(theDict))
        {
            dictionary->set(key, value, true, false);
        }
    }

    // Does nothing for an absent key, so the number of pairs never changes here.
    void CFDictionaryReplaceValue(CFMutableDictionaryRef theDict, const void* key,
                                  const void* value)
    {
        if (CfDictionary* dictionary = platform::mac::asMutable<CfDictionary>(theDict))
        {
            dictionary->set(key, value, false, true);
        }
    }

    // Each removal shifts pairs and rebuilds the index, so emptying a large dictionary key by key
    // costs far more than CFDictionaryRemoveAllValues.
    void CFDictionaryRemoveValue(CFMutableDictionaryRef theDict, const void* key)
    {
        if (CfDictionary* dictionary = platform::mac::asMutable<CfDictionary>(theDict))
        {
            dictionary->remove(key);
        }
    }

    void CFDictionaryRemoveAllValues(CFMutableDictionaryRef theDict)
    {
        if (CfDictionary* dictionary = platform::mac::asMutable<CfDictionary>(theDict))
        {
            dictionary->clear();
        }
    }
}
