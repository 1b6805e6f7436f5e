/*
 * Implements the host-facing core of an audio unit: ComponentEntryDispatch unpacks a selector's
 * words and calls the matching method, which works on the scopes, their elements, the property
 * listeners and the current preset. PostConstructor must create the elements before use;
 * DoInitialize then sizes the buffers and DoCleanup frees them, and by default formats and the
 * maximum slice are fixed in between. Scheduled events collect in mScheduled until DoRender, which
 * runs Render and then empties the queue. Some lookups report failure by throwing an OSStatus,
 * others by return value, so callers must allow for both.
 */
#include "platform/ausdk/UnitBase.h"

#include <algorithm>
#include <cstring>

namespace
{

// Keeps the low 32 bits of the word, so a 32-bit value that was sign-extended on a 64-bit platform
// comes back unchanged: the word -1 gives 0xFFFFFFFF.
UInt32 u32(std::intptr_t word)
{
    return static_cast<UInt32>(static_cast<std::uintptr_t>(word));
}

/** A pointer that travels as a word of ComponentParameters::params. */
template <typename T> T* pointer(std::intptr_t word)
{
    // NOLINTNEXTLINE(performance-no-int-to-ptr)
    return reinterpret_cast<T*>(word);
}

AudioUnitPropertyListenerProc listenerOf(std::intptr_t word)
{
    // NOLINTNEXTLINE(performance-no-int-to-ptr)
    return reinterpret_cast<AudioUnitPropertyListenerProc>(word);
}

// Uses memcpy rather than an assignment through a cast pointer, because the caller's buffer is
// untyped and need not be aligned for T. It writes exactly sizeof(T) bytes, so the room must have
// been checked before.
template <typename T> void put(void* data, const T& value)
{
    // NOLINTNEXTLINE(bugprone-sizeof-expression): the value may itself be a pointer
    std::memcpy(data, &value, sizeof value);
}

// The counterpart of put: copies sizeof(T) bytes out of an untyped buffer, whose size the caller
// has to check first. Taking a CF reference this way adds no retain.
template <typename T> T take(const void* data)
{
    T value{};
    // NOLINTNEXTLINE(bugprone-sizeof-expression): the value may itself be a pointer
    std::memcpy(&value, data, sizeof value);
    return value;
}

bool isString(CFTypeRef object)
{
    return object != nullptr && CFGetTypeID(object) == CFStringGetTypeID();
}

} // namespace

// Only records the element counts; the scopes stay empty until CreateElements. mScheduled gets its
// full size here, so ScheduleParameter can copy events into it without allocating.
AUBase::AUBase(ComponentInstance inInstance, UInt32 numInputElements, UInt32 numOutputElements,
               UInt32 numGroupElements)
    : ComponentBase(inInstance), mInitNumInputEls(numInputElements),
      mInitNumOutputEls(numOutputElements), mInitNumGroupEls(numGroupElements),
      mScheduled(kMaxScheduledEvents)
{
    mCurrentPreset.presetName = CFSTR("Untitled");
}

// The unit owns one reference to the current preset's name; the preset setters keep that true by
// retaining the new name before they release the old one.
AUBase::~AUBase()
{
    if (mCurrentPreset.presetName != nullptr)
    {
        CFRelease(mCurrentPreset.presetName);
    }
}

// Until this has run the scopes are empty, so an element lookup gives null or throws
// kAudioUnitErr_InvalidElement.
void AUBase::PostConstructor()
{
    CreateElements();
}

// By the time ~AUBase runs, the derived parts are already destroyed, so cleaning up an initialised
// unit has to happen before destruction starts. On a unit that is not initialised it does nothing.
void AUBase::PreDestructor()
{
    DoCleanup();
}

void AUBase::CreateElements()
{
    // The flag turns a second call into a no-op: running AUScope::Initialize again would destroy
    // the elements with their parameters, names and callbacks, and invalidate pointers to them.
    if (mElementsCreated)
    {
        return;
    }
    mGlobalScope.Initialize(this, kAudioUnitScope_Global, 1);
    mInputScope.Initialize(this, kAudioUnitScope_Input, mInitNumInputEls);
    mOutputScope.Initialize(this, kAudioUnitScope_Output, mInitNumOutputEls);
    mGroupScope.Initialize(this, kAudioUnitScope_Group, mInitNumGroupEls);
    mElementsCreated = true;
}

// ---------------------------------------------------------------------------------------------
// Dispatch

bool AUBase::HandlesSelector(SInt16 selector)
{
    // This list answers the can-do question and must be kept in step with the switch in
    // ComponentEntryDispatch. The two MIDI selectors are dispatched there but not listed here;
    // AUMIDIEffectBase answers for them.
    switch (selector)
    {
    case kAudioUnitInitializeSelect:
    case kAudioUnitUninitializeSelect:
    case kAudioUnitGetPropertyInfoSelect:
    case kAudioUnitGetPropertySelect:
    case kAudioUnitSetPropertySelect:
    case kAudioUnitGetParameterSelect:
    case kAudioUnitSetParameterSelect:
    case kAudioUnitResetSelect:
    case kAudioUnitAddPropertyListenerSelect:
    case kAudioUnitRemovePropertyListenerSelect:
    case kAudioUnitRemovePropertyListenerWithUserDataSelect:
    case kAudioUnitRenderSelect:
    case kAudioUnitScheduleParametersSelect:
        return true;
    default:
        return ComponentBase::HandlesSelector(selector);
    }
}

