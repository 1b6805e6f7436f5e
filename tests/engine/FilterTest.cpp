#include "engine/Filter.h"
#include "tests/engine/SetterRounds.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace
{

using cplx = std::complex<double>;

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// The engine's treble shelf set-up.
const FilterParameters kTreble{true, HighShelf1, 13500.0, 1.0, 0.0};

// Plain direct-form-I step with the denormal guard, written out independently of the filter.
struct RefSection
{
    Filter::Coefficients c;
    double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;

    explicit RefSection(const Filter::Coefficients& k) : c(k) {}
    double step(double x)
    {
        double y = c.na1 * y1 + c.na2 * y2 + c.nb0 * x + c.nb1 * x1 + c.nb2 * x2;
        y = (y + 1e-10) - 1e-10;
        y2 = y1;
        y1 = y;
        x2 = x1;
        x1 = x;
        return y;
    }
};

std::vector<double> noise(std::size_t n, unsigned seed)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    std::vector<double> v(n);
    for (double& s : v)
    {
        s = dist(gen);
    }
    return v;
}

// Runs blocks until the pending fade, if any, has ended.
void settle(Filter& f)
{
    std::vector<double> l(64, 0.0), r(64, 0.0);
    for (int i = 0; i < 10000 && (f.IsCrossfading() || f.IsDirty()); ++i)
    {
        f.process(l.data(), r.data(), 64);
    }
    ASSERT_FALSE(f.IsCrossfading());
    ASSERT_FALSE(f.IsDirty());
}

// H(e^jw) of the stored normalised coefficients:
// (nb0 + nb1 z^-1 + nb2 z^-2) / (1 - na1 z^-1 - na2 z^-2).
cplx response(const Filter::Coefficients& c, double hz, double fs)
{
    const double pi = std::acos(-1.0);
    const cplx zi = std::polar(1.0, -2.0 * pi * hz / fs);
    return (c.nb0 + c.nb1 * zi + c.nb2 * zi * zi) / (1.0 - c.na1 * zi - c.na2 * zi * zi);
}

double responseDb(const Filter::Coefficients& c, double hz, double fs)
{
    return 20.0 * std::log10(std::abs(response(c, hz, fs)));
}

// A filter with the given parameters whose new set has just been computed (a 0-frame block).
Filter::Coefficients coefficientsFor(const FilterParameters& p, double fs)
{
    Filter f;
    f.SetFs(fs);
    f.SetParameters(p);
    f.process(nullptr, nullptr, 0);
    return f.GetCoefficients(f.GetCur());
}

void expectSignificant(double expected, double actual, const char* what)
{
    // Quoted to 12 significant digits.
    EXPECT_NEAR(expected, actual, 1e-11 * std::fabs(expected)) << what;
}

} // namespace

TEST(Filter, ConstructionComputesBothSetsAndLeavesAFadePending)
{
    Filter f;
    EXPECT_EQ(1, f.GetCur());
    EXPECT_EQ(0, f.GetOther());
    EXPECT_TRUE(f.IsDirty());
    EXPECT_FALSE(f.IsCrossfading());
    EXPECT_EQ(0.0, f.GetXfadePos());
    EXPECT_EQ(44100.0, f.GetFs());
    EXPECT_EQ(1.0 / (0.03 * 44100.0), f.GetXfadeStep());
    const FilterParameters p = f.GetParameters();
    EXPECT_TRUE(p.on);
    EXPECT_EQ(Lowpass2, p.type);
    EXPECT_EQ(1000.0, p.frequency);
    EXPECT_EQ(0.7071, p.q);
    EXPECT_EQ(0.0, p.gainDb);

    // Lowpass2, 1000 Hz, q 0.7071, 0 dB at 44100 Hz: published values of these coefficients,
    // to 12 significant digits.
    for (int32_t set = 0; set < 2; ++set)
    {
        const Filter::Coefficients c = f.GetCoefficients(set);
        expectSignificant(0.00460399444634, c.nb0, "nb0");
        expectSignificant(0.00920798889268, c.nb1, "nb1");
        expectSignificant(0.00460399444634, c.nb2, "nb2");
        expectSignificant(1.79909483520, c.na1, "na1");
        expectSignificant(-0.817510812989, c.na2, "na2");
    }
}

