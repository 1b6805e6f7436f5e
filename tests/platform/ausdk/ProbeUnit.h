#pragma once

// A small unit of the tests' own on the MIDI effect base: parameter 0 is a gain applied in
// ProcessBufferLists (the value stored at the start of each slice), parameter 1 is unused. It
// records what the base asks of it, and can be told to fail in chosen ways. The tests open it
// through the Component Manager (ProbeHost) and reach it only through the AudioUnit calls, except
// for reading what it recorded.

#include "platform/ausdk/MidiEffectBase.h"

#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

namespace probe
{

constexpr OSType kSubType = 0x50726f62;      // 'Prob'
constexpr OSType kManufacturer = 0x51666274; // 'Qfbt'

/** One ProcessBufferLists call. */
struct Slice
{
    UInt32 frames;
    Float32 gain;     // the stored value of parameter 0 when the slice ran
    const void* in0;  // first input buffer
    const void* out0; // first output buffer
    UInt32 inBuffers;
    UInt32 outBuffers;
};

struct Midi
{
    UInt8 status;
    UInt8 channel;
    UInt8 data1;
    UInt8 data2;
    UInt32 frame;
};

enum class Failure
{
    None,
    BadAlloc,
    Status32,
    Status16,
    Other
};

/** What the unit saw, and how it is told to misbehave. Reset by each test. */
struct Journal
{
    std::vector<Slice> slices;
    std::vector<Midi> midi;
    std::vector<std::vector<UInt8>> sysex;
    int formatChanges = 0;
    int resets = 0;
    int setParameterCalls = 0;
    int destroyed = 0;
    Failure failConstruction = Failure::None;
    Failure failParameterInfo = Failure::None;
};

Journal& journal();

[[noreturn]] inline void fail(Failure failure)
{
    switch (failure)
    {
    case Failure::BadAlloc:
        throw std::bad_alloc();
    case Failure::Status32:
        throw OSStatus{-12345};
    case Failure::Status16:
        throw SInt16{-321};
    default:
        throw std::runtime_error("probe failure");
    }
}

class ProbeUnit : public AUMIDIEffectBase
{
public:
    explicit ProbeUnit(ComponentInstance instance);
    ~ProbeUnit() override;

    OSStatus Version() override { return 0x00020001; }
    UInt32 SupportedNumChannels(const AUChannelInfo** outInfo) override;
    OSStatus ChangeStreamFormat(AudioUnitScope scope, AudioUnitElement element,
                                const CAStreamBasicDescription& previous,
                                const CAStreamBasicDescription& next) override;
    OSStatus Reset(AudioUnitScope scope, AudioUnitElement element) override;
    OSStatus SetParameter(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                          Float32 value, UInt32 offset) override;
    OSStatus GetParameterInfo(AudioUnitScope scope, AudioUnitParameterID id,
                              AudioUnitParameterInfo& info) override;
    OSStatus GetPresets(CFArrayRef* outData) const override;
    OSStatus NewFactoryPresetSet(const AUPreset& preset) override;
    OSStatus ProcessBufferLists(AudioUnitRenderActionFlags& flags, const AudioBufferList& in,
                                AudioBufferList& out, UInt32 frames) override;
    OSStatus HandleMidiEvent(UInt8 status, UInt8 channel, UInt8 data1, UInt8 data2,
                             UInt32 startFrame) override;
    OSStatus HandleSysEx(const UInt8* data, UInt32 length) override;

private:
    AUPreset mPresets[2];
    CFArrayRef mPresetArray = nullptr;
};

/** Registers the unit's component once (type 'aumf'). */
Component component();

/** One open instance with a render source: input channel c, frame i carries
    source(c, i + frames pulled before). */
class ProbeHost
{
public:
    ProbeHost();
    ~ProbeHost();
    ProbeHost(const ProbeHost&) = delete;
    ProbeHost& operator=(const ProbeHost&) = delete;

    AudioUnit unit() const { return mUnit; }
    /** Sets both elements' channel counts (canonical format, 44100 Hz). */
    OSStatus setChannels(UInt32 in, UInt32 out);
    /** Connects the signal source to input 0. */
    OSStatus connect();
    /** Renders frames frames into the host's own output buffers (one per output channel). */
    OSStatus render(UInt32 frames, AudioUnitRenderActionFlags flags = 0);
    /** Renders into the given list. */
    OSStatus renderInto(AudioBufferList& list, UInt32 frames, AudioUnitRenderActionFlags flags = 0);
    const std::vector<Float32>& output(UInt32 channel) const { return mOutput[channel]; }
    static Float32 source(UInt32 channel, UInt64 frame);

    /** How the source answers the next pulls. */
    enum class Pull
    {
        Fill,
        Silent,    // fills zeros and marks the output silent
        Repoint,   // points the buffers at the source's own memory
        NullData,  // leaves a null buffer
        ShortData, // reports a buffer too small
        WrongCount // reports one buffer fewer
    };
    Pull pull = Pull::Fill;
    int pulls = 0;

private:
    static OSStatus input(void* refCon, AudioUnitRenderActionFlags* flags,
                          const AudioTimeStamp* timeStamp, UInt32 bus, UInt32 frames,
                          AudioBufferList* data);
    AudioUnit mUnit = nullptr;
    UInt64 mPulled = 0;
    std::vector<std::vector<Float32>> mOutput;
    std::vector<std::vector<Float32>> mSourceMemory;
};

} // namespace probe