OSStatus AUBase::ComponentEntryDispatch(ComponentParameters* params, AUBase* This)
{
    return platform::ausdk::guardedDispatch(
        params, This,
        [&]() -> OSStatus
        {
            const std::intptr_t* p = params->params;
            switch (params->what)
            {
            case kComponentCanDoSelect:
                return HandlesSelector(static_cast<SInt16>(p[0])) ? 1 : 0;
            case kAudioUnitInitializeSelect:
                return This->DoInitialize();
            case kAudioUnitUninitializeSelect:
                This->DoCleanup();
                return noErr;
            case kAudioUnitGetPropertyInfoSelect:
            {
                // The size and the writable flag are collected in locals and copied out only on
                // success. Either out pointer may be null when the host wants just the other
                // answer.
                UInt32 size = 0;
                Boolean writable = 0;
                const OSStatus result =
                    This->DispatchGetPropertyInfo(u32(p[0]), u32(p[1]), u32(p[2]), size, writable);
                if (result == noErr)
                {
                    if (auto* outSize = pointer<UInt32>(p[3]))
                    {
                        *outSize = size;
                    }
                    if (auto* outWritable = pointer<Boolean>(p[4]))
                    {
                        *outWritable = writable;
                    }
                }
                return result;
            }
            case kAudioUnitGetPropertySelect:
            {
                auto* data = pointer<void>(p[3]);
                auto* ioSize = pointer<UInt32>(p[4]);
                if (ioSize == nullptr)
                {
                    return paramErr;
                }
                UInt32 size = 0;
                Boolean writable = 0;
                OSStatus result =
                    This->DispatchGetPropertyInfo(u32(p[0]), u32(p[1]), u32(p[2]), size, writable);
                // The info call checks scope, element and availability before a value is fetched,
                // and several cases of DispatchGetProperty rely on that. With null data this is a
                // size query: the needed size is stored in *ioSize and no value is written.
                if (result != noErr || data == nullptr)
                {
                    if (result == noErr)
                    {
                        *ioSize = size;
                    }
                    return result;
                }
                // With enough room the value goes straight into the caller's buffer and *ioSize is
                // set to the bytes really used: a 16-byte buffer for a 4-byte property comes back
                // as 4.
                if (*ioSize >= size)
                {
                    result = This->DispatchGetProperty(u32(p[0]), u32(p[1]), u32(p[2]), data);
                    if (result == noErr)
                    {
                        *ioSize = size;
                    }
                    return result;
                }
                // A short buffer: the unit writes its whole value elsewhere, the caller gets the
                // part that fits.
                std::vector<UInt8> whole(size, 0);
                // Here *ioSize is smaller than size, so copying *ioSize bytes stays inside both
                // buffers, and *ioSize already equals the number of bytes delivered.
                result = This->DispatchGetProperty(u32(p[0]), u32(p[1]), u32(p[2]), whole.data());
                if (result == noErr)
                {
                    std::memcpy(data, whole.data(), *ioSize);
                }
                return result;
            }
            case kAudioUnitSetPropertySelect:
                return This->DispatchSetProperty(u32(p[0]), u32(p[1]), u32(p[2]),
                                                 pointer<const void>(p[3]), u32(p[4]));
            case kAudioUnitGetParameterSelect:
            {
                auto* out = pointer<Float32>(p[3]);
                if (out == nullptr)
                {
                    return paramErr;
                }
                return This->GetParameter(u32(p[0]), u32(p[1]), u32(p[2]), *out);
            }
            case kAudioUnitSetParameterSelect:
                return This->SetParameter(u32(p[0]), u32(p[1]), u32(p[2]),
                                          platform::mac::paramFloat(p[3]), u32(p[4]));
            case kAudioUnitResetSelect:
                return This->DoReset(u32(p[0]), u32(p[1]));
            case kAudioUnitAddPropertyListenerSelect:
                return This->AddPropertyListener(u32(p[0]), listenerOf(p[1]), pointer<void>(p[2]));
            case kAudioUnitRemovePropertyListenerSelect:
                // This selector carries no user data, so the false flag makes the removal match on
                // ID and proc alone, whatever refCon was registered; the next selector passes true
                // and matches the refCon as well.
                return This->RemovePropertyListener(u32(p[0]), listenerOf(p[1]), nullptr, false);
            case kAudioUnitRemovePropertyListenerWithUserDataSelect:
                return This->RemovePropertyListener(u32(p[0]), listenerOf(p[1]),
                                                    pointer<void>(p[2]), true);
            case kAudioUnitRenderSelect:
            {
                auto* flags = pointer<AudioUnitRenderActionFlags>(p[0]);
                const auto* timeStamp = pointer<const AudioTimeStamp>(p[1]);
                auto* ioData = pointer<AudioBufferList>(p[4]);
                if (flags == nullptr || timeStamp == nullptr || ioData == nullptr)
                {
                    return paramErr;
                }
                return This->DoRender(*flags, *timeStamp, u32(p[2]), u32(p[3]), *ioData);
            }
            case kAudioUnitScheduleParametersSelect:
                return This->ScheduleParameter(pointer<const AudioUnitParameterEvent>(p[0]),
                                               u32(p[1]));
            // Reached through AUBase, the MIDI selectors go to virtual methods that answer
            // badComponentSelector unless a derived class overrides them, as AUMIDIEffectBase
            // does.
            case kMusicDeviceMIDIEventSelect:
                return This->DispatchMIDIEvent(u32(p[0]), u32(p[1]), u32(p[2]), u32(p[3]));
            case kMusicDeviceSysExSelect:
                return This->DispatchSysEx(pointer<const UInt8>(p[0]), u32(p[1]));
            default:
                return ComponentBase::ComponentEntryDispatch(params, This);
            }
        });
}

// ---------------------------------------------------------------------------------------------
// Life cycle

OSStatus AUBase::DoInitialize()
{
    // A second request succeeds without running Initialize again, so each successful Initialize is
    // matched by one Cleanup.
    if (mInitialized)
    {
        return noErr;
    }
    const OSStatus result = Initialize();
    if (result != noErr)
    {
        return result;
    }
    try
    {
        // Runs only after Initialize has succeeded. If an allocation throws, Cleanup undoes
        // Initialize and the exception travels on with mInitialized still false.
        ReallocateBuffers();
    }
    catch (...)
    {
        Cleanup();
        throw;
    }
    // Set last, since DoRender refuses to run while this is false and must not find buffers that
    // have no size yet.
    mInitialized = true;
    return noErr;
}

