#pragma once

// AUBase: the Audio Unit base class. It answers the AudioUnit selectors, holds the scopes and
// elements with their parameter store and stream formats, the standard properties, the class-info
// saved state, the current preset, property listeners and the parameter events scheduled for the
// next render cycle. Subclasses override the virtual operations.
//
// Threads: every operation but the render path runs on the thread of the host's request. The
// render path (DoRender, Render, ScheduleParameter) takes no lock and allocates nothing; buffers
// are made when the unit initialises.

#include "platform/ausdk/ComponentCore.h"
#include "platform/ausdk/ScopeElements.h"
#include "platform/ausdk/StreamDescription.h"
#include "platform/mac/AudioUnitApi.h"

#include <mutex>
#include <vector>

class AUBase : public ComponentBase
{
public:
    /** The largest render slice a unit accepts: 2^20 frames. */
    static constexpr UInt32 kMaxFramesPerSliceLimit = 1u << 20;
    /** The maximum slice a unit starts with. */
    static constexpr UInt32 kDefaultMaxFramesPerSlice = 1156;
    /** How many parameter events one render cycle can carry. */
    static constexpr UInt32 kMaxScheduledEvents = 256;

    AUBase(ComponentInstance inInstance, UInt32 numInputElements, UInt32 numOutputElements,
           UInt32 numGroupElements = 0);
    ~AUBase() override;

    /** Creates the elements (once: later calls do nothing). */
    void PostConstructor() override;
    /** Uninitialises the unit if it is initialised. */
    void PreDestructor() override;

    /** Creates the global element and the input and output elements; idempotent. */
    virtual void CreateElements();

    /** Dispatches the AudioUnit selectors (and the Component Manager ones through ComponentBase);
        exceptions become statuses. */
    static OSStatus ComponentEntryDispatch(ComponentParameters* params, AUBase* This);
    static bool HandlesSelector(SInt16 selector);

    // Life cycle.
    /** Initialize(), then buffers for the maximum slice; 0 when already initialised. */
    OSStatus DoInitialize();
    /** Cleanup() and the buffers released; nothing when not initialised. */
    void DoCleanup();
    OSStatus DoReset(AudioUnitScope inScope, AudioUnitElement inElement);
    virtual OSStatus Initialize();
    virtual void Cleanup();
    virtual OSStatus Reset(AudioUnitScope inScope, AudioUnitElement inElement);
    bool IsInitialized() const { return mInitialized; }

    // Properties: the Dispatch forms answer the standard properties and hand others to the
    // virtual GetPropertyInfo, GetProperty and SetProperty (which answer
    // kAudioUnitErr_InvalidProperty unless a subclass knows the ID).
    OSStatus DispatchGetPropertyInfo(AudioUnitPropertyID inID, AudioUnitScope inScope,
                                     AudioUnitElement inElement, UInt32& outDataSize,
                                     Boolean& outWritable);
    /** outData has room for the size that DispatchGetPropertyInfo answers. */
    OSStatus DispatchGetProperty(AudioUnitPropertyID inID, AudioUnitScope inScope,
                                 AudioUnitElement inElement, void* outData);
    OSStatus DispatchSetProperty(AudioUnitPropertyID inID, AudioUnitScope inScope,
                                 AudioUnitElement inElement, const void* inData, UInt32 inDataSize);
    virtual OSStatus GetPropertyInfo(AudioUnitPropertyID inID, AudioUnitScope inScope,
                                     AudioUnitElement inElement, UInt32& outDataSize,
                                     Boolean& outWritable);
    virtual OSStatus GetProperty(AudioUnitPropertyID inID, AudioUnitScope inScope,
                                 AudioUnitElement inElement, void* outData);
    virtual OSStatus SetProperty(AudioUnitPropertyID inID, AudioUnitScope inScope,
                                 AudioUnitElement inElement, const void* inData, UInt32 inDataSize);
    /** Tells the property listeners of inID (synchronously, on this thread). */
    void PropertyChanged(AudioUnitPropertyID inID, AudioUnitScope inScope,
                         AudioUnitElement inElement);
    OSStatus AddPropertyListener(AudioUnitPropertyID inID, AudioUnitPropertyListenerProc inProc,
                                 void* inProcRefCon);
    /** Removes the listeners of inID with inProc (and inProcRefCon when matchRefCon). */
    OSStatus RemovePropertyListener(AudioUnitPropertyID inID, AudioUnitPropertyListenerProc inProc,
                                    void* inProcRefCon, bool matchRefCon);

