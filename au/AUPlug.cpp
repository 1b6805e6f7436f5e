/*
 * Turns Audio Unit host requests into calls on one VST effect and keeps the unit's global element
 * in step with it. The constructor builds the effect, the preset list and the stored parameter
 * copies; release() undoes all of it, whether construction failed or the unit closes. Reads pull a
 * value from the effect into the stored copy, while writes, state restores and preset changes pass
 * through the effect, so both sides end with the same numbers. Saved state is filtered through
 * narrowedRecord before the SDK base parses it. Audio and MIDI go straight to the effect without
 * touching the stored copies.
 */
#include "au/AUPlug.h"

#include "au/BRS_AUCocoaUI.h"
#include "platform/ausdk/ParameterRecord.h"
#include "platform/vst/EditorBase.h"
#include "platform/vst/EffectBase.h"
#include "platform/vstgui/GuiEditor.h"
#include "plugin/Effect.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace
{

// The CFNameRelease bit hands the caller the string that GetParameterInfo creates; without it that
// string would leak on each query.
constexpr AudioUnitParameterOptions kParameterFlags =
    kAudioUnitParameterFlag_IsWritable | kAudioUnitParameterFlag_IsReadable |
    kAudioUnitParameterFlag_IsElementMeta | kAudioUnitParameterFlag_HasCFNameString |
    kAudioUnitParameterFlag_CFNameRelease | kAudioUnitParameterFlag_Global; // 0xE8000011
static_assert(kParameterFlags == 0xE8000011u);

constexpr std::size_t kProgramNameBuffer = 256; // characters
constexpr UInt32 kPointerSize = 8;              // bytes: properties 5000 and 5001 hold a pointer
static_assert(sizeof(void*) == kPointerSize);

// Writes the high byte first whatever the machine's byte order, since the record is big-endian:
// 0x0000012C goes out as 00 00 01 2C.
void appendBigEndian(std::vector<UInt8>& out, UInt32 value)
{
    out.push_back(static_cast<UInt8>(value >> 24));
    out.push_back(static_cast<UInt8>(value >> 16));
    out.push_back(static_cast<UInt8>(value >> 8));
    out.push_back(static_cast<UInt8>(value));
}

/**
 * The parameter record of a saved state narrowed to what this unit has: entries of global element
 * 0 with an ID below numParams and a finite value (limited to 0..1), in their order. Every field is
 * read within the record's bytes and an entry is taken only when whole. Blocks of the input and
 * output scopes (element 0, which the unit has) are skipped whole; a block for any other scope or
 * element ends the record, as a missing element does.
 */
std::vector<UInt8> narrowedRecord(const UInt8* bytes, std::size_t length, UInt32 numParams)
{
    // Visitor for walkParameterRecord: block() is told of each block's scope and element and
    // answers whether to go on, entry() receives the pairs inside it.
    struct Narrow
    {
        UInt32 numParams;
        std::vector<UInt8> entries;
        // Counts across all blocks, so several global blocks in the input merge into one on
        // output. An ID that occurs twice is kept twice, in order.
        UInt32 keptCount = 0;
        bool global = false;
        bool block(UInt32 scope, UInt32 element)
        {
            // Set anew for each block, so entries of a skipped input or output block are not
            // mistaken for global ones.
            global = scope == kAudioUnitScope_Global && element == 0;
            const bool io =
                (scope == kAudioUnitScope_Input || scope == kAudioUnitScope_Output) && element == 0;
            return global || io;
        }
        void entry(UInt32 id, Float32 value)
        {
            // The finite test has to come before the limiting below: a NaN fails both comparisons
            // there and would pass through unchanged.
            if (!global || id >= numParams || !std::isfinite(value))
            {
                return;
            }
            value = value < 0.0f ? 0.0f : (value > 1.0f ? 1.0f : value);
            UInt32 bits = 0;
            // Copies the float's bit pattern rather than converting its value: 0.5 becomes
            // 0x3F000000.
            std::memcpy(&bits, &value, sizeof bits);
            appendBigEndian(entries, id);
            appendBigEndian(entries, bits);
            ++keptCount;
        }
    } narrow{numParams, {}};
    platform::ausdk::walkParameterRecord(bytes, length, narrow);
    std::vector<UInt8> kept;
    // With nothing kept the result is empty, without even a block header. Otherwise it is scope,
    // element, count and the pairs: ID 3 with value 1.5 gives 0, 0, 1, 3, 0x3F800000, which is 12
    // header bytes plus 8.
    if (narrow.keptCount > 0)
    {
        appendBigEndian(kept, kAudioUnitScope_Global);
        appendBigEndian(kept, 0);
        appendBigEndian(kept, narrow.keptCount);
        kept.insert(kept.end(), narrow.entries.begin(), narrow.entries.end());
    }
    return kept;
}

} // namespace