void AUBase::DoCleanup()
{
    if (!mInitialized)
    {
        return;
    }
    Cleanup();
    // Cleared before the buffers go, so DoRender, which tests the flag first, turns a later render
    // away instead of working on empty storage.
    mInitialized = false;
    for (UInt32 i = 0; i < mInputScope.GetNumberOfElements(); ++i)
    {
        // GetIOElement cannot give null here: AUScope::Initialize fills the input scope with
        // AUInputElement objects and the output scope with AUOutputElement objects.
        mInputScope.GetIOElement(i)->DeallocateBuffer();
    }
    for (UInt32 i = 0; i < mOutputScope.GetNumberOfElements(); ++i)
    {
        mOutputScope.GetIOElement(i)->DeallocateBuffer();
    }
}

OSStatus AUBase::DoReset(AudioUnitScope inScope, AudioUnitElement inElement)
{
    return Reset(inScope, inElement);
}

OSStatus AUBase::Initialize()
{
    return noErr;
}

void AUBase::Cleanup() {}

OSStatus AUBase::Reset(AudioUnitScope /*inScope*/, AudioUnitElement /*inElement*/)
{
    return noErr;
}

// Each element is sized for its own channel count times the maximum slice, so neither may change
// afterwards without the buffers being made again.
void AUBase::ReallocateBuffers()
{
    for (UInt32 i = 0; i < mInputScope.GetNumberOfElements(); ++i)
    {
        mInputScope.GetIOElement(i)->AllocateBuffer(mMaxFramesPerSlice);
    }
    for (UInt32 i = 0; i < mOutputScope.GetNumberOfElements(); ++i)
    {
        mOutputScope.GetIOElement(i)->AllocateBuffer(mMaxFramesPerSlice);
    }
}

// ---------------------------------------------------------------------------------------------
// Scopes and elements

AUScope& AUBase::GetScope(AudioUnitScope inScope)
{
    switch (inScope)
    {
    case kAudioUnitScope_Global:
        return mGlobalScope;
    case kAudioUnitScope_Input:
        return mInputScope;
    case kAudioUnitScope_Output:
        return mOutputScope;
    case kAudioUnitScope_Group:
        // A unit built without group elements answers as if the scope did not exist: the request
        // throws kAudioUnitErr_InvalidScope instead of giving an empty scope.
        if (mInitNumGroupEls > 0)
        {
            return mGroupScope;
        }
        break;
    default:
        break;
    }
    throw OSStatus{kAudioUnitErr_InvalidScope};
}

AUElement* AUBase::GetElement(AudioUnitScope inScope, AudioUnitElement inElement)
{
    // The cast only removes the const that FindElement adds; the elements themselves are
    // modifiable objects owned by this unit's scopes.
    return const_cast<AUElement*>(FindElement(inScope, inElement));
}

// Reports an unknown scope or element as null instead of throwing, which the noexcept event
// methods need, because GetScope would throw there.
const AUElement* AUBase::FindElement(AudioUnitScope inScope, AudioUnitElement inElement) const
{
    switch (inScope)
    {
    case kAudioUnitScope_Global:
        return mGlobalScope.GetElement(inElement);
    case kAudioUnitScope_Input:
        return mInputScope.GetElement(inElement);
    case kAudioUnitScope_Output:
        return mOutputScope.GetElement(inElement);
    case kAudioUnitScope_Group:
        return mGroupScope.GetElement(inElement);
    default:
        return nullptr;
    }
}

AUInputElement* AUBase::GetInput(AudioUnitElement inElement)
{
    // The static_cast is valid because the input scope holds only AUInputElement objects; the null
    // for an index out of range stays null.
    return static_cast<AUInputElement*>(mInputScope.GetIOElement(inElement));
}

AUOutputElement* AUBase::GetOutput(AudioUnitElement inElement)
{
    return static_cast<AUOutputElement*>(mOutputScope.GetIOElement(inElement));
}

// ---------------------------------------------------------------------------------------------
// Properties

