/*
 * Checks a 64-tap resampler that takes host audio to a working rate of 176400 or 192000 and brings
 * it back. One test pins the filter table by its figures; others compare the class, sample for
 * sample, with a slow direct convolution or cover rate choice, ring histories and buffer
 * allocation. In a normal cycle SetFs picks the factor, UpsampleInput fills the work buffer, the
 * test may overwrite that buffer, and DownsampleOutput filters it back. The tests read the
 * object's members directly, so they fix its internal layout as well as its output.
 */
#include "engine/Oversampler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <vector>

namespace
{

// This points at the class's own table, so expected values built from it follow a change of
// coefficients. Such a change is caught by the literal figures instead: those of the first test
// and the constant-signal gains in ImpulseAndConstantResponses.
const double* const kTaps = Oversampler::os_filter;

/** Deterministic test signal in [-1, 1): a 64-bit linear congruential sequence, fixed seed. */
class Noise
{
public:
    explicit Noise(std::uint64_t seed) : state(seed) {}
    double next()
    {
        // Unsigned arithmetic wraps modulo 2^64, which is the modulus of the sequence, so the
        // overflow is intended and well defined.
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        // The shift keeps the upper 53 bits, as many as a double holds, so the conversion is
        // exact. Dividing by 2^52 gives [0, 2) and subtracting 1 gives [-1, 1).
        return static_cast<double>(state >> 11) / 4503599627370496.0 - 1.0; // 2^52
    }

private:
    std::uint64_t state;
};

// Evaluates the Fourier sum of the taps at one frequency and returns its magnitude in decibels.
// The taps are real, so the response above 0.5 mirrors the one below it and callers need only look
// from 0 to 0.5.
double magnitudeDb(double frequency) // frequency as a fraction of the rate the filter runs at
{
    const double pi = std::acos(-1.0);
    std::complex<double> sum = 0.0;
    for (int k = 0; k < 64; ++k)
    {
        sum += kTaps[k] * std::polar(1.0, -2.0 * pi * frequency * k);
    }
    return 20.0 * std::log10(std::abs(sum));
}

// Walks up from 0 Hz in steps of 1e-5 and returns the first grid point at or below the level, so
// the result lies at most about one step above the true crossing. The level must be one the
// response really reaches, because nothing else ends the loop.
double firstCrossing(double levelDb)
{
    double f = 0.0;
    while (magnitudeDb(f) > levelDb)
    {
        f += 1e-5;
    }
    return f;
}

TEST(OversamplerTest, FilterTableHasItsDesignProperties)
{
    // Design figures of the low-pass, to 11 significant digits: the sum of all taps, the sums
    // of every second and every fourth tap (one per interpolation phase), the largest tap, the
    // group delay at 0 Hz and the -3, -20 and -60 dB points as fractions of the filter's rate.
    double total = 0.0, moment = 0.0;
    int largest = 0;
    for (int k = 0; k < 64; ++k)
    {
        total += kTaps[k];
        moment += k * kTaps[k];
        // The strict comparison keeps the first of equal taps.
        if (kTaps[k] > kTaps[largest])
        {
            largest = k;
        }
    }
    EXPECT_NEAR(total, 0.99999970825, 1e-11);
    EXPECT_EQ(largest, 11);
    EXPECT_NEAR(kTaps[11], 0.18408507721, 1e-12);
    // The centre of gravity of the taps equals the group delay at 0 Hz, here about 9 working
    // samples, far less than the 31.5 of a symmetric 64-tap filter.
    EXPECT_NEAR(moment / total, 9.03, 0.005);

    struct PhaseSum
    {
        int factor, phase;
        double sum;
    };
    // The rows can be checked against each other: phases 0 and 2 of factor 4 add up to phase 0 of
    // factor 2, 0.24999921172 + 0.24999991783 = 0.49999912955, and the two phases of factor 2 add
    // up to the total above.
    const PhaseSum phases[] = {
        {2, 0, 0.49999912955}, {2, 1, 0.50000057870}, {4, 0, 0.24999921172},
        {4, 1, 0.24999999339}, {4, 2, 0.24999991783}, {4, 3, 0.25000058531},
    };
    for (const PhaseSum& p : phases)
    {
        SCOPED_TRACE(testing::Message() << "factor " << p.factor << " phase " << p.phase);
        double sum = 0.0;
        for (int k = p.phase; k < 64; k += p.factor)
        {
            sum += kTaps[k];
        }
        EXPECT_NEAR(sum, p.sum, 1e-11);
        // Scaled by the factor, every phase must have nearly unit gain, or a constant input would
        // come out with a ripple that repeats every factor samples. The worst row is factor 4
        // phase 0: 4 * 0.24999921172 = 0.99999684688, about 3.2e-6 below 1.
        EXPECT_NEAR(sum * p.factor, 1.0, 4e-6);
    }

    EXPECT_NEAR(firstCrossing(-3.0), 0.0936, 1e-4);
    // At a working rate of 176400 the fraction 0.125 is 22050 Hz, half the host rate of 44100.
    EXPECT_NEAR(firstCrossing(-20.0), 0.125, 2e-4);
    EXPECT_NEAR(firstCrossing(-60.0), 0.151, 5e-4);
    double worstStop = -1000.0;
    // The scan covers the band from 0.17 up to half the filter's rate and keeps the highest level
    // found, so a single side lobe above -106 dB fails the test.
    for (double f = 0.17; f <= 0.5; f += 2e-5)
    {
        worstStop = std::max(worstStop, magnitudeDb(f));
    }
    EXPECT_LT(worstStop, -106.0);
}

TEST(OversamplerTest, ConstructionDefaults)
{
    Oversampler os;
    EXPECT_EQ(os.fs, 44100.0);
    EXPECT_EQ(os.factor, 4);
    EXPECT_EQ(os.factorGain, 4.0);
    EXPECT_EQ(os.GetNFs(), 176400.0);
    // A new object already has room for 4096 host frames at factor 4, since 4096 * 4 = 16384, and
    // count reports that size before any block has been processed.
    EXPECT_EQ(os.count, 16384);
    EXPECT_EQ(os.capacity, 16384);
    ASSERT_NE(os.buffer, nullptr);
    for (int k = 0; k < os.capacity; ++k)
    {
        ASSERT_EQ(os.buffer[k], 0.0);
    }
    EXPECT_EQ(os.upIdx, 0);
    EXPECT_EQ(os.downIdx, 0);
    for (int k = 0; k < 64; ++k)
    {
        ASSERT_EQ(os.upHist[k], 0.0);
        ASSERT_EQ(os.downHist[k], 0.0);
    }
}

TEST(OversamplerTest, RateTableAndItsBounds)
{
    struct Case
    {
        double rate;
        int factor;
        double nfs;
    };
    // The rows sit on both sides of each switch point. These are midpoints between neighbouring
    // standard rates, such as (44100 + 48000) / 2 = 46050 and (48000 + 88200) / 2 = 68100, and a
    // rate exactly on one goes to the higher side. GetNFs gives one of two nominal rates, not rate
    // times factor: 8000 yields 176400, not 32000.
    const Case cases[] = {
        {8000.0, 4, 176400.0},   {22050.0, 4, 176400.0},  {32000.0, 4, 176400.0},
        {44100.0, 4, 176400.0},  {46049.99, 4, 176400.0}, {46050.0, 4, 192000.0},
        {48000.0, 4, 192000.0},  {50000.0, 4, 192000.0},  {68099.99, 4, 192000.0},
        {68100.0, 2, 176400.0},  {88200.0, 2, 176400.0},  {92100.0, 2, 192000.0},
        {96000.0, 2, 192000.0},  {136199.9, 2, 192000.0}, {136200.0, 1, 176400.0},
        {176400.0, 1, 176400.0}, {184199.9, 1, 176400.0}, {184200.0, 1, 192000.0},
        {192000.0, 1, 192000.0}, {384000.0, 1, 192000.0}, {1e-3, 4, 176400.0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.rate);
        // A fresh object per row keeps the result independent of the rate before it. The 44100 row
        // asks for the rate the object already has, so it shows the defaults agree with the table.
        Oversampler os;
        os.SetFs(c.rate);
        EXPECT_EQ(os.fs, c.rate);
        EXPECT_EQ(os.factor, c.factor);
        EXPECT_EQ(os.factorGain, static_cast<double>(c.factor));
        EXPECT_EQ(os.GetNFs(), c.nfs);
    }
}

/** Every field an Oversampler has, for comparing whole states. */
struct Snapshot
{
    // The histories and samples are copied, but buffer stores only the address, so comparing two
    // snapshots also shows whether the array was reallocated. A released buffer has capacity 0 and
    // gives an empty samples vector.
    explicit Snapshot(const Oversampler& os)
        : buffer(os.buffer), count(os.count), factor(os.factor), upIdx(os.upIdx),
          downIdx(os.downIdx), capacity(os.capacity), up(os.upHist, os.upHist + 64),
          down(os.downHist, os.downHist + 64), fs(os.fs), nfs(os.nfs), factorGain(os.factorGain),
          samples(os.buffer, os.buffer + os.capacity)
    {
    }
    bool operator==(const Snapshot& o) const
    {
        return buffer == o.buffer && count == o.count && factor == o.factor && upIdx == o.upIdx &&
               downIdx == o.downIdx && capacity == o.capacity && up == o.up && down == o.down &&
               fs == o.fs && nfs == o.nfs && factorGain == o.factorGain && samples == o.samples;
    }
    const double* buffer;
    int count, factor, upIdx, downIdx, capacity;
    std::vector<double> up, down;
    double fs, nfs, factorGain;
    std::vector<double> samples;
};

TEST(OversamplerTest, RefusedRatesKeepTheOldStateAndAcceptedOnesKeepHistories)
{
    Oversampler os;
    os.SetFs(96000.0);
    Noise noise(11);
    std::vector<double> block(100);
    for (double& x : block)
    {
        x = noise.next();
    }
    // One noisy round trip gives the state something to lose: at factor 2 the 100 host samples
    // leave upIdx at 28 and the 200 working samples leave downIdx at 56, both away from their
    // initial 0.
    os.UpsampleInput(block.data(), 100);
    os.DownsampleOutput(block.data(), 100);
    const Snapshot before(os);
    // Zero of either sign, negative values, NaN and minus infinity must be ignored. The last entry
    // is the rate already set, which must change nothing either.
    const double refused[] = {0.0, -0.0, -44100.0, std::nan(""), -HUGE_VAL, 96000.0};
    for (double rate : refused)
    {
        SCOPED_TRACE(rate);
        os.SetFs(rate);
        EXPECT_TRUE(Snapshot(os) == before);
    }

    // A new rate changes only the rate fields: histories, ring positions and buffer stay.
    os.SetFs(44100.0);
    Snapshot after(os);
    EXPECT_EQ(after.fs, 44100.0);
    EXPECT_EQ(after.factor, 4);
    EXPECT_EQ(after.nfs, 176400.0);
    EXPECT_EQ(after.factorGain, 4.0);
    // With the four rate fields put back, the comparison below covers everything else, including
    // count, which stays at the 200 of the last block although the factor is now 4.
    after.fs = before.fs;
    after.factor = before.factor;
    after.nfs = before.nfs;
    after.factorGain = before.factorGain;
    EXPECT_TRUE(after == before);
}

/**
 * Naive model of both directions over whole streams. Interpolation inserts factor - 1 zeros
 * after each host sample, filters the stuffed stream with all 64 taps and multiplies by the
 * factor; decimation filters the stream of every working sample ever handed back and keeps the
 * last sample of each group. Samples before the first one are zero.
 */
struct NaiveModel
{
    std::vector<double> hostIn;  // every host sample given to UpsampleInput
    std::vector<double> working; // every working sample decimated so far

