#pragma once

// AUMIDIBase: the MIDI part of a unit. It parses the music-device MIDI selector into channel
// messages for HandleMidiEvent and hands system-exclusive messages to HandleSysEx.

#include "platform/mac/AudioUnitApi.h"

class AUBase;

class AUMIDIBase
{
public:
    explicit AUMIDIBase(AUBase* inBase);
    AUMIDIBase(const AUMIDIBase&) = delete;
    AUMIDIBase& operator=(const AUMIDIBase&) = delete;
    virtual ~AUMIDIBase();

    /** A channel message (status 0x80 to 0xEF): HandleMidiEvent with the high nibble as status,
        the low nibble as channel. Other status bytes are not channel messages: 0, nothing
        forwarded. */
    OSStatus MIDIEvent(UInt32 inStatus, UInt32 inData1, UInt32 inData2, UInt32 inOffsetSampleFrame);
    /** HandleSysEx; null data with a non-zero length answers paramErr. */
    OSStatus SysEx(const UInt8* inData, UInt32 inLength);

    /** One channel message; 0 by default. */
    virtual OSStatus HandleMidiEvent(UInt8 inStatus, UInt8 inChannel, UInt8 inData1, UInt8 inData2,
                                     UInt32 inStartFrame);
    /** One system-exclusive message; 0 by default. */
    virtual OSStatus HandleSysEx(const UInt8* inData, UInt32 inLength);

    /** The MIDI selectors; badComponentSelector for others. */
    static OSStatus ComponentEntryDispatch(ComponentParameters* params, AUMIDIBase* This);
    static bool HandlesSelector(SInt16 selector);

protected:
    AUBase* mAUBaseInstance;
};
