#include "engine/Brastel.h"

#include "engine/FilterParameters.h"
#include "engine/Range.h"
#include "engine/TRanrotWGenerator.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace
{

constexpr std::memory_order relaxed = std::memory_order_relaxed;

// Rest states {s0, s1, s2, s3} in V for the two cathode resistors: s3 = 250 - s2,
// s1 = Rk * s2 / 100000, and s2 / 100000 equals the plate current at vpk = 250 - s2 - s1,
// vgk = -s1.
constexpr double kRest820[4] = {0.0, 0.904656, 110.323935, 139.676065};
constexpr double kRest2700[4] = {0.0, 1.70666, 63.209636, 186.790364};

// Without oversampling, one explicit step per host sample is unstable below this host rate at
// high Treble; each work sample is then split into ceil(kStableRate / fs) steps.
constexpr double kStableRate = 32000.0; // Hz
// Rates below 1 Hz are split no finer than 1 Hz is.
constexpr double kMaxSubsteps = 32000.0;

// The largest voltage a state of a working channel holds, V. The circuit's capacitors charge only
// from the 250 V supply and from the stage input (12 V per unit of full scale), so a real stage's
// voltages stay within a few times the larger of the two; the solver's overshoot at a hard drive
// grows in proportion to the drive. Driven at 1e5 times full scale (+100 dB, 1.2 MV at the input),
// every state stays below 2e7 V at every parameter corner from 8 kHz to 96 kHz at either Quality.
// A state beyond 1e9 V, four million times the supply, comes only from a sample so large that the
// solver no longer follows the circuit; left alone it would take seconds to decay. Below the bound
// a work sample stays below it as well: |y| <= (250 + 2 * 1e9) V * 15.85 / 83.25 at full Level.
constexpr double kStateLimit = 1e9; // V

constexpr double kShelfFrequency = 13500.0; // Hz, corner of the treble shelf

/**
 * The shelf corner at host rate `rate` in Hz: 13500 Hz where it lies below half the rate, else
 * 0.499 times the rate, where the filter itself moves a corner that the rate no longer allows.
 */
double shelfFrequency(double rate)
{
    return kShelfFrequency < 0.5 * rate ? kShelfFrequency : 0.499 * rate;
}

void zeroNonFinite(double* samples, int count)
{
    for (int i = 0; i < count; ++i)
    {
        if (!std::isfinite(samples[i]))
        {
            samples[i] = 0.0;
        }
    }
}

/** Sets the work samples that are not finite or beyond kStateLimit to 0.0. */
void zeroWild(double* samples, int count)
{
    for (int i = 0; i < count; ++i)
    {
        // Also true for NaN.
        if (!(std::fabs(samples[i]) <= kStateLimit))
        {
            samples[i] = 0.0;
        }
    }
}

/** True when every state voltage is finite and within kStateLimit. */
bool isSoundState(const double* state)
{
    return std::fabs(state[0]) <= kStateLimit && std::fabs(state[1]) <= kStateLimit &&
           std::fabs(state[2]) <= kStateLimit && std::fabs(state[3]) <= kStateLimit;
}

} // namespace

Brastel::Brastel()
{
    FilterParameters shelf;
    shelf.on = true;
    shelf.type = HighShelf1;
    shelf.frequency = kShelfFrequency;
    shelf.q = 1.0;
    shelf.gainDb = 0.0;
    treble.SetParameters(shelf);

    setParameter(kGain, 1.0);
    setParameter(kLevel, 0.5);
    setParameter(kBass, 0.5);
    setParameter(kTreble, 0.5);
    setParameter(kBoost, 0.0);
    setParameter(kInvert, 0.0);
    setParameter(kQuality, 1.0);
    setSampleRate(44100.0);
    // Construction runs on one thread, so the rate is taken over at once.
    applySampleRate(pendingFs.exchange(0.0, relaxed));

    updateCounter = 64;
    resetPending.store(true, relaxed);
    inputClip.store(0.0, relaxed);
    outputClip.store(0.0, relaxed);
    noise = new TRanrotWGenerator(1);
}

Brastel::~Brastel()
{
    delete noise;
}

void Brastel::setSampleRate(double rate)
{
    if (!(rate > 0.0) || !std::isfinite(rate))
    {
        return;
    }
    pendingFs.store(rate, relaxed);
}

