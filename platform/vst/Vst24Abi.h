#pragma once

// The VST 2.4 binary interface as Linux hosts use it (x86-64 and 32-bit x86): plain C records,
// opcode and flag numbers. Shared by the plug-in side (AudioEffect) and by our hosts (brs-host,
// host tests).

#include <cstddef>
#include <cstdint>

using VstInt16 = std::int16_t;
using VstInt32 = std::int32_t;
using VstIntPtr = std::intptr_t;

struct AEffect;

extern "C"
{
    using audioMasterCallback = VstIntPtr (*)(AEffect* effect, VstInt32 opcode, VstInt32 index,
                                              VstIntPtr value, void* ptr, float opt);
    using AEffectDispatcherProc = VstIntPtr (*)(AEffect* effect, VstInt32 opcode, VstInt32 index,
                                                VstIntPtr value, void* ptr, float opt);
    using AEffectProcessProc = void (*)(AEffect* effect, float** inputs, float** outputs,
                                        VstInt32 sampleFrames);
    using AEffectProcessDoubleProc = void (*)(AEffect* effect, double** inputs, double** outputs,
                                              VstInt32 sampleFrames);
    using AEffectSetParameterProc = void (*)(AEffect* effect, VstInt32 index, float parameter);
    using AEffectGetParameterProc = float (*)(AEffect* effect, VstInt32 index);
}

/** 'VstP', stored as an int32 value in AEffect::magic. */
constexpr VstInt32 kEffectMagic = 0x56737450;

/** VST version reported by plug-ins and hosts of this interface generation. */
constexpr VstInt32 kVstVersion = 2400;

/** The record a plug-in hands to its host. Layout fixed by the binary interface (192 bytes). */
struct AEffect
{
    VstInt32 magic;
    AEffectDispatcherProc dispatcher;
    AEffectProcessProc process; // deprecated accumulating form
    AEffectSetParameterProc setParameter;
    AEffectGetParameterProc getParameter;
    VstInt32 numPrograms;
    VstInt32 numParams;
    VstInt32 numInputs;
    VstInt32 numOutputs;
    VstInt32 flags;
    VstIntPtr resvd1;
    VstIntPtr resvd2;
    VstInt32 initialDelay;
    VstInt32 realQualities;
    VstInt32 offQualities;
    float ioRatio;
    void* object; // the plug-in's own object
    void* user;   // free for the host (or a front end)
    VstInt32 uniqueID;
    VstInt32 version;
    AEffectProcessProc processReplacing;
    AEffectProcessDoubleProc processDoubleReplacing;
    char future[56];
};

// Offsets and sizes per pointer width: x86-64 (LP64) and 32-bit x86 (ILP32), natural alignment.
namespace platform::vst::abi
{
constexpr bool kLp64 = sizeof(void*) == 8;
static_assert(kLp64 || sizeof(void*) == 4, "only 4- and 8-byte pointers are laid out here");
} // namespace platform::vst::abi

static_assert(offsetof(AEffect, magic) == 0);
static_assert(offsetof(AEffect, dispatcher) == (platform::vst::abi::kLp64 ? 8 : 4));
static_assert(offsetof(AEffect, process) == (platform::vst::abi::kLp64 ? 16 : 8));
static_assert(offsetof(AEffect, setParameter) == (platform::vst::abi::kLp64 ? 24 : 12));
static_assert(offsetof(AEffect, getParameter) == (platform::vst::abi::kLp64 ? 32 : 16));
static_assert(offsetof(AEffect, numPrograms) == (platform::vst::abi::kLp64 ? 40 : 20));
static_assert(offsetof(AEffect, numParams) == (platform::vst::abi::kLp64 ? 44 : 24));
static_assert(offsetof(AEffect, numInputs) == (platform::vst::abi::kLp64 ? 48 : 28));
static_assert(offsetof(AEffect, numOutputs) == (platform::vst::abi::kLp64 ? 52 : 32));
static_assert(offsetof(AEffect, flags) == (platform::vst::abi::kLp64 ? 56 : 36));
static_assert(offsetof(AEffect, resvd1) == (platform::vst::abi::kLp64 ? 64 : 40));
static_assert(offsetof(AEffect, resvd2) == (platform::vst::abi::kLp64 ? 72 : 44));
static_assert(offsetof(AEffect, initialDelay) == (platform::vst::abi::kLp64 ? 80 : 48));
static_assert(offsetof(AEffect, realQualities) == (platform::vst::abi::kLp64 ? 84 : 52));
static_assert(offsetof(AEffect, offQualities) == (platform::vst::abi::kLp64 ? 88 : 56));
static_assert(offsetof(AEffect, ioRatio) == (platform::vst::abi::kLp64 ? 92 : 60));
static_assert(offsetof(AEffect, object) == (platform::vst::abi::kLp64 ? 96 : 64));
static_assert(offsetof(AEffect, user) == (platform::vst::abi::kLp64 ? 104 : 68));
static_assert(offsetof(AEffect, uniqueID) == (platform::vst::abi::kLp64 ? 112 : 72));
static_assert(offsetof(AEffect, version) == (platform::vst::abi::kLp64 ? 116 : 76));
static_assert(offsetof(AEffect, processReplacing) == (platform::vst::abi::kLp64 ? 120 : 80));
static_assert(offsetof(AEffect, processDoubleReplacing) == (platform::vst::abi::kLp64 ? 128 : 84));
static_assert(offsetof(AEffect, future) == (platform::vst::abi::kLp64 ? 136 : 88));
static_assert(sizeof(AEffect) == (platform::vst::abi::kLp64 ? 192 : 144));