AUPlug::AUPlug(ComponentInstance instance) : AUMIDIEffectBase(instance, false)
{
    // The global element must exist before the loop below stores parameter values in it through
    // Globals().
    CreateElements();
    mChannelInfo[0] = AUChannelInfo{1, 1};
    mChannelInfo[1] = AUChannelInfo{2, 2};
    try
    {
        mVSTEffect = createEffectInstance(VST_Callback);
        mAEffect = mVSTEffect->getAeffect();
        // Set before the first dispatch, because VST_Callback finds the adapter through this field
        // when the effect calls back.
        mAEffect->user = this;

        const VstInt32 programs = mAEffect->numPrograms;
        // The trailing parentheses set every entry to null, so that release() can walk a table
        // that was only partly filled when something threw.
        mPresetTable = new AUPreset*[static_cast<std::size_t>(programs)]();
        for (VstInt32 i = 0; i < programs; ++i)
        {
            // Zeroed, so a program for which the effect writes nothing gets an empty name.
            char name[kProgramNameBuffer] = {};
            dispatch(effGetProgramNameIndexed, i, 0, name, 0.0f);
            auto* preset = new AUPreset{i, nullptr};
            // Entered in the table before the name is created, so the preset already has an owner
            // that frees it.
            mPresetTable[i] = preset;
            preset->presetName =
                CFStringCreateWithCString(kCFAllocatorDefault, name, kCFStringEncodingMacRoman);
        }
        // Null callbacks make this an array of bare pointers: it neither retains nor frees the
        // presets, which stay with mPresetTable. They must outlive any use of the array.
        mFactoryPresets = CFArrayCreate(
            kCFAllocatorDefault, const_cast<const void**>(reinterpret_cast<void**>(mPresetTable)),
            programs, nullptr);
        if (mFactoryPresets == nullptr)
        {
            throw std::bad_alloc();
        }

        const VstInt32 params = mAEffect->numParams;
        mGestureActive = new bool[static_cast<std::size_t>(params)]();
        // Gives element 0 its first copy of each value; GetParameter and NewFactoryPresetSet later
        // update these entries with SetExistingParameter.
        for (VstInt32 i = 0; i < params; ++i)
        {
            Globals()->SetParameter(static_cast<AudioUnitParameterID>(i),
                                    mAEffect->getParameter(mAEffect, i));
        }
        dispatch(effOpen, 0, 0, nullptr, 0.0f);
        mHasEditor = mVSTEffect->getEditor() != nullptr;
    }
    catch (...)
    {
        // C++ does not run the destructor of an object whose constructor throws, so the cleanup
        // has to be called here.
        release();
        throw;
    }
}

AUPlug::~AUPlug()
{
    release();
}

