#include "engine/Oversampler.h"

#include "engine/PolyphaseSums.h"

#include <cstddef>
#include <cstring>

// The filter loops are unrolled completely over their short constant counts, so that every sum
// stays in a register; unrolling changes no order of addition. The wide paths hold two
// independent sums in the two lanes of a vector: each lane performs exactly the scalar path's
// multiplications and additions in the same order, so both paths give the same bits.

namespace
{

constexpr int kTaps = Oversampler::kTaps;
constexpr unsigned int kRingMask = 63u;

// Samples staged per pass behind the history in a linear scratch array on the stack, so that
// the filter loops read contiguous memory without wrapping.
constexpr int kStage = 256;

inline std::int32_t wrap(std::int32_t position)
{
    return static_cast<std::int32_t>(static_cast<unsigned int>(position) & kRingMask);
}

/**
 * Leaves a ring as pushing every sample of a block (oldest first) one at a time would: only the
 * last 64 samples survive, and after a shorter block the older entries stay where they are.
 */
void pushTail(double* ring, std::int32_t& newest, const double* samples, std::int32_t length)
{
    const std::int32_t kept = length < kTaps ? length : kTaps;
    std::int32_t position = wrap(newest - (length - kept));
    for (std::int32_t q = length - kept; q < length; ++q)
    {
        position = wrap(position - 1);
        ring[position] = samples[q];
    }
    newest = position;
}

/** Copies the previous samples of a ring into a linear array, oldest first. */
void stageHistory(const double* ring, std::int32_t newest, double* linear, int length)
{
    for (int r = 0; r < length; ++r)
    {
        linear[length - 1 - r] = ring[wrap(newest + r)];
    }
}

/** The taps for the scalar sums. */
struct ScalarTaps
{
    double operator()(int k) const { return Oversampler::os_filter[k]; }
};

/** Two doubles; each operation acts on each lane as the scalar operation does. */
using Pair = double __attribute__((vector_size(16)));

inline Pair loadPair(const double* p)
{
    Pair v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline void storePair(double* p, Pair v)
{
    std::memcpy(p, &v, sizeof v);
}

inline Pair broadcast(double x)
{
    return Pair{x, x};
}

/**
 * interpolateSums<F, P> with the phases i and i + 1 of each input sample in the lanes of one sum
 * (F of 2 or 4), or with the inputs p and p + 1 in the lanes (F of 1, P even).
 */
template <int F, int P> inline void interpolateWide(const double* newest, double* out, double gain)
{
    constexpr int taps = kTaps / F;
    constexpr bool lanesOverPhases = F >= 2;
    constexpr int rows = lanesOverPhases ? P : P / 2; // sums per phase group
    constexpr int cols = lanesOverPhases ? F / 2 : 1;
    Pair acc[rows][cols];
    for (int r = 0; r < rows; ++r)
    {
        for (int h = 0; h < cols; ++h)
        {
            acc[r][h] = broadcast(0.0);
        }
    }
#pragma GCC unroll 16
    for (std::ptrdiff_t j = 0; j < taps; ++j)
    {
        const double* tap = Oversampler::os_filter + j * F;
        if constexpr (lanesOverPhases)
        {
            Pair c[cols];
            for (std::ptrdiff_t h = 0; h < cols; ++h)
            {
                c[h] = loadPair(tap + 2 * h);
            }
#pragma GCC unroll 8
            for (int p = 0; p < P; ++p)
            {
                const Pair x = broadcast(newest[p - j]);
#pragma GCC unroll 2
                for (int h = 0; h < cols; ++h)
                {
                    acc[p][h] += x * c[h];
                }
            }
        }
        else
        {
            const Pair c = broadcast(tap[0]);
#pragma GCC unroll 8
            for (std::ptrdiff_t r = 0; r < rows; ++r)
            {
                acc[r][0] += loadPair(newest + 2 * r - j) * c;
            }
        }
    }
    const Pair g = broadcast(gain);
    for (int r = 0; r < rows; ++r)
    {
        for (int h = 0; h < cols; ++h)
        {
            storePair(out + (lanesOverPhases ? r * F + 2 * h : 2 * r), acc[r][h] * g);
        }
    }
}

/**
 * decimateSums<F, 2 * Q> over pairs: lane 0 of pairs[m] holds working sample m, lane 1 sample m + F,
 * so that the sums of the outputs p and p + 1 share one vector; newest points at the pair of
 * output 0's newest sample.
 */
template <int F, int Q> inline void decimateWide(const Pair* newest, double* out)
{
    Pair acc[Q];
    for (int q = 0; q < Q; ++q)
    {
        acc[q] = broadcast(0.0);
    }
#pragma GCC unroll 16
    for (int k = 0; k < kTaps; ++k)
    {
        const Pair c = broadcast(Oversampler::os_filter[k]);
#pragma GCC unroll 8
        for (std::ptrdiff_t q = 0; q < Q; ++q)
        {
            acc[q] += newest[2 * q * F - k] * c;
        }
    }
    for (std::ptrdiff_t q = 0; q < Q; ++q)
    {
        storePair(out + 2 * q, acc[q]);
    }
}

template <int F>
void upsampleBlock(const double* source, std::int32_t n, double* upHist, std::int32_t& upIdx,
                   double* out, double gain)
{
    constexpr int past = kTaps / F - 1; // earlier inputs that one output reaches back to
    constexpr int group = 16 / F;       // inputs interpolated together: 8 vector sums in flight
    double linear[past + kStage];
    stageHistory(upHist, upIdx, linear, past);
    pushTail(upHist, upIdx, source, n);
    for (std::int32_t start = 0; start < n; start += kStage)
    {
        const int length = n - start < kStage ? static_cast<int>(n - start) : kStage;
        for (int m = 0; m < length; ++m)
        {
            linear[past + m] = source[start + m];
        }
        constexpr std::ptrdiff_t written = std::ptrdiff_t{group} * F; // working samples per group
        int m = 0;
        for (; m + group <= length; m += group)
        {
            interpolateWide<F, group>(linear + past + m, out, gain);
            out += written;
        }
        for (; m < length; ++m)
        {
            interpolateSums<F, 1>(linear + past + m, out, gain, ScalarTaps{});
            out += F;
        }
        for (int r = 0; r < past; ++r)
        {
            linear[r] = linear[length + r];
        }
    }
}

template <int F>
void downsampleBlock(const double* work, std::int32_t n, double* downHist, std::int32_t& downIdx,
                     double* destination)
{
    constexpr int past = kTaps - 1;
    constexpr int outputs = kStage / F; // outputs per staged pass
    constexpr int wide = 8;             // vector sums in flight: 16 outputs
    double linear[past + kStage];
    Pair pairs[past + kStage];
    stageHistory(downHist, downIdx, linear, past);
    // The ring takes the block before any output is written, so that it holds the working
    // samples even where a caller decimates into the work buffer itself.
    pushTail(downHist, downIdx, work, n * F);
    for (std::int32_t start = 0; start < n; start += outputs)
    {
        const int length = n - start < outputs ? static_cast<int>(n - start) : outputs;
        const double* in = work + static_cast<std::ptrdiff_t>(start) * F;
        for (int w = 0; w < length * F; ++w)
        {
            linear[past + w] = in[w];
        }
        const double* newest = linear + past + (F - 1);
        double* out = destination + start;
        // Output p reaches back to sample p * F of the staged samples; pairs[m] = {m, m + F}.
        const int paired = past + (length - 1) * F;
        for (int w = 0; w < paired; ++w)
        {
            pairs[w] = Pair{linear[w], linear[w + F]};
        }
        const Pair* newestPair = pairs + past + (F - 1);
        std::ptrdiff_t m = 0;
        constexpr std::ptrdiff_t perCall = std::ptrdiff_t{2} * wide;
        for (; m + perCall <= length; m += perCall)
        {
            decimateWide<F, wide>(newestPair + m * F, out + m);
        }
        for (; m + 2 <= length; m += 2)
        {
            decimateWide<F, 1>(newestPair + m * F, out + m);
        }
        for (; m < length; ++m)
        {
            decimateSums<F, 1>(newest + m * F, out + m, ScalarTaps{});
        }
        for (int r = 0; r < past; ++r)
        {
            linear[r] = linear[length * F + r];
        }
    }
}

struct RateRow
{
    double below;   // host rates under this bound in Hz use the row
    int factor;     // oversampling factor
    double nominal; // nominal working rate in Hz
};

// Each bound lies midway between two standard rates: 44100/48000, 48000/88200, 88200/96000,
// 96000/176400 and 176400/192000; rates from the last bound up run at factor 1, 192000 Hz.
constexpr RateRow kRates[] = {
    {46050.0, 4, 176400.0},  {68100.0, 4, 192000.0},  {92100.0, 2, 176400.0},
    {136200.0, 2, 192000.0}, {184200.0, 1, 176400.0},
};

} // namespace

Oversampler::Oversampler()
{
    SetFs(44100.0);
    count = factor * 4096;
    ResizeBuffer(count);
}

Oversampler::~Oversampler()
{
    ResizeBuffer(0);
}

void Oversampler::SetFs(double rate)
{
    if (!(rate > 0.0) || rate == fs)
    {
        return;
    }
    fs = rate;
    factor = 1;
    nfs = 192000.0;
    for (const RateRow& row : kRates)
    {
        if (rate < row.below)
        {
            factor = row.factor;
            nfs = row.nominal;
            break;
        }
    }
    factorGain = static_cast<double>(factor);
}

void Oversampler::ResizeBuffer(std::int32_t length)
{
    if (length > capacity)
    {
        // Released before the allocation, so that a failed allocation leaves no dangling pointer.
        delete[] buffer;
        buffer = nullptr;
        capacity = 0;
        buffer = new double[static_cast<std::size_t>(length)]();
        capacity = length;
    }
    else if (length <= 0)
    {
        delete[] buffer;
        buffer = nullptr;
        capacity = 0;
    }
}

void Oversampler::UpsampleInput(const double* source, std::int32_t n)
{
    count = n * factor;
    ResizeBuffer(count);
    if (n <= 0)
    {
        return;
    }
    switch (factor)
    {
    case 4:
        upsampleBlock<4>(source, n, upHist, upIdx, buffer, factorGain);
        break;
    case 2:
        upsampleBlock<2>(source, n, upHist, upIdx, buffer, factorGain);
        break;
    default:
        upsampleBlock<1>(source, n, upHist, upIdx, buffer, factorGain);
        break;
    }
}

void Oversampler::DownsampleOutput(double* destination, std::int32_t n)
{
    count = n * factor;
    ResizeBuffer(count);
    if (n <= 0)
    {
        return;
    }
    switch (factor)
    {
    case 4:
        downsampleBlock<4>(buffer, n, downHist, downIdx, destination);
        break;
    case 2:
        downsampleBlock<2>(buffer, n, downHist, downIdx, destination);
        break;
    default:
        downsampleBlock<1>(buffer, n, downHist, downIdx, destination);
        break;
    }
}

void Oversampler::PrepareBlock(std::int32_t n)
{
    count = n * factor;
    ResizeBuffer(count);
}

void Oversampler::CopyInputHistory(double* linear, int length) const
{
    stageHistory(upHist, upIdx, linear, length);
}

void Oversampler::CopyOutputHistory(double* linear, int length) const
{
    stageHistory(downHist, downIdx, linear, length);
}

void Oversampler::PushInput(const double* source, std::int32_t n)
{
    pushTail(upHist, upIdx, source, n);
}

void Oversampler::PushOutput(const double* work, std::int32_t length)
{
    pushTail(downHist, downIdx, work, length);
}
