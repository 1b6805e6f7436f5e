// AUBase's saved state: the class-info dictionary. The reader takes untrusted input (preset files,
// sessions from other machines): every value's type is checked before anything is applied, and the
// parameter record is read strictly within its bytes.

#include "platform/ausdk/ParameterRecord.h"
#include "platform/ausdk/UnitBase.h"

#include <cstring>
#include <string>

namespace
{

/** Owns one CF reference. */
class Held
{
public:
    explicit Held(CFTypeRef object) : held(object) {}
    // Not copyable, because two owners would each release the same reference.
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    ~Held()
    {
        // CFRelease must not be given null, which is what held is after a failed creation or after
        // release().
        if (held != nullptr)
        {
            CFRelease(held);
        }
    }
    CFTypeRef get() const { return held; }
    // Passes the reference on to the caller. Clearing held keeps the destructor from releasing it
    // as well.
    CFTypeRef release()
    {
        CFTypeRef out = held;
        held = nullptr;
        return out;
    }

private:
    CFTypeRef held;
};

bool hasType(CFTypeRef object, CFTypeID type)
{
    // The null test comes first because CFGetTypeID needs an object. A key absent from a
    // dictionary therefore counts as the wrong type, and callers need no separate test for it.
    return object != nullptr && CFGetTypeID(object) == type;
}

CFNumberRef makeSInt32(SInt32 value)
{
    // The caller owns the new number and has to release it.
    return CFNumberCreate(kCFAllocatorDefault, kCFNumberSInt32Type, &value);
}

/** An integer number (any width) as its low 32 bits; false for anything else. */
bool lowBits(CFTypeRef object, UInt32& out, bool& isZero)
{
    if (!hasType(object, CFNumberGetTypeID()))
    {
        return false;
    }
    const auto number = static_cast<CFNumberRef>(object);
    // Numbers stored as floating point are refused even when their value is whole, so a version of
    // 0.0 is not taken for 0.
    if (CFNumberIsFloatType(number))
    {
        return false;
    }
    SInt64 value = 0;
    if (CFNumberGetValue(number, kCFNumberSInt64Type, &value))
    {
        // The cast keeps the low 32 bits of a negative number, so a code that SaveState wrote as a
        // negative SInt32 comes back with the same bits: -1 gives 0xFFFFFFFF. isZero looks at the
        // whole value instead, so 2^32, whose low bits are all zero, does not pass for zero.
        out = static_cast<UInt32>(static_cast<UInt64>(value));
        isZero = value == 0;
        return true;
    }
    UInt64 large = 0;
    // Second attempt for a number that does not fit a signed 64-bit integer. Such a number cannot
    // be zero.
    if (platform::mac::getUnsigned64Value(number, &large))
    {
        out = static_cast<UInt32>(large);
        isZero = false;
        return true;
    }
    return false;
}

/** A decimal index ("0" .. "4294967295", digits only); false for any other text. */
bool decimalIndex(CFTypeRef key, UInt32& out)
{
    if (!hasType(key, CFStringGetTypeID()))
    {
        return false;
    }
    const auto text = static_cast<CFStringRef>(key);
    const CFIndex length = CFStringGetLength(text);
    // Ten digits are the length of 4294967295. The limit also keeps the sum below within 64 bits,
    // at most 9999999999, so the range test after the loop sees the true value. Leading zeros are
    // accepted: "007" reads as 7.
    if (length < 1 || length > 10)
    {
        return false;
    }
    UInt64 value = 0;
    for (CFIndex i = 0; i < length; ++i)
    {
        const UniChar c = CFStringGetCharacterAtIndex(text, i);
        if (c < u'0' || c > u'9')
        {
            return false;
        }
        value = value * 10 + (c - u'0');
    }
    if (value > 0xFFFFFFFFu)
    {
        return false;
    }
    out = static_cast<UInt32>(value);
    return true;
}

// Copies the entries into a vector for range loops. The pointers are borrowed, not retained, so
// the dictionary must outlive the result. The order of the pairs is unspecified.
std::vector<std::pair<const void*, const void*>> pairsOf(CFDictionaryRef dictionary)
{
    const CFIndex count = CFDictionaryGetCount(dictionary);
    std::vector<const void*> keys(static_cast<std::size_t>(count));
    std::vector<const void*> values(static_cast<std::size_t>(count));
    CFDictionaryGetKeysAndValues(dictionary, keys.data(), values.data());
    std::vector<std::pair<const void*, const void*>> pairs;
    for (CFIndex i = 0; i < count; ++i)
    {
        pairs.emplace_back(keys[static_cast<std::size_t>(i)], values[static_cast<std::size_t>(i)]);
    }
    return pairs;
}

// Writes an index in the form decimalIndex reads back. The caller owns the string.
CFStringRef decimalText(UInt32 value)
{
    const std::string text = std::to_string(value);
    return CFStringCreateWithCString(kCFAllocatorDefault, text.c_str(), kCFStringEncodingASCII);
}

// The order of this list is the order in which the scopes add to the parameter record.
constexpr AudioUnitScope kStateScopes[] = {kAudioUnitScope_Global, kAudioUnitScope_Input,
                                           kAudioUnitScope_Output};
constexpr AudioUnitScope kNamedScopes[] = {kAudioUnitScope_Global, kAudioUnitScope_Input,
                                           kAudioUnitScope_Output, kAudioUnitScope_Group,
                                           kAudioUnitScope_Part};

} // namespace