void AUPlug::release() noexcept
{
    // A constructor that failed before the preset array was made leaves the table's entries to
    // count by the programs.
    const CFIndex presets = mFactoryPresets != nullptr ? CFArrayGetCount(mFactoryPresets)
                            : mAEffect != nullptr      ? mAEffect->numPrograms
                                                       : 0;
    if (mAEffect != nullptr)
    {
        // A view may still show the editor: close it while the effect is whole, and cut the
        // effect's way back to this adapter before it goes.
        AEffEditor* editor = mVSTEffect->getEditor();
        if (editor != nullptr && editor->isOpen())
        {
            editor->close();
        }
        mAEffect->user = nullptr;
        // effClose deletes the effect and with it the AEffect record, so both pointers are cleared
        // at once. From then on numParams() answers 0 and a second release() skips this block.
        dispatch(effClose, 0, 0, nullptr, 0.0f);
        mAEffect = nullptr;
        mVSTEffect = nullptr;
    }
    delete[] mGestureActive;
    mGestureActive = nullptr;
    if (mPresetTable != nullptr)
    {
        for (CFIndex i = 0; i < presets; ++i)
        {
            AUPreset* preset = mPresetTable[i];
            // Null entries are those the constructor never reached; a null name means that the
            // string could not be created.
            if (preset != nullptr && preset->presetName != nullptr)
            {
                CFRelease(preset->presetName);
            }
            delete preset;
            mPresetTable[i] = nullptr;
        }
        delete[] mPresetTable;
        mPresetTable = nullptr;
    }
    if (mFactoryPresets != nullptr)
    {
        // Having no callbacks, the array does not touch its entries when it goes, so freeing the
        // presets first does no harm. Its count was read at the top.
        CFRelease(mFactoryPresets);
        mFactoryPresets = nullptr;
    }
}

// Needs a live effect: there is no null check here, so code that may run without one, such as
// release(), tests mAEffect first.
VstIntPtr AUPlug::dispatch(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt)
{
    return mAEffect->dispatcher(mAEffect, opcode, index, value, ptr, opt);
}

void AUPlug::tellSampleRate()
{
    dispatch(effSetSampleRate, 0, 0, nullptr, static_cast<float>(GetSampleRate()));
}

OSStatus AUPlug::Version()
{
    return 1;
}

OSStatus AUPlug::Initialize()
{
    tellSampleRate();
    return AUEffectBase::Initialize();
}

OSStatus AUPlug::Reset(AudioUnitScope inScope, AudioUnitElement inElement)
{
    if (mAEffect != nullptr)
    {
        // Value 0 suspends the effect and 1 resumes it, so the new rate arrives while it is not
        // processing.
        dispatch(effMainsChanged, 0, 0, nullptr, 0.0f);
        tellSampleRate();
        dispatch(effMainsChanged, 0, 1, nullptr, 0.0f);
    }
    return AUMIDIEffectBase::Reset(inScope, inElement);
}

OSStatus AUPlug::ChangeStreamFormat(AudioUnitScope inScope, AudioUnitElement inElement,
                                    const CAStreamBasicDescription& inPrevFormat,
                                    const CAStreamBasicDescription& inNewFormat)
{
    const OSStatus status =
        AUBase::ChangeStreamFormat(inScope, inElement, inPrevFormat, inNewFormat);
    // Comes after the base call so that GetSampleRate() already reflects an accepted format. If
    // the base refused, the effect is merely told the rate still in force, and the refusal is
    // returned.
    tellSampleRate();
    return status;
}

UInt32 AUPlug::SupportedNumChannels(const AUChannelInfo** outInfo)
{
    if (outInfo != nullptr)
    {
        *outInfo = mChannelInfo;
    }
    // The number of pairs in mChannelInfo, answered even when the caller passes null to ask for
    // the count alone.
    return 2;
}

