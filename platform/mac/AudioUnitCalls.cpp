// The AudioUnit and MusicDevice calls: each packs its arguments into ComponentParameters in the
// order AudioUnitApi.h lists and hands them to the instance's entry.

#include "platform/mac/AudioUnitApi.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <vector>

namespace
{

// Turns the C calls made on an audio unit into dispatches identified by a selector. word() widens
// an argument to one pointer-sized slot, call() fills the parameter block, and the status of the
// dispatch goes back to the caller unchanged. Nearly all entry points are one such forward.
// Reading a property takes more: the size is asked for first, the unit writes into a private
// buffer, the caller gets what it has room for, and CF references lost in the cut are released.
// Nothing is remembered between calls.
template <typename T> std::intptr_t word(T value)
{
    // The choice must be made at compile time: static_cast does not accept a pointer here and
    // reinterpret_cast does not convert between integer types, so each branch compiles only for
    // its own kind of T.
    if constexpr (std::is_pointer_v<T>)
    {
        return reinterpret_cast<std::intptr_t>(value);
    }
    else
    {
        return static_cast<std::intptr_t>(value);
    }
}

// Sends one selector with its arguments. The loop does not check the capacity of the params array,
// so a longer argument list must be compared with it first; the longest list here has five
// entries.
OSStatus call(AudioUnit unit, SInt16 what, std::initializer_list<std::intptr_t> args)
{
    // Value initialization leaves every field and slot that is not set below at zero.
    ComponentParameters params{};
    params.what = what;
    // Counts bytes, not arguments: five arguments in 8-byte slots give 40. The UInt8 field can
    // describe at most 31 such slots (248 bytes).
    params.paramSize = static_cast<UInt8>(args.size() * sizeof(std::intptr_t));
    std::size_t i = 0;
    for (const std::intptr_t a : args)
    {
        params.params[i++] = a;
    }
    return CallComponentDispatch(unit, &params);
}

/** Property values up to this size are read through a stack buffer (no allocation). */
constexpr UInt32 kStackPropertyBytes = 512;

/** Offsets of the new CF references a property's value hands to the caller. */
std::vector<std::size_t> referenceOffsets(AudioUnitPropertyID id, const unsigned char* value,
                                          UInt32 size)
{
    // A property whose value carries a reference the caller must release needs a case here;
    // without one, a read into a short buffer leaks that reference.
    switch (id)
    {
    case kAudioUnitProperty_ClassInfo:
    case kAudioUnitProperty_FactoryPresets:
    case kAudioUnitProperty_ElementName:
        // The whole value is the reference, so it starts at byte 0.
        return {0};
    case kAudioUnitProperty_PresentPreset:
        return {offsetof(AUPreset, presetName)};
    case kAudioUnitProperty_CocoaUI:
        return {offsetof(AudioUnitCocoaViewInfo, mCocoaAUViewBundleLocation),
                offsetof(AudioUnitCocoaViewInfo, mCocoaAUViewClass)};
    case kAudioUnitProperty_ParameterInfo:
    {
        AudioUnitParameterOptions flags = 0;
        // A value shorter than the struct may not reach the flags or the name, so neither is
        // looked at.
        if (size < sizeof(AudioUnitParameterInfo))
        {
            return {};
        }
        // Copied out because value is a plain byte pointer with no promise of alignment for the
        // flags type.
        std::memcpy(&flags, value + offsetof(AudioUnitParameterInfo, flags), sizeof flags);
        // Both flags are needed: one says the name field is filled, the other that the receiver
        // has to release it. A name without the release flag still belongs to the unit.
        if ((flags & kAudioUnitParameterFlag_CFNameRelease) != 0 &&
            (flags & kAudioUnitParameterFlag_HasCFNameString) != 0)
        {
            return {offsetof(AudioUnitParameterInfo, cfNameString)};
        }
        return {};
    }
    default:
        return {};
    }
}

/** Releases the references of a value that the caller's buffer was too short to receive. */
void releaseCutReferences(AudioUnitPropertyID id, const unsigned char* value, UInt32 size,
                          UInt32 copied)
{
    for (const std::size_t offset : referenceOffsets(id, value, size))
    {
        // Picks references that lie wholly in the full value but did not wholly reach the caller.
        // With an 8-byte reference at offset 0 and size 8, copied 4 releases it (4 < 8), while
        // copied 8 leaves it to the caller, who now owns it.
        if (copied < offset + sizeof(CFTypeRef) && size >= offset + sizeof(CFTypeRef))
        {
            CFTypeRef reference = nullptr;
            std::memcpy(&reference, value + offset, sizeof reference);
            if (reference != nullptr)
            {
                CFRelease(reference);
            }
        }
    }
}

} // namespace