    // Parameters.
    /** The stored value of the parameter of that element. */
    virtual OSStatus GetParameter(AudioUnitParameterID inID, AudioUnitScope inScope,
                                  AudioUnitElement inElement, Float32& outValue);
    /** Stores the value (creating the parameter while the unit is not initialised). */
    virtual OSStatus SetParameter(AudioUnitParameterID inID, AudioUnitScope inScope,
                                  AudioUnitElement inElement, Float32 inValue,
                                  UInt32 inBufferOffsetInFrames);
    /** kAudioUnitErr_InvalidParameter unless a subclass describes the parameter. */
    virtual OSStatus GetParameterInfo(AudioUnitScope inScope, AudioUnitParameterID inParameterID,
                                      AudioUnitParameterInfo& outParameterInfo);
    /** The IDs of element 0 of the scope; outParameterList may be null to count. */
    virtual OSStatus GetParameterList(AudioUnitScope inScope,
                                      AudioUnitParameterID* outParameterList,
                                      UInt32& outNumParameters);
    /** Holds the events for the next render cycle; -50 beyond kMaxScheduledEvents. */
    OSStatus ScheduleParameter(const AudioUnitParameterEvent* inParameterEvent,
                               UInt32 inNumEvents) noexcept;

    // Saved state and presets.
    /** The class-info dictionary, a new reference for the caller. */
    virtual OSStatus SaveState(CFPropertyListRef* outData);
    /** Applies a class-info dictionary (checked whole before anything is applied). */
    virtual OSStatus RestoreState(CFPropertyListRef inData);
    /** With outData null: 0 when the unit has factory presets. Otherwise the preset array, one
        reference for the caller. kAudioUnitErr_InvalidProperty when the unit has none. */
    virtual OSStatus GetPresets(CFArrayRef* outData) const;
    /** Selects a factory preset (number >= 0); kAudioUnitErr_InvalidPropertyValue by default. */
    virtual OSStatus NewFactoryPresetSet(const AUPreset& inNewFactoryPreset);
    /** The current preset becomes the given number and name (retained); a preset without a name
        (not a string) leaves the current preset as it was and answers
        kAudioUnitErr_InvalidPropertyValue. */
    OSStatus SetAFactoryPresetAsCurrent(const AUPreset& inPreset);
    /** The current preset (its name not retained for the caller). */
    AUPreset GetCurrentPreset() const { return mCurrentPreset; }

    // Formats.
    /** The channel pairs the unit supports; 0 entries: any pair with as many inputs as
        outputs. */
    virtual UInt32 SupportedNumChannels(const AUChannelInfo** outInfo);
    /** The canonical format with a rate that is finite, above 0 and within the float range. */
    virtual bool ValidFormat(AudioUnitScope inScope, AudioUnitElement inElement,
                             const CAStreamBasicDescription& inNewFormat);
    /** Formats change only while the unit is not initialised. */
    virtual bool StreamFormatWritable(AudioUnitScope inScope, AudioUnitElement inElement);
    /** Stores the new format in the element. Called only on a real change. */
    virtual OSStatus ChangeStreamFormat(AudioUnitScope inScope, AudioUnitElement inElement,
                                        const CAStreamBasicDescription& inPrevFormat,
                                        const CAStreamBasicDescription& inNewFormat);
    /** The format of an input or output element; throws for a scope or element the unit lacks. */
    const CAStreamBasicDescription& GetStreamFormat(AudioUnitScope inScope,
                                                    AudioUnitElement inElement);
    virtual Float64 GetLatency();
    virtual Float64 GetTailTime();
    virtual bool SupportsTail();
    UInt32 GetMaxFramesPerSlice() const { return mMaxFramesPerSlice; }
    virtual bool CanScheduleParameters() const;