OSStatus AUPlug::GetPropertyInfo(AudioUnitPropertyID inID, AudioUnitScope inScope,
                                 AudioUnitElement inElement, UInt32& outDataSize,
                                 Boolean& outWritable)
{
    switch (inID)
    {
    case kAudioUnitProperty_CocoaUI:
        // GetProperty repeats this condition; the two must agree, or a host would be told a size
        // for a view it cannot then fetch.
        if (mVSTEffect->getEditor() == nullptr || gBundleRef == nullptr)
        {
            return kAudioUnitErr_InvalidProperty;
        }
        outDataSize = sizeof(AudioUnitCocoaViewInfo);
        outWritable = false;
        return noErr;
    case kAUPlugProperty_Effect:
        outDataSize = kPointerSize;
        outWritable = false;
        return noErr;
    case kAUPlugProperty_UserPointer:
        outDataSize = kPointerSize;
        outWritable = true;
        return noErr;
    default:
        return AUMIDIEffectBase::GetPropertyInfo(inID, inScope, inElement, outDataSize,
                                                 outWritable);
    }
}

OSStatus AUPlug::GetProperty(AudioUnitPropertyID inID, AudioUnitScope inScope,
                             AudioUnitElement inElement, void* outData)
{
    switch (inID)
    {
    case kAudioUnitProperty_CocoaUI:
    {
        if (mVSTEffect->getEditor() == nullptr || gBundleRef == nullptr)
        {
            return kAudioUnitErr_InvalidProperty;
        }
        AudioUnitCocoaViewInfo info{};
        // A Copy function, so the reference passes to the caller, who releases the URL. The class
        // name beside it is a constant string.
        info.mCocoaAUViewBundleLocation =
            CFBundleCopyBundleURL(static_cast<CFBundleRef>(gBundleRef));
        info.mCocoaAUViewClass[0] = GetAUCocoaUIViewClassName();
        std::memcpy(outData, &info, sizeof info);
        return noErr;
    }
    case kAUPlugProperty_Effect:
        // Copies the pointer itself, not the effect. The Cocoa view reads it on every idle tick;
        // ownership stays with this adapter.
        std::memcpy(outData, &mVSTEffect, kPointerSize);
        return noErr;
    default:
        return AUMIDIEffectBase::GetProperty(inID, inScope, inElement, outData);
    }
}

OSStatus AUPlug::SetProperty(AudioUnitPropertyID inID, AudioUnitScope inScope,
                             AudioUnitElement inElement, const void* inData, UInt32 inDataSize)
{
    if (inID == kAUPlugProperty_UserPointer)
    {
        mUserPointer = const_cast<void*>(inData);
        return noErr;
    }
    return AUMIDIEffectBase::SetProperty(inID, inScope, inElement, inData, inDataSize);
}

OSStatus AUPlug::GetParameter(AudioUnitParameterID inID, AudioUnitScope inScope,
                              AudioUnitElement inElement, Float32& outValue)
{
    // IDs are unsigned, so one upper bound is enough: with 7 parameters, 6 passes and 7 is
    // refused. Without an effect the bound is 0 and every ID is refused.
    if (inScope != kAudioUnitScope_Global || inID >= static_cast<UInt32>(numParams()))
    {
        return kAudioUnitErr_InvalidParameter;
    }
    if (inElement != 0)
    {
        return kAudioUnitErr_InvalidElement;
    }
    const float value = mAEffect->getParameter(mAEffect, static_cast<VstInt32>(inID));
    // Refreshes the stored copy first, because the base call below answers from that copy and not
    // from the effect.
    Globals()->SetExistingParameter(inID, value);
    return AUMIDIEffectBase::GetParameter(inID, inScope, inElement, outValue);
}