    std::vector<double> upsample(const std::vector<double>& block, int factor)
    {
        // Restart the stuffed stream at this block, with the history in it: the earlier host
        // samples are stuffed with the present factor, as the rings of the real thing hold them.
        std::vector<double> stuffed;
        // Taken before the insert, this marks where the new block begins; results are produced
        // from there on, while older samples serve only as history.
        const std::size_t first = hostIn.size();
        hostIn.insert(hostIn.end(), block.begin(), block.end());
        for (double x : hostIn)
        {
            stuffed.push_back(x);
            for (int z = 1; z < factor; ++z)
            {
                stuffed.push_back(0.0);
            }
        }
        std::vector<double> out;
        for (std::size_t t = first * factor; t < stuffed.size(); ++t)
        {
            double sum = 0.0;
            for (std::size_t k = 0; k < 64; ++k)
            {
                // The guard stops the unsigned index from wrapping and supplies the silence before
                // the first sample. Terms are added from the newest sample back and scaled after
                // the sum; the tests compare with exact equality, so another summation order here
                // could differ in the last bits.
                sum += (t >= k ? stuffed[t - k] : 0.0) * kTaps[k];
            }
            out.push_back(sum * factor);
        }
        return out;
    }

    std::vector<double> downsample(const std::vector<double>& block, int factor)
    {
        const std::size_t first = working.size();
        working.insert(working.end(), block.begin(), block.end());
        std::vector<double> out;
        // Starts at the last sample of the block's first group. With 200 earlier samples and
        // factor 2 it visits 201, 203 and so on, so the grouping restarts at each block and stays
        // right after a factor change. The block length must be a multiple of the factor.
        for (std::size_t p = first + factor - 1; p < working.size(); p += factor)
        {
            double sum = 0.0;
            for (std::size_t k = 0; k < 64; ++k)
            {
                sum += (p >= k ? working[p - k] : 0.0) * kTaps[k];
            }
            out.push_back(sum);
        }
        return out;
    }
};

struct Step
{
    double rate;
    int frames;
    bool down; // whether the block goes back down, as with oversampling on
};

struct Scenario
{
    const char* name;
    std::vector<Step> steps;
};

// Checks a 64-entry ring against the end of the stream that was fed into it. ASSERT_EQ leaves only
// this helper when it fails, so the calling test carries on.
void expectRing(const double* ring, int newest, const std::vector<double>& stream)
{
    // The rings are written downwards from index 0. After 3 samples the newest is at 61 and the
    // oldest at 63, after 64 it is back at 0, and the outer modulo turns the 64 of an exact
    // multiple into 0.
    EXPECT_EQ(newest, static_cast<int>((64 - stream.size() % 64) % 64));
    for (std::size_t k = 0; k < 64; ++k)
    {
        const double expected = k < stream.size() ? stream[stream.size() - 1 - k] : 0.0;
        ASSERT_EQ(ring[(newest + k) & 63], expected) << "ring entry " << k;
    }
}

// Runs the object and the model side by side and demands identical doubles in both directions, as
// well as matching rings after each block. Both keep their state across the steps of a scenario,
// so an error in carrying history over shows up in a later block.
TEST(OversamplerTest, PolyphasePathsEqualZeroStuffAndConvolve)
{
    // Block lengths fall below, on and above the 64-entry ring size, so both partial and complete
    // refills of a ring occur. The rate-change scenario runs through factors 4, 2, 1, 4 and 4, the
    // last step changing the rate but not the factor.
    const std::vector<Scenario> scenarios = {
        {"factor 4, one long block", {{44100.0, 1500, true}}},
        {"factor 4, odd splits",
         {{48000.0, 1, true},
          {48000.0, 7, true},
          {48000.0, 63, true},
          {48000.0, 64, true},
          {48000.0, 65, true},
          {48000.0, 300, true}}},
        {"factor 2, odd splits", {{96000.0, 3, true}, {96000.0, 129, true}, {96000.0, 513, true}}},
        {"factor 1, odd splits",
         {{192000.0, 2, true},
          {192000.0, 255, true},
          {192000.0, 257, true},
          {192000.0, 1000, true}}},
        {"rate changes keep the histories",
         {{44100.0, 50, true},
          {88200.0, 40, true},
          {176400.0, 30, true},
          {48000.0, 20, true},
          {44100.0, 10, true}}},
        {"blocks that stay at the host rate",
         {{44100.0, 37, false}, {44100.0, 20, true}, {44100.0, 90, false}, {44100.0, 5, true}}},
    };
    for (const Scenario& scenario : scenarios)
    {
        SCOPED_TRACE(scenario.name);
        Oversampler os;
        NaiveModel model;
        Noise noise(2024);
        for (const Step& step : scenario.steps)
        {
            os.SetFs(step.rate);
            const int factor = os.factor;
            std::vector<double> block(static_cast<std::size_t>(step.frames));
            for (double& x : block)
            {
                x = noise.next();
            }
            // The model copies the block here, before DownsampleOutput writes its results over it
            // further down.
            const std::vector<double> up = model.upsample(block, factor);
            os.UpsampleInput(block.data(), step.frames);
            ASSERT_EQ(os.count, step.frames * factor);
            for (int t = 0; t < os.count; ++t)
            {
                ASSERT_EQ(os.buffer[t], up[static_cast<std::size_t>(t)]) << "working sample " << t;
            }
            expectRing(os.upHist, os.upIdx, model.hostIn);
            // A block that stays at the host rate advances only the input ring. The model's
            // working stream skips it too, so the next decimated block must continue from the last
            // one that went down.
            if (!step.down)
            {
                continue;
            }
            // The caller's work on the buffer: independent working-rate samples.
            std::vector<double> work(up.size());
            for (std::size_t t = 0; t < work.size(); ++t)
            {
                work[t] = noise.next();
                os.buffer[t] = work[t];
            }
            const std::vector<double> down = model.downsample(work, factor);
            os.DownsampleOutput(block.data(), step.frames); // in place over the source
            for (int m = 0; m < step.frames; ++m)
            {
                ASSERT_EQ(block[static_cast<std::size_t>(m)], down[static_cast<std::size_t>(m)])
                    << "host sample " << m;
            }
            expectRing(os.downHist, os.downIdx, model.working);
        }
    }
}

TEST(OversamplerTest, ImpulseAndConstantResponses)
{
    struct Case
    {
        double rate;
        int factor;
    };
    const Case cases[] = {{44100.0, 4}, {96000.0, 2}, {192000.0, 1}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.factor);
        Oversampler os;
        os.SetFs(c.rate);
        // The length makes exactly 64 working samples at each factor, 16, 32 or 64 host samples,
        // so the whole impulse response fits in one block.
        std::vector<double> impulse(64 / c.factor, 0.0);
        impulse[0] = 1.0;
        os.UpsampleInput(impulse.data(), static_cast<int>(impulse.size()));
        for (int k = 0; k < 64; ++k)
        {
            ASSERT_EQ(os.buffer[k], c.factor * kTaps[k]) << "working sample " << k;
        }
        for (int k = 0; k < 64; ++k)
        {
            os.buffer[k] = k == 0 ? 1.0 : 0.0;
        }
        os.DownsampleOutput(impulse.data(), static_cast<int>(impulse.size()));
        for (int m = 0; m < 64 / c.factor; ++m)
        {
            // Decimation keeps the last sample of each group, so a working impulse at index 0
            // shows up as taps 3, 7, ... 63 at factor 4, and as taps 1, 3, ... 63 at factor 2.
            ASSERT_EQ(impulse[static_cast<std::size_t>(m)], kTaps[m * c.factor + c.factor - 1]);
        }
    }