// Published values of the treble shelf (13500 Hz at 44100 Hz), to 12 significant digits, and its
// gains: 0 dB at 0 Hz, the shelf gain at half the rate, +9.26 dB at 13500 Hz for a 12 dB shelf.
TEST(Filter, TrebleShelfCoefficientsAndGains)
{
    const Filter::Coefficients flat = coefficientsFor(kTreble, 44100.0);
    EXPECT_EQ(1.0, flat.nb0);
    expectSignificant(0.178163879531, flat.nb1, "nb1");
    expectSignificant(-0.178163879531, flat.na1, "na1");
    EXPECT_EQ(0.0, flat.nb2);
    EXPECT_EQ(0.0, flat.na2);

    FilterParameters p = kTreble;
    p.gainDb = 12.0;
    const Filter::Coefficients shelf = coefficientsFor(p, 44100.0);
    expectSignificant(2.22497620266, shelf.nb0, "nb0");
    expectSignificant(-1.04681232313, shelf.nb1, "nb1");
    expectSignificant(-0.178163879531, shelf.na1, "na1");
    EXPECT_NEAR(0.0, responseDb(shelf, 0.0, 44100.0), 1e-9);
    EXPECT_NEAR(12.0, responseDb(shelf, 22050.0, 44100.0), 1e-9);
    EXPECT_NEAR(9.26, responseDb(shelf, 13500.0, 44100.0), 0.005);

    // Peaking equaliser, 1000 Hz, q 0.7071, +6 dB at 48000 Hz: 6.00 dB at the centre.
    const Filter::Coefficients peak = coefficientsFor({true, Peak2, 1000.0, 0.7071, 6.0}, 48000.0);
    EXPECT_NEAR(6.0, responseDb(peak, 1000.0, 48000.0), 0.005);
}

// Every type against its analog prototype: the bilinear transform maps digital frequency w onto
// s = j tan(w/2) / tan(w0/2), so H(e^jw) must equal the prototype there, in magnitude and phase.
// First-order prototypes with p = s/wc; second-order ones from the Audio EQ Cookbook (R. Bristow-
// Johnson), with the output gain Alin on the types that carry it.
TEST(Filter, EveryTypeMatchesItsAnalogPrototype)
{
    const double fs = 44100.0;
    const double f0 = 3000.0;
    const double Q = 0.9;
    const double pi = std::acos(-1.0);
    for (const double gainDb : {5.0, -7.5})
    {
        const double Alin = std::pow(10.0, gainDb / 20.0);
        const double A = std::pow(10.0, gainDb / 40.0);
        const double rA = std::sqrt(A);
        for (int32_t type = 0; type <= 13; ++type)
        {
            SCOPED_TRACE(testing::Message() << "type " << type << ", " << gainDb << " dB");
            const Filter::Coefficients c = coefficientsFor({true, type, f0, Q, gainDb}, fs);
            for (const double hz : {0.0, 40.0, 700.0, 2999.0, 3000.0, 4500.0, 12000.0, 21000.0})
            {
                const cplx s(0.0, std::tan(pi * hz / fs) / std::tan(pi * f0 / fs));
                const cplx den2 = s * s + s / Q + 1.0;
                cplx expected;
                switch (type)
                {
                case GainOnly:
                    expected = Alin;
                    break;
                case Lowpass1:
                    expected = Alin / (1.0 + s);
                    break;
                case Highpass1:
                    expected = Alin * s / (1.0 + s);
                    break;
                case LowShelf1:
                    expected = (Alin + s) / (1.0 + s);
                    break;
                case HighShelf1:
                    expected = (1.0 + Alin * s) / (1.0 + s);
                    break;
                case Allpass1:
                    expected = Alin * (1.0 - s) / (1.0 + s);
                    break;
                case Lowpass2:
                    expected = Alin / den2;
                    break;
                case Highpass2:
                    expected = Alin * s * s / den2;
                    break;
                case Bandpass2:
                    expected = Alin * (s / Q) / den2;
                    break;
                case Notch2:
                    expected = Alin * (s * s + 1.0) / den2;
                    break;
                case Peak2:
                    expected = (s * s + s * (A / Q) + 1.0) / (s * s + s / (A * Q) + 1.0);
                    break;
                case LowShelf2:
                    expected = A * (s * s + (rA / Q) * s + A) / (A * s * s + (rA / Q) * s + 1.0);
                    break;
                case HighShelf2:
                    expected = A * (A * s * s + (rA / Q) * s + 1.0) / (s * s + (rA / Q) * s + A);
                    break;
                case Allpass2:
                    expected = Alin * (s * s - s / Q + 1.0) / den2;
                    break;
                default:
                    FAIL();
                }
                const cplx actual = response(c, hz, fs);
                EXPECT_LT(std::abs(actual - expected), 1e-9 * std::max(1.0, std::abs(expected)))
                    << hz << " Hz: expected " << expected << ", got " << actual;
            }
        }
    }
}

