// Cost of the Audio Unit render path against the VST block path: the built QuillfenBRS.component,
// loaded from its bundle, rendered block by block through AudioUnitRender (the effect base's pull
// of the input from a render callback, the adapter, the effect), and the same effect made in this
// program and called through its AEffect record's processReplacing, with the same settings and
// signal. 512-frame blocks at 44.1 kHz, stereo and mono, Quality high and low. Counters: frames
// per second and the real-time factor (seconds of audio per second, one core).

#include "bench/BenchSupport.h"
#include "platform/mac/AudioUnitApi.h"
#include "platform/vst/Vst24Abi.h"
#include "plugin/Effect.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace
{

using bench::kBlock;
using bench::kRate;
constexpr AudioUnitParameterID kQualityId = 6;

VstIntPtr stubHost(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float)
{
    return opcode == audioMasterVersion ? 2 : 0;
}

Component bundleComponent()
{
    static Component component = []
    {
        Component c = nullptr;
        if (RegisterComponentBundle(QFB_AU_BUNDLE_PATH, &c) != 0)
        {
            std::fprintf(stderr, "cannot load %s\n", QFB_AU_BUNDLE_PATH);
            std::exit(1);
        }
        return c;
    }();
    return component;
}

/** The host's side of one render: the source block handed to the unit's input pull. */
struct Feed
{
    std::vector<float> left = bench::source(0.0);
    std::vector<float> right = bench::source(0.9);
    std::size_t pos = 0;

    static OSStatus pull(void* refCon, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32,
                         UInt32 frames, AudioBufferList* data)
    {
        auto* feed = static_cast<Feed*>(refCon);
        const float* channels[2] = {feed->left.data() + feed->pos, feed->right.data() + feed->pos};
        for (UInt32 b = 0; b < data->mNumberBuffers; ++b)
        {
            std::copy(channels[b], channels[b] + frames,
                      static_cast<float*>(data->mBuffers[b].mData));
        }
        return 0;
    }
};

void auRenderBlock(benchmark::State& state)
{
    const auto channels = static_cast<UInt32>(state.range(0));
    ComponentInstance unit = nullptr;
    if (OpenAComponent(bundleComponent(), &unit) != 0)
    {
        state.SkipWithError("open failed");
        return;
    }
    AudioStreamBasicDescription format{};
    format.mSampleRate = kRate;
    format.mFormatID = 0x6C70636D; // 'lpcm'
    format.mFormatFlags = 0x29;    // float, packed, non-interleaved
    format.mBytesPerPacket = 4;
    format.mFramesPerPacket = 1;
    format.mBytesPerFrame = 4;
    format.mChannelsPerFrame = channels;
    format.mBitsPerChannel = 32;
    for (AudioUnitScope scope : {kAudioUnitScope_Input, kAudioUnitScope_Output})
    {
        AudioUnitSetProperty(unit, kAudioUnitProperty_StreamFormat, scope, 0, &format,
                             sizeof format);
    }
    Feed feed;
    const AURenderCallbackStruct callback{&Feed::pull, &feed};
    AudioUnitSetProperty(unit, kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, 0,
                         &callback, sizeof callback);
    AudioUnitSetParameter(unit, kQualityId, kAudioUnitScope_Global, 0,
                          static_cast<float>(state.range(1)), 0);
    if (AudioUnitInitialize(unit) != 0)
    {
        state.SkipWithError("initialise failed");
        CloseComponent(unit);
        return;
    }

    std::vector<float> outL(kBlock);
    std::vector<float> outR(kBlock);
    auto storage = std::make_unique<std::max_align_t[]>(
        (sizeof(AudioBufferList) + sizeof(AudioBuffer)) / sizeof(std::max_align_t) + 1);
    auto* list = reinterpret_cast<AudioBufferList*>(storage.get());
    AudioTimeStamp time{};
    for (auto _ : state)
    {
        list->mNumberBuffers = channels;
        float* outs[2] = {outL.data(), outR.data()};
        for (UInt32 b = 0; b < channels; ++b)
        {
            list->mBuffers[b] = AudioBuffer{1, kBlock * 4, outs[b]};
        }
        AudioUnitRenderActionFlags flags = 0;
        AudioUnitRender(unit, &flags, &time, 0, kBlock, list);
        time.mSampleTime += kBlock;
        feed.pos = (feed.pos + kBlock) % feed.left.size();
        bench::keepOutputs(outL, outR);
    }
    AudioUnitUninitialize(unit);
    CloseComponent(unit);
    bench::setFrameCounters(state);
}

void vstBlock(benchmark::State& state)
{
    AEffect* e = createEffectInstance(stubHost)->getAeffect();
    e->dispatcher(e, effOpen, 0, 0, nullptr, 0.0f);
    e->dispatcher(e, effSetSampleRate, 0, 0, nullptr, static_cast<float>(kRate));
    e->setParameter(e, kQualityId, static_cast<float>(state.range(1)));
    bench::timeProcessReplacing(state, e);
    e->dispatcher(e, effClose, 0, 0, nullptr, 0.0f);
    bench::setFrameCounters(state);
}

} // namespace

BENCHMARK(auRenderBlock)->Apply(bench::channelsAndQuality)->Unit(benchmark::kMicrosecond);
BENCHMARK(vstBlock)->Apply(bench::channelsAndQuality)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
