/*
 * Connects the C record a VST host works with to the methods of a C++ effect, and the effect back
 * to its host. The constructor fills the record with static entry points and the object's address;
 * each entry recovers the object from there and makes one call on it. AudioEffectX::dispatcher
 * answers its own requests and leaves the others to AudioEffect::dispatcher. In the other
 * direction, parameter edits and the wish for MIDI go through the host callback when there is one.
 * The close request ends the object's life, so it has to be the last one for a record.
 */
#include "platform/vst/EffectBase.h"

#include <cstdint>

namespace
{

// The cast from void* is valid only because the constructor stores an AudioEffect pointer in
// object; storing a derived pointer there could give a wrong address under multiple inheritance.
AudioEffect* effectOf(AEffect* e)
{
    return e != nullptr ? static_cast<AudioEffect*>(e->object) : nullptr;
}

/**
 * Recovers the effect from the record and makes one call on it; `failed` is the answer for a
 * record without an effect and for a call that threw, so no exception reaches the host.
 */
template <typename Result, typename Call> Result forward(AEffect* e, Result failed, Call call)
{
    AudioEffect* effect = effectOf(e);
    if (effect == nullptr)
    {
        return failed;
    }
    try
    {
        return call(*effect);
    }
    catch (...)
    {
        return failed;
    }
}

/** forward() for a call that answers nothing. */
template <typename Call> void forward(AEffect* e, Call call)
{
    // The 0 only gives the three-argument form a result type; it is dropped here, so a caller
    // cannot tell a failed call from a finished one.
    forward(e, 0,
            [&](AudioEffect& effect)
            {
                call(effect);
                return 0;
            });
}

} // namespace

AudioEffect::AudioEffect(audioMasterCallback audioMasterIn, VstInt32 numProgramsIn,
                         VstInt32 numParamsIn)
    : audioMaster(audioMasterIn), numPrograms(numProgramsIn), numParams(numParamsIn)
{
    cEffect.magic = kEffectMagic;
    cEffect.dispatcher = &AudioEffect::dispatchEntry;
    cEffect.process = &AudioEffect::processEntry;
    cEffect.setParameter = &AudioEffect::setParameterEntry;
    cEffect.getParameter = &AudioEffect::getParameterEntry;
    cEffect.numPrograms = numProgramsIn;
    cEffect.numParams = numParamsIn;
    cEffect.numInputs = 1;
    cEffect.numOutputs = 2;
    cEffect.flags = effFlagsCanReplacing;
    // This address is what effectOf reads back in every entry point.
    cEffect.object = this;
    cEffect.version = 1;
    cEffect.processReplacing = &AudioEffect::processReplacingEntry;
    cEffect.processDoubleReplacing = &AudioEffect::processDoubleReplacingEntry;
}

AudioEffect::~AudioEffect()
{
    // The member is cleared before the delete because the editor's destructor asks the effect for
    // its registered editor, and would otherwise call setEditor on an effect that is being
    // destroyed.
    AEffEditor* owned = editor;
    editor = nullptr;
    delete owned;
}

// Keeps the flag in step with the pointer, so the host sees an editor exactly while one is
// registered. The previous editor is not deleted; whoever replaces it has to deal with it.
void AudioEffect::setEditor(AEffEditor* newEditor)
{
    editor = newEditor;
    if (editor != nullptr)
    {
        cEffect.flags |= effFlagsHasEditor;
    }
    else
    {
        cEffect.flags &= ~effFlagsHasEditor;
    }
}

void AudioEffect::canProcessReplacing(bool state)
{
    if (state)
    {
        cEffect.flags |= effFlagsCanReplacing;
    }
    else
    {
        cEffect.flags &= ~effFlagsCanReplacing;
    }
}

// Changes only what the record announces; the dispatcher passes chunk requests on whatever the
// flag says.
void AudioEffect::programsAreChunks(bool state)
{
    if (state)
    {
        cEffect.flags |= effFlagsProgramChunks;
    }
    else
    {
        cEffect.flags &= ~effFlagsProgramChunks;
    }
}

void AudioEffect::setParameterAutomated(VstInt32 index, float value)
{
    // Applied before the host is told, so a host that reads the parameter back from inside the
    // callback meets the new state. The host gets the value as passed in, not as the effect may
    // have stored it.
    setParameter(index, value);
    if (audioMaster != nullptr)
    {
        audioMaster(&cEffect, audioMasterAutomate, index, 0, nullptr, value);
    }
}