// The first block after the engine's set-up fades from the construction defaults (1000 Hz
// Lowpass2) to the shelf. The whole block is checked against two plain sections and the stepwise
// crossfade position: the old set alone while the position is at least 1, then the linear mix.
TEST(Filter, FirstBlockFadesFromTheConstructionDefaultsSampleExact)
{
    Filter f;
    f.SetParameters(kTreble);
    RefSection oldL(f.GetCoefficients(f.GetCur())), oldR(f.GetCoefficients(f.GetCur()));
    f.process(nullptr, nullptr, 0); // starts the fade without advancing it
    ASSERT_TRUE(f.IsCrossfading());
    EXPECT_EQ(1.0333333333333334, f.GetXfadePos());
    RefSection newL(f.GetCoefficients(f.GetCur())), newR(f.GetCoefficients(f.GetCur()));

    const std::size_t n = 2000;
    std::vector<double> left = noise(n, 1), right = noise(n, 2);
    const std::vector<double> inL = left, inR = right;
    f.process(left.data(), right.data(), static_cast<int32_t>(n));

    double pos = 1.0333333333333334;
    const double step = f.GetXfadeStep();
    std::size_t oldAlone = 0, fadeEnd = 0;
    for (std::size_t i = 0; i < n; ++i)
    {
        const double w = std::min(1.0, pos);
        const double ol = oldL.step(inL[i]), nl = newL.step(inL[i]);
        const double orr = oldR.step(inR[i]), nr = newR.step(inR[i]);
        ASSERT_EQ((1.0 - w) * nl + w * ol, left[i]) << i;
        ASSERT_EQ((1.0 - w) * nr + w * orr, right[i]) << i;
        if (w == 1.0)
        {
            EXPECT_EQ(ol, left[i]) << i;
            ++oldAlone;
        }
        pos = pos - step;
        if (pos < 0.0 && fadeEnd == 0)
        {
            fadeEnd = i + 1;
        }
        pos = std::max(pos, 0.0);
    }
    EXPECT_EQ(45u, oldAlone);
    EXPECT_EQ(1368u, fadeEnd);
    EXPECT_FALSE(f.IsCrossfading());
    EXPECT_EQ(0.0, f.GetXfadePos());
}

// Fade lengths: the stepwise subtraction from 1 + 1/30 by 1 / (0.03 fs) gives the number of samples
// with the old set alone (position still at least 1) and the sample on which the fade ends.
TEST(Filter, FadeLengthsAtCommonRates)
{
    const struct
    {
        double fs;
        int oldAlone;
        int length;
    } cases[] = {{44100.0, 45, 1368}, {48000.0, 48, 1488}, {96000.0, 96, 2976}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.fs);
        const double step = 1.0 / (0.03 * c.fs);
        int alone = 0, length = 0;
        for (double pos = 1.0333333333333334; !(pos < 0.0); pos = pos - step)
        {
            alone += pos >= 1.0 ? 1 : 0;
            ++length;
        }
        EXPECT_EQ(c.oldAlone, alone);
        EXPECT_EQ(c.length, length);

        // The filter's own fade, one frame per block after a 0-frame block has started it.
        Filter f;
        f.SetFs(c.fs);
        f.SetParameter(1, GainOnly);
        f.process(nullptr, 0);
        int weightOne = 0, samples = 0;
        while (f.IsCrossfading() && samples < 10000)
        {
            weightOne += f.GetXfadePos() >= 1.0 ? 1 : 0;
            double x = 1.0;
            f.process(&x, 1);
            ++samples;
        }
        EXPECT_EQ(c.oldAlone, weightOne);
        EXPECT_EQ(c.length, samples);
        EXPECT_EQ(0.0, f.GetXfadePos());
        EXPECT_EQ(1.0 / (0.03 * c.fs), f.GetXfadeStep());
    }
}