OSStatus AUBase::DispatchGetPropertyInfo(AudioUnitPropertyID inID, AudioUnitScope inScope,
                                         AudioUnitElement inElement, UInt32& outDataSize,
                                         Boolean& outWritable)
{
    const auto requireGlobal = [&]()
    {
        if (inScope != kAudioUnitScope_Global)
        {
            throw OSStatus{kAudioUnitErr_InvalidScope};
        }
    };
    const auto requireIO = [&]()
    {
        if (inScope != kAudioUnitScope_Input && inScope != kAudioUnitScope_Output)
        {
            throw OSStatus{kAudioUnitErr_InvalidScope};
        }
        // The returned element is not needed; the call is made for the exception it throws when
        // the index is out of range.
        GetScope(inScope).SafeGetElement(inElement);
    };
    outWritable = 0;
    switch (inID)
    {
    case kAudioUnitProperty_ClassInfo:
        requireGlobal();
        outDataSize = sizeof(CFPropertyListRef);
        outWritable = 1;
        return noErr;
    case kAudioUnitProperty_SampleRate:
        requireIO();
        outDataSize = sizeof(Float64);
        outWritable = StreamFormatWritable(inScope, inElement) ? 1 : 0;
        return noErr;
    case kAudioUnitProperty_StreamFormat:
        requireIO();
        outDataSize = sizeof(AudioStreamBasicDescription);
        outWritable = StreamFormatWritable(inScope, inElement) ? 1 : 0;
        return noErr;
    case kAudioUnitProperty_ParameterList:
    {
        UInt32 count = 0;
        // A null list asks for the count alone. With three parameters the size comes to 12 bytes.
        const OSStatus result = GetParameterList(inScope, nullptr, count);
        if (result != noErr)
        {
            return result;
        }
        outDataSize = count * static_cast<UInt32>(sizeof(AudioUnitParameterID));
        return noErr;
    }
    case kAudioUnitProperty_ParameterInfo:
        // Only the scope is checked, by the exception GetScope throws; inElement is not an element
        // index for this property.
        GetScope(inScope);
        outDataSize = sizeof(AudioUnitParameterInfo);
        return noErr;
    case kAudioUnitProperty_ElementCount:
        GetScope(inScope);
        outDataSize = sizeof(UInt32);
        return noErr;
    case kAudioUnitProperty_Latency:
        requireGlobal();
        outDataSize = sizeof(Float64);
        return noErr;
    case kAudioUnitProperty_SupportedNumChannels:
    {
        requireGlobal();
        const UInt32 count = SupportedNumChannels(nullptr);
        if (count == 0)
        {
            return kAudioUnitErr_InvalidProperty;
        }
        outDataSize = count * static_cast<UInt32>(sizeof(AUChannelInfo));
        return noErr;
    }
    case kAudioUnitProperty_MaximumFramesPerSlice:
        requireGlobal();
        outDataSize = sizeof(UInt32);
        outWritable = 1;
        return noErr;
    case kAudioUnitProperty_TailTime:
        requireGlobal();
        if (!SupportsTail())
        {
            return kAudioUnitErr_InvalidProperty;
        }
        outDataSize = sizeof(Float64);
        return noErr;
    case kAudioUnitProperty_SetRenderCallback:
        if (inScope != kAudioUnitScope_Input)
        {
            return kAudioUnitErr_InvalidScope;
        }
        if (GetInput(inElement) == nullptr)
        {
            return kAudioUnitErr_InvalidElement;
        }
        outDataSize = sizeof(AURenderCallbackStruct);
        outWritable = 1;
        return noErr;
    case kAudioUnitProperty_FactoryPresets:
        requireGlobal();
        // The null argument asks only whether presets are available, so an override of GetPresets
        // must accept null.
        if (GetPresets(nullptr) != noErr)
        {
            return kAudioUnitErr_InvalidProperty;
        }
        outDataSize = sizeof(CFArrayRef);
        return noErr;
    case kAudioUnitProperty_ElementName:
        GetScope(inScope).SafeGetElement(inElement);
        outDataSize = sizeof(CFStringRef);
        outWritable = 1;
        return noErr;
    case kAudioUnitProperty_PresentPreset:
        requireGlobal();
        outDataSize = sizeof(AUPreset);
        outWritable = 1;
        return noErr;
    default:
        return GetPropertyInfo(inID, inScope, inElement, outDataSize, outWritable);
    }
}

// Writes the value to outData without knowing how large the buffer is, so callers must first get
// the size from DispatchGetPropertyInfo and provide that much room, as ComponentEntryDispatch
// does. Cases such as the render callback also depend on its scope and element checks.
OSStatus AUBase::DispatchGetProperty(AudioUnitPropertyID inID, AudioUnitScope inScope,
                                     AudioUnitElement inElement, void* outData)
{
    switch (inID)
    {
    case kAudioUnitProperty_ClassInfo:
    {
        CFPropertyListRef state = nullptr;
        // The reference that SaveState yields is passed on without a retain or release here, so
        // whatever ownership it carries goes to the caller.
        const OSStatus result = SaveState(&state);
        if (result == noErr)
        {
            put(outData, state);
        }
        return result;
    }
    case kAudioUnitProperty_SampleRate:
        put(outData, GetStreamFormat(inScope, inElement).mSampleRate);
        return noErr;
    case kAudioUnitProperty_StreamFormat:
    {
        const AudioStreamBasicDescription format = GetStreamFormat(inScope, inElement);
        put(outData, format);
        return noErr;
    }
    case kAudioUnitProperty_ParameterList:
    {
        UInt32 count = 0;
        OSStatus result = GetParameterList(inScope, nullptr, count);
        if (result != noErr)
        {
            return result;
        }
        // The IDs are gathered in a typed temporary and copied as bytes, so outData need not be
        // aligned. The count is tested because an empty vector may give a null data pointer, which
        // memcpy must not receive.
        std::vector<AudioUnitParameterID> ids(count);
        result = GetParameterList(inScope, ids.data(), count);
        if (result == noErr && count != 0)
        {
            std::memcpy(outData, ids.data(), count * sizeof(AudioUnitParameterID));
        }
        return result;
    }
    case kAudioUnitProperty_ParameterInfo:
    {
        // The element field carries the parameter ID.
        AudioUnitParameterInfo info{};
        const OSStatus result = GetParameterInfo(inScope, inElement, info);
        if (result == noErr)
        {
            put(outData, info);
        }
        return result;
    }
    case kAudioUnitProperty_ElementCount:
        put(outData, GetScope(inScope).GetNumberOfElements());
        return noErr;
    case kAudioUnitProperty_Latency:
        put(outData, GetLatency());
        return noErr;
    case kAudioUnitProperty_SupportedNumChannels:
    {
        const AUChannelInfo* info = nullptr;
        const UInt32 count = SupportedNumChannels(&info);
        if (count == 0 || info == nullptr)
        {
            return kAudioUnitErr_InvalidProperty;
        }
        std::memcpy(outData, info, count * sizeof(AUChannelInfo));
        return noErr;
    }
    case kAudioUnitProperty_MaximumFramesPerSlice:
        put(outData, mMaxFramesPerSlice);
        return noErr;
    case kAudioUnitProperty_TailTime:
        put(outData, GetTailTime());
        return noErr;
    case kAudioUnitProperty_SetRenderCallback:
        put(outData, GetInput(inElement)->GetInputCallback());
        return noErr;
    case kAudioUnitProperty_FactoryPresets:
    {
        CFArrayRef presets = nullptr;
        const OSStatus result = GetPresets(&presets);
        if (result == noErr)
        {
            put(outData, presets);
        }
        return result;
    }
    case kAudioUnitProperty_ElementName:
    {
        const AUElement* element = GetScope(inScope).SafeGetElement(inElement);
        // An unnamed element still has the property, so the info call succeeds, but there is no
        // string to give and the read ends in kAudioUnitErr_InvalidPropertyValue.
        if (!element->HasName())
        {
            return kAudioUnitErr_InvalidPropertyValue;
        }
        CFStringRef name = element->GetName();
        // The caller receives a reference of its own and has to release it; the element keeps the
        // one it holds.
        CFRetain(name);
        put(outData, name);
        return noErr;
    }
    case kAudioUnitProperty_PresentPreset:
    {
        const AUPreset preset = mCurrentPreset;
        if (preset.presetName != nullptr)
        {
            CFRetain(preset.presetName);
        }
        put(outData, preset);
        return noErr;
    }
    default:
        return GetProperty(inID, inScope, inElement, outData);
    }
}

