/*
 * Routes the component selectors of an effect that takes MIDI: the MIDI selectors go straight to
 * the AUMIDIBase part, and the rest, a null params or null instance included, go to AUBase.
 */
#include "platform/ausdk/MidiEffectBase.h"

AUMIDIEffectBase::AUMIDIEffectBase(ComponentInstance inInstance, bool inProcessesInPlace)
    : AUEffectBase(inInstance, inProcessesInPlace), AUMIDIBase(this)
{
}

OSStatus AUMIDIEffectBase::DispatchMIDIEvent(UInt32 inStatus, UInt32 inData1, UInt32 inData2,
                                             UInt32 inOffsetSampleFrame)
{
    return MIDIEvent(inStatus, inData1, inData2, inOffsetSampleFrame);
}

OSStatus AUMIDIEffectBase::DispatchSysEx(const UInt8* inData, UInt32 inLength)
{
    return SysEx(inData, inLength);
}

OSStatus AUMIDIEffectBase::ComponentEntryDispatch(ComponentParameters* params,
                                                  AUMIDIEffectBase* This)
{
    if (params != nullptr && This != nullptr)
    {
        switch (params->what)
        {
        case kMusicDeviceMIDIEventSelect:
        case kMusicDeviceSysExSelect:
            return AUMIDIBase::ComponentEntryDispatch(params, This);
        case kComponentCanDoSelect:
            // AUBase::HandlesSelector lists no MIDI selector, so the can-do question is answered
            // here first; a selector that AUMIDIBase lacks breaks out and gets AUBase's answer.
            if (AUMIDIBase::HandlesSelector(static_cast<SInt16>(params->params[0])))
            {
                return 1;
            }
            break;
        default:
            break;
        }
    }
    return AUBase::ComponentEntryDispatch(params, This);
}
