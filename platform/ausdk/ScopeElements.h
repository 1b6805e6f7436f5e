#pragma once

// Scopes and elements of an Audio Unit: AUElement (a parameter store and an optional name),
// AUIOElement (with a stream format and a buffer), AUInputElement (with the source it pulls),
// AUOutputElement, and AUScope (the elements of one scope).
//
// Threads: parameters are created, and names, formats and sources set, on the host's request
// threads; a parameter's value is one atomic 32-bit float that any thread (the render thread
// included) reads and writes without a lock. Parameters are created only while the unit is not
// initialised, so the render thread never sees the store change shape.

#include "platform/ausdk/StreamDescription.h"
#include "platform/mac/AudioUnitApi.h"

#include <atomic>
#include <map>
#include <memory>
#include <vector>

class AUBase;

class AUElement
{
public:
    explicit AUElement(AUBase& audioUnit);
    AUElement(const AUElement&) = delete;
    AUElement& operator=(const AUElement&) = delete;
    virtual ~AUElement();

    AUBase& GetAudioUnit() const { return mAudioUnit; }

    bool HasParameterID(AudioUnitParameterID paramID) const;
    UInt32 GetNumberOfParameters() const { return static_cast<UInt32>(mParameters.size()); }
    /** The IDs in ascending order into outList (room for GetNumberOfParameters entries). */
    void GetParameterList(AudioUnitParameterID* outList) const;
    /** The stored value; throws kAudioUnitErr_InvalidParameter for an ID the element lacks. */
    Float32 GetParameter(AudioUnitParameterID paramID) const;
    /** Stores the value, creating the parameter when the element lacks it; creating one while the
        unit is initialised throws kAudioUnitErr_InvalidParameter. Not for the render thread. */
    void SetParameter(AudioUnitParameterID paramID, Float32 value);
    /** Stores the value of an existing parameter; false (nothing stored) when the element lacks
        it. No lock, no allocation: the render thread's form. */
    bool SetExistingParameter(AudioUnitParameterID paramID, Float32 value) noexcept;

    /** The element's name, or null when no one has named it. Not a new reference. */
    CFStringRef GetName() const { return mElementName; }
    bool HasName() const { return mElementName != nullptr; }
    /** Names the element (the string is retained; null removes the name). */
    void SetName(CFStringRef name);

    /** Appends the state block of this element (scope, element, count, then ID and value per
        parameter, every field big-endian) to data when it holds at least one parameter. */
    void SaveState(AudioUnitScope scope, AudioUnitElement element, CFMutableDataRef data) const;

private:
    AUBase& mAudioUnit;
    std::map<AudioUnitParameterID, std::atomic<Float32>> mParameters;
    CFStringRef mElementName = nullptr;
};

class AUIOElement : public AUElement
{
public:
    /** Starts with the canonical stereo format at 44100 Hz. */
    explicit AUIOElement(AUBase& audioUnit);

    const CAStreamBasicDescription& GetStreamFormat() const { return mStreamFormat; }
    void SetStreamFormat(const CAStreamBasicDescription& format) { mStreamFormat = format; }
    UInt32 NumberChannels() const { return mStreamFormat.NumberChannels(); }

    /** Makes room for maxFrames frames of every channel (called when the unit initialises). */
    void AllocateBuffer(UInt32 maxFrames);
    void DeallocateBuffer();
    /** The element's own buffers as a list of NumberChannels() buffers of frames frames each
        (frames at most what AllocateBuffer made room for). No allocation. */
    AudioBufferList& PrepareBuffer(UInt32 frames) noexcept;
    /** A list with room for NumberChannels() buffers whose entries the caller fills (the render
        thread's scratch list; made by AllocateBuffer). */
    AudioBufferList& ScratchList() noexcept;

private:
    CAStreamBasicDescription mStreamFormat;
    std::vector<Float32> mSamples;
    std::vector<std::uint8_t> mListStorage;
    std::vector<std::uint8_t> mScratchStorage;
    UInt32 mBufferFrames = 0;
};

class AUInputElement : public AUIOElement
{
public:
    explicit AUInputElement(AUBase& audioUnit);

    /** The host's render callback for this input (null proc disconnects). */
    void SetInputCallback(AURenderCallback proc, void* refCon);
    AURenderCallbackStruct GetInputCallback() const;
    bool IsActive() const { return mCallback.load(std::memory_order_acquire) != nullptr; }

    /** Calls the source for frames frames into ioData (buffers the callback may fill or
        repoint); kAudioUnitErr_NoConnection without a source. Render thread. */
    OSStatus PullInput(AudioUnitRenderActionFlags& ioActionFlags, const AudioTimeStamp& inTimeStamp,
                       AudioUnitElement inElement, UInt32 frames, AudioBufferList& ioData) noexcept;

private:
    std::atomic<AURenderCallback> mCallback{nullptr};
    std::atomic<void*> mCallbackRefCon{nullptr};
};

class AUOutputElement : public AUIOElement
{
public:
    explicit AUOutputElement(AUBase& audioUnit);
};

class AUScope
{
public:
    AUScope() = default;
    AUScope(const AUScope&) = delete;
    AUScope& operator=(const AUScope&) = delete;

    void Initialize(AUBase* audioUnit, AudioUnitScope scope, UInt32 numElements);
    AudioUnitScope GetScope() const { return mScope; }
    UInt32 GetNumberOfElements() const { return static_cast<UInt32>(mElements.size()); }
    /** The element, or null when the scope lacks it. */
    AUElement* GetElement(UInt32 index) const;
    /** The element as an I/O element, or null. */
    AUIOElement* GetIOElement(UInt32 index) const;
    /** The element; throws kAudioUnitErr_InvalidElement when the scope lacks it. */
    AUElement* SafeGetElement(UInt32 index) const;

private:
    AudioUnitScope mScope = kAudioUnitScope_Global;
    std::vector<std::unique_ptr<AUElement>> mElements;
};
