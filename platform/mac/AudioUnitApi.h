#pragma once

// The Component Manager, AudioUnit, MusicDevice and AudioToolbox interfaces as an Audio Unit and
// its host use them (LP64): record layouts, selector, status, scope, property and flag numbers, and
// the C calls. Implemented by the shared platform library (qfb::mac); the unit side's base classes
// (platform/ausdk) and the hosts (tests/hosts, tools/au-host) both code against this header.
//
// Threads: every call may be made from any thread. Dispatch holds no lock while the unit runs, so a
// unit may call these functions from inside a call (re-entrant). AudioUnitRender,
// AudioUnitScheduleParameters and the parameter get and set calls take no lock and allocate nothing
// in this layer (the audio thread uses them).

#include "platform/mac/CfApi.h"
#include "platform/mac/MacBasicTypes.h"

#include <cstddef>
#include <cstdint>

// ---------------------------------------------------------------------------------------------
// Component Manager

struct ComponentRecord;
struct ComponentInstanceRecord;

/** A registered component (the code and its description). Never reused within a process. */
typedef ComponentRecord* Component;
/** An open instance of a component. Never reused: a call on a closed one fails cleanly. */
typedef ComponentInstanceRecord* ComponentInstance;
typedef SInt32 ComponentResult;
/** Resizable memory in the classic API; here only the instance storage word uses it. */
typedef char** Handle;

struct ComponentDescription
{
    OSType componentType;
    OSType componentSubType;
    OSType componentManufacturer;
    UInt32 componentFlags;
    UInt32 componentFlagsMask;
};
static_assert(sizeof(ComponentDescription) == 20, "ComponentDescription layout");

/** Most parameters any selector of this interface passes in params. */
constexpr int kComponentParametersMax = 8;

/**
 * What the Component Manager hands a component's entry for one call. `params` holds the call's
 * arguments, each widened to a pointer-sized word, in the order listed with each selector below.
 * Floats travel as their 32-bit pattern in the low half of a word (see platform::mac::floatParam).
 */
struct ComponentParameters
{
    UInt8 flags;
    UInt8 paramSize; // bytes of params in use
    SInt16 what;     // the selector
    std::intptr_t params[kComponentParametersMax];
};
static_assert(offsetof(ComponentParameters, flags) == 0, "ComponentParameters layout");
static_assert(offsetof(ComponentParameters, paramSize) == 1, "ComponentParameters layout");
static_assert(offsetof(ComponentParameters, what) == 2, "ComponentParameters layout");
static_assert(offsetof(ComponentParameters, params) == 8, "ComponentParameters layout");
static_assert(sizeof(std::intptr_t) == 8, "params are pointer-sized");

/** A component's entry: called for every selector of every instance with that instance's storage. */
typedef ComponentResult (*ComponentRoutineProcPtr)(ComponentParameters* params, Handle storage);
typedef ComponentRoutineProcPtr ComponentRoutineUPP;

// Component Manager selectors: params[0] of Open is the new instance; CanDo takes the selector to
// ask about in params[0] and answers 1 when the component handles it.
constexpr SInt16 kComponentOpenSelect = -1;
constexpr SInt16 kComponentCloseSelect = -2;
constexpr SInt16 kComponentCanDoSelect = -3;
constexpr SInt16 kComponentVersionSelect = -4;

constexpr OSStatus badComponentInstance = static_cast<OSStatus>(0x80008001u);
constexpr OSStatus badComponentSelector = static_cast<OSStatus>(0x80008002u);
constexpr OSStatus paramErr = -50;
constexpr OSStatus kAudio_ParamError = -50;
constexpr OSStatus memFullErr = -108;
/** No component of the description or handle is registered. */
constexpr OSStatus invalidComponentID = -3000;

// ---------------------------------------------------------------------------------------------
// Audio Unit types and records

typedef ComponentInstance AudioUnit;
typedef AudioUnit MusicDeviceComponent;
typedef UInt32 AudioUnitPropertyID;
typedef UInt32 AudioUnitScope;
typedef UInt32 AudioUnitElement;
typedef UInt32 AudioUnitParameterID;
typedef Float32 AudioUnitParameterValue;
typedef UInt32 AudioUnitRenderActionFlags;
typedef UInt32 AudioFormatID;
typedef UInt32 AudioFormatFlags;

