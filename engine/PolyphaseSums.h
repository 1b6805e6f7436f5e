#pragma once

#include "engine/Oversampler.h"

#include <cstddef>

// The oversampler's filter sums over any sample type: a double, or a vector of doubles whose
// lanes are independent signals, each lane forming exactly the scalar sum. Every sum starts at 0
// and adds its products with the tap index increasing, the order that gives the oversampler's
// bits. taps(k) gives tap k of Oversampler::os_filter in the sample type.

/**
 * Interpolation of P consecutive inputs, newest[0] being the first of them in an array that holds
 * its predecessors below it: phase i of input p is the sum over the taps i, i + F, ... times
 * gain, written to out[p * F + i]. The P * F sums are independent, which keeps several additions
 * in flight without changing any of them.
 */
template <int F, int P, class Sample, class Taps>
inline void interpolateSums(const Sample* newest, Sample* out, Sample gain, const Taps& taps)
{
    Sample acc[P][F];
    for (int p = 0; p < P; ++p)
    {
        for (int i = 0; i < F; ++i)
        {
            acc[p][i] = Sample{};
        }
    }
    // Unrolled only in part: unrolled over all taps, the compiler forms one sum after the other,
    // and each becomes a chain of dependent additions.
#pragma GCC unroll 4
    for (std::ptrdiff_t j = 0; j < Oversampler::kTaps / F; ++j)
    {
        Sample tap[F];
#pragma GCC unroll 4
        for (int i = 0; i < F; ++i)
        {
            tap[i] = taps(static_cast<int>(j) * F + i);
        }
#pragma GCC unroll 8
        for (int p = 0; p < P; ++p)
        {
            const Sample x = newest[p - j];
#pragma GCC unroll 4
            for (int i = 0; i < F; ++i)
            {
                acc[p][i] += x * tap[i];
            }
        }
    }
    for (int p = 0; p < P; ++p)
    {
        for (int i = 0; i < F; ++i)
        {
            out[p * F + i] = acc[p][i] * gain;
        }
    }
}

/**
 * Decimation to Q consecutive outputs, out[q]: the newest working sample of output q is
 * newest[q * F], in an array that holds its predecessors below it; each output is one sum over
 * all the taps.
 */
template <int F, int Q, class Sample, class Taps>
inline void decimateSums(const Sample* newest, Sample* out, const Taps& taps)
{
    Sample acc[Q];
    for (int q = 0; q < Q; ++q)
    {
        acc[q] = Sample{};
    }
#pragma GCC unroll 16
    for (int k = 0; k < Oversampler::kTaps; ++k)
    {
        const Sample tap = taps(k);
#pragma GCC unroll 8
        for (int q = 0; q < Q; ++q)
        {
            acc[q] += newest[q * F - k] * tap;
        }
    }
    for (int q = 0; q < Q; ++q)
    {
        out[q] = acc[q];
    }
}