// Builds the dictionary under a Held and gives it up only at the end, so the caller receives an
// owned reference on success and outData is not written on failure.
OSStatus AUBase::SaveState(CFPropertyListRef* outData)
{
    if (outData == nullptr)
    {
        return kAudio_ParamError;
    }
    const ComponentDescription desc = GetComponentDescription();
    Held dict(CFDictionaryCreateMutable(kCFAllocatorDefault, 0, &kCFTypeDictionaryKeyCallBacks,
                                        &kCFTypeDictionaryValueCallBacks));
    auto* state = static_cast<CFMutableDictionaryRef>(const_cast<void*>(dict.get()));
    if (state == nullptr)
    {
        return memFullErr;
    }
    const auto putNumber = [&](CFStringRef key, SInt32 value)
    {
        const Held number(makeSInt32(value));
        // The dictionary retains its values through its callbacks, so number can release its own
        // reference on leaving the lambda.
        CFDictionarySetValue(state, key, number.get());
    };
    // RestoreState accepts no version other than 0.
    putNumber(CFSTR("version"), 0);
    putNumber(CFSTR("type"), static_cast<SInt32>(desc.componentType));
    putNumber(CFSTR("subtype"), static_cast<SInt32>(desc.componentSubType));
    putNumber(CFSTR("manufacturer"), static_cast<SInt32>(desc.componentManufacturer));

    const Held data(CFDataCreateMutable(kCFAllocatorDefault, 0));
    auto* bytes = static_cast<CFMutableDataRef>(const_cast<void*>(data.get()));
    // All elements append to the same data object, scope by scope and by rising index within a
    // scope.
    for (const AudioUnitScope scope : kStateScopes)
    {
        const AUScope& s = GetScope(scope);
        for (UInt32 i = 0; i < s.GetNumberOfElements(); ++i)
        {
            s.GetElement(i)->SaveState(scope, i, bytes);
        }
    }
    CFDictionarySetValue(state, CFSTR("data"), bytes);
    // A null value cannot be stored here, so a preset without a name gets the same substitute
    // RestoreState uses.
    CFDictionarySetValue(state, CFSTR("name"),
                         mCurrentPreset.presetName != nullptr ? mCurrentPreset.presetName
                                                              : CFSTR("Untitled"));
    const Held names(MakeElementNames());
    // The key is left out altogether when no element has a name.
    if (names.get() != nullptr)
    {
        CFDictionarySetValue(state, CFSTR("element-name"), names.get());
    }
    *outData = dict.release();
    return noErr;
}

