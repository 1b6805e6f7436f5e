// Cost of the effect's block path as a host sees it: 32-bit blocks in, conversion to 64 bits,
// the engine, conversion back, through the AEffect record's processReplacing entry, stereo and
// mono (null second pointers), Quality high and low, 512-frame blocks at 44.1 kHz. The bare
// engine runs in the same program on the same signal and settings, so one run gives the ratio.
// So does the effect's conversion around the engine's block path as it stood before its channels
// shared vector lanes (BrastelBaseline), the frozen reference for the engine's speed.
// Counters: frames per second and the real-time factor (seconds of audio per second, one core).

#include "bench/BenchSupport.h"
#include "bench/BrastelBaseline.h"
#include "engine/Brastel.h"
#include "platform/vst/Vst24Abi.h"
#include "plugin/Effect.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

namespace
{

using bench::kBlock;
using bench::kRate;
// The start program "Tube Maximizer": Gain, Level, Bass, Treble, Boost, Invert; Quality varies.
constexpr float kStartValues[kQuality] = {0.505f, 0.145f, 1.0f, 0.85f, 0.0f, 0.0f};

/** Stands in for a host: version 2400, nothing else. */
VstIntPtr stubHost(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float)
{
    return opcode == audioMasterVersion ? kVstVersion : 0;
}

void effectBlock(benchmark::State& state)
{
    const float quality = static_cast<float>(state.range(1));
    AEffect* e = createEffectInstance(stubHost)->getAeffect();
    e->dispatcher(e, effOpen, 0, 0, nullptr, 0.0f);
    e->dispatcher(e, effSetSampleRate, 0, 0, nullptr, static_cast<float>(kRate));
    e->dispatcher(e, effSetBlockSize, 0, kBlock, nullptr, 0.0f);
    e->setParameter(e, kQuality, quality);
    e->dispatcher(e, effMainsChanged, 0, 1, nullptr, 0.0f);
    bench::timeProcessReplacing(state, e);
    e->dispatcher(e, effMainsChanged, 0, 0, nullptr, 0.0f);
    e->dispatcher(e, effClose, 0, 0, nullptr, 0.0f);
    bench::setFrameCounters(state);
}

/** An engine at kRate with the start program's values and the case's Quality (range(1)). */
template <typename Engine> std::unique_ptr<Engine> startedEngine(const benchmark::State& state)
{
    auto engine = std::make_unique<Engine>();
    engine->setSampleRate(kRate);
    for (int i = 0; i < kQuality; ++i)
    {
        engine->setParameter(i, static_cast<double>(kStartValues[i]));
    }
    engine->setParameter(kQuality, static_cast<double>(state.range(1)));
    return engine;
}

void bareEngineBlock(benchmark::State& state)
{
    const bool stereo = state.range(0) == 2;
    const auto engine = startedEngine<Brastel>(state);

    const std::vector<float> floatL = bench::source(0.0);
    const std::vector<float> floatR = bench::source(0.9);
    const std::vector<double> srcL(floatL.begin(), floatL.end());
    const std::vector<double> srcR(floatR.begin(), floatR.end());
    std::vector<double> left(kBlock);
    std::vector<double> right(kBlock);
    std::size_t pos = 0;
    for (auto _ : state)
    {
        // The engine works in place, so each block starts from a copy of ready 64-bit samples.
        std::memcpy(left.data(), srcL.data() + pos, kBlock * sizeof(double));
        std::memcpy(right.data(), srcR.data() + pos, kBlock * sizeof(double));
        if (stereo)
            engine->process(left.data(), right.data(), kBlock);
        else
            engine->process(left.data(), kBlock);
        pos = (pos + kBlock) % srcL.size();
        bench::keepOutputs(left, right);
    }
    bench::setFrameCounters(state);
}

/**
 * The effect's block conversion as it runs around its engine (32-bit samples to 64 bits, the
 * engine in place, back to 32 bits; mono copies the left channel), here around either engine.
 */
template <typename Engine> void convertedBlock(benchmark::State& state)
{
    const bool stereo = state.range(0) == 2;
    const auto engine = startedEngine<Engine>(state);

    std::vector<float> srcL = bench::source(0.0);
    std::vector<float> srcR = bench::source(0.9);
    std::vector<float> outL(kBlock);
    std::vector<float> outR(kBlock);
    std::vector<double> bufL(kBlock);
    std::vector<double> bufR(kBlock);
    std::size_t pos = 0;
    for (auto _ : state)
    {
        const float* inL = srcL.data() + pos;
        const float* inR = srcR.data() + pos;
        for (int i = 0; i < kBlock; ++i)
            bufL[static_cast<std::size_t>(i)] = static_cast<double>(inL[i]);
        if (stereo)
        {
            for (int i = 0; i < kBlock; ++i)
                bufR[static_cast<std::size_t>(i)] = static_cast<double>(inR[i]);
            engine->process(bufL.data(), bufR.data(), kBlock);
            for (int i = 0; i < kBlock; ++i)
            {
                outL[static_cast<std::size_t>(i)] =
                    static_cast<float>(bufL[static_cast<std::size_t>(i)]);
                outR[static_cast<std::size_t>(i)] =
                    static_cast<float>(bufR[static_cast<std::size_t>(i)]);
            }
        }
        else
        {
            engine->process(bufL.data(), kBlock);
            std::memcpy(bufR.data(), bufL.data(), kBlock * sizeof(double));
            for (int i = 0; i < kBlock; ++i)
                outL[static_cast<std::size_t>(i)] =
                    static_cast<float>(bufL[static_cast<std::size_t>(i)]);
        }
        pos = (pos + kBlock) % srcL.size();
        bench::keepOutputs(outL, outR);
    }
    bench::setFrameCounters(state);
}

} // namespace

BENCHMARK(effectBlock)->Apply(bench::channelsAndQuality)->Unit(benchmark::kMicrosecond);
BENCHMARK(bareEngineBlock)->Apply(bench::channelsAndQuality)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(convertedBlock, Brastel)
    ->Apply(bench::channelsAndQuality)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(convertedBlock, BrastelBaseline)
    ->Apply(bench::channelsAndQuality)
    ->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
