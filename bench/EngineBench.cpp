// Throughput of the tube stage: stereo and mono, Quality high (oversampled) and low, at 44.1, 48
// and 96 kHz in blocks of 512 frames, and at 44.1 kHz in blocks of 1 and 16 frames. Counters:
// frames per second, the real-time factor (seconds of audio per second of processing, one core)
// and the time per channel-sample. The engine's block path as it stood before its channels shared
// vector lanes (BrastelBaseline) runs the same cases in the same program for the ratios. With
// --benchmark_enable_random_interleaving=true and repetitions the two take turns.

#include "bench/BrastelBaseline.h"
#include "engine/Brastel.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace
{

constexpr int kSourceFrames = 512 * 64; // frames of source material, cycled

/** A programme-like drive: two tones under a slow swell, peaks near full scale. */
std::vector<double> source(double rate, double phase)
{
    std::vector<double> x(kSourceFrames);
    for (size_t i = 0; i < x.size(); ++i)
    {
        const double t = static_cast<double>(i) / rate;
        x[i] = (0.5 * std::sin(2.0 * M_PI * 110.0 * t + phase) +
                0.3 * std::sin(2.0 * M_PI * 1870.0 * t)) *
               (0.6 + 0.4 * std::sin(2.0 * M_PI * 0.7 * t));
    }
    return x;
}

template <typename Engine> void run(benchmark::State& state)
{
    const bool stereo = state.range(0) == 2;
    const double quality = static_cast<double>(state.range(1));
    const double rate = static_cast<double>(state.range(2));
    const int block = static_cast<int>(state.range(3));
    auto engine = std::make_unique<Engine>();
    engine->setSampleRate(rate);
    engine->setParameter(kQuality, quality);
    const std::vector<double> inL = source(rate, 0.0);
    const std::vector<double> inR = source(rate, 0.9);
    std::vector<double> left(static_cast<size_t>(block)), right(static_cast<size_t>(block));
    size_t pos = 0;
    for (auto _ : state)
    {
        std::memcpy(left.data(), inL.data() + pos, static_cast<size_t>(block) * sizeof(double));
        std::memcpy(right.data(), inR.data() + pos, static_cast<size_t>(block) * sizeof(double));
        pos = (pos + static_cast<size_t>(block)) % inL.size();
        if (stereo)
        {
            engine->process(left.data(), right.data(), block);
        }
        else
        {
            engine->process(left.data(), block);
        }
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
        benchmark::ClobberMemory();
    }
    const double frames = static_cast<double>(state.iterations()) * block;
    const double channels = stereo ? 2.0 : 1.0;
    state.counters["frames/s"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
    state.counters["x_realtime"] = benchmark::Counter(frames / rate, benchmark::Counter::kIsRate);
    state.counters["s/ch-sample"] = benchmark::Counter(
        frames * channels, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void engineArgs(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"channels", "quality", "rate", "block"});
    for (int channels : {2, 1})
    {
        for (int quality : {1, 0})
        {
            for (int rate : {44100, 48000, 96000})
            {
                b->Args({channels, quality, rate, 512});
            }
            for (int block : {1, 16})
            {
                b->Args({channels, quality, 44100, block});
            }
        }
    }
}

} // namespace

BENCHMARK_TEMPLATE(run, Brastel)->Apply(engineArgs)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(run, BrastelBaseline)->Apply(engineArgs)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
