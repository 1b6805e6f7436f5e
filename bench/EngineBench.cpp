// Throughput of the tube stage: stereo and mono, Quality high (oversampled) and low, at 44.1, 48
// and 96 kHz, in blocks of 512 frames. Counters: frames per second, the real-time factor (seconds
// of audio per second of processing, one core) and the time per channel-sample.

#include "engine/Brastel.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace
{

constexpr int kBlock = 512; // frames

/** A programme-like drive: two tones under a slow swell, peaks near full scale. */
std::vector<double> source(double rate, double phase)
{
    std::vector<double> x(kBlock * 64);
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
    auto engine = std::make_unique<Engine>();
    engine->setSampleRate(rate);
    engine->setParameter(kQuality, quality);
    const std::vector<double> inL = source(rate, 0.0);
    const std::vector<double> inR = source(rate, 0.9);
    std::vector<double> left(kBlock), right(kBlock);
    size_t pos = 0;
    for (auto _ : state)
    {
        std::memcpy(left.data(), inL.data() + pos, kBlock * sizeof(double));
        std::memcpy(right.data(), inR.data() + pos, kBlock * sizeof(double));
        pos = (pos + kBlock) % inL.size();
        if (stereo)
        {
            engine->process(left.data(), right.data(), kBlock);
        }
        else
        {
            engine->process(left.data(), kBlock);
        }
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
        benchmark::ClobberMemory();
    }
    const double frames = static_cast<double>(state.iterations()) * kBlock;
    const double channels = stereo ? 2.0 : 1.0;
    state.counters["frames/s"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
    state.counters["x_realtime"] = benchmark::Counter(frames / rate, benchmark::Counter::kIsRate);
    state.counters["s/ch-sample"] = benchmark::Counter(
        frames * channels, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void engineArgs(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"channels", "quality", "rate"});
    for (int channels : {2, 1})
    {
        for (int quality : {1, 0})
        {
            for (int rate : {44100, 48000, 96000})
            {
                b->Args({channels, quality, rate});
            }
        }
    }
}

} // namespace

BENCHMARK_TEMPLATE(run, Brastel)->Apply(engineArgs)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
