#pragma once

// AUEffectBase: an effect unit with one input and one output element. Its render pulls the
// input, then copies input to output while bypassed, or calls ProcessBufferLists for the whole
// block (once per slice when parameter events are scheduled in it), and clears the output when the
// pulled input was marked silent and the unit does not process in place.

#include "platform/ausdk/UnitBase.h"

class AUEffectBase : public AUBase
{
public:
    explicit AUEffectBase(ComponentInstance inInstance, bool inProcessesInPlace = true);

    /** Accepts the channel pair of the input and output elements when SupportedNumChannels lists
        it (-1 and -2 as the usual wildcards), or any pair of equal counts when it lists none;
        kAudioUnitErr_FormatNotSupported otherwise. */
    OSStatus Initialize() override;
    void Cleanup() override;
    OSStatus Reset(AudioUnitScope inScope, AudioUnitElement inElement) override;

    /** Adds bypass (21) and in-place processing (29), both UInt32 in the global scope. */
    OSStatus GetPropertyInfo(AudioUnitPropertyID inID, AudioUnitScope inScope,
                             AudioUnitElement inElement, UInt32& outDataSize,
                             Boolean& outWritable) override;
    OSStatus GetProperty(AudioUnitPropertyID inID, AudioUnitScope inScope,
                         AudioUnitElement inElement, void* outData) override;
    /** Bypass switched off while initialised calls Reset(0, 0) first. */
    OSStatus SetProperty(AudioUnitPropertyID inID, AudioUnitScope inScope,
                         AudioUnitElement inElement, const void* inData,
                         UInt32 inDataSize) override;

    OSStatus Render(AudioUnitRenderActionFlags& ioActionFlags, const AudioTimeStamp& inTimeStamp,
                    UInt32 inNumberFrames) override;
    /** Processes frames frames from inBuffer to outBuffer (the same lists when in place). The base
        copies input to output. Render thread. */
    virtual OSStatus ProcessBufferLists(AudioUnitRenderActionFlags& ioActionFlags,
                                        const AudioBufferList& inBuffer, AudioBufferList& outBuffer,
                                        UInt32 inFramesToProcess);

    /** The rate of output element 0, Hz. */
    Float64 GetSampleRate();
    bool IsBypassEffect() const { return mBypassEffect.load(std::memory_order_relaxed); }
    void SetBypassEffect(bool inFlag) { mBypassEffect.store(inFlag, std::memory_order_relaxed); }
    bool ProcessesInPlace() const { return mProcessesInPlace.load(std::memory_order_relaxed); }
    void SetProcessesInPlace(bool inFlag)
    {
        mProcessesInPlace.store(inFlag, std::memory_order_relaxed);
    }

private:
    /** The block slice by slice at the scheduled events' offsets, the stored values written
        before each slice; process false only writes the values (bypass). */
    OSStatus ProcessSlices(AudioUnitRenderActionFlags& ioActionFlags, const AudioBufferList& in,
                           AudioBufferList& out, UInt32 frames, bool process);

    std::atomic<bool> mBypassEffect{false};
    std::atomic<bool> mProcessesInPlace;
};