struct AudioStreamBasicDescription
{
    Float64 mSampleRate; // Hz
    AudioFormatID mFormatID;
    AudioFormatFlags mFormatFlags;
    UInt32 mBytesPerPacket;
    UInt32 mFramesPerPacket;
    UInt32 mBytesPerFrame;
    UInt32 mChannelsPerFrame;
    UInt32 mBitsPerChannel;
    UInt32 mReserved;
};
static_assert(sizeof(AudioStreamBasicDescription) == 40, "AudioStreamBasicDescription layout");
static_assert(offsetof(AudioStreamBasicDescription, mFormatID) == 8, "ASBD layout");
static_assert(offsetof(AudioStreamBasicDescription, mChannelsPerFrame) == 28, "ASBD layout");
static_assert(offsetof(AudioStreamBasicDescription, mBitsPerChannel) == 32, "ASBD layout");

struct AudioBuffer
{
    UInt32 mNumberChannels;
    UInt32 mDataByteSize;
    void* mData;
};
static_assert(sizeof(AudioBuffer) == 16, "AudioBuffer layout");
static_assert(offsetof(AudioBuffer, mData) == 8, "AudioBuffer layout");

/** Variable length: mNumberBuffers entries follow; callers allocate room for more than one. */
struct AudioBufferList
{
    UInt32 mNumberBuffers;
    AudioBuffer mBuffers[1];
};
static_assert(offsetof(AudioBufferList, mBuffers) == 8, "AudioBufferList layout");
static_assert(sizeof(AudioBufferList) == 24, "AudioBufferList layout");

/** Bytes of an AudioBufferList with n buffers. */
constexpr std::size_t audioBufferListSize(UInt32 n)
{
    return offsetof(AudioBufferList, mBuffers) + sizeof(AudioBuffer) * (n == 0 ? 1 : n);
}

struct SMPTETime
{
    SInt16 mSubframes;
    SInt16 mSubframeDivisor;
    UInt32 mCounter;
    UInt32 mType;
    UInt32 mFlags;
    SInt16 mHours;
    SInt16 mMinutes;
    SInt16 mSeconds;
    SInt16 mFrames;
};
static_assert(sizeof(SMPTETime) == 24, "SMPTETime layout");

struct AudioTimeStamp
{
    Float64 mSampleTime;
    UInt64 mHostTime;
    Float64 mRateScalar;
    UInt64 mWordClockTime;
    SMPTETime mSMPTETime;
    UInt32 mFlags;
    UInt32 mReserved;
};
static_assert(sizeof(AudioTimeStamp) == 64, "AudioTimeStamp layout");
static_assert(offsetof(AudioTimeStamp, mSMPTETime) == 32, "AudioTimeStamp layout");
static_assert(offsetof(AudioTimeStamp, mFlags) == 56, "AudioTimeStamp layout");

constexpr UInt32 kAudioTimeStampSampleTimeValid = 1u << 0;

struct AUChannelInfo
{
    SInt16 inChannels;
    SInt16 outChannels;
};
static_assert(sizeof(AUChannelInfo) == 4, "AUChannelInfo layout");

struct AUPreset
{
    SInt32 presetNumber;
    CFStringRef presetName;
};
static_assert(sizeof(AUPreset) == 16, "AUPreset layout");
static_assert(offsetof(AUPreset, presetName) == 8, "AUPreset layout");

struct AudioUnitCocoaViewInfo
{
    CFURLRef mCocoaAUViewBundleLocation;
    CFStringRef mCocoaAUViewClass[1];
};
static_assert(sizeof(AudioUnitCocoaViewInfo) == 16, "AudioUnitCocoaViewInfo layout");

typedef UInt32 AudioUnitParameterUnit;
typedef UInt32 AudioUnitParameterOptions;

struct AudioUnitParameterInfo
{
    char name[52];
    CFStringRef unitName;
    UInt32 clumpID;
    CFStringRef cfNameString;
    AudioUnitParameterUnit unit;
    AudioUnitParameterValue minValue;
    AudioUnitParameterValue maxValue;
    AudioUnitParameterValue defaultValue;
    AudioUnitParameterOptions flags;
};
static_assert(offsetof(AudioUnitParameterInfo, unitName) == 56, "AudioUnitParameterInfo layout");
static_assert(offsetof(AudioUnitParameterInfo, clumpID) == 64, "AudioUnitParameterInfo layout");
static_assert(offsetof(AudioUnitParameterInfo, cfNameString) == 72,
              "AudioUnitParameterInfo layout");