void Brastel::setParameter(int index, double value)
{
    if (static_cast<unsigned>(index) >= static_cast<unsigned>(kNumParameters) || std::isnan(value))
    {
        return;
    }
    const double v = value < 0.0 ? 0.0 : (value > 1.0 ? 1.0 : value);
    switch (index)
    {
    case kGain:
    {
        const double wiper = range(v, 0.01, 1.0);
        gainPot.store(wiper * wiper, relaxed);
        break;
    }
    case kLevel:
        level.store(rangeDb(v, -6.0, 24.0), relaxed);
        break;
    case kBass:
        cathodeCap.store(rangeLog(v, 1e-7, 4.7e-5), relaxed);
        break;
    case kTreble:
        plateCap.store(rangeLog(v, 1e-8, 5e-10), relaxed);
        treble.SetParameter(kFilterGainDb, v >= 0.5 ? range((v - 0.5) * 2.0, 0.0, 12.0) : 0.0);
        break;
    case kBoost:
        cathodeRes.store(v < 0.5 ? 2700.0 : 820.0, relaxed);
        break;
    case kInvert:
        invert.store(v >= 0.5, relaxed);
        break;
    default: // kQuality
    {
        const bool on = v >= 0.5;
        if (oversample.exchange(on, relaxed) != on)
        {
            resetPending.store(true, relaxed);
        }
        break;
    }
    }
}

double Brastel::GetInputClip()
{
    return inputClip.exchange(0.0, relaxed);
}

double Brastel::GetOutputClip()
{
    return outputClip.exchange(0.0, relaxed);
}

void Brastel::applySampleRate(double rate)
{
    fs = rate;
    // The filter lowers its corner for a low rate and never raises it again, so the corner is
    // asked for anew: after any sequence of rates the shelf is where a fresh stage has it.
    treble.SetFs(rate);
    treble.SetParameter(2, shelfFrequency(rate));
    overL.SetFs(rate);
    overR.SetFs(rate);
    nfs = overL.GetNFs();
}

void Brastel::loadRestState(double* state) const
{
    const double* rest = cathodeRes.load(relaxed) < 1000.0 ? kRest820 : kRest2700;
    for (int j = 0; j < 4; ++j)
    {
        state[j] = rest[j];
    }
}

void Brastel::Reset()
{
    loadRestState(stateL);
    loadRestState(stateR);
    updateCounter = 64;
}

void Brastel::Update()
{
    double rate = blockOversample ? nfs : fs;
    substeps = 1;
    if (!blockOversample && fs < kStableRate)
    {
        const double split = std::ceil(kStableRate / fs);
        substeps = static_cast<int32_t>(split < kMaxSubsteps ? split : kMaxSubsteps);
        rate = static_cast<double>(substeps) * fs;
    }
    step = 1.0 / rate;
    halfStep = step * 0.5;
    sixthStep = step / 6.0;

    const double pot = gainPot.load(relaxed);
    const double rpot = pot * 1000000.0; // ohm, wiper to ground
    coef.gridThreshold = 1040000.0 / rpot;
    coef.cathodeDivider = rpot / (rpot + 2000.0);
    const double rth = (2000.0 * rpot) / (rpot + 2000.0);
    coef.seriesConductanceOn = 1.0 / (((1.0 - pot) * 1000000.0 + 40000.0) + rth);
    coef.gridTheveninRes = rth;
    coef.potLowerRes = rpot;

    coef.gridConductance = 0.0005;
    coef.seriesConductanceOff = 9.615384615384615e-07;
    coef.supply = 250.0;
    coef.loadConductance = 1e-06;
    coef.inCapInverse = 45454545.45454546;
    coef.outCapInverse = 45454545.45454546;
    coef.plateConductance = 1e-05;

    coef.cathodeCapInverse = 1.0 / cathodeCap.load(relaxed);
    coef.cathodeConductance = 1.0 / cathodeRes.load(relaxed);
    coef.plateCapInverse = 1.0 / plateCap.load(relaxed);
    coef.outputScale = level.load(relaxed) / 83.25;
    coef.polarity = invert.load(relaxed) ? -1.0 : 1.0;
}

