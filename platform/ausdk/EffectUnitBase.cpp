/*
 * Renders an effect by pulling input element 0 and handing the audio to ProcessBufferLists, either
 * as one block or cut into slices where scheduled parameter events fall. Initialize first checks
 * the channel counts against the pairs the unit supports. The bypass and in-place settings are
 * atomics that the property calls write and Render reads. Slicing and in-place pulls borrow the
 * elements' scratch lists, which only hold pointers into buffers owned elsewhere, so the order in
 * which Render and ProcessSlices use them matters.
 */
#include "platform/ausdk/EffectUnitBase.h"

#include <cstdint>
#include <cstring>

namespace
{

// The wildcard cases run from the most general to the exact pair, because the single -1 tests
// would otherwise catch the double ones. With {-1, -1}, 2 in and 2 out pass but 1 in and 2 out do
// not; with {-1, -2} both pass; with {-1, 2} only the output count is compared.
bool pairAccepted(long in, long out, const AUChannelInfo& info)
{
    const long i = info.inChannels;
    const long o = info.outChannels;
    if (i == -1 && o == -1)
    {
        return in == out;
    }
    if ((i == -1 && o == -2) || (i == -2 && o == -1))
    {
        return true;
    }
    if (i == -1)
    {
        return out == o;
    }
    if (o == -1)
    {
        return in == i;
    }
    return in == i && out == o;
}

// Output channels without an input counterpart are zeroed: for 1 input and 2 outputs, channel 0 is
// copied and channel 1 cleared. Channels whose pointers already match are left alone, which makes
// the call cheap in place. memmove is used because distinct pointers may still overlap.
void copyChannels(const AudioBufferList& from, AudioBufferList& to, UInt32 frames)
{
    const std::size_t bytes = static_cast<std::size_t>(frames) * sizeof(Float32);
    for (UInt32 c = 0; c < to.mNumberBuffers; ++c)
    {
        void* target = to.mBuffers[c].mData;
        if (c < from.mNumberBuffers)
        {
            if (from.mBuffers[c].mData != target)
            {
                std::memmove(target, from.mBuffers[c].mData, bytes);
            }
        }
        else
        {
            std::memset(target, 0, bytes);
        }
    }
}

/** list as a view of frames frames from offset on, written into slice (room for as many
    buffers). */
void offsetList(const AudioBufferList& list, UInt32 offset, UInt32 frames, AudioBufferList& slice)
{
    slice.mNumberBuffers = list.mNumberBuffers;
    for (UInt32 c = 0; c < list.mNumberBuffers; ++c)
    {
        slice.mBuffers[c].mNumberChannels = list.mBuffers[c].mNumberChannels;
        slice.mBuffers[c].mDataByteSize = frames * static_cast<UInt32>(sizeof(Float32));
        // The offset counts samples, not bytes: 100 moves the pointer by 400 bytes. No audio is
        // copied, so writes through the slice land in the original buffers.
        slice.mBuffers[c].mData = static_cast<Float32*>(list.mBuffers[c].mData) + offset;
    }
}

} // namespace

AUEffectBase::AUEffectBase(ComponentInstance inInstance, bool inProcessesInPlace)
    : AUBase(inInstance, 1, 1), mProcessesInPlace(inProcessesInPlace)
{
}

OSStatus AUEffectBase::Initialize()
{
    const long in = GetInput(0)->NumberChannels();
    const long out = GetOutput(0)->NumberChannels();
    const AUChannelInfo* info = nullptr;
    const UInt32 count = SupportedNumChannels(&info);
    // Without a list of pairs, the only rule left is equal counts on both sides.
    if (count == 0 || info == nullptr)
    {
        return in == out ? noErr : kAudioUnitErr_FormatNotSupported;
    }
    for (UInt32 i = 0; i < count; ++i)
    {
        if (pairAccepted(in, out, info[i]))
        {
            return noErr;
        }
    }
    return kAudioUnitErr_FormatNotSupported;
}

void AUEffectBase::Cleanup() {}

OSStatus AUEffectBase::Reset(AudioUnitScope inScope, AudioUnitElement inElement)
{
    return AUBase::Reset(inScope, inElement);
}

