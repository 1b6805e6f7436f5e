#pragma once

// AUMIDIEffectBase: an effect unit that also takes MIDI (component type 'aumf').

#include "platform/ausdk/EffectUnitBase.h"
#include "platform/ausdk/MidiBase.h"

class AUMIDIEffectBase : public AUEffectBase, public AUMIDIBase
{
public:
    explicit AUMIDIEffectBase(ComponentInstance inInstance, bool inProcessesInPlace = false);

    OSStatus DispatchMIDIEvent(UInt32 inStatus, UInt32 inData1, UInt32 inData2,
                               UInt32 inOffsetSampleFrame) override;
    OSStatus DispatchSysEx(const UInt8* inData, UInt32 inLength) override;

    /** The MIDI selectors through AUMIDIBase, every other through AUBase. */
    static OSStatus ComponentEntryDispatch(ComponentParameters* params, AUMIDIEffectBase* This);
};