static_assert(offsetof(AudioUnitParameterInfo, unit) == 80, "AudioUnitParameterInfo layout");
static_assert(offsetof(AudioUnitParameterInfo, minValue) == 84, "AudioUnitParameterInfo layout");
static_assert(offsetof(AudioUnitParameterInfo, flags) == 96, "AudioUnitParameterInfo layout");
static_assert(sizeof(AudioUnitParameterInfo) == 104, "AudioUnitParameterInfo layout");

struct AudioUnitParameter
{
    AudioUnit mAudioUnit;
    AudioUnitParameterID mParameterID;
    AudioUnitScope mScope;
    AudioUnitElement mElement;
};
static_assert(sizeof(AudioUnitParameter) == 24, "AudioUnitParameter layout");

struct AudioUnitProperty
{
    AudioUnit mAudioUnit;
    AudioUnitPropertyID mPropertyID;
    AudioUnitScope mScope;
    AudioUnitElement mElement;
};
static_assert(sizeof(AudioUnitProperty) == 24, "AudioUnitProperty layout");

typedef UInt32 AudioUnitEventType;

struct AudioUnitEvent
{
    AudioUnitEventType mEventType;
    union
    {
        AudioUnitParameter mParameter;
        AudioUnitProperty mProperty;
    } mArgument;
};
static_assert(offsetof(AudioUnitEvent, mArgument) == 8, "AudioUnitEvent layout");
static_assert(sizeof(AudioUnitEvent) == 32, "AudioUnitEvent layout");

typedef UInt32 AUParameterEventType;
constexpr AUParameterEventType kParameterEvent_Immediate = 1;
constexpr AUParameterEventType kParameterEvent_Ramped = 2;

/** One scheduled parameter change for the next render cycle; offsets in frames of that cycle. */
struct AudioUnitParameterEvent
{
    AudioUnitScope scope;
    AudioUnitElement element;
    AudioUnitParameterID parameter;
    AUParameterEventType eventType;
    union
    {
        struct
        {
            SInt32 startBufferOffset; // may be negative: a ramp that began in an earlier cycle
            UInt32 durationInFrames;
            AudioUnitParameterValue startValue;
            AudioUnitParameterValue endValue;
        } ramp;
        struct
        {
            UInt32 bufferOffset;
            AudioUnitParameterValue value;
        } immediate;
    } eventValues;
};
static_assert(sizeof(AudioUnitParameterEvent) == 32, "AudioUnitParameterEvent layout");
static_assert(offsetof(AudioUnitParameterEvent, eventValues) == 16,
              "AudioUnitParameterEvent layout");

extern "C"
{
    /** Supplies a unit's input: fill (or repoint) ioData's buffers with inNumberFrames frames. */
    typedef OSStatus (*AURenderCallback)(void* inRefCon, AudioUnitRenderActionFlags* ioActionFlags,
                                         const AudioTimeStamp* inTimeStamp, UInt32 inBusNumber,
                                         UInt32 inNumberFrames, AudioBufferList* ioData);

    /** Told after a unit's property changed. */
    typedef void (*AudioUnitPropertyListenerProc)(void* inRefCon, AudioUnit inUnit,
                                                  AudioUnitPropertyID inID, AudioUnitScope inScope,
                                                  AudioUnitElement inElement);
}

struct AURenderCallbackStruct
{
    AURenderCallback inputProc;
    void* inputProcRefCon;
};
static_assert(sizeof(AURenderCallbackStruct) == 16, "AURenderCallbackStruct layout");

// Component types and the canonical format.
constexpr OSType kAudioUnitType_Effect = 0x61756678;        // 'aufx'
constexpr OSType kAudioUnitType_MusicEffect = 0x61756d66;   // 'aumf'
constexpr AudioFormatID kAudioFormatLinearPCM = 0x6c70636d; // 'lpcm'