extern "C"
{

    OSStatus AudioUnitInitialize(AudioUnit inUnit)
    {
        return call(inUnit, kAudioUnitInitializeSelect, {});
    }

    OSStatus AudioUnitUninitialize(AudioUnit inUnit)
    {
        return call(inUnit, kAudioUnitUninitializeSelect, {});
    }

    OSStatus AudioUnitReset(AudioUnit inUnit, AudioUnitScope inScope, AudioUnitElement inElement)
    {
        return call(inUnit, kAudioUnitResetSelect, {word(inScope), word(inElement)});
    }

    OSStatus AudioUnitGetPropertyInfo(AudioUnit inUnit, AudioUnitPropertyID inID,
                                      AudioUnitScope inScope, AudioUnitElement inElement,
                                      UInt32* outDataSize, Boolean* outWritable)
    {
        return call(
            inUnit, kAudioUnitGetPropertyInfoSelect,
            {word(inID), word(inScope), word(inElement), word(outDataSize), word(outWritable)});
    }

    // On entry *ioDataSize is the room in outData, on success the number of bytes copied. If
    // either dispatch fails, outData and *ioDataSize stay as they were.
    OSStatus AudioUnitGetProperty(AudioUnit inUnit, AudioUnitPropertyID inID,
                                  AudioUnitScope inScope, AudioUnitElement inElement, void* outData,
                                  UInt32* ioDataSize)
    {
        if (ioDataSize == nullptr)
        {
            return kAudio_ParamError;
        }
        UInt32 size = 0;
        Boolean writable = 0;
        const OSStatus info =
            AudioUnitGetPropertyInfo(inUnit, inID, inScope, inElement, &size, &writable);
        if (info != noErr)
        {
            return info;
        }
        // A null outData asks for the size only. The value itself is not fetched, so no new
        // reference arises that would need a release.
        if (outData == nullptr)
        {
            *ioDataSize = size;
            return noErr;
        }
        // The unit always writes its whole value; the caller gets as much as it asked for.
        alignas(16) unsigned char stack[kStackPropertyBytes];
        // Declared outside the branch because buffer may point into it until the end of the
        // function; it stays empty for small values.
        std::vector<unsigned char> heap;
        unsigned char* buffer = stack;
        // 512 bytes still use the stack, 513 allocate. Both buffers start zeroed, so a reference
        // the unit leaves unwritten reads as null and is skipped by the release step.
        if (size > kStackPropertyBytes)
        {
            heap.assign(size, 0);
            buffer = heap.data();
        }
        else
        {
            std::memset(stack, 0, sizeof stack);
        }
        // Tells the unit the capacity and receives the number of bytes it wrote.
        UInt32 written = size;
        const OSStatus status =
            call(inUnit, kAudioUnitGetPropertySelect,
                 {word(inID), word(inScope), word(inElement), word(buffer), word(&written)});
        if (status != noErr)
        {
            return status;
        }
        // Bounded by the caller's room, the bytes reported and the buffer's own size, so a unit
        // reporting too much cannot cause a read past the buffer. Room 4 with written and size 8
        // copies 4.
        const UInt32 copied = std::min({*ioDataSize, written, size});
        std::memcpy(outData, buffer, copied);
        if (copied < size)
        {
            // The caller cannot receive the new references the unit handed out: drop them here.
            releaseCutReferences(inID, buffer, size, copied);
        }
        *ioDataSize = copied;
        return noErr;
    }

    OSStatus AudioUnitSetProperty(AudioUnit inUnit, AudioUnitPropertyID inID,
                                  AudioUnitScope inScope, AudioUnitElement inElement,
                                  const void* inData, UInt32 inDataSize)
    {
        return call(inUnit, kAudioUnitSetPropertySelect,
                    {word(inID), word(inScope), word(inElement), word(inData), word(inDataSize)});
    }

    OSStatus AudioUnitAddPropertyListener(AudioUnit inUnit, AudioUnitPropertyID inID,
                                          AudioUnitPropertyListenerProc inProc,
                                          void* inProcUserData)
    {
        return call(inUnit, kAudioUnitAddPropertyListenerSelect,
                    {word(inID), reinterpret_cast<std::intptr_t>(inProc), word(inProcUserData)});
    }

    // Identifies the listener by property and procedure alone; the variant below also passes the
    // user data, which tells apart registrations sharing one procedure.
    OSStatus AudioUnitRemovePropertyListener(AudioUnit inUnit, AudioUnitPropertyID inID,
                                             AudioUnitPropertyListenerProc inProc)
    {
        return call(inUnit, kAudioUnitRemovePropertyListenerSelect,
                    {word(inID), reinterpret_cast<std::intptr_t>(inProc)});
    }

    OSStatus AudioUnitRemovePropertyListenerWithUserData(AudioUnit inUnit, AudioUnitPropertyID inID,
                                                         AudioUnitPropertyListenerProc inProc,
                                                         void* inProcUserData)
    {
        return call(inUnit, kAudioUnitRemovePropertyListenerWithUserDataSelect,
                    {word(inID), reinterpret_cast<std::intptr_t>(inProc), word(inProcUserData)});
    }

    // The null check comes first because the unit delivers the value through this pointer.
    OSStatus AudioUnitGetParameter(AudioUnit inUnit, AudioUnitParameterID inID,
                                   AudioUnitScope inScope, AudioUnitElement inElement,
                                   AudioUnitParameterValue* outValue)
    {
        if (outValue == nullptr)
        {
            return kAudio_ParamError;
        }
        return call(inUnit, kAudioUnitGetParameterSelect,
                    {word(inID), word(inScope), word(inElement), word(outValue)});
    }

    OSStatus AudioUnitSetParameter(AudioUnit inUnit, AudioUnitParameterID inID,
                                   AudioUnitScope inScope, AudioUnitElement inElement,
                                   AudioUnitParameterValue inValue, UInt32 inBufferOffsetInFrames)
    {
        // The value goes through floatParam because word() would convert it to an integer and turn
        // 0.5 into 0.
        return call(inUnit, kAudioUnitSetParameterSelect,
                    {word(inID), word(inScope), word(inElement), platform::mac::floatParam(inValue),
                     word(inBufferOffsetInFrames)});
    }

    OSStatus AudioUnitScheduleParameters(AudioUnit inUnit,
                                         const AudioUnitParameterEvent* inParameterEvent,
                                         UInt32 inNumParamEvents)
    {
        return call(inUnit, kAudioUnitScheduleParametersSelect,
                    {word(inParameterEvent), word(inNumParamEvents)});
    }

    // The flags, time stamp and buffer list travel as pointers, so the unit works directly on the
    // caller's objects. Packing the arguments uses no heap memory or lock, which matters on an
    // audio thread.
    OSStatus AudioUnitRender(AudioUnit inUnit, AudioUnitRenderActionFlags* ioActionFlags,
                             const AudioTimeStamp* inTimeStamp, UInt32 inOutputBusNumber,
                             UInt32 inNumberFrames, AudioBufferList* ioData)
    {
        return call(inUnit, kAudioUnitRenderSelect,
                    {word(ioActionFlags), word(inTimeStamp), word(inOutputBusNumber),
                     word(inNumberFrames), word(ioData)});
    }

    // Status and data bytes stay separate words: a note-on for middle C is 0x90, 60 and a
    // velocity, followed by the frame offset.
    OSStatus MusicDeviceMIDIEvent(MusicDeviceComponent inUnit, UInt32 inStatus, UInt32 inData1,
                                  UInt32 inData2, UInt32 inOffsetSampleFrame)
    {
        return call(inUnit, kMusicDeviceMIDIEventSelect,
                    {word(inStatus), word(inData1), word(inData2), word(inOffsetSampleFrame)});
    }

    OSStatus MusicDeviceSysEx(MusicDeviceComponent inUnit, const UInt8* inData, UInt32 inLength)
    {
        return call(inUnit, kMusicDeviceSysExSelect, {word(inData), word(inLength)});
    }

} // extern "C"