OSStatus AUBase::DispatchSetProperty(AudioUnitPropertyID inID, AudioUnitScope inScope,
                                     AudioUnitElement inElement, const void* inData,
                                     UInt32 inDataSize)
{
    // The first switch settles which properties are read-only, which need data and which belong to
    // SetProperty; the second then handles the writable ones with inData known to be non-null.
    switch (inID)
    {
    case kAudioUnitProperty_ClassInfo:
    case kAudioUnitProperty_SampleRate:
    case kAudioUnitProperty_StreamFormat:
    case kAudioUnitProperty_MaximumFramesPerSlice:
    case kAudioUnitProperty_SetRenderCallback:
    case kAudioUnitProperty_ElementName:
    case kAudioUnitProperty_PresentPreset:
        if (inData == nullptr)
        {
            return kAudio_ParamError;
        }
        break;
    case kAudioUnitProperty_ParameterList:
    case kAudioUnitProperty_ParameterInfo:
    case kAudioUnitProperty_ElementCount:
    case kAudioUnitProperty_Latency:
    case kAudioUnitProperty_SupportedNumChannels:
    case kAudioUnitProperty_TailTime:
    case kAudioUnitProperty_FactoryPresets:
        return kAudioUnitErr_PropertyNotWritable;
    default:
        return SetProperty(inID, inScope, inElement, inData, inDataSize);
    }

    switch (inID)
    {
    case kAudioUnitProperty_ClassInfo:
        if (inScope != kAudioUnitScope_Global)
        {
            return kAudioUnitErr_InvalidScope;
        }
        if (inDataSize != sizeof(CFPropertyListRef))
        {
            return kAudioUnitErr_InvalidPropertyValue;
        }
        return RestoreState(take<CFPropertyListRef>(inData));
    case kAudioUnitProperty_SampleRate:
    case kAudioUnitProperty_StreamFormat:
    {
        if (inScope != kAudioUnitScope_Input && inScope != kAudioUnitScope_Output)
        {
            return kAudioUnitErr_InvalidScope;
        }
        GetScope(inScope).SafeGetElement(inElement);
        // Starts from the current format so that a sample-rate request changes the rate alone and
        // then passes through the same checks as a full format.
        CAStreamBasicDescription format = GetStreamFormat(inScope, inElement);
        if (inID == kAudioUnitProperty_SampleRate)
        {
            if (inDataSize != sizeof(Float64))
            {
                return kAudioUnitErr_InvalidPropertyValue;
            }
            format.mSampleRate = take<Float64>(inData);
        }
        else
        {
            // Larger data is accepted and only the leading AudioStreamBasicDescription is used,
            // whereas a sample rate must have the exact size.
            if (inDataSize < sizeof(AudioStreamBasicDescription))
            {
                return kAudioUnitErr_InvalidPropertyValue;
            }
            format = take<AudioStreamBasicDescription>(inData);
        }
        return SetStreamFormatProperty(inScope, inElement, format);
    }
    case kAudioUnitProperty_MaximumFramesPerSlice:
        if (inScope != kAudioUnitScope_Global)
        {
            return kAudioUnitErr_InvalidScope;
        }
        if (inDataSize != sizeof(UInt32))
        {
            return kAudioUnitErr_InvalidPropertyValue;
        }
        return SetMaxFramesPerSlice(take<UInt32>(inData));
    case kAudioUnitProperty_SetRenderCallback:
    {
        if (inScope != kAudioUnitScope_Input)
        {
            return kAudioUnitErr_InvalidScope;
        }
        AUInputElement* input = GetInput(inElement);
        if (input == nullptr)
        {
            return kAudioUnitErr_InvalidElement;
        }
        if (inDataSize != sizeof(AURenderCallbackStruct))
        {
            return kAudioUnitErr_InvalidPropertyValue;
        }
        const auto callback = take<AURenderCallbackStruct>(inData);
        // A null inputProc is allowed and disconnects the input; listeners are told either way.
        input->SetInputCallback(callback.inputProc, callback.inputProcRefCon);
        PropertyChanged(inID, inScope, inElement);
        return noErr;
    }
    case kAudioUnitProperty_ElementName:
    {
        AUElement* element = GetScope(inScope).SafeGetElement(inElement);
        if (inDataSize != sizeof(CFStringRef))
        {
            return kAudioUnitErr_InvalidPropertyValue;
        }
        const auto name = take<CFStringRef>(inData);
        // Null does not pass this test, so a name can be replaced through the property but not
        // removed.
        if (!isString(name))
        {
            return kAudioUnitErr_InvalidPropertyValue;
        }
        element->SetName(name);
        PropertyChanged(inID, inScope, inElement);
        return noErr;
    }
    case kAudioUnitProperty_PresentPreset:
        if (inScope != kAudioUnitScope_Global)
        {
            return kAudioUnitErr_InvalidScope;
        }
        if (inDataSize != sizeof(AUPreset))
        {
            return kAudioUnitErr_InvalidPropertyValue;
        }
        return SetPresentPreset(take<AUPreset>(inData));
    default:
        return kAudioUnitErr_InvalidProperty;
    }
}

OSStatus AUBase::GetPropertyInfo(AudioUnitPropertyID /*inID*/, AudioUnitScope /*inScope*/,
                                 AudioUnitElement /*inElement*/, UInt32& /*outDataSize*/,
                                 Boolean& /*outWritable*/)
{
    return kAudioUnitErr_InvalidProperty;
}