constexpr AudioFormatFlags kAudioFormatFlagIsFloat = 1u << 0;
constexpr AudioFormatFlags kAudioFormatFlagIsBigEndian = 1u << 1;
constexpr AudioFormatFlags kAudioFormatFlagIsSignedInteger = 1u << 2;
constexpr AudioFormatFlags kAudioFormatFlagIsPacked = 1u << 3;
constexpr AudioFormatFlags kAudioFormatFlagIsNonInterleaved = 1u << 5;
/** 32-bit float, packed, non-interleaved (0x29): the format every unit here speaks. */
constexpr AudioFormatFlags kAudioFormatFlagsCanonicalNonInterleaved =
    kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked | kAudioFormatFlagIsNonInterleaved;

// Scopes.
constexpr AudioUnitScope kAudioUnitScope_Global = 0;
constexpr AudioUnitScope kAudioUnitScope_Input = 1;
constexpr AudioUnitScope kAudioUnitScope_Output = 2;
constexpr AudioUnitScope kAudioUnitScope_Group = 3;
constexpr AudioUnitScope kAudioUnitScope_Part = 4;

// Properties.
constexpr AudioUnitPropertyID kAudioUnitProperty_ClassInfo = 0;
constexpr AudioUnitPropertyID kAudioUnitProperty_SampleRate = 2;
constexpr AudioUnitPropertyID kAudioUnitProperty_ParameterList = 3;
constexpr AudioUnitPropertyID kAudioUnitProperty_ParameterInfo = 4;
constexpr AudioUnitPropertyID kAudioUnitProperty_CPULoad = 6;
constexpr AudioUnitPropertyID kAudioUnitProperty_StreamFormat = 8;
constexpr AudioUnitPropertyID kAudioUnitProperty_ElementCount = 11;
constexpr AudioUnitPropertyID kAudioUnitProperty_Latency = 12;
constexpr AudioUnitPropertyID kAudioUnitProperty_SupportedNumChannels = 13;
constexpr AudioUnitPropertyID kAudioUnitProperty_MaximumFramesPerSlice = 14;
constexpr AudioUnitPropertyID kAudioUnitProperty_TailTime = 20;
constexpr AudioUnitPropertyID kAudioUnitProperty_BypassEffect = 21;
constexpr AudioUnitPropertyID kAudioUnitProperty_SetRenderCallback = 23;
constexpr AudioUnitPropertyID kAudioUnitProperty_FactoryPresets = 24;
constexpr AudioUnitPropertyID kAudioUnitProperty_RenderQuality = 26;
constexpr AudioUnitPropertyID kAudioUnitProperty_InPlaceProcessing = 29;
constexpr AudioUnitPropertyID kAudioUnitProperty_ElementName = 30;
constexpr AudioUnitPropertyID kAudioUnitProperty_CocoaUI = 31;
constexpr AudioUnitPropertyID kAudioUnitProperty_PresentPreset = 36;

// Render action flags.
constexpr AudioUnitRenderActionFlags kAudioUnitRenderAction_PreRender = 1u << 2;
constexpr AudioUnitRenderActionFlags kAudioUnitRenderAction_PostRender = 1u << 3;
constexpr AudioUnitRenderActionFlags kAudioUnitRenderAction_OutputIsSilence = 1u << 4;

// Parameter units and flags.
constexpr AudioUnitParameterUnit kAudioUnitParameterUnit_Generic = 0;
constexpr AudioUnitParameterOptions kAudioUnitParameterFlag_Global = 1u << 0;
constexpr AudioUnitParameterOptions kAudioUnitParameterFlag_CFNameRelease = 1u << 4;
constexpr AudioUnitParameterOptions kAudioUnitParameterFlag_HasCFNameString = 1u << 27;
constexpr AudioUnitParameterOptions kAudioUnitParameterFlag_IsElementMeta = 1u << 29;
constexpr AudioUnitParameterOptions kAudioUnitParameterFlag_IsReadable = 1u << 30;
constexpr AudioUnitParameterOptions kAudioUnitParameterFlag_IsWritable = 1u << 31;

// AudioToolbox event types; a parameter ID of kAUParameterAnyID in a notification reaches every
// listener of that unit and scope.
constexpr AudioUnitEventType kAudioUnitEvent_ParameterValueChange = 0;
constexpr AudioUnitEventType kAudioUnitEvent_BeginParameterChangeGesture = 1;
constexpr AudioUnitEventType kAudioUnitEvent_EndParameterChangeGesture = 2;
constexpr AudioUnitEventType kAudioUnitEvent_PropertyChange = 3;
constexpr AudioUnitParameterID kAUParameterAnyID = 0xFFFFFFFFu;

