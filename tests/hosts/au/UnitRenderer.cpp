/*
 * Drives an audio unit block by block from plain float arrays. connect comes before the first
 * render, since it hands the unit this object's address for pulling input. render publishes the
 * caller's input in `source` and calls AudioUnitRender; during that call the unit comes back
 * through pull into serve, which copies the input across. Afterwards render copies the result to
 * the caller's arrays.
 */
#include "tests/hosts/au/UnitRenderer.h"

#include <algorithm>
#include <cstring>

namespace auhost
{
namespace
{

constexpr OSStatus kParamError = -50;

} // namespace

UnitRenderer::UnitRenderer(const HostedUnit& host, UInt32 channelCount, UInt32 maxFrameCount)
    : unit(host), channels(channelCount), maxFrames(maxFrameCount),
      inputCopy(channelCount, std::vector<float>(maxFrameCount)),
      output(channelCount, std::vector<float>(maxFrameCount))
{
    const std::size_t bytes = audioBufferListSize(channels);
    // Rounds the byte size up to whole max_align_t elements, which keeps the storage aligned for
    // AudioBufferList: with 16-byte elements, 40 bytes become (40 + 15) / 16 = 3 elements.
    const std::size_t words = (bytes + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t);
    listStorage = std::make_unique<std::max_align_t[]>(words);
    outList = reinterpret_cast<AudioBufferList*>(listStorage.get());
}

OSStatus UnitRenderer::connect() const
{
    AURenderCallbackStruct callback{};
    callback.inputProc = &UnitRenderer::pull;
    callback.inputProcRefCon = const_cast<UnitRenderer*>(this);
    return unit.set(kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, 0, callback);
}

OSStatus UnitRenderer::render(const float* const* in, float* const* out, UInt32 frames,
                              Output where)
{
    if (frames == 0 || frames > maxFrames)
        return kParamError;
    source = in;
    sourceFrames = frames;
    // The list is filled in afresh for each block because the unit may overwrite its sizes and
    // data pointers.
    outList->mNumberBuffers = channels;
    for (UInt32 c = 0; c < channels; ++c)
    {
        AudioBuffer& b = outList->mBuffers[c];
        b.mNumberChannels = 1;
        b.mDataByteSize = frames * sizeof(float);
        b.mData = where == Output::HostBuffers ? output[c].data() : nullptr;
    }
    AudioUnitRenderActionFlags flags = 0;
    AudioTimeStamp stamp{};
    stamp.mSampleTime = time;
    stamp.mFlags = kAudioTimeStampSampleTimeValid;
    const OSStatus status = AudioUnitRender(unit.handle(), &flags, &stamp, 0, frames, outList);
    // With `source` null, serve refuses a pull that arrives outside a render, when the caller's
    // arrays may be gone.
    source = nullptr;
    // Time moves on even when the unit failed, so the next block still gets a later stamp.
    time += frames;
    if (status != 0)
        return status;
    if (outList->mNumberBuffers != channels)
        return kParamError;
    for (UInt32 c = 0; c < channels; ++c)
    {
        const AudioBuffer& b = outList->mBuffers[c];
        if (!b.mData || b.mDataByteSize < frames * sizeof(float))
            return kParamError;
        std::memcpy(out[c], b.mData, frames * sizeof(float));
    }
    return 0;
}

OSStatus UnitRenderer::pull(void* refCon, AudioUnitRenderActionFlags* /*flags*/,
                            const AudioTimeStamp* /*timeStamp*/, UInt32 bus, UInt32 frames,
                            AudioBufferList* data)
{
    auto* self = static_cast<UnitRenderer*>(refCon);
    self->pullStatus = self->serve(bus, frames, data);
    ++self->pullCount;
    return self->pullStatus;
}

OSStatus UnitRenderer::serve(UInt32 bus, UInt32 frames, AudioBufferList* data)
{
    if (!source || bus != 0 || frames != sourceFrames || !data || data->mNumberBuffers != channels)
        return kParamError;
    for (UInt32 c = 0; c < channels; ++c)
    {
        AudioBuffer& b = data->mBuffers[c];
        // inputCopy holds maxFrames samples per channel, and `frames` equals sourceFrames, which
        // render keeps within maxFrames, so the copy below fits.
        if (!b.mData)
            b.mData = inputCopy[c].data();
        else if (b.mDataByteSize < frames * sizeof(float))
            return kParamError;
        std::memcpy(b.mData, source[c], frames * sizeof(float));
        b.mDataByteSize = frames * sizeof(float);
    }
    return 0;
}

} // namespace auhost
