/*
 * Drives one Audio Unit instance the way a host would. open obtains the instance and close gives
 * it back; the calls in between hand it to the AudioUnit API without checking it, so open must
 * have succeeded first. The named property helpers go through the get, set and getList templates,
 * which add the size handling and end in getProperty and setProperty. Failures come back as status
 * codes, and only open produces a text.
 */
#include "tests/hosts/au/HostedUnit.h"

namespace auhost
{

AudioStreamBasicDescription canonicalFormat(Float64 rate, UInt32 channels)
{
    AudioStreamBasicDescription f{};
    f.mSampleRate = rate;
    f.mFormatID = kAudioFormatLinearPCM;
    f.mFormatFlags =
        kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked | kAudioFormatFlagIsNonInterleaved;
    // Non-interleaved data has one buffer per channel, so a frame is one 4-byte sample however
    // many channels there are; stereo means two such buffers, not 8-byte frames.
    f.mBytesPerPacket = sizeof(Float32);
    f.mFramesPerPacket = 1;
    f.mBytesPerFrame = sizeof(Float32);
    f.mChannelsPerFrame = channels;
    f.mBitsPerChannel = 8 * sizeof(Float32);
    return f;
}

HostedUnit::~HostedUnit()
{
    close();
}

bool HostedUnit::open(Component component, std::string& error)
{
    // Drops an instance opened earlier, so the object holds one at most, and none if the new
    // component refuses.
    close();
    ComponentInstance instance = nullptr;
    const OSErr status = OpenAComponent(component, &instance);
    if (status != 0 || !instance)
    {
        error = "the component refused to open (" + std::to_string(status) + ")";
        return false;
    }
    unit = instance;
    return true;
}

void HostedUnit::close()
{
    if (unit)
        CloseComponent(unit);
    // Makes a second close, or the destructor after a close, do nothing.
    unit = nullptr;
}

OSStatus HostedUnit::propertyInfo(AudioUnitPropertyID id, AudioUnitScope scope,
                                  AudioUnitElement element, UInt32& size, Boolean& writable) const
{
    return AudioUnitGetPropertyInfo(unit, id, scope, element, &size, &writable);
}

OSStatus HostedUnit::getProperty(AudioUnitPropertyID id, AudioUnitScope scope,
                                 AudioUnitElement element, void* data, UInt32& size) const
{
    return AudioUnitGetProperty(unit, id, scope, element, data, &size);
}

OSStatus HostedUnit::setProperty(AudioUnitPropertyID id, AudioUnitScope scope,
                                 AudioUnitElement element, const void* data, UInt32 size) const
{
    return AudioUnitSetProperty(unit, id, scope, element, data, size);
}

OSStatus HostedUnit::setFormats(Float64 rate, UInt32 channels) const
{
    const AudioStreamBasicDescription format = canonicalFormat(rate, channels);
    // Input goes first. If it is refused the output is not attempted; if the output is refused the
    // input keeps its new format.
    const OSStatus status = set(kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, 0, format);
    if (status != 0)
        return status;
    return set(kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0, format);
}

OSStatus HostedUnit::maximumFramesPerSlice(UInt32& frames) const
{
    return get(kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0, frames);
}

OSStatus HostedUnit::setMaximumFramesPerSlice(UInt32 frames) const
{
    return set(kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0, frames);
}

OSStatus HostedUnit::factoryPresets(std::vector<AUPreset>& out) const
{
    out.clear();
    CFArrayRef array = nullptr;
    const OSStatus status =
        get(kAudioUnitProperty_FactoryPresets, kAudioUnitScope_Global, 0, array);
    if (status != 0)
        return status;
    // Success without an array is treated as a failure with -50, since there is nothing to count
    // or release.
    if (!array)
        return -50;
    const CFIndex count = CFArrayGetCount(array);
    for (CFIndex i = 0; i < count; ++i)
    {
        // Null entries are skipped, so out can be shorter than the array.
        const auto* preset = static_cast<const AUPreset*>(CFArrayGetValueAtIndex(array, i));
        if (preset)
            out.push_back(*preset);
    }
    // The property hands over a reference to the array. The records were copied out first because
    // they may not outlive it.
    CFRelease(array);
    return 0;
}

OSStatus HostedUnit::setPresentPreset(const AUPreset& preset) const
{
    return set(kAudioUnitProperty_PresentPreset, kAudioUnitScope_Global, 0, preset);
}

OSStatus HostedUnit::presentPreset(AUPreset& out) const
{
    // Cleared first, so that a failed read does not leave the caller an old name to release by
    // mistake.
    out = AUPreset{};
    return get(kAudioUnitProperty_PresentPreset, kAudioUnitScope_Global, 0, out);
}

OSStatus HostedUnit::saveState(CFPropertyListRef& out) const
{
    out = nullptr;
    // The value read is the reference itself, so size covers one pointer and not the property list
    // behind it.
    return get(kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, out);
}

OSStatus HostedUnit::restoreState(CFPropertyListRef state) const
{
    return set(kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, state);
}

OSStatus HostedUnit::parameterList(AudioUnitScope scope,
                                   std::vector<AudioUnitParameterID>& out) const
{
    return getList(kAudioUnitProperty_ParameterList, scope, out);
}

OSStatus HostedUnit::parameterInfo(AudioUnitParameterID id, AudioUnitParameterInfo& out) const
{
    out = AudioUnitParameterInfo{};
    // For this property the element argument carries the parameter ID.
    return get(kAudioUnitProperty_ParameterInfo, kAudioUnitScope_Global, id, out);
}

OSStatus HostedUnit::parameter(AudioUnitParameterID id, AudioUnitParameterValue& value) const
{
    return AudioUnitGetParameter(unit, id, kAudioUnitScope_Global, 0, &value);
}

OSStatus HostedUnit::setParameter(AudioUnitParameterID id, AudioUnitParameterValue value) const
{
    // The final 0 is the frame offset into the buffer: the value applies from the start of a
    // slice.
    return AudioUnitSetParameter(unit, id, kAudioUnitScope_Global, 0, value, 0);
}

OSStatus HostedUnit::setBypass(bool on) const
{
    // The property is a UInt32. Passing the bool straight to set would send sizeof(bool) bytes.
    const UInt32 value = on ? 1 : 0;
    return set(kAudioUnitProperty_BypassEffect, kAudioUnitScope_Global, 0, value);
}

OSStatus HostedUnit::scheduleParameters(const std::vector<AudioUnitParameterEvent>& events) const
{
    // The count comes from the vector, and the events are only lent for the duration of the call
    // expression.
    return AudioUnitScheduleParameters(unit, events.data(), static_cast<UInt32>(events.size()));
}

OSStatus HostedUnit::initialize() const
{
    return AudioUnitInitialize(unit);
}

OSStatus HostedUnit::uninitialize() const
{
    return AudioUnitUninitialize(unit);
}

OSStatus HostedUnit::reset() const
{
    return AudioUnitReset(unit, kAudioUnitScope_Global, 0);
}

} // namespace auhost
