/*
 * Supplies the test signal, the case grid and the counters, and runs the timed loop over an effect
 * record. The signal is built before timing starts, so no iteration pays for it. The loop takes
 * its channel count from range(0), the first argument that the case grid sets.
 */
#include "bench/BenchSupport.h"

#include <cmath>
#include <cstddef>

namespace bench
{

namespace
{

constexpr int kSourceBlocks = 64; // blocks of source material, cycled

} // namespace

std::vector<float> source(double phase)
{
    std::vector<float> x(static_cast<std::size_t>(kBlock) * kSourceBlocks);
    for (std::size_t i = 0; i < x.size(); ++i)
    {
        const double t = static_cast<double>(i) / kRate;
        // The swell runs from 0.2 to 1.0 and the tones sum to at most 0.8, which bounds the peaks.
        // The phase shifts only the 110 Hz tone, which is enough to make two channels differ.
        x[i] = static_cast<float>((0.5 * std::sin(2.0 * M_PI * 110.0 * t + phase) +
                                   0.3 * std::sin(2.0 * M_PI * 1870.0 * t)) *
                                  (0.6 + 0.4 * std::sin(2.0 * M_PI * 0.7 * t)));
    }
    return x;
}

void setFrameCounters(benchmark::State& state)
{
    const double frames = static_cast<double>(state.iterations()) * kBlock;
    state.counters["frames/s"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
    // 86 iterations are 44032 frames, or about 0.998 seconds of audio, which kIsRate then divides
    // by the elapsed time.
    state.counters["x_realtime"] = benchmark::Counter(frames / kRate, benchmark::Counter::kIsRate);
}

void channelsAndQuality(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"channels", "quality"});
    for (int channels : {2, 1})
    {
        for (int quality : {1, 0})
        {
            b->Args({channels, quality});
        }
    }
}

void timeProcessReplacing(benchmark::State& state, AEffect* e)
{
    const bool stereo = state.range(0) == 2;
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
        // The source is a whole number of blocks, 64 * 512 = 32768 frames, so the position goes
        // from 32256 back to exactly 0 and no block runs past the end.
        pos = (pos + kBlock) % srcL.size();
        keepOutputs(outL, outR);
    }
}

} // namespace bench