/** AEffect::flags bits. */
enum VstAEffectFlags : VstInt32
{
    effFlagsHasEditor = 1,
    effFlagsHasClip = 2, // deprecated
    effFlagsHasVu = 4,   // deprecated
    effFlagsCanMono = 8, // deprecated, still set by mono-capable effects
    effFlagsCanReplacing = 16,
    effFlagsProgramChunks = 32,
    effFlagsIsSynth = 256,
    effFlagsNoSoundInStop = 512,
    effFlagsCanDoubleReplacing = 4096,
};

/** Dispatcher opcodes, host to plug-in. */
enum AEffectOpcodes : VstInt32
{
    effOpen = 0,
    effClose = 1,
    effSetProgram = 2,
    effGetProgram = 3,
    effSetProgramName = 4,
    effGetProgramName = 5,
    effGetParamLabel = 6,
    effGetParamDisplay = 7,
    effGetParamName = 8,
    effGetVu = 9, // deprecated
    effSetSampleRate = 10,
    effSetBlockSize = 11,
    effMainsChanged = 12,
    effEditGetRect = 13,
    effEditOpen = 14,
    effEditClose = 15,
    effEditDraw = 16,  // deprecated
    effEditMouse = 17, // deprecated
    effEditKey = 18,   // deprecated
    effEditIdle = 19,
    effEditTop = 20,   // deprecated
    effEditSleep = 21, // deprecated
    effIdentify = 22,  // deprecated
    effGetChunk = 23,
    effSetChunk = 24,
    effProcessEvents = 25,
    effCanBeAutomated = 26,
    effString2Parameter = 27,
    effGetNumProgramCategories = 28, // deprecated
    effGetProgramNameIndexed = 29,
    effGetInputProperties = 33,
    effGetOutputProperties = 34,
    effGetPlugCategory = 35,
    effSetSpeakerArrangement = 42,
    effSetBypass = 44,
    effGetEffectName = 45,
    effGetVendorString = 47,
    effGetProductString = 48,
    effGetVendorVersion = 49,
    effVendorSpecific = 50,
    effCanDo = 51,
    effGetTailSize = 52,
    effGetParameterProperties = 56,
    effGetVstVersion = 58,
    effEditKeyDown = 59,
    effEditKeyUp = 60,
    effSetEditKnobMode = 61,
    effBeginSetProgram = 67,
    effEndSetProgram = 68,
    effGetSpeakerArrangement = 69,
    effStartProcess = 71,
    effStopProcess = 72,
    effSetTotalSampleToProcess = 73,
    effSetPanLaw = 74,
    effBeginLoadBank = 75,
    effBeginLoadProgram = 76,
    effSetProcessPrecision = 77,
    effGetNumMidiInputChannels = 78,
    effGetNumMidiOutputChannels = 79,
};

/** Host callback opcodes, plug-in to host (the ones this system sends or answers). */
enum AudioMasterOpcodes : VstInt32
{
    audioMasterAutomate = 0,
    audioMasterVersion = 1,
    audioMasterWantMidi = 6, // deprecated
    audioMasterCanDo = 37,
    audioMasterBeginEdit = 43,
    audioMasterEndEdit = 44,
};

/** Text limits; the host's buffer holds one byte more for the terminator. */
enum VstStringConstants : VstInt32
{
    kVstMaxProgNameLen = 24,
    kVstMaxParamStrLen = 8,
    kVstMaxVendorStrLen = 64,
    kVstMaxProductStrLen = 64,
    kVstMaxEffectNameLen = 32,
};

/** Plug-in categories (effGetPlugCategory). */
enum VstPlugCategory : VstInt32
{
    kPlugCategUnknown = 0,
    kPlugCategEffect = 1,
};

/** Knob modes of effSetEditKnobMode. */
enum VstKnobMode : VstInt32
{
    kCircularMode = 0,
    kRelativCircularMode = 1,
    kLinearMode = 2,
};

/** Editor rectangle, pixels. effEditGetRect stores a pointer to the plug-in's own record. */
struct ERect
{
    VstInt16 top;
    VstInt16 left;
    VstInt16 bottom;
    VstInt16 right;
};
static_assert(sizeof(ERect) == 8);

/** A key of effEditKeyDown / effEditKeyUp: character, virtual key code, modifier bits. */
struct VstKeyCode
{
    VstInt32 character;
    unsigned char virt;
    unsigned char modifier;
};
static_assert(sizeof(VstKeyCode) == 8);

/** Generic event header; `type` 1 is MIDI. */
struct VstEvent
{
    VstInt32 type;
    VstInt32 byteSize;
    VstInt32 deltaFrames;
    VstInt32 flags;
    char data[16];
};
static_assert(sizeof(VstEvent) == 32);

enum VstEventTypes : VstInt32
{
    kVstMidiType = 1,
};

/** A list of events; the host allocates room for numEvents pointers. */
struct VstEvents
{
    VstInt32 numEvents;
    VstIntPtr reserved;
    VstEvent* events[2];
};
static_assert(offsetof(VstEvents, events) == (platform::vst::abi::kLp64 ? 16 : 8));

/** One MIDI event, 32 bytes. */
struct VstMidiEvent
{
    VstInt32 type;     // kVstMidiType
    VstInt32 byteSize; // 32
    VstInt32 deltaFrames;
    VstInt32 flags;
    VstInt32 noteLength;
    VstInt32 noteOffset;
    char midiData[4];
    char detune;
    char noteOffVelocity;
    char reserved1;
    char reserved2;
};
static_assert(sizeof(VstMidiEvent) == 32);
static_assert(offsetof(VstMidiEvent, midiData) == 24);