// Statuses.
constexpr OSStatus kAudioUnitErr_InvalidProperty = -10879;
constexpr OSStatus kAudioUnitErr_InvalidParameter = -10878;
constexpr OSStatus kAudioUnitErr_InvalidElement = -10877;
constexpr OSStatus kAudioUnitErr_NoConnection = -10876;
constexpr OSStatus kAudioUnitErr_FailedInitialization = -10875;
constexpr OSStatus kAudioUnitErr_TooManyFramesToProcess = -10874;
constexpr OSStatus kAudioUnitErr_FormatNotSupported = -10868;
constexpr OSStatus kAudioUnitErr_Uninitialized = -10867;
constexpr OSStatus kAudioUnitErr_InvalidScope = -10866;
constexpr OSStatus kAudioUnitErr_PropertyNotWritable = -10865;
constexpr OSStatus kAudioUnitErr_InvalidPropertyValue = -10851;
constexpr OSStatus kAudioUnitErr_Initialized = -10849;

// AudioUnit selectors (ComponentParameters::what) and the order of their params:
constexpr SInt16 kAudioUnitInitializeSelect = 1;   // -
constexpr SInt16 kAudioUnitUninitializeSelect = 2; // -
constexpr SInt16 kAudioUnitGetPropertyInfoSelect =
    3; // id, scope, element, UInt32* size, Boolean* writable
constexpr SInt16 kAudioUnitGetPropertySelect = 4; // id, scope, element, void* data, UInt32* ioSize
constexpr SInt16 kAudioUnitSetPropertySelect =
    5; // id, scope, element, const void* data, UInt32 size
constexpr SInt16 kAudioUnitGetParameterSelect = 6; // id, scope, element, Float32* value
constexpr SInt16 kAudioUnitSetParameterSelect =
    7;                                      // id, scope, element, Float32 value, UInt32 offset
constexpr SInt16 kAudioUnitResetSelect = 9; // scope, element
constexpr SInt16 kAudioUnitAddPropertyListenerSelect = 10;    // id, proc, refCon
constexpr SInt16 kAudioUnitRemovePropertyListenerSelect = 11; // id, proc
constexpr SInt16 kAudioUnitRenderSelect =
    14; // AudioUnitRenderActionFlags*, const AudioTimeStamp*, bus, frames, AudioBufferList*
constexpr SInt16 kAudioUnitScheduleParametersSelect = 17;                 // events, count
constexpr SInt16 kAudioUnitRemovePropertyListenerWithUserDataSelect = 18; // id, proc, refCon
constexpr SInt16 kMusicDeviceMIDIEventSelect = 0x0101; // status, data1, data2, offset frames
constexpr SInt16 kMusicDeviceSysExSelect = 0x0102;     // const UInt8* data, UInt32 length

namespace platform::mac
{

/** A Float32 as one word of ComponentParameters::params (its bit pattern, zero-extended). */
QFB_MAC_API std::intptr_t floatParam(Float32 value) noexcept;
/** The Float32 that floatParam put into a word. */
QFB_MAC_API Float32 paramFloat(std::intptr_t word) noexcept;

} // namespace platform::mac

// ---------------------------------------------------------------------------------------------
// The C calls. Every one answers badComponentInstance for a handle that was never opened or has
// been closed, and then touches nothing.