TEST(Filter, SteadyStereoBlockMatchesAPlainSection)
{
    Filter f;
    f.SetParameters({true, Peak2, 2500.0, 1.4, -4.0});
    settle(f);
    std::vector<double> warmL = noise(300, 3), warmR = noise(300, 4);
    f.process(warmL.data(), warmR.data(), 300);

    RefSection refL(f.GetCoefficients(f.GetCur())), refR(f.GetCoefficients(f.GetCur()));
    const Filter::History hl = f.GetHistory(f.GetCur(), 0), hr = f.GetHistory(f.GetCur(), 1);
    refL.x1 = hl.x1, refL.x2 = hl.x2, refL.y1 = hl.y1, refL.y2 = hl.y2;
    refR.x1 = hr.x1, refR.x2 = hr.x2, refR.y1 = hr.y1, refR.y2 = hr.y2;

    std::vector<double> left = noise(777, 5), right = noise(777, 6);
    const std::vector<double> inL = left, inR = right;
    f.process(left.data(), right.data(), 777);
    for (std::size_t i = 0; i < left.size(); ++i)
    {
        ASSERT_EQ(refL.step(inL[i]), left[i]) << i;
        ASSERT_EQ(refR.step(inR[i]), right[i]) << i;
    }
}

// The guard after each step flushes results below 2^-87 to exactly 0 and rounds results near zero
// to multiples of 2^-86, so a ringing filter fed silence never reaches subnormal numbers.
TEST(Filter, DenormalGuardFlushesTinyResults)
{
    Filter gain;
    gain.SetParameters({true, GainOnly, 1000.0, 1.0, 0.0});
    settle(gain);
    const double quantum = std::ldexp(1.0, -86);
    const struct
    {
        double in;
        double out;
    } cases[] = {{1e-300, 0.0},
                 {-1e-300, 0.0},
                 {1e-27, 0.0},
                 {-6.4e-27, 0.0},
                 {0.9 * quantum, quantum},
                 {2.6 * quantum, 3.0 * quantum},
                 {-2.4 * quantum, -2.0 * quantum}};
    for (const auto& c : cases)
    {
        double x = c.in;
        gain.process(&x, 1);
        EXPECT_EQ(c.out, x) << c.in;
    }

    Filter ring;
    ring.SetParameters({true, Lowpass2, 100.0, 8.0, 0.0}); // high q: a long ring
    settle(ring);
    std::vector<double> block(44100, 0.0);
    block[0] = 1.0;
    for (int round = 0; round < 4; ++round)
    {
        ring.process(block.data(), static_cast<int32_t>(block.size()));
        for (const double v : block)
        {
            ASSERT_NE(FP_SUBNORMAL, std::fpclassify(v));
            if (std::fabs(v) < 1e-12)
            {
                ASSERT_EQ(0.0, std::fmod(v, quantum)) << v;
            }
        }
        std::fill(block.begin(), block.end(), 0.0);
    }
    EXPECT_LT(std::fabs(ring.GetHistory(ring.GetCur(), 0).y1), 1e-20);
}

struct SetCase
{
    int32_t index;
    double value;
};

