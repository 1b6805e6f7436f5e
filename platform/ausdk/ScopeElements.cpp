/*
 * Holds the state of a unit's elements: parameter values, names, stream formats, sample buffers
 * and render sources. A scope builds the kind of element its scope number calls for and hands out
 * borrowed pointers. An I/O element needs its format first, then AllocateBuffer sizes the sample
 * memory and list storage from it, and only then may rendering use PrepareBuffer or ScratchList,
 * which do not allocate. Parameter values are atomic and can be stored while another thread reads
 * them.
 */
#include "platform/ausdk/ScopeElements.h"

#include "platform/ausdk/UnitBase.h"

#include <cstring>
#include <tuple>

namespace
{

void appendBigEndian(CFMutableDataRef data, UInt32 value)
{
    const UInt8 bytes[4] = {static_cast<UInt8>(value >> 24), static_cast<UInt8>(value >> 16),
                            static_cast<UInt8>(value >> 8), static_cast<UInt8>(value)};
    CFDataAppendBytes(data, bytes, 4);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// AUElement

AUElement::AUElement(AUBase& audioUnit) : mAudioUnit(audioUnit) {}

AUElement::~AUElement()
{
    if (mElementName != nullptr)
    {
        CFRelease(mElementName);
    }
}

bool AUElement::HasParameterID(AudioUnitParameterID paramID) const
{
    return mParameters.find(paramID) != mParameters.end();
}

void AUElement::GetParameterList(AudioUnitParameterID* outList) const
{
    for (const auto& p : mParameters)
    {
        *outList++ = p.first;
    }
}

Float32 AUElement::GetParameter(AudioUnitParameterID paramID) const
{
    const auto found = mParameters.find(paramID);
    if (found == mParameters.end())
    {
        throw OSStatus{kAudioUnitErr_InvalidParameter};
    }
    return found->second.load(std::memory_order_relaxed);
}

// Tries the in-place store first, so setting an existing parameter works at any time. Only a new
// ID reaches the IsInitialized check, because inserting into the map while another thread searches
// it would be a data race.
void AUElement::SetParameter(AudioUnitParameterID paramID, Float32 value)
{
    if (SetExistingParameter(paramID, value))
    {
        return;
    }
    if (mAudioUnit.IsInitialized())
    {
        throw OSStatus{kAudioUnitErr_InvalidParameter};
    }
    // std::atomic can be neither copied nor moved, so the key and the value are built in place
    // inside the map node.
    mParameters.emplace(std::piecewise_construct, std::forward_as_tuple(paramID),
                        std::forward_as_tuple(value));
}

bool AUElement::SetExistingParameter(AudioUnitParameterID paramID, Float32 value) noexcept
{
    const auto found = mParameters.find(paramID);
    if (found == mParameters.end())
    {
        return false;
    }
    found->second.store(value, std::memory_order_relaxed);
    return true;
}

void AUElement::SetName(CFStringRef name)
{
    // The new string is retained before the old one is released, so naming an element with the
    // string it already holds cannot free it in between.
    if (name != nullptr)
    {
        CFRetain(name);
    }
    if (mElementName != nullptr)
    {
        CFRelease(mElementName);
    }
    mElementName = name;
}

// Writes nothing for an element without parameters. Otherwise the block is 12 bytes of header plus
// 8 per parameter in ascending ID order, for example 28 bytes for two parameters;
// walkParameterRecord reads the same layout.
void AUElement::SaveState(AudioUnitScope scope, AudioUnitElement element,
                          CFMutableDataRef data) const
{
    if (mParameters.empty())
    {
        return;
    }
    appendBigEndian(data, scope);
    appendBigEndian(data, element);
    appendBigEndian(data, static_cast<UInt32>(mParameters.size()));
    for (const auto& p : mParameters)
    {
        const Float32 value = p.second.load(std::memory_order_relaxed);
        UInt32 bits = 0;
        // Copies the float's bit pattern rather than converting its value, so 1.0 is written as
        // the bytes 3F 80 00 00.
        std::memcpy(&bits, &value, sizeof bits);
        appendBigEndian(data, p.first);
        appendBigEndian(data, bits);
    }
}

// ---------------------------------------------------------------------------------------------
// AUIOElement

AUIOElement::AUIOElement(AUBase& audioUnit)
    : AUElement(audioUnit), mStreamFormat(CAStreamBasicDescription::Canonical(44100.0, 2))
{
}

void AUIOElement::AllocateBuffer(UInt32 maxFrames)
{
    const UInt32 channels = NumberChannels();
    // Channels lie one after another, each maxFrames samples long: with 2 channels and 512 frames
    // the vector holds 1024 floats and channel 1 starts at index 512.
    mSamples.assign(static_cast<std::size_t>(channels) * maxFrames, 0.0f);
    mListStorage.assign(audioBufferListSize(channels), 0);
    mScratchStorage.assign(audioBufferListSize(channels), 0);
    mBufferFrames = maxFrames;
}

void AUIOElement::DeallocateBuffer()
{
    mSamples = {};
    mListStorage = {};
    mScratchStorage = {};
    mBufferFrames = 0;
}

AudioBufferList& AUIOElement::PrepareBuffer(UInt32 frames) noexcept
{
    auto& list = *reinterpret_cast<AudioBufferList*>(mListStorage.data());
    const UInt32 channels = NumberChannels();
    // Clamps to the allocated length so that the byte sizes below never exceed a channel's room.
    // The channel starts still step by mBufferFrames, not by frames.
    if (frames > mBufferFrames)
    {
        frames = mBufferFrames;
    }
    list.mNumberBuffers = channels;
    for (UInt32 c = 0; c < channels; ++c)
    {
        list.mBuffers[c].mNumberChannels = 1;
        list.mBuffers[c].mDataByteSize = frames * static_cast<UInt32>(sizeof(Float32));
        list.mBuffers[c].mData = mSamples.data() + static_cast<std::size_t>(c) * mBufferFrames;
    }
    return list;
}

AudioBufferList& AUIOElement::ScratchList() noexcept
{
    return *reinterpret_cast<AudioBufferList*>(mScratchStorage.data());
}

// ---------------------------------------------------------------------------------------------
// AUInputElement and AUOutputElement

AUInputElement::AUInputElement(AUBase& audioUnit) : AUIOElement(audioUnit) {}

void AUInputElement::SetInputCallback(AURenderCallback proc, void* refCon)
{
    // The proc is cleared first and published last: a thread that loads the new proc with acquire
    // also sees the refCon stored before it.
    mCallback.store(nullptr, std::memory_order_release);
    mCallbackRefCon.store(refCon, std::memory_order_release);
    mCallback.store(proc, std::memory_order_release);
}

AURenderCallbackStruct AUInputElement::GetInputCallback() const
{
    return AURenderCallbackStruct{mCallback.load(std::memory_order_acquire),
                                  mCallbackRefCon.load(std::memory_order_acquire)};
}

OSStatus AUInputElement::PullInput(AudioUnitRenderActionFlags& ioActionFlags,
                                   const AudioTimeStamp& inTimeStamp, AudioUnitElement inElement,
                                   UInt32 frames, AudioBufferList& ioData) noexcept
{
    const AURenderCallback proc = mCallback.load(std::memory_order_acquire);
    if (proc == nullptr)
    {
        return kAudioUnitErr_NoConnection;
    }
    return proc(mCallbackRefCon.load(std::memory_order_acquire), &ioActionFlags, &inTimeStamp,
                inElement, frames, &ioData);
}

AUOutputElement::AUOutputElement(AUBase& audioUnit) : AUIOElement(audioUnit) {}

// ---------------------------------------------------------------------------------------------
// AUScope

void AUScope::Initialize(AUBase* audioUnit, AudioUnitScope scope, UInt32 numElements)
{
    mScope = scope;
    mElements.clear();
    for (UInt32 i = 0; i < numElements; ++i)
    {
        switch (scope)
        {
        case kAudioUnitScope_Input:
            mElements.push_back(std::make_unique<AUInputElement>(*audioUnit));
            break;
        case kAudioUnitScope_Output:
            mElements.push_back(std::make_unique<AUOutputElement>(*audioUnit));
            break;
        default:
            mElements.push_back(std::make_unique<AUElement>(*audioUnit));
            break;
        }
    }
}

AUElement* AUScope::GetElement(UInt32 index) const
{
    return index < mElements.size() ? mElements[index].get() : nullptr;
}

AUIOElement* AUScope::GetIOElement(UInt32 index) const
{
    // Global and group elements are plain AUElement objects, so the cast gives null for them, as
    // it does for a null element.
    return dynamic_cast<AUIOElement*>(GetElement(index));
}

AUElement* AUScope::SafeGetElement(UInt32 index) const
{
    AUElement* element = GetElement(index);
    if (element == nullptr)
    {
        throw OSStatus{kAudioUnitErr_InvalidElement};
    }
    return element;
}