double Brastel::Noise()
{
    const long double r = noise->Random();
    // Formed at the generator's extended precision, then rounded once to a double.
    return static_cast<double>((r - 0.5L) * static_cast<long double>(2e-10));
}

// The solver below is written as scalar chains, one per channel, with real branches where the
// circuit branches: the branches are predictable, so no condition lengthens a chain, and the
// two channels' chains of a stereo block overlap in the processor. Pairing the scalar operations
// into vectors automatically would move values between lanes on the chains.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC push_options
#pragma GCC optimize("no-tree-slp-vectorize")
#endif

namespace
{

/** A channel state s0..s3 in V, or its time derivatives in V/s; kept in registers. */
struct Quad
{
    double v0, v1, v2, v3;
};

/**
 * The coefficient set and the step sizes of one block. The solver works on its own copy, so no
 * store into a work buffer can alias what it reads.
 */
struct Solver
{
    BrastelCoefficients k;
    double h;      // s, integration step
    double halfH;  // s, h / 2
    double sixthH; // s, h / 6
};

/** Plate current in A for plate-cathode vpk and grid-cathode vgk, in V. */
[[gnu::always_inline]] inline double ip12AX7A(double vpk, double vgk)
{
    if (vpk < 0.0)
    {
        return 0.0;
    }
    const double c = (vpk + 45.0) + 95.43 * vgk;
    if (c < 0.0)
    {
        return 0.0;
    }
    // 2.294e-7 = 1.147e-6 / 5: the law scaled linearly to zero at vpk = 0. The factor depends on
    // vpk alone, so it is ready before the root.
    const double scale = vpk >= 5.0 ? 1.147e-6 : vpk * 2.294e-7;
    return scale * std::sqrt((c * c) * c);
}

/** Time derivatives (V/s) of a channel state s for the held input vin (V). */
[[gnu::always_inline]] inline Quad dx(const BrastelCoefficients& k, const Quad& s, double vin)
{
    double iin;
    double vgk;
    double ig;
    if (vin >= s.v0 + s.v1 * k.gridThreshold)
    {
        const double vth = s.v1 * k.cathodeDivider;
        iin = ((vin - s.v0) - vth) * k.seriesConductanceOn;
        vgk = (iin * k.gridTheveninRes + vth) - s.v1;
        ig = vgk * k.gridConductance;
    }
    else
    {
        iin = (vin - s.v0) * k.seriesConductanceOff;
        vgk = iin * k.potLowerRes - s.v1;
        ig = 0.0;
    }
    const double vp = k.supply - s.v2;
    const double ip = ip12AX7A(vp - s.v1, vgk);
    const double iout = (vp - s.v3) * k.loadConductance;
    return {iin * k.inCapInverse, ((ig + ip) - k.cathodeConductance * s.v1) * k.cathodeCapInverse,
            ((ip + iout) - k.plateConductance * s.v2) * k.plateCapInverse, iout * k.outCapInverse};
}

/** s + a * d, term by term. */
[[gnu::always_inline]] inline Quad advance(const Quad& s, double a, const Quad& d)
{
    return {a * d.v0 + s.v0, a * d.v1 + s.v1, a * d.v2 + s.v2, a * d.v3 + s.v3};
}

/**
 * The first part of the weighted sum closing a step, (k2 + k3) * 2 + k1, term by term. It is
 * formed as soon as k3 is known, so that k1, k2 and k3 need not be held over the last stage.
 */
[[gnu::always_inline]] inline Quad weigh(const Quad& k1, const Quad& k2, const Quad& k3)
{
    return {(k2.v0 + k3.v0) * 2.0 + k1.v0, (k2.v1 + k3.v1) * 2.0 + k1.v1,
            (k2.v2 + k3.v2) * 2.0 + k1.v2, (k2.v3 + k3.v3) * 2.0 + k1.v3};
}

/** The end of a step: (sum + k4) * h / 6 + s, term by term. */
[[gnu::always_inline]] inline Quad close(const Solver& c, const Quad& s, const Quad& sum,
                                         const Quad& k4)
{
    return {(sum.v0 + k4.v0) * c.sixthH + s.v0, (sum.v1 + k4.v1) * c.sixthH + s.v1,
            (sum.v2 + k4.v2) * c.sixthH + s.v2, (sum.v3 + k4.v3) * c.sixthH + s.v3};
}

/** One classical Runge-Kutta step of a channel state, vin held over the step. */
[[gnu::always_inline]] inline void integrate(const Solver& c, Quad& s, double vin)
{
    const Quad k1 = dx(c.k, s, vin);
    const Quad k2 = dx(c.k, advance(s, c.halfH, k1), vin);
    const Quad k3 = dx(c.k, advance(s, c.halfH, k2), vin);
    const Quad t = advance(s, c.h, k3);
    const Quad sum = weigh(k1, k2, k3);
    s = close(c, s, sum, dx(c.k, t, vin));
}

/** One step of each of two independent channels, stage by stage, as integrate does each. */
[[gnu::always_inline]] inline void integratePair(const Solver& c, Quad& a, double vinA, Quad& b,
                                                 double vinB)
{
    const Quad a1 = dx(c.k, a, vinA);
    const Quad b1 = dx(c.k, b, vinB);
    const Quad a2 = dx(c.k, advance(a, c.halfH, a1), vinA);
    const Quad b2 = dx(c.k, advance(b, c.halfH, b1), vinB);
    const Quad a3 = dx(c.k, advance(a, c.halfH, a2), vinA);
    const Quad b3 = dx(c.k, advance(b, c.halfH, b2), vinB);
    const Quad ta = advance(a, c.h, a3);
    const Quad tb = advance(b, c.h, b3);
    const Quad sumA = weigh(a1, a2, a3);
    const Quad sumB = weigh(b1, b2, b3);
    a = close(c, a, sumA, dx(c.k, ta, vinA));
    b = close(c, b, sumB, dx(c.k, tb, vinB));
}

Quad load(const double* state)
{
    return {state[0], state[1], state[2], state[3]};
}

void store(const Quad& s, double* state)
{
    state[0] = s.v0;
    state[1] = s.v1;
    state[2] = s.v2;
    state[3] = s.v3;
}

} // namespace