// Builds a dictionary of dictionaries, scope number to element number to name, with the numbers as
// decimal text. An output element 0 named "Main" becomes "2" -> {"0": "Main"}. The caller owns the
// result, which is null when there is no name to save.
CFDictionaryRef AUBase::MakeElementNames() const
{
    Held all(CFDictionaryCreateMutable(kCFAllocatorDefault, 0, &kCFTypeDictionaryKeyCallBacks,
                                       &kCFTypeDictionaryValueCallBacks));
    auto* names = static_cast<CFMutableDictionaryRef>(const_cast<void*>(all.get()));
    for (const AudioUnitScope scope : kNamedScopes)
    {
        const AUScope* s = nullptr;
        switch (scope)
        {
        case kAudioUnitScope_Global:
            s = &mGlobalScope;
            break;
        case kAudioUnitScope_Input:
            s = &mInputScope;
            break;
        case kAudioUnitScope_Output:
            s = &mOutputScope;
            break;
        case kAudioUnitScope_Group:
            s = &mGroupScope;
            break;
        default:
            continue;
        }
        Held scopeNames(CFDictionaryCreateMutable(kCFAllocatorDefault, 0,
                                                  &kCFTypeDictionaryKeyCallBacks,
                                                  &kCFTypeDictionaryValueCallBacks));
        auto* perScope = static_cast<CFMutableDictionaryRef>(const_cast<void*>(scopeNames.get()));
        for (UInt32 i = 0; i < s->GetNumberOfElements(); ++i)
        {
            const AUElement* element = s->GetElement(i);
            if (element->HasName())
            {
                const Held key(decimalText(i));
                CFDictionarySetValue(perScope, key.get(), element->GetName());
            }
        }
        // Scopes without names are left out, which lets the count of the outer dictionary tell
        // below whether any name was found.
        if (CFDictionaryGetCount(perScope) > 0)
        {
            const Held key(decimalText(scope));
            CFDictionarySetValue(names, key.get(), perScope);
        }
    }
    if (CFDictionaryGetCount(names) == 0)
    {
        return nullptr;
    }
    return static_cast<CFDictionaryRef>(all.release());
}