OSStatus AUPlug::SetParameter(AudioUnitParameterID inID, AudioUnitScope inScope,
                              AudioUnitElement inElement, Float32 inValue,
                              UInt32 inBufferOffsetInFrames)
{
    if (inScope != kAudioUnitScope_Global || inID >= static_cast<UInt32>(numParams()))
    {
        return kAudioUnitErr_InvalidParameter;
    }
    if (inElement != 0)
    {
        return kAudioUnitErr_InvalidElement;
    }
    // Must precede the limiting, which a NaN would pass through unchanged.
    if (!std::isfinite(inValue))
    {
        return kAudioUnitErr_InvalidParameter;
    }
    // The declared range, so that every stored value comes back through a saved state.
    const Float32 value = inValue < 0.0f ? 0.0f : (inValue > 1.0f ? 1.0f : inValue);
    // The effect and the stored copy get the same limited value: a request for 1.2 sets both to
    // 1.0.
    mAEffect->setParameter(mAEffect, static_cast<VstInt32>(inID), value);
    return AUMIDIEffectBase::SetParameter(inID, inScope, inElement, value, inBufferOffsetInFrames);
}

OSStatus AUPlug::GetParameterInfo(AudioUnitScope inScope, AudioUnitParameterID inParameterID,
                                  AudioUnitParameterInfo& outParameterInfo)
{
    if (inScope != kAudioUnitScope_Global || inParameterID >= static_cast<UInt32>(numParams()))
    {
        return kAudioUnitErr_InvalidParameter;
    }
    dispatch(effGetParamName, static_cast<VstInt32>(inParameterID), 0, outParameterInfo.name, 0.0f);
    // Built from the name the effect has just written into the C field, so this must follow the
    // dispatch. The caller owns the string, as the flags announce.
    outParameterInfo.cfNameString = CFStringCreateWithCString(
        kCFAllocatorDefault, outParameterInfo.name, kCFStringEncodingMacRoman);
    outParameterInfo.flags = kParameterFlags;
    outParameterInfo.unit = kAudioUnitParameterUnit_Generic;
    outParameterInfo.minValue = 0.0f;
    outParameterInfo.maxValue = 1.0f;
    outParameterInfo.defaultValue = 0.5f;
    return noErr;
}

OSStatus AUPlug::SaveState(CFPropertyListRef* outData)
{
    return AUBase::SaveState(outData);
}

OSStatus AUPlug::RestoreState(CFPropertyListRef inData)
{
    if (inData == nullptr)
    {
        return kAudioUnitErr_InvalidParameter;
    }
    OSStatus status = noErr;
    // The type is checked before the lookup, since a property list need not be a dictionary. The
    // value found is borrowed and must not be released here.
    const CFTypeRef data =
        CFGetTypeID(inData) == CFDictionaryGetTypeID()
            ? CFDictionaryGetValue(static_cast<CFDictionaryRef>(inData), CFSTR("data"))
            : nullptr;
    if (data != nullptr && CFGetTypeID(data) == CFDataGetTypeID())
    {
        const auto record = static_cast<CFDataRef>(data);
        const std::vector<UInt8> narrowed = narrowedRecord(
            CFDataGetBytePtr(record), static_cast<std::size_t>(CFDataGetLength(record)),
            static_cast<UInt32>(numParams()));
        // The caller's dictionary is left as it was; the narrowed record goes into a copy, which
        // keeps all the other keys for the base.
        CFMutableDictionaryRef copy = CFDictionaryCreateMutableCopy(
            kCFAllocatorDefault, 0, static_cast<CFDictionaryRef>(inData));
        CFDataRef narrowedData = CFDataCreate(kCFAllocatorDefault, narrowed.data(),
                                              static_cast<CFIndex>(narrowed.size()));
        if (copy == nullptr || narrowedData == nullptr)
        {
            if (copy != nullptr)
            {
                CFRelease(copy);
            }
            if (narrowedData != nullptr)
            {
                CFRelease(narrowedData);
            }
            return memFullErr;
        }
        CFDictionarySetValue(copy, CFSTR("data"), narrowedData);
        // The dictionary holds its own reference by now, so ours can go.
        CFRelease(narrowedData);
        status = AUBase::RestoreState(copy);
        CFRelease(copy);
    }
    else
    {
        // A state without a data record of the right type goes to the base unchanged, and the base
        // decides the answer.
        status = AUBase::RestoreState(inData);
    }
    // A state the base refuses is not passed on to the effect.
    if (status != noErr)
    {
        return status;
    }
    // The base has written only to element 0, so the effect must be brought level. Every parameter
    // is sent, including those the record left out, which go with whatever value element 0 holds.
    for (VstInt32 i = 0; i < numParams(); ++i)
    {
        mAEffect->setParameter(mAEffect, i,
                               Globals()->GetParameter(static_cast<AudioUnitParameterID>(i)));
    }
    return noErr;
}

