#pragma once

// What the block-path benchmarks share: the block and rate they run at, the source signal, the
// counters, the channel and Quality cases, and the timed loop through an AEffect record's
// processReplacing. Used by effect_bench, au_bench and rtas_bench; links only Google Benchmark
// (the AEffect record is the interface header alone), so rtas_bench still reaches the plug-in only
// through the module it loads.

#include "platform/vst/Vst24Abi.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace bench
{

constexpr int kBlock = 512;       // frames
constexpr double kRate = 44100.0; // Hz

/** A programme-like drive at kRate: two tones under a slow swell, peaks near full scale; 64
    blocks of kBlock frames, cycled. */
std::vector<float> source(double phase);

/** Sets the counters every block benchmark reports: frames per second and the real-time factor
    (seconds of audio per second, one core), from the iterations of kBlock frames. */
void setFrameCounters(benchmark::State& state);

/** The cases of every block benchmark: range(0) "channels" 2 and 1, range(1) "quality" 1 and 0. */
void channelsAndQuality(benchmark::internal::Benchmark* b);

/** Keeps a block's two output channels live past the timed call. */
template <typename Sample> void keepOutputs(std::vector<Sample>& left, std::vector<Sample>& right)
{
    benchmark::DoNotOptimize(left.data());
    benchmark::DoNotOptimize(right.data());
    benchmark::ClobberMemory();
}

/**
 * The timed loop of the VST block path: kBlock frames of the source (phases 0 and 0.9) a step,
 * through the record's processReplacing, stereo when range(0) is 2, else mono with null second
 * pointers. The effect is set up and closed by the caller.
 */
void timeProcessReplacing(benchmark::State& state, AEffect* e);

} // namespace bench
