/*
 * Turns the MIDI selectors of a music device into calls on two overridable handlers, one for
 * channel messages and one for system exclusive data. ComponentEntryDispatch unpacks the parameter
 * words, MIDIEvent and SysEx check them, and the default handlers accept everything without
 * acting.
 */
#include "platform/ausdk/MidiBase.h"

#include "platform/ausdk/ComponentCore.h"

AUMIDIBase::AUMIDIBase(AUBase* inBase) : mAUBaseInstance(inBase) {}

AUMIDIBase::~AUMIDIBase() = default;

OSStatus AUMIDIBase::MIDIEvent(UInt32 inStatus, UInt32 inData1, UInt32 inData2,
                               UInt32 inOffsetSampleFrame)
{
    const UInt32 status = inStatus & 0xFF;
    // Only channel messages pass; data bytes and system messages are dropped and still answer
    // noErr.
    if (status < 0x80 || status >= 0xF0)
    {
        return noErr;
    }
    // The status byte is split into message and channel: 0x93 becomes status 0x90 on channel 3.
    return HandleMidiEvent(static_cast<UInt8>(status & 0xF0), static_cast<UInt8>(status & 0x0F),
                           static_cast<UInt8>(inData1), static_cast<UInt8>(inData2),
                           inOffsetSampleFrame);
}

OSStatus AUMIDIBase::SysEx(const UInt8* inData, UInt32 inLength)
{
    // Null with length 0 passes, so a HandleSysEx override must not read inData before checking
    // the length.
    if (inData == nullptr && inLength != 0)
    {
        return paramErr;
    }
    return HandleSysEx(inData, inLength);
}

OSStatus AUMIDIBase::HandleMidiEvent(UInt8 /*inStatus*/, UInt8 /*inChannel*/, UInt8 /*inData1*/,
                                     UInt8 /*inData2*/, UInt32 /*inStartFrame*/)
{
    return noErr;
}

OSStatus AUMIDIBase::HandleSysEx(const UInt8* /*inData*/, UInt32 /*inLength*/)
{
    return noErr;
}

bool AUMIDIBase::HandlesSelector(SInt16 selector)
{
    return selector == kMusicDeviceMIDIEventSelect || selector == kMusicDeviceSysExSelect;
}

OSStatus AUMIDIBase::ComponentEntryDispatch(ComponentParameters* params, AUMIDIBase* This)
{
    return platform::ausdk::guardedDispatch(
        params, This,
        [&]() -> OSStatus
        {
            // Keeps the low 32 bits of a pointer-wide word, so the SysEx data pointer is read
            // directly instead.
            const auto word = [&](int i)
            { return static_cast<UInt32>(static_cast<std::uintptr_t>(params->params[i])); };
            switch (params->what)
            {
            case kMusicDeviceMIDIEventSelect:
                return This->MIDIEvent(word(0), word(1), word(2), word(3));
            case kMusicDeviceSysExSelect:
                // NOLINTNEXTLINE(performance-no-int-to-ptr)
                return This->SysEx(reinterpret_cast<const UInt8*>(params->params[0]), word(1));
            default:
                return badComponentSelector;
            }
        });
}