OSStatus AUBase::GetProperty(AudioUnitPropertyID /*inID*/, AudioUnitScope /*inScope*/,
                             AudioUnitElement /*inElement*/, void* /*outData*/)
{
    return kAudioUnitErr_InvalidProperty;
}

OSStatus AUBase::SetProperty(AudioUnitPropertyID /*inID*/, AudioUnitScope /*inScope*/,
                             AudioUnitElement /*inElement*/, const void* /*inData*/,
                             UInt32 /*inDataSize*/)
{
    return kAudioUnitErr_InvalidProperty;
}

OSStatus AUBase::SetStreamFormatProperty(AudioUnitScope inScope, AudioUnitElement inElement,
                                         const CAStreamBasicDescription& inFormat)
{
    if (!ValidFormat(inScope, inElement, inFormat))
    {
        return kAudioUnitErr_FormatNotSupported;
    }
    // A copy, not a reference: GetStreamFormat returns the element's own field, which
    // ChangeStreamFormat overwrites while the old format is still being passed along.
    const CAStreamBasicDescription previous = GetStreamFormat(inScope, inElement);
    // The order of the checks matters: a format equal to the current one succeeds even while the
    // unit is initialised, and only a real change needs StreamFormatWritable. An invalid format is
    // refused before either test.
    if (previous == inFormat)
    {
        return noErr;
    }
    if (!StreamFormatWritable(inScope, inElement))
    {
        return kAudioUnitErr_Initialized;
    }
    const OSStatus result = ChangeStreamFormat(inScope, inElement, previous, inFormat);
    if (result == noErr)
    {
        // Both the rate and the format property arrive here, so a change of rate is also announced
        // as StreamFormat.
        PropertyChanged(kAudioUnitProperty_StreamFormat, inScope, inElement);
    }
    return result;
}

OSStatus AUBase::SetMaxFramesPerSlice(UInt32 frames)
{
    if (frames == 0 || frames > kMaxFramesPerSliceLimit)
    {
        return kAudioUnitErr_InvalidPropertyValue;
    }
    if (frames == mMaxFramesPerSlice)
    {
        return noErr;
    }
    // The render buffers are made for the maximum slice when the unit initialises.
    if (mInitialized)
    {
        return kAudioUnitErr_Initialized;
    }
    mMaxFramesPerSlice = frames;
    PropertyChanged(kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0);
    return noErr;
}

OSStatus AUBase::SetPresentPreset(const AUPreset& inPreset)
{
    // Numbers from 0 up are factory presets and are left to NewFactoryPresetSet; listeners hear of
    // the change only if that accepts. The default refuses them, and an override can record its
    // choice with SetAFactoryPresetAsCurrent.
    if (inPreset.presetNumber >= 0)
    {
        const OSStatus result = NewFactoryPresetSet(inPreset);
        if (result == noErr)
        {
            PropertyChanged(kAudioUnitProperty_PresentPreset, kAudioUnitScope_Global, 0);
        }
        return result;
    }
    // A custom preset: the number always, the name only when it is a string.
    mCurrentPreset.presetNumber = inPreset.presetNumber;
    if (isString(inPreset.presetName))
    {
        // Retain comes before release because the host may pass back the very string the unit
        // holds, and releasing first could free it.
        CFRetain(inPreset.presetName);
        CFRelease(mCurrentPreset.presetName);
        mCurrentPreset.presetName = inPreset.presetName;
    }
    PropertyChanged(kAudioUnitProperty_PresentPreset, kAudioUnitScope_Global, 0);
    return noErr;
}

OSStatus AUBase::SetAFactoryPresetAsCurrent(const AUPreset& inPreset)
{
    // A name is mandatory here, which keeps mCurrentPreset.presetName non-null for the CFRelease
    // calls that have no null test.
    if (!isString(inPreset.presetName))
    {
        return kAudioUnitErr_InvalidPropertyValue;
    }
    CFRetain(inPreset.presetName);
    CFRelease(mCurrentPreset.presetName);
    mCurrentPreset = inPreset;
    return noErr;
}

void AUBase::PropertyChanged(AudioUnitPropertyID inID, AudioUnitScope inScope,
                             AudioUnitElement inElement)
{
    // Matching listeners are copied under the lock and called after it is released, so a callback
    // may add or remove listeners without deadlocking on mListenerMutex. The calls follow the list
    // as it stood at the copy.
    std::vector<PropertyListener> told;
    {
        const std::lock_guard<std::mutex> lock(mListenerMutex);
        for (const PropertyListener& l : mPropertyListeners)
        {
            if (l.id == inID)
            {
                told.push_back(l);
            }
        }
    }
    for (const PropertyListener& l : told)
    {
        l.proc(l.refCon, GetComponentInstance(), inID, inScope, inElement);
    }
}

OSStatus AUBase::AddPropertyListener(AudioUnitPropertyID inID, AudioUnitPropertyListenerProc inProc,
                                     void* inProcRefCon)
{
    if (inProc == nullptr)
    {
        return kAudio_ParamError;
    }
    const std::lock_guard<std::mutex> lock(mListenerMutex);
    mPropertyListeners.push_back(PropertyListener{inID, inProc, inProcRefCon});
    return noErr;
}

OSStatus AUBase::RemovePropertyListener(AudioUnitPropertyID inID,
                                        AudioUnitPropertyListenerProc inProc, void* inProcRefCon,
                                        bool matchRefCon)
{
    const std::lock_guard<std::mutex> lock(mListenerMutex);
    auto& l = mPropertyListeners;
    // Removes each matching entry, repeated registrations included, and the method reports success
    // even when nothing matched.
    l.erase(std::remove_if(l.begin(), l.end(),
                           [&](const PropertyListener& p) {
                               return p.id == inID && p.proc == inProc &&
                                      (!matchRefCon || p.refCon == inProcRefCon);
                           }),
            l.end());
    return noErr;
}

// ---------------------------------------------------------------------------------------------
// Parameters

