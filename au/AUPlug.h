#pragma once

// The Audio Unit adapter: one Effect presented as a music-effect component on the AU SDK's
// AUMIDIEffectBase. The effect holds the true parameter values; the unit's global element 0 keeps a
// copy that every host read refreshes. The adapter reaches the effect only through its VST 2.4
// interface (the AEffect record's dispatcher, getParameter, setParameter and processReplacing, and
// the effect's getAeffect and getEditor).
//
// Ownership: the component owns the adapter (made on the open selector, deleted on close); the
// adapter owns the effect (deleted through effClose), the gesture flags and the factory presets.
//
// Threads: ProcessBufferLists runs on the host's render thread and allocates nothing, takes no
// lock; HandleMidiEvent on the thread that delivers MIDI; everything else on the thread of the
// host's request (the user-interface thread for VST_Callback and the view).

#include "platform/ausdk/MidiEffectBase.h"
#include "platform/vst/Vst24Abi.h"

class AudioEffect;

/** The effect object (AudioEffect*, 8 bytes, read-only): what the Cocoa view asks for. */
constexpr AudioUnitPropertyID kAUPlugProperty_Effect = 5000;
/** A pointer the host may record (8 bytes, write-only); stored and never read. */
constexpr AudioUnitPropertyID kAUPlugProperty_UserPointer = 5001;

/**
 * The host callback handed to the effect: audioMasterAutomate (0) becomes a parameter set on the
 * unit (wrapped in its own begin and end gesture events unless the editor holds a gesture open),
 * audioMasterBeginEdit (43) and audioMasterEndEdit (44) open and close a gesture (answer 1), and
 * audioMasterVersion (1) answers 2; everything else, an index outside 0 .. numParams-1, a null
 * record and a record whose adapter has gone (null user) answer 0 (2 for the version).
 * User-interface thread.
 */
VstIntPtr VST_Callback(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                       float opt);

class AUPlug : public AUMIDIEffectBase
{
public:
    /** Makes, names and opens the effect (only the entry calls it, under the open lock). A throw
        releases everything made so far. */
    explicit AUPlug(ComponentInstance instance);
    /** Closes an open editor, detaches the effect from this adapter, closes (deletes) the effect,
        then frees the gesture flags and the presets. */
    ~AUPlug() override;
    AUPlug(const AUPlug&) = delete;
    AUPlug& operator=(const AUPlug&) = delete;

    /** The component version: 1. */
    OSStatus Version() override;
    /** Tells the effect the output rate, then checks the channel pair (-10868 for other pairs). */
    OSStatus Initialize() override;
    /** Any scope and element: suspends the effect, tells it the rate, resumes it; then the base. */
    OSStatus Reset(AudioUnitScope inScope, AudioUnitElement inElement) override;

    /** 31 (Cocoa view, 16 bytes), 5000 (8, read-only), 5001 (8, writable); scope and element not
        examined. 31 without an editor or a bundle: kAudioUnitErr_InvalidProperty. */
    OSStatus GetPropertyInfo(AudioUnitPropertyID inID, AudioUnitScope inScope,
                             AudioUnitElement inElement, UInt32& outDataSize,
                             Boolean& outWritable) override;
    OSStatus GetProperty(AudioUnitPropertyID inID, AudioUnitScope inScope,
                         AudioUnitElement inElement, void* outData) override;
    OSStatus SetProperty(AudioUnitPropertyID inID, AudioUnitScope inScope,
                         AudioUnitElement inElement, const void* inData,
                         UInt32 inDataSize) override;

    /** Global parameters 0 .. numParams-1 of element 0 only: the effect's value, stored and
        answered. An ID of numParams or more or another scope: -10878; another global element:
        -10877; nothing touched. */
    OSStatus GetParameter(AudioUnitParameterID inID, AudioUnitScope inScope,
                          AudioUnitElement inElement, Float32& outValue) override;
    /** As GetParameter's checks; a value that is not finite: -10878; a finite one is limited to
        0..1, given to the effect at once and stored. The buffer offset is not used. */
    OSStatus SetParameter(AudioUnitParameterID inID, AudioUnitScope inScope,
                          AudioUnitElement inElement, Float32 inValue,
                          UInt32 inBufferOffsetInFrames) override;
    /** Name (from the effect), generic unit, 0..1, default 0.5, flags 0xE8000011; -10878 for
        another scope or an ID of numParams or more. */
    OSStatus GetParameterInfo(AudioUnitScope inScope, AudioUnitParameterID inParameterID,
                              AudioUnitParameterInfo& outParameterInfo) override;

    /** The base's class-info dictionary. */
    OSStatus SaveState(CFPropertyListRef* outData) override;
    /** Untrusted input. Null: -10878. The "data" record is narrowed to what the unit has (global
        element 0, IDs 0 .. numParams-1, finite values limited to 0..1; input and output blocks
        skipped, a block for anything else ends the record) before the base reads the state; when
        the base answers 0 the seven stored values go to the effect in index order. */
    OSStatus RestoreState(CFPropertyListRef inData) override;
    /** With out null: 0 (the unit has factory presets); else the preset array, retained once. */
    OSStatus GetPresets(CFArrayRef* outData) const override;
    /** Selects the effect program of the preset's number; -10851 outside 0 .. numPrograms-1. */
    OSStatus NewFactoryPresetSet(const AUPreset& inNewFactoryPreset) override;

    /** 1 in / 1 out and 2 in / 2 out. */
    UInt32 SupportedNumChannels(const AUChannelInfo** outInfo) override;
    /** The base's change, then the effect is told the rate of output element 0. */
    OSStatus ChangeStreamFormat(AudioUnitScope inScope, AudioUnitElement inElement,
                                const CAStreamBasicDescription& inPrevFormat,
                                const CAStreamBasicDescription& inNewFormat) override;
    /** One processReplacing call; the input's buffer count decides mono or stereo. Render
        thread. */
    OSStatus ProcessBufferLists(AudioUnitRenderActionFlags& ioActionFlags,
                                const AudioBufferList& inBuffer, AudioBufferList& outBuffer,
                                UInt32 inFramesToProcess) override;
    /** One event to the effect through effProcessEvents; 0. */
    OSStatus HandleMidiEvent(UInt8 inStatus, UInt8 inChannel, UInt8 inData1, UInt8 inData2,
                             UInt32 inStartFrame) override;

private:
    friend VstIntPtr VST_Callback(AEffect*, VstInt32, VstInt32, VstIntPtr, void*, float);

    VstIntPtr dispatch(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt);
    void tellSampleRate();
    VstInt32 numParams() const { return mAEffect != nullptr ? mAEffect->numParams : 0; }
    /** Frees what the constructor made, in the destructor's order. */
    void release() noexcept;

    AudioEffect* mVSTEffect = nullptr;
    void* mUserPointer = nullptr;
    AEffect* mAEffect = nullptr;
    bool* mGestureActive = nullptr;
    AUChannelInfo mChannelInfo[2] = {};
    AUPreset** mPresetTable = nullptr;
    CFArrayRef mFactoryPresets = nullptr;
    bool mHasEditor = false;
};