    // A constant 1.0 at factor 4: after 16 host samples every phase gives 4 times its phase sum,
    // 0.9999968, 0.99999997, 0.9999997 and 1.0000023 (the phase sums above times 4); after 64
    // working samples of 1.0 the decimator gives the sum of all taps.
    Oversampler os;
    std::vector<double> ones(40, 1.0);
    os.UpsampleInput(ones.data(), 40);
    const double phaseGain[] = {0.99999684688, 0.99999997356, 0.99999967132, 1.00000234124};
    for (int t = 64; t < 160; ++t)
    {
        ASSERT_NEAR(os.buffer[t], phaseGain[t % 4], 1e-10) << "working sample " << t;
    }
    for (int t = 0; t < os.count; ++t)
    {
        os.buffer[t] = 1.0;
    }
    os.DownsampleOutput(ones.data(), 40);
    // Host sample 15 is computed at working sample 15 * 4 + 3 = 63, the first position where all
    // 64 taps see a 1.0. Earlier outputs still reach into the silent history.
    for (int m = 15; m < 40; ++m)
    {
        ASSERT_NEAR(ones[static_cast<std::size_t>(m)], 0.99999970825, 1e-11);
    }
}

TEST(OversamplerTest, WorkBufferGrowsKeepsAndIsReleased)
{
    Oversampler os;
    std::vector<double> block(6000, 0.25);
    const std::vector<double> upBefore(os.upHist, os.upHist + 64);

    struct BufferStep
    {
        const char* what;
        double rate;
        int frames;
        bool downsample; // the step is a DownsampleOutput rather than an UpsampleInput
        int capacity;
        // False claims nothing about the address, since an allocator may hand the same memory out
        // again.
        bool sameArray; // the array of the previous step is kept
    };
    // The steps run on one object and depend on their order, because each starts from the capacity
    // the previous one left. For example, 6000 frames at factor 2 need 12000 entries and fit in
    // the 20000 left by 5000 frames at factor 4.
    const BufferStep steps[] = {
        {"fits the initial buffer", 44100.0, 4096, false, 16384, true},
        {"longer block regrows exactly", 44100.0, 5000, false, 20000, false},
        {"shorter block keeps it", 44100.0, 100, false, 20000, true},
        {"lower factor keeps it", 96000.0, 6000, false, 20000, true},
        {"zero frames release it", 96000.0, 0, false, 0, false},
        {"next block allocates exactly", 96000.0, 10, false, 20, false},
        {"negative frames release it", 96000.0, -3, false, 0, false},
        {"decimation allocates too", 192000.0, 7, true, 7, false},
        {"decimation of zero frames releases", 192000.0, 0, true, 0, false},
    };
    const double* previous = os.buffer;
    for (const BufferStep& s : steps)
    {
        SCOPED_TRACE(s.what);
        os.SetFs(s.rate);
        const std::vector<double> up(os.upHist, os.upHist + 64);
        const std::vector<double> down(os.downHist, os.downHist + 64);
        const int upIdx = os.upIdx, downIdx = os.downIdx;
        if (s.downsample)
        {
            os.DownsampleOutput(block.data(), s.frames);
        }
        else
        {
            os.UpsampleInput(block.data(), s.frames);
        }
        // This holds for negative frames too: -3 at factor 2 leaves count at -6, while capacity is
        // 0.
        EXPECT_EQ(os.count, s.frames * os.factor);
        EXPECT_EQ(os.capacity, s.capacity);
        EXPECT_EQ(os.buffer == nullptr, s.capacity == 0);
        if (s.sameArray)
        {
            EXPECT_EQ(os.buffer, previous);
        }
        // A block without frames releases the array but must leave both rings and their positions
        // alone, so the filters can continue with the next block.
        if (s.frames <= 0)
        {
            EXPECT_TRUE(std::vector<double>(os.upHist, os.upHist + 64) == up);
            EXPECT_TRUE(std::vector<double>(os.downHist, os.downHist + 64) == down);
            EXPECT_EQ(os.upIdx, upIdx);
            EXPECT_EQ(os.downIdx, downIdx);
        }
        if (s.downsample && s.frames > 0)
        {
            // A fresh array is zeroed, so the decimation read silence.
            for (int k = 0; k < os.capacity; ++k)
            {
                ASSERT_EQ(os.buffer[k], 0.0);
            }
        }
        previous = os.buffer;
    }

    // Growing by a direct call zeroes the new array and drops the old contents; a smaller
    // length keeps array and contents.
    os.ResizeBuffer(8);
    for (int k = 0; k < 8; ++k)
    {
        os.buffer[k] = 1.0 + k;
    }
    os.ResizeBuffer(4);
    EXPECT_EQ(os.capacity, 8);
    EXPECT_EQ(os.buffer[7], 8.0);
    // One entry more than the capacity is enough to force a new array.
    os.ResizeBuffer(9);
    EXPECT_EQ(os.capacity, 9);
    for (int k = 0; k < 9; ++k)
    {
        EXPECT_EQ(os.buffer[k], 0.0);
    }
}