    // Rendering.
    /** Checks the request (initialised, output element, frame count against the maximum slice,
        the buffer list's count, sizes and data), then Render; the scheduled events are used up. */
    OSStatus DoRender(AudioUnitRenderActionFlags& ioActionFlags, const AudioTimeStamp& inTimeStamp,
                      UInt32 inBusNumber, UInt32 inNumberFrames, AudioBufferList& ioData) noexcept;
    /** Renders into the output element's list (GetOutputBufferList). 0 by default. */
    virtual OSStatus Render(AudioUnitRenderActionFlags& ioActionFlags,
                            const AudioTimeStamp& inTimeStamp, UInt32 inNumberFrames);
    /** The list being rendered into (valid inside Render). */
    AudioBufferList& GetOutputBufferList() { return *mRenderOutput; }
    /** Writes the stored values of this cycle's events due in the slice [sliceStart, sliceEnd):
        an immediate event whose offset lies in the slice and, when withRamps, a ramp that has
        started, at its value at sliceStart. Only existing parameters; never through
        SetParameter. An immediate event at or beyond the block's end is applied after the block
        (sliceStart = the frame count, sliceEnd = UINT32_MAX, no ramps). */
    void ApplyScheduledEvents(UInt32 sliceStart, UInt32 sliceEnd, bool withRamps) noexcept;
    /** The offsets in (0, frames) at which this cycle's events (those for an existing element)
        split the block, ascending and
        distinct, into out (room for kMaxScheduledEvents); answers the count. */
    UInt32 ScheduledSplitPoints(UInt32 frames, UInt32* out) const noexcept;
    bool HasScheduledEvents() const { return mScheduledCount != 0; }

    // Scopes and elements.
    /** The scope; throws kAudioUnitErr_InvalidScope for a scope the unit lacks. */
    AUScope& GetScope(AudioUnitScope inScope);
    /** The element, or null when the scope or element does not exist. */
    AUElement* GetElement(AudioUnitScope inScope, AudioUnitElement inElement);
    AUElement* Globals() { return mGlobalScope.GetElement(0); }
    AUInputElement* GetInput(AudioUnitElement inElement);
    AUOutputElement* GetOutput(AudioUnitElement inElement);

    // MIDI: badComponentSelector unless a MIDI part answers.
    virtual OSStatus DispatchMIDIEvent(UInt32 inStatus, UInt32 inData1, UInt32 inData2,
                                       UInt32 inOffsetSampleFrame);
    virtual OSStatus DispatchSysEx(const UInt8* inData, UInt32 inLength);

private:
    const AUElement* FindElement(AudioUnitScope inScope, AudioUnitElement inElement) const;
    OSStatus SetStreamFormatProperty(AudioUnitScope inScope, AudioUnitElement inElement,
                                     const CAStreamBasicDescription& inFormat);
    OSStatus SetPresentPreset(const AUPreset& inPreset);
    OSStatus SetMaxFramesPerSlice(UInt32 frames);
    void ReallocateBuffers();
    CFDictionaryRef MakeElementNames() const;
    void ApplyElementNames(CFDictionaryRef names);

    struct PropertyListener
    {
        AudioUnitPropertyID id;
        AudioUnitPropertyListenerProc proc;
        void* refCon;
    };

    bool mElementsCreated = false;
    bool mInitialized = false;
    UInt32 mInitNumInputEls;
    UInt32 mInitNumOutputEls;
    UInt32 mInitNumGroupEls;
    AUScope mGlobalScope;
    AUScope mInputScope;
    AUScope mOutputScope;
    AUScope mGroupScope;
    UInt32 mMaxFramesPerSlice = kDefaultMaxFramesPerSlice;
    AUPreset mCurrentPreset{-1, nullptr};
    std::mutex mListenerMutex;
    std::vector<PropertyListener> mPropertyListeners;
    std::vector<AudioUnitParameterEvent> mScheduled;
    UInt32 mScheduledCount = 0;
    AudioBufferList* mRenderOutput = nullptr;
};