void Brastel::runChannel(double* state, double* work, int count, bool& inHit, bool& outHit)
{
    const Solver c = {coef, step, halfStep, sixthStep};
    const double drive = 12.0 * c.k.polarity;   // V per unit of host full scale
    const double plateHigh = 0.85 * c.k.supply; // V, 212.5
    const double plateLow = 0.15 * c.k.supply;  // V, 37.5
    const int32_t steps = substeps;
    Quad s = load(state);
    bool in = false;
    bool out = false;
    // Each sample's input is formed one sample ahead: the draw does not depend on the state, so
    // it runs beside the previous sample's steps instead of delaying the first one.
    double next = count > 0 ? drive * work[0] + Noise() : 0.0;
    for (int i = 0; i < count; ++i)
    {
        const double vin = next;
        if (i + 1 < count)
        {
            const double u = drive * work[i + 1];
            next = u + Noise();
        }
        for (int32_t m = 0; m < steps; ++m)
        {
            integrate(c, s, vin);
        }
        const double vp = c.k.supply - s.v2;
        in |= (vp >= plateHigh) | (vp <= plateLow);
        const double y = (vp - s.v3) * c.k.outputScale;
        out |= std::fabs(y) >= 1.0;
        work[i] = y;
    }
    store(s, state);
    inHit |= in;
    outHit |= out;
}