// From a steady engine shelf at 44100 Hz (type 4, 13500 Hz, q 1, 0 dB): values the filter cannot
// use and repeats of the current value change nothing and start no fade.
TEST(Filter, RefusedValuesChangeNothing)
{
    const SetCase cases[] = {
        {1, -0.51},   {1, 13.5},    {1, 14.0},    {1, kNaN},   {1, 3e9},    {1, 4.0},  {1, 4.4},
        {1, 3.5},     {2, 22050.0}, {2, 30000.0}, {2, 0.0},    {2, -100.0}, {2, kNaN}, {2, kInf},
        {2, 13500.0}, {3, 0.0},     {3, -1.0},    {3, kNaN},   {3, 1.0},    {4, kNaN}, {4, kInf},
        {4, -kInf},   {4, 0.0},     {5, 1.0},     {-1, 100.0}, {1000, 0.0},
    };
    for (const SetCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "index " << c.index << ", value " << c.value);
        Filter f;
        f.SetParameters(kTreble);
        settle(f);
        const Filter::Coefficients before = f.GetCoefficients(f.GetCur());
        f.SetParameter(c.index, c.value);
        const FilterParameters p = f.GetParameters();
        EXPECT_EQ(HighShelf1, p.type);
        EXPECT_EQ(13500.0, p.frequency);
        EXPECT_EQ(1.0, p.q);
        EXPECT_EQ(0.0, p.gainDb);
        EXPECT_TRUE(p.on);
        EXPECT_FALSE(f.IsDirty());
        double x = 0.5;
        f.process(&x, 1);
        EXPECT_FALSE(f.IsCrossfading());
        EXPECT_EQ(before.nb1, f.GetCoefficients(f.GetCur()).nb1);
    }
}

TEST(Filter, AcceptedValuesAreStoredAndStartAFade)
{
    const struct
    {
        SetCase set;
        double stored;
    } cases[] = {
        {{1, 6.0}, 6.0},     {{1, 3.5}, 4.0 /* current: refused */},
        {{1, 2.6}, 3.0},     {{1, -0.5}, 0.0},
        {{1, 13.49}, 13.0},  {{2, 22049.9}, 22049.9},
        {{2, 0.001}, 0.001}, {{3, 0.01}, 0.01},
        {{3, 40.0}, 40.0},   {{4, -3.0}, -3.0},
        {{4, 300.0}, 300.0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "index " << c.set.index << ", value " << c.set.value);
        Filter f;
        f.SetParameters(kTreble);
        settle(f);
        const int32_t cur = f.GetCur();
        f.SetParameter(c.set.index, c.set.value);
        EXPECT_EQ(c.stored, f.GetParameter(c.set.index));
        const bool changed = c.stored != kTreble.type || c.set.index != 1;
        EXPECT_EQ(changed, f.IsDirty());
        double x = 0.5;
        f.process(&x, 1);
        EXPECT_EQ(changed, f.IsCrossfading());
        EXPECT_EQ(changed ? 1 - cur : cur, f.GetCur());
    }
}

TEST(Filter, GetParameterReportsEachFieldAndZeroElsewhere)
{
    Filter f;
    f.SetParameters({false, Notch2, 440.0, 3.0, -2.0});
    EXPECT_EQ(0.0, f.GetParameter(0));
    EXPECT_EQ(9.0, f.GetParameter(1));
    EXPECT_EQ(440.0, f.GetParameter(2));
    EXPECT_EQ(3.0, f.GetParameter(3));
    EXPECT_EQ(-2.0, f.GetParameter(4));
    EXPECT_EQ(0.0, f.GetParameter(5));
    EXPECT_EQ(0.0, f.GetParameter(-1));
    f.SetParameter(0, 0.5);
    EXPECT_EQ(1.0, f.GetParameter(0));
    f.SetParameter(0, 0.49);
    EXPECT_EQ(0.0, f.GetParameter(0));
}

// A low rate overwrites the stored frequency; a later rise of the rate does not bring it back.
TEST(Filter, RateChangeClampsTheFrequencyForGood)
{
    Filter f;
    f.SetParameters(kTreble);
    settle(f);
    f.SetFs(22050.0);
    EXPECT_EQ(0.499 * 22050.0, f.GetParameter(2));
    EXPECT_NEAR(11002.95, f.GetParameter(2), 1e-9);
    EXPECT_TRUE(f.IsDirty());
    EXPECT_EQ(1.0 / (0.03 * 22050.0), f.GetXfadeStep());
    EXPECT_EQ(1.0 / (22050.0 * 0.02), f.GetBypass().GetStep());
    f.SetFs(44100.0);
    EXPECT_EQ(0.499 * 22050.0, f.GetParameter(2));
    EXPECT_EQ(44100.0, f.GetFs());
}

