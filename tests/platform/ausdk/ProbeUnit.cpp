/*
 * Implements a gain effect that writes down the calls it receives, and a host that opens it
 * through the Component Manager and feeds it a computed signal. A render starts in the host, goes
 * through AudioUnitRender into the base, comes back to the host's input callback for samples and
 * reaches ProcessBufferLists, which multiplies them by parameter 0. Both directions meet in one
 * process-wide journal: the unit appends what it saw, and tests set the failures it must throw.
 * Failures have to be set before the call that should hit them, and connect() must precede a
 * render that is meant to pull from the source.
 */
#include "tests/platform/ausdk/ProbeUnit.h"

#include <cstring>

namespace probe
{

namespace
{

// Equal counts only. ProcessBufferLists relies on this, since it indexes the input buffers by the
// output's count.
const AUChannelInfo kPairs[] = {{1, 1}, {2, 2}};

// The storage handle is passed to the dispatcher as the unit's pointer, so this entry keeps no
// state of its own.
extern "C" ComponentResult probeEntry(ComponentParameters* params, Handle storage)
{
    return ComponentEntryPoint<ProbeUnit>::Dispatch(params, reinterpret_cast<ProbeUnit*>(storage));
}

} // namespace

// The function-local static is built on first use and shared by all instances. Tests reset it by
// assigning a fresh Journal.
Journal& journal()
{
    static Journal j;
    return j;
}

// Elements must exist before Globals() can take the two defaults. The requested failure is thrown
// before the preset array is created: a throwing constructor never runs the destructor, so an
// array made earlier would not be released.
ProbeUnit::ProbeUnit(ComponentInstance instance) : AUMIDIEffectBase(instance, false)
{
    CreateElements();
    Globals()->SetParameter(0, 0.5f);
    Globals()->SetParameter(1, 0.0f);
    if (journal().failConstruction != Failure::None)
    {
        fail(journal().failConstruction);
    }
    mPresets[0] = AUPreset{0, CFSTR("Quiet")};
    mPresets[1] = AUPreset{1, CFSTR("Loud")};
    // The array is created without callbacks, so it stores bare pointers to mPresets and neither
    // copies nor retains the records. They are valid only as long as this unit lives.
    const void* records[] = {&mPresets[0], &mPresets[1]};
    mPresetArray = CFArrayCreate(kCFAllocatorDefault, records, 2, nullptr);
}

ProbeUnit::~ProbeUnit()
{
    CFRelease(mPresetArray);
    ++journal().destroyed;
}

// The count is returned even when outInfo is null, so a caller can ask for the number of pairs
// alone.
UInt32 ProbeUnit::SupportedNumChannels(const AUChannelInfo** outInfo)
{
    if (outInfo != nullptr)
    {
        *outInfo = kPairs;
    }
    return 2;
}

// Counted before the base is asked, so the counter shows attempts that reached the unit, whatever
// the base then answers.
OSStatus ProbeUnit::ChangeStreamFormat(AudioUnitScope scope, AudioUnitElement element,
                                       const CAStreamBasicDescription& previous,
                                       const CAStreamBasicDescription& next)
{
    ++journal().formatChanges;
    return AUMIDIEffectBase::ChangeStreamFormat(scope, element, previous, next);
}

OSStatus ProbeUnit::Reset(AudioUnitScope scope, AudioUnitElement element)
{
    ++journal().resets;
    return AUMIDIEffectBase::Reset(scope, element);
}

OSStatus ProbeUnit::SetParameter(AudioUnitParameterID id, AudioUnitScope scope,
                                 AudioUnitElement element, Float32 value, UInt32 offset)
{
    ++journal().setParameterCalls;
    return AUMIDIEffectBase::SetParameter(id, scope, element, value, offset);
}

// The journal's failure comes first and is thrown, not returned, so it overrides the scope and id
// checks.
OSStatus ProbeUnit::GetParameterInfo(AudioUnitScope scope, AudioUnitParameterID id,
                                     AudioUnitParameterInfo& info)
{
    if (journal().failParameterInfo != Failure::None)
    {
        fail(journal().failParameterInfo);
    }
    if (scope != kAudioUnitScope_Global || id > 1)
    {
        return kAudioUnitErr_InvalidParameter;
    }
    std::strcpy(info.name, id == 0 ? "Gain" : "Spare");
    info.maxValue = 4.0f;
    info.flags = kAudioUnitParameterFlag_IsReadable | kAudioUnitParameterFlag_IsWritable;
    return noErr;
}

// The caller receives its own reference to the shared array and must release it. The unit keeps
// the one it drops in its destructor.
OSStatus ProbeUnit::GetPresets(CFArrayRef* outData) const
{
    if (outData != nullptr)
    {
        *outData = static_cast<CFArrayRef>(CFRetain(mPresetArray));
    }
    return noErr;
}

// The number is checked before anything changes, so a refused preset leaves both the gain and the
// current preset as they were. Preset 0 stores a gain of 0.25, preset 1 stores 2.0.
OSStatus ProbeUnit::NewFactoryPresetSet(const AUPreset& preset)
{
    if (preset.presetNumber < 0 || preset.presetNumber > 1)
    {
        return kAudioUnitErr_InvalidPropertyValue;
    }
    Globals()->SetParameter(0, preset.presetNumber == 0 ? 0.25f : 2.0f);
    SetAFactoryPresetAsCurrent(preset);
    return noErr;
}

OSStatus ProbeUnit::ProcessBufferLists(AudioUnitRenderActionFlags& /*flags*/,
                                       const AudioBufferList& in, AudioBufferList& out,
                                       UInt32 frames)
{
    // Read once for the whole slice, so the recorded gain is exactly the one applied to its
    // frames.
    const Float32 gain = Globals()->GetParameter(0);
    // This push_back may allocate. A test that counts allocations has to reserve room in slices
    // first.
    journal().slices.push_back(Slice{frames, gain, in.mBuffers[0].mData, out.mBuffers[0].mData,
                                     in.mNumberBuffers, out.mNumberBuffers});
    for (UInt32 c = 0; c < out.mNumberBuffers; ++c)
    {
        const auto* src = static_cast<const Float32*>(in.mBuffers[c].mData);
        auto* dst = static_cast<Float32*>(out.mBuffers[c].mData);
        for (UInt32 i = 0; i < frames; ++i)
        {
            // Each sample is read before its own slot is written, so the loop also works when
            // input and output share memory.
            dst[i] = src[i] * gain;
        }
    }
    return noErr;
}

OSStatus ProbeUnit::HandleMidiEvent(UInt8 status, UInt8 channel, UInt8 data1, UInt8 data2,
                                    UInt32 startFrame)
{
    journal().midi.push_back(Midi{status, channel, data1, data2, startFrame});
    return noErr;
}

OSStatus ProbeUnit::HandleSysEx(const UInt8* data, UInt32 length)
{
    journal().sysex.emplace_back(data, data + length);
    return noErr;
}

Component component()
{
    // The initialiser runs once, so later calls return the same registration.
    static Component registered = []
    {
        ComponentDescription desc{kAudioUnitType_MusicEffect, kSubType, kManufacturer, 0, 0};
        return RegisterComponent(&desc, &probeEntry, 0, nullptr, nullptr, nullptr);
    }();
    return registered;
}

// ---------------------------------------------------------------------------------------------
// ProbeHost

ProbeHost::ProbeHost()
{
    OpenAComponent(component(), &mUnit);
}

ProbeHost::~ProbeHost()
{
    CloseComponent(mUnit);
}

// The value follows from channel and frame alone, so a test can compute what to expect. Channel 1,
// frame 2 gives (14 + 3) % 101 = 17, then 17 / 50 - 1 = -0.66. Results lie between -1 and 1.
Float32 ProbeHost::source(UInt32 channel, UInt64 frame)
{
    return static_cast<Float32>(static_cast<double>((frame * 7 + channel * 3) % 101) / 50.0 - 1.0);
}

// Stops at the first refusal, so a failed input format leaves the output format untouched.
OSStatus ProbeHost::setChannels(UInt32 in, UInt32 out)
{
    AudioStreamBasicDescription format = CAStreamBasicDescription::Canonical(44100.0, in);
    OSStatus status = AudioUnitSetProperty(mUnit, kAudioUnitProperty_StreamFormat,
                                           kAudioUnitScope_Input, 0, &format, sizeof format);
    if (status != noErr)
    {
        return status;
    }
    format.mChannelsPerFrame = out;
    return AudioUnitSetProperty(mUnit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0,
                                &format, sizeof format);
}

OSStatus ProbeHost::connect()
{
    AURenderCallbackStruct callback{&ProbeHost::input, this};
    return AudioUnitSetProperty(mUnit, kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input,
                                0, &callback, sizeof callback);
}

OSStatus ProbeHost::input(void* refCon, AudioUnitRenderActionFlags* flags,
                          const AudioTimeStamp* /*timeStamp*/, UInt32 /*bus*/, UInt32 frames,
                          AudioBufferList* data)
{
    auto* host = static_cast<ProbeHost*>(refCon);
    ++host->pulls;
    // Grows on the first pull and keeps its size while the buffer count stays the same, which is
    // why an allocation test renders once beforehand.
    host->mSourceMemory.resize(data->mNumberBuffers);
    for (UInt32 c = 0; c < data->mNumberBuffers; ++c)
    {
        AudioBuffer& b = data->mBuffers[c];
        if (host->pull == Pull::Repoint)
        {
            host->mSourceMemory[c].assign(frames, 0.0f);
            b.mData = host->mSourceMemory[c].data();
            b.mDataByteSize = frames * sizeof(Float32);
        }
        auto* samples = static_cast<Float32*>(b.mData);
        for (UInt32 i = 0; i < frames; ++i)
        {
            samples[i] = host->pull == Pull::Silent ? 0.0f : source(c, host->mPulled + i);
        }
    }
    // Advances in every mode, silent ones included, so the next pull continues the signal where
    // this one ended.
    host->mPulled += frames;
    // The list is spoiled only after the samples are written, because the loop above needs valid
    // pointers and the full buffer count.
    switch (host->pull)
    {
    case Pull::Silent:
        *flags |= kAudioUnitRenderAction_OutputIsSilence;
        break;
    case Pull::NullData:
        data->mBuffers[data->mNumberBuffers - 1].mData = nullptr;
        break;
    case Pull::ShortData:
        data->mBuffers[0].mDataByteSize = frames * sizeof(Float32) - 4;
        break;
    case Pull::WrongCount:
        data->mNumberBuffers -= 1;
        break;
    default:
        break;
    }
    return noErr;
}

// The flags are a copy, so what the unit sets in them does not reach the caller. Each render
// starts at sample time 0.
OSStatus ProbeHost::renderInto(AudioBufferList& list, UInt32 frames,
                               AudioUnitRenderActionFlags flags)
{
    AudioTimeStamp ts{};
    ts.mFlags = kAudioTimeStampSampleTimeValid;
    return AudioUnitRender(mUnit, &flags, &ts, 0, frames, &list);
}

OSStatus ProbeHost::render(UInt32 frames, AudioUnitRenderActionFlags flags)
{
    AudioStreamBasicDescription format{};
    UInt32 size = sizeof format;
    AudioUnitGetProperty(mUnit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0, &format,
                         &size);
    const UInt32 channels = format.mChannelsPerFrame;
    // Filled with -9, which the source cannot produce at gains up to 4, so frames the unit never
    // wrote stand out.
    mOutput.assign(channels, std::vector<Float32>(frames, -9.0f));
    // AudioBufferList ends in a variable number of buffers, so raw bytes sized for the channel
    // count back it.
    std::vector<UInt8> storage(audioBufferListSize(channels));
    auto& list = *reinterpret_cast<AudioBufferList*>(storage.data());
    list.mNumberBuffers = channels;
    for (UInt32 c = 0; c < channels; ++c)
    {
        list.mBuffers[c] =
            AudioBuffer{1, frames * static_cast<UInt32>(sizeof(Float32)), mOutput[c].data()};
    }
    return renderInto(list, frames, flags);
}

} // namespace probe