Float64 AUEffectBase::GetSampleRate()
{
    return GetOutput(0)->GetStreamFormat().mSampleRate;
}

OSStatus AUEffectBase::GetPropertyInfo(AudioUnitPropertyID inID, AudioUnitScope inScope,
                                       AudioUnitElement inElement, UInt32& outDataSize,
                                       Boolean& outWritable)
{
    if (inID == kAudioUnitProperty_BypassEffect || inID == kAudioUnitProperty_InPlaceProcessing)
    {
        if (inScope != kAudioUnitScope_Global)
        {
            return kAudioUnitErr_InvalidScope;
        }
        outDataSize = sizeof(UInt32);
        outWritable = 1;
        return noErr;
    }
    return AUBase::GetPropertyInfo(inID, inScope, inElement, outDataSize, outWritable);
}

OSStatus AUEffectBase::GetProperty(AudioUnitPropertyID inID, AudioUnitScope inScope,
                                   AudioUnitElement inElement, void* outData)
{
    if (inID == kAudioUnitProperty_BypassEffect || inID == kAudioUnitProperty_InPlaceProcessing)
    {
        if (inScope != kAudioUnitScope_Global)
        {
            return kAudioUnitErr_InvalidScope;
        }
        // Widened from bool to the four-byte value that GetPropertyInfo announces, then copied
        // bytewise so outData needs no particular alignment.
        const UInt32 value =
            inID == kAudioUnitProperty_BypassEffect ? IsBypassEffect() : ProcessesInPlace();
        std::memcpy(outData, &value, sizeof value);
        return noErr;
    }
    return AUBase::GetProperty(inID, inScope, inElement, outData);
}

OSStatus AUEffectBase::SetProperty(AudioUnitPropertyID inID, AudioUnitScope inScope,
                                   AudioUnitElement inElement, const void* inData,
                                   UInt32 inDataSize)
{
    if (inID != kAudioUnitProperty_BypassEffect && inID != kAudioUnitProperty_InPlaceProcessing)
    {
        return AUBase::SetProperty(inID, inScope, inElement, inData, inDataSize);
    }
    if (inScope != kAudioUnitScope_Global)
    {
        return kAudioUnitErr_InvalidScope;
    }
    // A larger size is accepted, but only the first four bytes are read.
    if (inData == nullptr || inDataSize < sizeof(UInt32))
    {
        return kAudioUnitErr_InvalidPropertyValue;
    }
    UInt32 value = 0;
    std::memcpy(&value, inData, sizeof value);
    const bool on = value != 0;
    if (inID == kAudioUnitProperty_InPlaceProcessing)
    {
        SetProcessesInPlace(on);
        return noErr;
    }
    // Writing the current bypass value again neither resets the unit nor notifies listeners.
    if (on != IsBypassEffect())
    {
        // Leaving the bypass starts the effect afresh.
        if (!on && IsInitialized())
        {
            // Runs while the bypass flag is still set; the flag is cleared only afterwards.
            Reset(kAudioUnitScope_Global, 0);
        }
        SetBypassEffect(on);
        PropertyChanged(inID, inScope, inElement);
    }
    return noErr;
}

OSStatus AUEffectBase::ProcessBufferLists(AudioUnitRenderActionFlags& /*ioActionFlags*/,
                                          const AudioBufferList& inBuffer,
                                          AudioBufferList& outBuffer, UInt32 inFramesToProcess)
{
    copyChannels(inBuffer, outBuffer, inFramesToProcess);
    return noErr;
}