OSStatus AUBase::GetParameter(AudioUnitParameterID inID, AudioUnitScope inScope,
                              AudioUnitElement inElement, Float32& outValue)
{
    // An unknown scope, element or ID leaves this method as a thrown OSStatus, so outValue changes
    // only on success.
    outValue = GetScope(inScope).SafeGetElement(inElement)->GetParameter(inID);
    return noErr;
}

OSStatus AUBase::SetParameter(AudioUnitParameterID inID, AudioUnitScope inScope,
                              AudioUnitElement inElement, Float32 inValue,
                              UInt32 /*inBufferOffsetInFrames*/)
{
    // The frame offset is ignored and the value takes effect at once. An ID the element lacks is
    // created while the unit is not initialised and refused after that.
    GetScope(inScope).SafeGetElement(inElement)->SetParameter(inID, inValue);
    return noErr;
}

OSStatus AUBase::GetParameterInfo(AudioUnitScope /*inScope*/,
                                  AudioUnitParameterID /*inParameterID*/,
                                  AudioUnitParameterInfo& /*outParameterInfo*/)
{
    return kAudioUnitErr_InvalidParameter;
}

OSStatus AUBase::GetParameterList(AudioUnitScope inScope, AudioUnitParameterID* outParameterList,
                                  UInt32& outNumParameters)
{
    // Element 0 stands for the whole scope, so parameters present only on other elements are not
    // listed. A scope without elements gives a count of 0 and noErr.
    const AUElement* element = GetScope(inScope).GetElement(0);
    outNumParameters = element != nullptr ? element->GetNumberOfParameters() : 0;
    if (outParameterList != nullptr && element != nullptr)
    {
        element->GetParameterList(outParameterList);
    }
    return noErr;
}

OSStatus AUBase::ScheduleParameter(const AudioUnitParameterEvent* inParameterEvent,
                                   UInt32 inNumEvents) noexcept
{
    if (inNumEvents == 0)
    {
        return noErr;
    }
    // Comparing with the free room instead of adding the counts avoids unsigned overflow for a
    // huge inNumEvents, and mScheduledCount stays within kMaxScheduledEvents, so the subtraction
    // cannot wrap. A batch that does not fit is refused whole: with 3 places left, 4 events store
    // none.
    if (inParameterEvent == nullptr || inNumEvents > kMaxScheduledEvents - mScheduledCount)
    {
        return kAudio_ParamError;
    }
    if (!CanScheduleParameters())
    {
        return kAudioUnitErr_InvalidProperty;
    }
    std::copy(inParameterEvent, inParameterEvent + inNumEvents,
              mScheduled.begin() + mScheduledCount);
    mScheduledCount += inNumEvents;
    return noErr;
}

bool AUBase::CanScheduleParameters() const
{
    return true;
}

// Collects the frames inside the render cycle at which it should be cut so that events take effect
// there. For 512 frames and offsets 300, 0, 128, 128 and 512 the result is 128 and 300: both ends
// are left out, being borders already. The out array needs room for one entry per scheduled event,
// since duplicates are removed only at the end.
UInt32 AUBase::ScheduledSplitPoints(UInt32 frames, UInt32* out) const noexcept
{
    UInt32 count = 0;
    for (UInt32 i = 0; i < mScheduledCount; ++i)
    {
        const AudioUnitParameterEvent& e = mScheduled[i];
        // An event that ApplyScheduledEvents would skip for want of its element must not cause a
        // split either.
        if (FindElement(e.scope, e.element) == nullptr)
        {
            continue;
        }
        // Signed 64 bits hold both the unsigned immediate offset and a negative ramp start, which
        // the range test below then drops.
        SInt64 offset = 0;
        if (e.eventType == kParameterEvent_Immediate)
        {
            offset = e.eventValues.immediate.bufferOffset;
        }
        else if (e.eventType == kParameterEvent_Ramped)
        {
            offset = e.eventValues.ramp.startBufferOffset;
        }
        else
        {
            continue;
        }
        if (offset > 0 && offset < static_cast<SInt64>(frames))
        {
            out[count++] = static_cast<UInt32>(offset);
        }
    }
    // std::unique removes only equal neighbours, so the offsets have to be sorted first.
    std::sort(out, out + count);
    return static_cast<UInt32>(std::unique(out, out + count) - out);
}