// Compares decimation into a separate array with decimation into the work buffer itself. Output m
// depends on samples up to m * factor + factor - 1, so writing forwards does not destroy unread
// input. At factor 1, however, the results replace all the working samples, so the ring must take
// the originals. Three blocks let a damaged history show in the output that follows.
TEST(OversamplerTest, DecimatingIntoTheWorkBufferKeepsTheRingExact)
{
    const double rates[] = {44100.0, 96000.0, 192000.0};
    for (double rate : rates)
    {
        SCOPED_TRACE(rate);
        Oversampler apart, inPlace;
        apart.SetFs(rate);
        inPlace.SetFs(rate);
        Noise noise(5);
        for (int block = 0; block < 3; ++block)
        {
            std::vector<double> in(100), out(100);
            for (double& x : in)
            {
                x = noise.next();
            }
            apart.UpsampleInput(in.data(), 100);
            inPlace.UpsampleInput(in.data(), 100);
            apart.DownsampleOutput(out.data(), 100);
            inPlace.DownsampleOutput(inPlace.buffer, 100);
            for (int m = 0; m < 100; ++m)
            {
                ASSERT_EQ(inPlace.buffer[m], out[static_cast<std::size_t>(m)]);
            }
            EXPECT_EQ(inPlace.downIdx, apart.downIdx);
            EXPECT_TRUE(std::equal(apart.downHist, apart.downHist + 64, inPlace.downHist));
        }
    }
}