extern "C"
{
    // Component Manager.
    QFB_MAC_API Component RegisterComponent(ComponentDescription* cd, ComponentRoutineUPP entry,
                                            SInt16 global, Handle name, Handle info, Handle icon);
    /**
     * Registers the component of a bundle as a Mac host finds it: reads Contents/Info.plist (its
     * CFBundleExecutable and the first entry of its AudioComponents array: type, subtype and
     * manufacturer as four-character strings and the entry symbol under "entry"; name and
     * version are the host's to read),
     * dlopens Contents/MacOS/<executable>, finds the entry with dlsym. The module stays loaded for
     * the life of the process. Answers 0 and the component, or a non-zero status (bad bundle,
     * unreadable plist, missing keys, module or symbol).
     */
    QFB_MAC_API OSStatus RegisterComponentBundle(const char* bundlePath, Component* outComponent);
    QFB_MAC_API OSErr UnregisterComponent(Component aComponent);
    /** The next registered component after aComponent (null: the first) matching looking (null
        or zero fields match anything; a non-zero mask selects the flags bits compared). */
    QFB_MAC_API Component FindNextComponent(Component aComponent, ComponentDescription* looking);
    QFB_MAC_API long CountComponents(ComponentDescription* looking);
    /** Description of a component, or of the component of an open instance. name, info and icon
        are not filled (pass null). */
    QFB_MAC_API OSErr GetComponentInfo(Component aComponent, ComponentDescription* cd, Handle name,
                                       Handle info, Handle icon);
    QFB_MAC_API OSErr OpenAComponent(Component aComponent, ComponentInstance* ci);
    QFB_MAC_API ComponentInstance OpenComponent(Component aComponent);
    QFB_MAC_API OSErr CloseComponent(ComponentInstance ci);
    QFB_MAC_API Handle GetComponentInstanceStorage(ComponentInstance ci);
    QFB_MAC_API void SetComponentInstanceStorage(ComponentInstance ci, Handle storage);
    QFB_MAC_API ComponentResult CallComponentCanDo(ComponentInstance ci, SInt16 ftnNumber);
    QFB_MAC_API ComponentResult CallComponentVersion(ComponentInstance ci);
    /** Calls the instance's entry with params and its storage: the one road of every call. */
    QFB_MAC_API ComponentResult CallComponentDispatch(ComponentInstance ci,
                                                      ComponentParameters* params);

    // AudioUnit.
    QFB_MAC_API OSStatus AudioUnitInitialize(AudioUnit inUnit);
    QFB_MAC_API OSStatus AudioUnitUninitialize(AudioUnit inUnit);
    QFB_MAC_API OSStatus AudioUnitReset(AudioUnit inUnit, AudioUnitScope inScope,
                                        AudioUnitElement inElement);
    QFB_MAC_API OSStatus AudioUnitGetPropertyInfo(AudioUnit inUnit, AudioUnitPropertyID inID,
                                                  AudioUnitScope inScope,
                                                  AudioUnitElement inElement, UInt32* outDataSize,
                                                  Boolean* outWritable);
    /**
     * Reads a property. outData null: answers its size in *ioDataSize. Otherwise the unit writes
     * its full value into a zero-filled buffer of the property's size; the caller receives the
     * first min(*ioDataSize, size) bytes and *ioDataSize is set to that count. Values that hand
     * the caller new CF references, which the caller releases: class info (the dictionary),
     * factory presets (the array), element name, present preset (its name), Cocoa UI (URL and
     * class name), parameter info when its flags carry kAudioUnitParameterFlag_CFNameRelease (the
     * name). A reference that the caller's buffer is too short to receive is released here.
     */
    QFB_MAC_API OSStatus AudioUnitGetProperty(AudioUnit inUnit, AudioUnitPropertyID inID,
                                              AudioUnitScope inScope, AudioUnitElement inElement,
                                              void* outData, UInt32* ioDataSize);
    QFB_MAC_API OSStatus AudioUnitSetProperty(AudioUnit inUnit, AudioUnitPropertyID inID,
                                              AudioUnitScope inScope, AudioUnitElement inElement,
                                              const void* inData, UInt32 inDataSize);
    QFB_MAC_API OSStatus AudioUnitAddPropertyListener(AudioUnit inUnit, AudioUnitPropertyID inID,
                                                      AudioUnitPropertyListenerProc inProc,
                                                      void* inProcUserData);
    QFB_MAC_API OSStatus AudioUnitRemovePropertyListener(AudioUnit inUnit, AudioUnitPropertyID inID,
                                                         AudioUnitPropertyListenerProc inProc);
    QFB_MAC_API OSStatus AudioUnitRemovePropertyListenerWithUserData(
        AudioUnit inUnit, AudioUnitPropertyID inID, AudioUnitPropertyListenerProc inProc,
        void* inProcUserData);
    QFB_MAC_API OSStatus AudioUnitGetParameter(AudioUnit inUnit, AudioUnitParameterID inID,
                                               AudioUnitScope inScope, AudioUnitElement inElement,
                                               AudioUnitParameterValue* outValue);
    QFB_MAC_API OSStatus AudioUnitSetParameter(AudioUnit inUnit, AudioUnitParameterID inID,
                                               AudioUnitScope inScope, AudioUnitElement inElement,
                                               AudioUnitParameterValue inValue,
                                               UInt32 inBufferOffsetInFrames);
    /** Events for the next AudioUnitRender only. */
    QFB_MAC_API OSStatus AudioUnitScheduleParameters(
        AudioUnit inUnit, const AudioUnitParameterEvent* inParameterEvent, UInt32 inNumParamEvents);
    QFB_MAC_API OSStatus AudioUnitRender(AudioUnit inUnit,
                                         AudioUnitRenderActionFlags* ioActionFlags,
                                         const AudioTimeStamp* inTimeStamp,
                                         UInt32 inOutputBusNumber, UInt32 inNumberFrames,
                                         AudioBufferList* ioData);

    // MusicDevice.
    QFB_MAC_API OSStatus MusicDeviceMIDIEvent(MusicDeviceComponent inUnit, UInt32 inStatus,
                                              UInt32 inData1, UInt32 inData2,
                                              UInt32 inOffsetSampleFrame);
    QFB_MAC_API OSStatus MusicDeviceSysEx(MusicDeviceComponent inUnit, const UInt8* inData,
                                          UInt32 inLength);
}