OSStatus AUEffectBase::Render(AudioUnitRenderActionFlags& ioActionFlags,
                              const AudioTimeStamp& inTimeStamp, UInt32 inNumberFrames)
{
    AUInputElement* input = GetInput(0);
    AudioBufferList& out = GetOutputBufferList();
    // Sharing buffers needs one output buffer for each input channel, so a mono input with a
    // stereo output is pulled into separate buffers even when the setting is on.
    const bool inPlace = ProcessesInPlace() && input->NumberChannels() == out.mNumberBuffers;
    const UInt32 channels = input->NumberChannels();
    const UInt32 bytes = inNumberFrames * static_cast<UInt32>(sizeof(Float32));

    // In place, the input is pulled into the output's buffers; otherwise into the input
    // element's own.
    AudioBufferList* pulled = &input->PrepareBuffer(inNumberFrames);
    if (inPlace)
    {
        AudioBufferList& scratch = input->ScratchList();
        // The pull gets a view of the output rather than the output list itself, so a source that
        // repoints its buffers changes only the scratch list and out keeps its own pointers.
        offsetList(out, 0, inNumberFrames, scratch);
        pulled = &scratch;
    }
    const OSStatus pull = input->PullInput(ioActionFlags, inTimeStamp, 0, inNumberFrames, *pulled);
    if (pull != noErr)
    {
        return pull;
    }
    // The source may have repointed or resized the buffers: check them again before any unit
    // code sees them.
    if (pulled->mNumberBuffers != channels)
    {
        return kAudio_ParamError;
    }
    for (UInt32 c = 0; c < channels; ++c)
    {
        // Each buffer must hold the whole block: 512 frames need 2048 bytes.
        if (pulled->mBuffers[c].mData == nullptr || pulled->mBuffers[c].mDataByteSize < bytes)
        {
            return kAudio_ParamError;
        }
    }
    const AudioBufferList* in = pulled;
    if (inPlace)
    {
        // Does nothing for channels the source wrote directly into the output; if it repointed a
        // buffer, the audio is brought back here. From then on input and output are the same list.
        copyChannels(*pulled, out, inNumberFrames);
        in = &out;
    }

    OSStatus result = noErr;
    if (IsBypassEffect())
    {
        // In place this has nothing to do, as both lists are the same; otherwise it also clears
        // output channels the input lacks.
        copyChannels(*in, out, inNumberFrames);
        if (HasScheduledEvents())
        {
            // The effect is not called, but its stored values follow the events all the same.
            ProcessSlices(ioActionFlags, *in, out, inNumberFrames, false);
        }
    }
    else if (HasScheduledEvents())
    {
        result = ProcessSlices(ioActionFlags, *in, out, inNumberFrames, true);
    }
    else
    {
        result = ProcessBufferLists(ioActionFlags, *in, out, inNumberFrames);
    }
    // The flag is passed by reference to both the pull and ProcessBufferLists, so it is read only
    // after they have run.
    if ((ioActionFlags & kAudioUnitRenderAction_OutputIsSilence) != 0 && !ProcessesInPlace())
    {
        for (UInt32 c = 0; c < out.mNumberBuffers; ++c)
        {
            std::memset(out.mBuffers[c].mData, 0, bytes);
        }
    }
    return result;
}

OSStatus AUEffectBase::ProcessSlices(AudioUnitRenderActionFlags& ioActionFlags,
                                     const AudioBufferList& in, AudioBufferList& out, UInt32 frames,
                                     bool process)
{
    UInt32 splits[kMaxScheduledEvents];
    const UInt32 count = ScheduledSplitPoints(frames, splits);
    // In place, this scratch list was also the pull target. Reusing it is fine because in then
    // refers to the output list; in must never be this scratch list, or the first slice would
    // overwrite it.
    AudioBufferList& inSlice = GetInput(0)->ScratchList();
    AudioBufferList& outSlice = GetOutput(0)->ScratchList();
    UInt32 start = 0;
    // Runs once more than there are split points, the last slice ending at frames. For 512 frames
    // split at 100 and 300, the slices are 0 to 100, 100 to 300 and 300 to 512; with no split
    // points, one slice covers the block.
    for (UInt32 i = 0; i <= count; ++i)
    {
        const UInt32 end = i < count ? splits[i] : frames;
        // Comes before the slice is processed, so ProcessBufferLists already sees the new values.
        ApplyScheduledEvents(start, end, true);
        if (process)
        {
            offsetList(in, start, end - start, inSlice);
            offsetList(out, start, end - start, outSlice);
            const OSStatus result =
                ProcessBufferLists(ioActionFlags, inSlice, outSlice, end - start);
            if (result != noErr)
            {
                return result;
            }
        }
        start = end;
    }
    // Covers offsets from the end of the block onwards, after the last slice so that they cannot
    // affect this block's audio.
    ApplyScheduledEvents(frames, UINT32_MAX, false);
    return noErr;
}
