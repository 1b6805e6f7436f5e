// Cost of the effect's block path as a host sees it: 32-bit blocks in, conversion to 64 bits,
// the engine, conversion back, through the AEffect record's processReplacing entry, stereo and
// mono (null second pointers), Quality high and low, 512-frame blocks at 44.1 kHz. The bare
// engine runs in the same program on the same signal and settings, so one run gives the ratio.
// Counters: frames per second and the real-time factor (seconds of audio per second, one core).

#include "engine/Brastel.h"
#include "platform/vst/Vst24Abi.h"
#include "plugin/Effect.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace
{

constexpr int kBlock = 512;       // frames
constexpr double kRate = 44100.0; // Hz
constexpr int kSourceBlocks = 64; // blocks of source material, cycled
// The start program "Tube Maximizer": Gain, Level, Bass, Treble, Boost, Invert; Quality varies.
constexpr float kStartValues[kQuality] = {0.505f, 0.145f, 1.0f, 0.85f, 0.0f, 0.0f};

/** Stands in for a host: version 2400, nothing else. */
VstIntPtr stubHost(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float)
{
    return opcode == audioMasterVersion ? kVstVersion : 0;
}

/** A programme-like drive: two tones under a slow swell, peaks near full scale. */
std::vector<float> source(double phase)
{
    std::vector<float> x(static_cast<std::size_t>(kBlock) * kSourceBlocks);
    for (std::size_t i = 0; i < x.size(); ++i)
    {
        const double t = static_cast<double>(i) / kRate;
        x[i] = static_cast<float>((0.5 * std::sin(2.0 * M_PI * 110.0 * t + phase) +
                                   0.3 * std::sin(2.0 * M_PI * 1870.0 * t)) *
                                  (0.6 + 0.4 * std::sin(2.0 * M_PI * 0.7 * t)));
    }
    return x;
}

void counters(benchmark::State& state)
{
    const double frames = static_cast<double>(state.iterations()) * kBlock;
    state.counters["frames/s"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
    state.counters["x_realtime"] = benchmark::Counter(frames / kRate, benchmark::Counter::kIsRate);
}

void effectBlock(benchmark::State& state)
{
    const bool stereo = state.range(0) == 2;
    const float quality = static_cast<float>(state.range(1));
    AEffect* e = createEffectInstance(stubHost)->getAeffect();
    e->dispatcher(e, effOpen, 0, 0, nullptr, 0.0f);
    e->dispatcher(e, effSetSampleRate, 0, 0, nullptr, static_cast<float>(kRate));
    e->dispatcher(e, effSetBlockSize, 0, kBlock, nullptr, 0.0f);
    e->setParameter(e, kQuality, quality);
    e->dispatcher(e, effMainsChanged, 0, 1, nullptr, 0.0f);

    std::vector<float> srcL = source(0.0);
    std::vector<float> srcR = source(0.9);
    std::vector<float> outL(kBlock);
    std::vector<float> outR(kBlock);
    std::size_t pos = 0;
    for (auto _ : state)
    {
        // The host's input arrays are read in place; the effect converts them itself.
        float* inputs[2] = {srcL.data() + pos, stereo ? srcR.data() + pos : nullptr};
        float* outputs[2] = {outL.data(), stereo ? outR.data() : nullptr};
        e->processReplacing(e, inputs, outputs, kBlock);
        pos = (pos + kBlock) % srcL.size();
        benchmark::DoNotOptimize(outL.data());
        benchmark::DoNotOptimize(outR.data());
        benchmark::ClobberMemory();
    }
    e->dispatcher(e, effMainsChanged, 0, 0, nullptr, 0.0f);
    e->dispatcher(e, effClose, 0, 0, nullptr, 0.0f);
    counters(state);
}

void bareEngineBlock(benchmark::State& state)
{
    const bool stereo = state.range(0) == 2;
    auto engine = std::make_unique<Brastel>();
    engine->setSampleRate(kRate);
    for (int i = 0; i < kQuality; ++i)
        engine->setParameter(i, static_cast<double>(kStartValues[i]));
    engine->setParameter(kQuality, static_cast<double>(state.range(1)));

    const std::vector<float> floatL = source(0.0);
    const std::vector<float> floatR = source(0.9);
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
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
        benchmark::ClobberMemory();
    }
    counters(state);
}

void args(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"channels", "quality"});
    for (int channels : {2, 1})
    {
        for (int quality : {1, 0})
            b->Args({channels, quality});
    }
}

} // namespace

BENCHMARK(effectBlock)->Apply(args)->Unit(benchmark::kMicrosecond);
BENCHMARK(bareEngineBlock)->Apply(args)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