// ---------------------------------------------------------------------------------------------
// AudioToolbox: parameter and event listeners. Delivery is synchronous on the thread that
// notifies (no run loop hop), so begin, value and end events keep their order; the sending
// listener itself is not told.

struct AUListenerBase;
namespace platform::mac
{
class RunLoop;
} // namespace platform::mac
/** A thread's run loop (the object behind NSRunLoop; see CocoaStandIn.h). */
typedef platform::mac::RunLoop* CFRunLoopRef;
typedef AUListenerBase* AUParameterListenerRef;
typedef AUParameterListenerRef AUEventListenerRef;

extern "C"
{
    typedef void (*AUEventListenerProc)(void* inCallbackRefCon, void* inObject,
                                        const AudioUnitEvent* inEvent, UInt64 inEventHostTime,
                                        AudioUnitParameterValue inParameterValue);

    /** inRunLoop, inRunLoopMode, the interval and the granularity are accepted and not used. */
    QFB_MAC_API OSStatus AUEventListenerCreate(AUEventListenerProc inProc, void* inUserData,
                                               CFRunLoopRef inRunLoop, CFStringRef inRunLoopMode,
                                               Float32 inNotificationInterval,
                                               Float32 inValueChangeGranularity,
                                               AUEventListenerRef* outListener);
    /** Adds interest in an event (parameter: unit, ID, scope, element; property: unit, ID,
        scope, element). Property changes are heard through the unit's property listeners. */
    QFB_MAC_API OSStatus AUEventListenerAddEventType(AUEventListenerRef inListener, void* inObject,
                                                     const AudioUnitEvent* inEvent);
    QFB_MAC_API OSStatus AUEventListenerRemoveEventType(AUEventListenerRef inListener,
                                                        void* inObject,
                                                        const AudioUnitEvent* inEvent);
    QFB_MAC_API OSStatus AUListenerDispose(AUParameterListenerRef inListener);
    /** Tells every interested listener but the sender; a value change carries the parameter's
        current value as read from the unit. */
    QFB_MAC_API OSStatus AUEventListenerNotify(AUEventListenerRef inSendingListener,
                                               void* inSendingObject,
                                               const AudioUnitEvent* inEvent);
    /** Sets the parameter through the unit, then notifies a value change. */
    QFB_MAC_API OSStatus AUParameterSet(AUParameterListenerRef inSendingListener,
                                        void* inSendingObject,
                                        const AudioUnitParameter* inParameter,
                                        AudioUnitParameterValue inValue,
                                        UInt32 inBufferOffsetInFrames);
    /** Notifies a value change of a parameter (kAUParameterAnyID: every one of that scope). */
    QFB_MAC_API OSStatus AUParameterListenerNotify(AUParameterListenerRef inSendingListener,
                                                   void* inSendingObject,
                                                   const AudioUnitParameter* inParameter);
}