VstIntPtr AudioEffect::dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                                  float opt)
{
    // Requests that write into or read from a host buffer do nothing without one.
    switch (opcode)
    {
    case effSetProgramName:
    case effGetProgramName:
    case effGetParamLabel:
    case effGetParamDisplay:
    case effGetParamName:
    case effEditGetRect:
    case effGetChunk:
    case effSetChunk:
        if (ptr == nullptr)
        {
            return 0;
        }
        break;
    default:
        break;
    }

    switch (opcode)
    {
    case effOpen:
        open();
        return 0;
    case effClose:
        // The object must outlive this call; dispatchEntry deletes it once the dispatcher has
        // returned.
        close();
        return 1;
    case effSetProgram:
        // Compared as unsigned: a negative number is out of range too.
        if (static_cast<std::uint64_t>(value) < static_cast<std::uint64_t>(numPrograms))
        {
            // With 16 programs only 0 to 15 arrive here, so the narrowing cast loses nothing.
            // Other numbers leave the current program as it is.
            setProgram(static_cast<VstInt32>(value));
        }
        return 0;
    case effGetProgram:
        return getProgram();
    case effSetProgramName:
        setProgramName(static_cast<const char*>(ptr));
        return 0;
    case effGetProgramName:
        getProgramName(static_cast<char*>(ptr));
        return 0;
    case effGetParamLabel:
        getParameterLabel(index, static_cast<char*>(ptr));
        return 0;
    case effGetParamDisplay:
        getParameterDisplay(index, static_cast<char*>(ptr));
        return 0;
    case effGetParamName:
        getParameterName(index, static_cast<char*>(ptr));
        return 0;
    case effSetSampleRate:
        // The rate comes in the float argument, while the block size below comes in value.
        setSampleRate(opt);
        return 0;
    case effSetBlockSize:
        setBlockSize(static_cast<VstInt32>(value));
        return 0;
    case effMainsChanged:
        if (value != 0)
        {
            resume();
        }
        else
        {
            suspend();
        }
        return 0;
    case effEditGetRect:
        // The bool turns into 1 or 0; without an editor the host's pointer is left unwritten.
        return editor != nullptr ? editor->getRect(static_cast<ERect**>(ptr)) : 0;
    case effEditOpen:
        return editor != nullptr ? editor->open(ptr) : 0;
    case effEditClose:
        if (editor != nullptr)
        {
            editor->close();
        }
        return 0;
    case effEditIdle:
        if (editor != nullptr)
        {
            editor->idle();
        }
        return 0;
    case effGetChunk:
        // In VST 2.4 a non-zero index means the current program alone and 0 the whole bank. The
        // effect stores the address of its data through ptr, and the answer is the size in bytes.
        return getChunk(static_cast<void**>(ptr), index != 0);
    case effSetChunk:
        // Here ptr is the data itself and value its size in bytes.
        return setChunk(ptr, static_cast<VstInt32>(value), index != 0);
    default:
        // Deprecated requests (draw, mouse, key, top, sleep, identify, ...) and unknown ones.
        return 0;
    }
}

VstIntPtr AudioEffectX::dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                                   float opt)
{
    // Null buffers are tested here for this class's own requests; those handed down are tested by
    // the base dispatcher.
    switch (opcode)
    {
    case effProcessEvents:
    case effString2Parameter:
    case effGetProgramNameIndexed:
    case effGetEffectName:
    case effGetVendorString:
    case effGetProductString:
    case effCanDo:
        if (ptr == nullptr)
        {
            return 0;
        }
        break;
    default:
        break;
    }

    switch (opcode)
    {
    case effProcessEvents:
        return processEvents(static_cast<VstEvents*>(ptr));
    case effCanBeAutomated:
        return canParameterBeAutomated(index) ? 1 : 0;
    case effString2Parameter:
        return string2parameter(index, static_cast<const char*>(ptr)) ? 1 : 0;
    case effGetProgramNameIndexed:
        // The two numbers change places: the host sends the program in index and the category in
        // value, and the method takes the category first.
        return getProgramNameIndexed(static_cast<VstInt32>(value), index, static_cast<char*>(ptr))
                   ? 1
                   : 0;
    case effGetPlugCategory:
        return getPlugCategory();
    case effSetBypass:
        return setBypass(value != 0) ? 1 : 0;
    case effGetEffectName:
        return getEffectName(static_cast<char*>(ptr)) ? 1 : 0;
    case effGetVendorString:
        return getVendorString(static_cast<char*>(ptr)) ? 1 : 0;
    case effGetProductString:
        return getProductString(static_cast<char*>(ptr)) ? 1 : 0;
    case effGetVendorVersion:
        return getVendorVersion();
    case effCanDo:
        // Passed on unchanged, since VST 2.4 uses three answers: 1 for yes, -1 for no and 0 for
        // not known.
        return canDo(static_cast<const char*>(ptr));
    case effGetTailSize:
        return getTailSize();
    case effGetVstVersion:
        return getVstVersion();
    case effEditKeyDown:
    case effEditKeyUp:
        // The editor takes no keys from the host.
        return 0;
    case effSetEditKnobMode:
        return editor != nullptr ? editor->setKnobMode(static_cast<VstInt32>(value)) : 0;
    case effSetTotalSampleToProcess:
        return value;
    default:
        // Anything not handled above gets the base answer, which is 0 for an unknown request.
        return AudioEffect::dispatcher(opcode, index, value, ptr, opt);
    }
}