OSStatus AUPlug::GetPresets(CFArrayRef* outData) const
{
    if (outData != nullptr)
    {
        // The caller gets a reference of its own to release, while the adapter keeps the one that
        // release() drops.
        CFRetain(mFactoryPresets);
        *outData = mFactoryPresets;
    }
    return noErr;
}

OSStatus AUPlug::NewFactoryPresetSet(const AUPreset& inNewFactoryPreset)
{
    const SInt32 number = inNewFactoryPreset.presetNumber;
    // Only the number selects the program; a negative one does not name a factory preset.
    if (number < 0 || number >= mAEffect->numPrograms)
    {
        return kAudioUnitErr_InvalidPropertyValue;
    }
    dispatch(effSetProgram, 0, number, nullptr, 0.0f);
    SetAFactoryPresetAsCurrent(inNewFactoryPreset);
    // Has to follow effSetProgram: it reads back the values of the program just selected, so that
    // the stored copies match what is heard.
    for (VstInt32 i = 0; i < numParams(); ++i)
    {
        Globals()->SetExistingParameter(static_cast<AudioUnitParameterID>(i),
                                        mAEffect->getParameter(mAEffect, i));
    }
    return noErr;
}

OSStatus AUPlug::ProcessBufferLists(AudioUnitRenderActionFlags& /*ioActionFlags*/,
                                    const AudioBufferList& inBuffer, AudioBufferList& outBuffer,
                                    UInt32 inFramesToProcess)
{
    // One buffer per channel. The second pointers stay null unless the input has exactly two
    // buffers; with two in and one out, ins[1] is set and outs[1] stays null.
    float* ins[2] = {static_cast<float*>(inBuffer.mBuffers[0].mData), nullptr};
    float* outs[2] = {static_cast<float*>(outBuffer.mBuffers[0].mData), nullptr};
    if (inBuffer.mNumberBuffers == 2)
    {
        ins[1] = static_cast<float*>(inBuffer.mBuffers[1].mData);
        // The output list decides whether a second output exists.
        if (outBuffer.mNumberBuffers >= 2)
        {
            outs[1] = static_cast<float*>(outBuffer.mBuffers[1].mData);
        }
    }
    mAEffect->processReplacing(mAEffect, ins, outs, static_cast<VstInt32>(inFramesToProcess));
    return noErr;
}

OSStatus AUPlug::HandleMidiEvent(UInt8 inStatus, UInt8 inChannel, UInt8 inData1, UInt8 inData2,
                                 UInt32 inStartFrame)
{
    // Both structures live on the stack, so their pointers hold only during the dispatch; the
    // effect has to copy what it wants to keep.
    VstMidiEvent event{};
    event.type = kVstMidiType;
    event.byteSize = sizeof(VstMidiEvent);
    event.deltaFrames = static_cast<VstInt32>(inStartFrame);
    // Joins the kind of message and the channel into one MIDI status byte: note-on 0x90 with
    // channel 2 gives 0x92.
    event.midiData[0] = static_cast<char>(inStatus | inChannel);
    event.midiData[1] = static_cast<char>(inData1);
    event.midiData[2] = static_cast<char>(inData2);
    VstEvents events{};
    events.numEvents = 1;
    // VST's event list carries generic VstEvent pointers; the type field set above tells the
    // effect to read this one as MIDI.
    events.events[0] = reinterpret_cast<VstEvent*>(&event);
    dispatch(effProcessEvents, 0, 0, &events, 0.0f);
    return noErr;
}