void Brastel::runStereo(double* left, double* right, int count, bool& inHit, bool& outHit)
{
    const Solver c = {coef, step, halfStep, sixthStep};
    const double drive = 12.0 * c.k.polarity;
    const double plateHigh = 0.85 * c.k.supply;
    const double plateLow = 0.15 * c.k.supply;
    const int32_t steps = substeps;
    Quad sl = load(stateL);
    Quad sr = load(stateR);
    bool in = false;
    bool out = false;
    // Each frame's inputs are formed one frame ahead, the left sample taking the first draw and
    // the right sample the second: the draws do not depend on the state, so they run beside the
    // previous frame's steps instead of delaying the first one.
    double nextL = 0.0;
    double nextR = 0.0;
    if (count > 0)
    {
        const double ul = drive * left[0];
        nextL = ul + Noise();
        const double ur = drive * right[0];
        nextR = ur + Noise();
    }
    for (int i = 0; i < count; ++i)
    {
        const double vinL = nextL;
        const double vinR = nextR;
        if (i + 1 < count)
        {
            const double ul = drive * left[i + 1];
            nextL = ul + Noise();
            const double ur = drive * right[i + 1];
            nextR = ur + Noise();
        }
        for (int32_t m = 0; m < steps; ++m)
        {
            integratePair(c, sl, vinL, sr, vinR);
        }
        const double vpl = c.k.supply - sl.v2;
        const double vpr = c.k.supply - sr.v2;
        in |= (vpl >= plateHigh) | (vpl <= plateLow) | (vpr >= plateHigh) | (vpr <= plateLow);
        const double yl = (vpl - sl.v3) * c.k.outputScale;
        const double yr = (vpr - sr.v3) * c.k.outputScale;
        out |= (std::fabs(yl) >= 1.0) | (std::fabs(yr) >= 1.0);
        left[i] = yl;
        right[i] = yr;
    }
    store(sl, stateL);
    store(sr, stateR);
    inHit |= in;
    outHit |= out;
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC pop_options
#endif

void Brastel::recoverChannel(double* state, double* work, int count)
{
    if (!isSoundState(state))
    {
        zeroWild(work, count);
        loadRestState(state);
    }
}

void Brastel::raiseLatches(bool inHit, bool outHit)
{
    if (inHit)
    {
        inputClip.store(1.0, relaxed);
    }
    if (outHit)
    {
        outputClip.store(1.0, relaxed);
    }
}

void Brastel::beginBlock(int frames)
{
    bool reset = resetPending.exchange(false, relaxed);
    const double rate = pendingFs.exchange(0.0, relaxed);
    if (rate > 0.0)
    {
        applySampleRate(rate);
        reset = true;
    }
    const bool os = oversample.load(relaxed);
    if (os != blockOversample)
    {
        blockOversample = os;
        reset = true;
    }
    if (reset)
    {
        Reset();
    }

    const int64_t counted = static_cast<int64_t>(updateCounter) + frames;
    if (counted > 63)
    {
        updateCounter = 0;
        Update();
    }
    else
    {
        updateCounter = static_cast<int32_t>(counted);
    }
}

void Brastel::process(double* buffer, int frames) noexcept
{
    const int n = frames > 0 ? frames : 0;
    try
    {
        beginBlock(n);
        zeroNonFinite(buffer, n);
        overL.UpsampleInput(buffer, n);
        const bool os = blockOversample;
        double* work = os ? overL.buffer : buffer;
        const int count = os ? overL.count : n;

        bool inHit = false;
        bool outHit = false;
        runChannel(stateL, work, count, inHit, outHit);
        recoverChannel(stateL, work, count);

        if (os)
        {
            overL.DownsampleOutput(buffer, n);
        }
        treble.process(buffer, n);
        raiseLatches(inHit, outHit);
    }
    catch (const std::bad_alloc&)
    {
        // A work buffer could not grow: this block is lost, the next one tries again.
        std::fill_n(buffer, n, 0.0);
    }
}

void Brastel::process(double* left, double* right, int frames) noexcept
{
    const int n = frames > 0 ? frames : 0;
    try
    {
        beginBlock(n);
        zeroNonFinite(left, n);
        zeroNonFinite(right, n);
        overL.UpsampleInput(left, n);
        overR.UpsampleInput(right, n);
        const bool os = blockOversample;
        double* workL = os ? overL.buffer : left;
        double* workR = os ? overR.buffer : right;
        const int count = os ? overL.count : n;

        bool inHit = false;
        bool outHit = false;
        runStereo(workL, workR, count, inHit, outHit);
        recoverChannel(stateL, workL, count);
        recoverChannel(stateR, workR, count);

        if (os)
        {
            overL.DownsampleOutput(left, n);
            overR.DownsampleOutput(right, n);
        }
        treble.process(left, right, n);
        raiseLatches(inHit, outHit);
    }
    catch (const std::bad_alloc&)
    {
        // A work buffer could not grow: this block is lost, the next one tries again.
        std::fill_n(left, n, 0.0);
        std::fill_n(right, n, 0.0);
    }
}