void AudioEffectX::resume()
{
    // Only a firm yes counts; -1 would pass a plain truth test. An override of resume that does
    // not call this one leaves the host unasked.
    if (canDo("receiveVstMidiEvent") == 1 && audioMaster != nullptr)
    {
        audioMaster(&cEffect, audioMasterWantMidi, 0, 1, nullptr, 0.0f);
    }
}

// False means either that there is no host or that it answered 0. In VST 2.4 beginEdit and endEdit
// enclose the automated changes of one gesture, so each begin needs its end with the same index.
bool AudioEffectX::beginEdit(VstInt32 index)
{
    return audioMaster != nullptr &&
           audioMaster(&cEffect, audioMasterBeginEdit, index, 0, nullptr, 0.0f) != 0;
}

bool AudioEffectX::endEdit(VstInt32 index)
{
    return audioMaster != nullptr &&
           audioMaster(&cEffect, audioMasterEndEdit, index, 0, nullptr, 0.0f) != 0;
}

// The C entry points: each recovers the effect from the record and forwards one call. No exception
// crosses into the host; a request that failed answers 0.

VstIntPtr AudioEffect::dispatchEntry(AEffect* e, VstInt32 opcode, VstInt32 index, VstIntPtr value,
                                     void* ptr, float opt)
{
    // The answer is held by value, since the effect may be gone by the time it is returned.
    const VstIntPtr answer = forward(e, VstIntPtr{0},
                                     [&](AudioEffect& effect)
                                     { return effect.dispatcher(opcode, index, value, ptr, opt); });
    AudioEffect* effect = effectOf(e);
    // Reached also when close() threw, because forward has caught the exception; the effect is
    // deleted either way.
    if (opcode == effClose && effect != nullptr)
    {
        // The host lets go of the record with this request; the effect goes with it.
        e->object = nullptr;
        // The record is a member of the effect and goes with it, so object is cleared before this
        // and e is not touched after it. A call through the record while the destructors run finds
        // no effect.
        delete effect;
    }
    return answer;
}

// A block that throws is not cleared: the outputs keep whatever was written before the exception.
void AudioEffect::processEntry(AEffect* e, float** inputs, float** outputs, VstInt32 sampleFrames)
{
    forward(e, [&](AudioEffect& effect) { effect.process(inputs, outputs, sampleFrames); });
}

void AudioEffect::processReplacingEntry(AEffect* e, float** inputs, float** outputs,
                                        VstInt32 sampleFrames)
{
    forward(e,
            [&](AudioEffect& effect) { effect.processReplacing(inputs, outputs, sampleFrames); });
}

void AudioEffect::processDoubleReplacingEntry(AEffect* e, double** inputs, double** outputs,
                                              VstInt32 sampleFrames)
{
    forward(e, [&](AudioEffect& effect)
            { effect.processDoubleReplacing(inputs, outputs, sampleFrames); });
}

void AudioEffect::setParameterEntry(AEffect* e, VstInt32 index, float value)
{
    forward(e, [&](AudioEffect& effect) { effect.setParameter(index, value); });
}

float AudioEffect::getParameterEntry(AEffect* e, VstInt32 index)
{
    // The type of 0.0f makes the result a float. A failed read looks the same to the host as a
    // parameter that stands at 0.
    return forward(e, 0.0f, [&](AudioEffect& effect) { return effect.getParameter(index); });
}