TEST(Filter, RefusedRatesChangeNothing)
{
    for (const double rate : {44100.0, 0.0, -48000.0, kNaN, kInf})
    {
        SCOPED_TRACE(rate);
        Filter f;
        f.SetParameters(kTreble);
        settle(f);
        f.SetFs(rate);
        EXPECT_EQ(44100.0, f.GetFs());
        EXPECT_EQ(13500.0, f.GetParameter(2));
        EXPECT_EQ(1.0 / (0.03 * 44100.0), f.GetXfadeStep());
        EXPECT_FALSE(f.IsDirty());
    }
}

// Changes that arrive while a fade runs wait for its end and are then taken together: one further
// fade, to the latest values, at the first block start after the fade has ended.
TEST(Filter, ChangesDuringAFadeMakeOneFurtherFadeToTheLatestValues)
{
    Filter f;
    f.SetParameters(kTreble);
    settle(f);
    f.SetParameter(4, 3.0);
    std::vector<double> block(100, 0.25);
    f.process(block.data(), 100);
    ASSERT_TRUE(f.IsCrossfading());
    const int32_t first = f.GetCur();
    for (const double g : {6.0, 9.0, 12.0})
    {
        f.SetParameter(4, g);
        f.process(block.data(), 100);
        EXPECT_EQ(first, f.GetCur()) << "a running fade is never restarted";
    }

    int swaps = 0, blocks = 0;
    int32_t cur = f.GetCur();
    while ((f.IsCrossfading() || f.IsDirty()) && blocks < 1000)
    {
        const bool endedBefore = !f.IsCrossfading();
        double x = 0.25;
        f.process(&x, 1);
        if (f.GetCur() != cur)
        {
            EXPECT_TRUE(endedBefore) << "the second fade starts only after the first has ended";
            ++swaps;
            cur = f.GetCur();
        }
        ++blocks;
    }
    EXPECT_EQ(1, swaps);
    FilterParameters p = kTreble;
    p.gainDb = 12.0;
    const Filter::Coefficients expected = coefficientsFor(p, 44100.0);
    EXPECT_EQ(expected.nb0, f.GetCoefficients(f.GetCur()).nb0);
    EXPECT_EQ(expected.nb1, f.GetCoefficients(f.GetCur()).nb1);
}

TEST(Filter, ZeroFrameBlockStartsAPendingFadeWithoutAdvancingIt)
{
    Filter f;
    f.SetParameters(kTreble);
    settle(f);
    const int32_t cur = f.GetCur();
    f.SetParameter(3, 2.0);
    f.SetParameter(1, Lowpass2);
    f.process(nullptr, nullptr, 0);
    EXPECT_EQ(1 - cur, f.GetCur());
    EXPECT_EQ(cur, f.GetOther());
    EXPECT_TRUE(f.IsCrossfading());
    EXPECT_FALSE(f.IsDirty());
    EXPECT_EQ(1.0333333333333334, f.GetXfadePos());
    const Filter::Coefficients expected =
        coefficientsFor({true, Lowpass2, 13500.0, 2.0, 0.0}, 44100.0);
    EXPECT_EQ(expected.na2, f.GetCoefficients(f.GetCur()).na2);
    const Filter::History h = f.GetHistory(f.GetCur(), 1);
    EXPECT_EQ(0.0, h.x1);
    EXPECT_EQ(0.0, h.y1);
}