TEST(OversamplerTest, CallerRunFiltersLeaveTheObjectAsTheBlockCallsDo)
{
    // A caller that filters itself takes the block with PrepareBlock and PushInput and gives the
    // working samples back with PushOutput; the copies hand it the newest history, oldest first.
    const double rates[] = {44100.0, 96000.0, 192000.0};
    // The 0 releases the buffer in mid-stream, and the 5 after it checks that histories survive
    // this and a new array is made.
    const int blocks[] = {1, 37, 64, 100, 300, 0, 5};
    for (double rate : rates)
    {
        Oversampler own, split;
        own.SetFs(rate);
        split.SetFs(rate);
        Noise noise(11);
        std::vector<double> inputs, works; // every host input and working sample so far
        for (int n : blocks)
        {
            SCOPED_TRACE(testing::Message() << "rate " << rate << " block " << n);
            std::vector<double> in(static_cast<std::size_t>(n)), out(in.size());
            for (double& x : in)
            {
                x = noise.next();
            }
            for (int length : {0, 1, 15, 63, 64})
            {
                std::vector<double> history(static_cast<std::size_t>(length));
                split.CopyInputHistory(history.data(), length);
                // The copies are made for each length, but compared only once that many samples
                // exist. Before the first block, just the empty copy qualifies.
                if (inputs.size() >= history.size())
                {
                    EXPECT_TRUE(std::equal(history.begin(), history.end(), inputs.end() - length));
                }
                split.CopyOutputHistory(history.data(), length);
                if (works.size() >= history.size())
                {
                    EXPECT_TRUE(std::equal(history.begin(), history.end(), works.end() - length));
                }
            }
            own.UpsampleInput(in.data(), n);
            split.PrepareBlock(n);
            split.PushInput(in.data(), n);
            ASSERT_EQ(split.count, own.count);
            ASSERT_EQ(split.capacity, own.capacity);
            // The caller's own work: here the interpolated samples themselves.
            std::copy(own.buffer, own.buffer + own.count, split.buffer);
            works.insert(works.end(), own.buffer, own.buffer + own.count);
            inputs.insert(inputs.end(), in.begin(), in.end());
            own.DownsampleOutput(out.data(), n);
            // PushOutput counts working samples whereas PushInput counts host samples: a block of
            // 37 at factor 4 pushes 37 in and 148 out.
            split.PushOutput(split.buffer, split.count);
            EXPECT_EQ(split.upIdx, own.upIdx);
            EXPECT_EQ(split.downIdx, own.downIdx);
            EXPECT_TRUE(std::equal(own.upHist, own.upHist + 64, split.upHist));
            EXPECT_TRUE(std::equal(own.downHist, own.downHist + 64, split.downHist));
        }
    }
}

} // namespace