// Sets parameters for the slice from sliceStart up to, but not including, sliceEnd. Events are
// taken in the order they were scheduled, so of two that set the same parameter in one slice the
// later one stands.
void AUBase::ApplyScheduledEvents(UInt32 sliceStart, UInt32 sliceEnd, bool withRamps) noexcept
{
    for (UInt32 i = 0; i < mScheduledCount; ++i)
    {
        const AudioUnitParameterEvent& e = mScheduled[i];
        AUElement* element = GetElement(e.scope, e.element);
        if (element == nullptr)
        {
            continue;
        }
        if (e.eventType == kParameterEvent_Immediate)
        {
            const UInt32 offset = e.eventValues.immediate.bufferOffset;
            // The half-open test gives an event on a border to the slice that starts there: with
            // slices 0 to 128 and 128 to 512, offset 128 belongs to the second alone.
            if (offset >= sliceStart && offset < sliceEnd)
            {
                // SetExistingParameter neither allocates nor throws, as this noexcept method
                // requires; an ID the element lacks is ignored.
                element->SetExistingParameter(e.parameter, e.eventValues.immediate.value);
            }
        }
        else if (e.eventType == kParameterEvent_Ramped && withRamps)
        {
            const auto& ramp = e.eventValues.ramp;
            // Widened to 64 bits so that a ramp starting after sliceStart gives a negative number
            // instead of wrapping; such a ramp has not begun and is skipped for this slice.
            const SInt64 elapsed = static_cast<SInt64>(sliceStart) - ramp.startBufferOffset;
            if (elapsed < 0)
            {
                continue;
            }
            Float32 value = ramp.endValue;
            // The ramp is sampled once, at the start of the slice: going from 0 to 1 over 256
            // frames from offset 0, a slice at 64 gets 64 / 256 = 0.25. Once elapsed reaches the
            // duration the end value holds, and a duration of 0 lands there too, so nothing is
            // divided by zero.
            if (static_cast<UInt64>(elapsed) < ramp.durationInFrames)
            {
                const double t = static_cast<double>(elapsed) / ramp.durationInFrames;
                const auto from = static_cast<double>(ramp.startValue);
                const auto to = static_cast<double>(ramp.endValue);
                value = static_cast<Float32>(from + (to - from) * t);
            }
            element->SetExistingParameter(e.parameter, value);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Presets and formats

OSStatus AUBase::GetPresets(CFArrayRef* /*outData*/) const
{
    return kAudioUnitErr_InvalidProperty;
}

OSStatus AUBase::NewFactoryPresetSet(const AUPreset& /*inNewFactoryPreset*/)
{
    return kAudioUnitErr_InvalidPropertyValue;
}

UInt32 AUBase::SupportedNumChannels(const AUChannelInfo** /*outInfo*/)
{
    return 0;
}

bool AUBase::ValidFormat(AudioUnitScope /*inScope*/, AudioUnitElement /*inElement*/,
                         const CAStreamBasicDescription& inNewFormat)
{
    return inNewFormat.IsCanonicalAndValid();
}

bool AUBase::StreamFormatWritable(AudioUnitScope /*inScope*/, AudioUnitElement /*inElement*/)
{
    // Buffers are sized from the format when the unit initialises, so a change is allowed only
    // while it is not initialised.
    return !mInitialized;
}

OSStatus AUBase::ChangeStreamFormat(AudioUnitScope inScope, AudioUnitElement inElement,
                                    const CAStreamBasicDescription& /*inPrevFormat*/,
                                    const CAStreamBasicDescription& inNewFormat)
{
    AUIOElement* element = GetScope(inScope).GetIOElement(inElement);
    if (element == nullptr)
    {
        return kAudioUnitErr_InvalidElement;
    }
    element->SetStreamFormat(inNewFormat);
    return noErr;
}

const CAStreamBasicDescription& AUBase::GetStreamFormat(AudioUnitScope inScope,
                                                        AudioUnitElement inElement)
{
    AUIOElement* element = GetScope(inScope).GetIOElement(inElement);
    if (element == nullptr)
    {
        // The global scope has no I/O element at whatever index, so the error names the scope; for
        // the other scopes it names the element.
        throw OSStatus{inScope == kAudioUnitScope_Global ? kAudioUnitErr_InvalidScope
                                                         : kAudioUnitErr_InvalidElement};
    }
    return element->GetStreamFormat();
}

Float64 AUBase::GetLatency()
{
    return 0.0;
}

Float64 AUBase::GetTailTime()
{
    return 0.0;
}

bool AUBase::SupportsTail()
{
    return false;
}

// ---------------------------------------------------------------------------------------------
// Rendering

OSStatus AUBase::DoRender(AudioUnitRenderActionFlags& ioActionFlags,
                          const AudioTimeStamp& inTimeStamp, UInt32 inBusNumber,
                          UInt32 inNumberFrames, AudioBufferList& ioData) noexcept
{
    // The body is a lambda so that each early return still reaches the reset of mScheduledCount
    // below.
    const OSStatus result = [&]() -> OSStatus
    {
        if (!mInitialized)
        {
            return kAudioUnitErr_Uninitialized;
        }
        AUOutputElement* output = GetOutput(inBusNumber);
        if (output == nullptr)
        {
            return kAudioUnitErr_InvalidElement;
        }
        // AllocateBuffer made room for mMaxFramesPerSlice frames, so a longer request would not
        // fit the element's own buffers.
        if (inNumberFrames > mMaxFramesPerSlice)
        {
            return kAudioUnitErr_TooManyFramesToProcess;
        }
        const UInt32 channels = output->NumberChannels();
        if (ioData.mNumberBuffers != channels)
        {
            return kAudio_ParamError;
        }
        // This is the size of one channel: 512 frames need 2048 bytes. A host buffer may be larger
        // than this but not smaller.
        const UInt32 bytes = inNumberFrames * static_cast<UInt32>(sizeof(Float32));
        AudioBufferList& own = output->PrepareBuffer(inNumberFrames);
        for (UInt32 c = 0; c < channels; ++c)
        {
            AudioBuffer& buffer = ioData.mBuffers[c];
            if (buffer.mData == nullptr)
            {
                // The host asks the unit to render into the unit's own memory.
                buffer.mData = own.mBuffers[c].mData;
                buffer.mDataByteSize = bytes;
            }
            else if (buffer.mDataByteSize < bytes)
            {
                return kAudio_ParamError;
            }
        }
        mRenderOutput = &ioData;
        const OSStatus rendered = platform::ausdk::guardedCall(
            [&]() { return Render(ioActionFlags, inTimeStamp, inNumberFrames); });
        // Cleared so that no pointer to the host's list is kept once the call is over.
        mRenderOutput = nullptr;
        return rendered;
    }();
    // Scheduled events belong to one render cycle, whatever its outcome.
    mScheduledCount = 0;
    return result;
}

OSStatus AUBase::Render(AudioUnitRenderActionFlags& /*ioActionFlags*/,
                        const AudioTimeStamp& /*inTimeStamp*/, UInt32 /*inNumberFrames*/)
{
    return noErr;
}

OSStatus AUBase::DispatchMIDIEvent(UInt32 /*inStatus*/, UInt32 /*inData1*/, UInt32 /*inData2*/,
                                   UInt32 /*inOffsetSampleFrame*/)
{
    return badComponentSelector;
}

// ComponentEntryDispatch hands on the host's pointer and length unchanged, so an override has to
// deal with null data itself; AUMIDIEffectBase leaves that to AUMIDIBase::SysEx.
OSStatus AUBase::DispatchSysEx(const UInt8* /*inData*/, UInt32 /*inLength*/)
{
    return badComponentSelector;
}