// Mono blocks move only the left histories, of both sets, during a fade as well as outside one;
// process_iphone is the mono form.
TEST(Filter, MonoBlocksLeaveTheRightHistoriesUntouched)
{
    Filter f, iphone;
    for (Filter* g : {&f, &iphone})
    {
        g->SetParameters({true, Bandpass2, 900.0, 2.0, 1.0});
        settle(*g);
        std::vector<double> l = noise(64, 7), r = noise(64, 8);
        g->process(l.data(), r.data(), 64);
        g->SetParameter(2, 1800.0); // a fade, so that both sets run
    }
    Filter::History before[2] = {f.GetHistory(0, 1), f.GetHistory(1, 1)};
    const Filter::History leftBefore = f.GetHistory(f.GetOther(), 0);
    for (int block = 0; block < 30; ++block)
    {
        std::vector<double> a = noise(100, 9 + static_cast<unsigned>(block)), b = a;
        f.process(a.data(), 100);
        iphone.process_iphone(b.data(), 100);
        ASSERT_EQ(a, b) << block;
    }
    EXPECT_FALSE(f.IsCrossfading());
    for (int32_t set = 0; set < 2; ++set)
    {
        const Filter::History h = f.GetHistory(set, 1);
        EXPECT_EQ(before[set].x1, h.x1);
        EXPECT_EQ(before[set].x2, h.x2);
        EXPECT_EQ(before[set].y1, h.y1);
        EXPECT_EQ(before[set].y2, h.y2);
    }
    EXPECT_NE(leftBefore.x1, f.GetHistory(f.GetOther(), 0).x1);
}

// Switched off, the filter ramps to the dry signal; once the ramp has ended, blocks pass untouched
// and a pending change waits until the filter is switched on again.
TEST(Filter, SwitchedOffFilterLeavesBlocksUntouchedAndChangesWait)
{
    Filter f;
    f.SetParameters({true, Highpass2, 2000.0, 0.7, 0.0});
    settle(f);
    f.SetParameter(0, 0.0);
    EXPECT_EQ(0.0, f.GetParameter(0));
    std::vector<double> block = noise(883, 11);
    f.process(block.data(), 883); // the 20 ms ramp at 44100 Hz
    ASSERT_FALSE(f.GetBypass().IsActive());

    f.SetParameter(4, 6.0);
    const int32_t cur = f.GetCur();
    std::vector<double> left = noise(500, 12), right = noise(500, 13);
    const std::vector<double> inL = left, inR = right;
    f.process(left.data(), right.data(), 500);
    EXPECT_EQ(inL, left);
    EXPECT_EQ(inR, right);
    EXPECT_TRUE(f.IsDirty());
    EXPECT_EQ(cur, f.GetCur());

    f.SetParameter(0, 1.0);
    EXPECT_TRUE(f.GetBypass().IsActive());
    f.process(left.data(), right.data(), 500);
    EXPECT_TRUE(f.IsCrossfading());
    EXPECT_EQ(1 - cur, f.GetCur());
}

// Changes from another thread while blocks run are never lost: the flag is consumed before the
// parameters are read, so a change that lands while the coefficients are computed raises it again.
// Each round the setter makes two changes, the second at a varying moment while blocks run; once
// the fades are over the filter must hold the coefficients of the second.
TEST(Filter, ChangesFromAnotherThreadAreNeverLost)
{
    Filter f;
    f.SetFs(100.0); // fade step 1/3: a fade ends within one small block
    f.SetParameter(2, 10.0);
    f.SetParameter(1, GainOnly);
    double block[8] = {};
    const int failed = firstFailedSetterRound(
        3000, 4,
        [&](int r)
        {
            f.SetParameter(4, 0.01 * r + 0.005);
            for (volatile int spin = 0; spin < (r * 37) % 400; spin = spin + 1)
            {
            }
            f.SetParameter(4, 0.01 * r);
        },
        [&] { f.process(block, 8); },
        [&](int r)
        {
            const Filter::Coefficients expected =
                coefficientsFor({true, GainOnly, 10.0, 0.7071, 0.01 * r}, 100.0);
            const double nb0 = f.GetCoefficients(f.GetCur()).nb0;
            const bool right = !f.IsDirty() && !f.IsCrossfading() && expected.nb0 == nb0;
            EXPECT_TRUE(right) << "round " << r << ": gain " << f.GetParameter(4) << ", nb0 " << nb0
                               << ", expected " << expected.nb0;
            return right;
        });
    EXPECT_EQ(0, failed);
}