// Works in two stages. First the dictionary's version, subtype, manufacturer and the type of its
// data are checked, and a failure returns with the unit unchanged. Then parameters, preset name,
// render quality, CPU load and element names are applied in that order; of these, an entry that is
// absent or of the wrong type does not fail the restore.
OSStatus AUBase::RestoreState(CFPropertyListRef inData)
{
    if (!hasType(inData, CFDictionaryGetTypeID()))
    {
        return kAudioUnitErr_InvalidPropertyValue;
    }
    const auto dict = static_cast<CFDictionaryRef>(inData);
    // The mere presence of this key refuses the dictionary, whatever its value.
    if (CFDictionaryContainsKey(dict, CFSTR("part")))
    {
        return kAudioUnitErr_InvalidPropertyValue;
    }

    // Every check comes before any change.
    const ComponentDescription desc = GetComponentDescription();
    UInt32 bits = 0;
    bool zero = false;
    // A missing version fails as well, because lowBits returns false for null.
    if (!lowBits(CFDictionaryGetValue(dict, CFSTR("version")), bits, zero) || !zero)
    {
        return kAudioUnitErr_InvalidPropertyValue;
    }
    // Compared as 32-bit patterns, so it does not matter whether the code was stored as a signed
    // or an unsigned number.
    if (!lowBits(CFDictionaryGetValue(dict, CFSTR("subtype")), bits, zero) ||
        bits != desc.componentSubType)
    {
        return kAudioUnitErr_InvalidPropertyValue;
    }
    if (!lowBits(CFDictionaryGetValue(dict, CFSTR("manufacturer")), bits, zero) ||
        bits != desc.componentManufacturer)
    {
        return kAudioUnitErr_InvalidPropertyValue;
    }
    const CFTypeRef data = CFDictionaryGetValue(dict, CFSTR("data"));
    // A dictionary without data is accepted and leaves the parameters as they are; data of another
    // type is refused.
    if (data != nullptr && !hasType(data, CFDataGetTypeID()))
    {
        return kAudioUnitErr_InvalidPropertyValue;
    }

    if (data != nullptr)
    {
        // Each entry goes to its element's existing parameter; an uninitialized unit also takes
        // parameters it does not have yet. A block for an element the unit lacks ends the record.
        struct Restore
        {
            AUBase& unit;
            AUElement* element = nullptr;
            // Selects the element for the entries that follow. entry uses the pointer without a
            // test, so it may run only after a block call that returned true.
            bool block(UInt32 scope, UInt32 index)
            {
                element = unit.GetElement(scope, index);
                return element != nullptr;
            }
            void entry(UInt32 id, Float32 value)
            {
                if (!element->SetExistingParameter(id, value) && !unit.IsInitialized())
                {
                    element->SetParameter(id, value);
                }
            }
        } restore{*this};
        const auto record = static_cast<CFDataRef>(data);
        platform::ausdk::walkParameterRecord(
            CFDataGetBytePtr(record), static_cast<std::size_t>(CFDataGetLength(record)), restore);
    }

    const CFTypeRef name = CFDictionaryGetValue(dict, CFSTR("name"));
    const CFStringRef presetName =
        hasType(name, CFStringGetTypeID()) ? static_cast<CFStringRef>(name) : CFSTR("Untitled");
    // Retained before the old name is released, because both may be the same string and the
    // release could otherwise free it. The preset then owns this reference.
    CFRetain(presetName);
    CFRelease(mCurrentPreset.presetName);
    // A negative number marks a user preset, as opposed to a factory preset.
    mCurrentPreset = AUPreset{-1, presetName};
    PropertyChanged(kAudioUnitProperty_PresentPreset, kAudioUnitScope_Global, 0);

    const CFTypeRef quality = CFDictionaryGetValue(dict, CFSTR("render-quality"));
    if (hasType(quality, CFNumberGetTypeID()))
    {
        UInt32 value = 0;
        CFNumberGetValue(static_cast<CFNumberRef>(quality), kCFNumberSInt32Type, &value);
        // The result is not looked at, so a unit that refuses the property still completes the
        // restore.
        DispatchSetProperty(kAudioUnitProperty_RenderQuality, kAudioUnitScope_Global, 0, &value,
                            sizeof value);
    }
    const CFTypeRef load = CFDictionaryGetValue(dict, CFSTR("cpu-load"));
    if (hasType(load, CFNumberGetTypeID()))
    {
        Float32 value = 0.0f;
        CFNumberGetValue(static_cast<CFNumberRef>(load), kCFNumberFloat32Type, &value);
        DispatchSetProperty(kAudioUnitProperty_CPULoad, kAudioUnitScope_Global, 0, &value,
                            sizeof value);
    }
    const CFTypeRef names = CFDictionaryGetValue(dict, CFSTR("element-name"));
    if (hasType(names, CFDictionaryGetTypeID()))
    {
        ApplyElementNames(static_cast<CFDictionaryRef>(names));
    }
    return noErr;
}

// Reads the layout MakeElementNames writes. A malformed key or value skips only its own entry, and
// elements the dictionary does not mention keep the names they have.
void AUBase::ApplyElementNames(CFDictionaryRef names)
{
    for (const auto& [scopeKey, perScope] : pairsOf(names))
    {
        UInt32 scope = 0;
        if (!decimalIndex(scopeKey, scope) || !hasType(perScope, CFDictionaryGetTypeID()))
        {
            continue;
        }
        for (const auto& [elementKey, name] : pairsOf(static_cast<CFDictionaryRef>(perScope)))
        {
            UInt32 index = 0;
            if (!decimalIndex(elementKey, index) || !hasType(name, CFStringGetTypeID()))
            {
                continue;
            }
            // Only elements the unit has: a restore never creates one.
            if (AUElement* element = GetElement(scope, index))
            {
                element->SetName(static_cast<CFStringRef>(name));
            }
        }
    }
}
