#include "engine/Brastel.h"

#include "engine/FilterParameters.h"
#include "engine/PolyphaseSums.h"
#include "engine/Range.h"
#include "engine/TRanrotWGenerator.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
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
    treble.SetParameter(kFilterFrequency, shelfFrequency(rate));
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

inline double Brastel::Noise()
{
    const long double r = noise->Random();
    // Formed at the generator's extended precision, then rounded once to a double.
    return static_cast<double>((r - 0.5L) * static_cast<long double>(2e-10));
}

// The mono solver below is written as one scalar chain with real branches where the circuit
// branches: the branches are predictable, so no condition lengthens the chain. The stereo solver
// carries the two channels in the two lanes of one vector (left in lane 0, right in lane 1):
// every lane operation is the scalar one, in the same order, so each lane gives the scalar
// chain's bits. Where the circuit branches it branches on both lanes' conditions when they agree,
// which is nearly always, and blends the two branches' results only when they differ. Pairing the
// scalar operations into vectors automatically would move values between lanes on the chains.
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

/** Two doubles: the left channel's value in lane 0, the right channel's in lane 1. */
using Lanes = double __attribute__((vector_size(16)));
/** The bits of two doubles, for masks: a comparison sets all bits of a lane where it holds. */
using LaneBits = unsigned long long __attribute__((vector_size(16)));

[[gnu::always_inline]] inline Lanes both(double x)
{
    return Lanes{x, x};
}

[[gnu::always_inline]] inline LaneBits bitsOf(Lanes x)
{
    return __builtin_bit_cast(LaneBits, x);
}

[[gnu::always_inline]] inline Lanes fromBits(LaneBits x)
{
    return __builtin_bit_cast(Lanes, x);
}

// The comparisons are false in a lane that holds a NaN, as the scalar ones are. The masks are
// kept as doubles so that the compiler treats them as plain bits, not as truth values.

/** Mask of the lanes where a < b. */
[[gnu::always_inline]] inline Lanes less(Lanes a, Lanes b)
{
#if defined(__SSE2__)
    return __builtin_ia32_cmpltpd(a, b);
#else
    return __builtin_bit_cast(Lanes, a < b);
#endif
}

/** Mask of the lanes where a <= b. */
[[gnu::always_inline]] inline Lanes lessEqual(Lanes a, Lanes b)
{
#if defined(__SSE2__)
    return __builtin_ia32_cmplepd(a, b);
#else
    return __builtin_bit_cast(Lanes, a <= b);
#endif
}

/** Mask of the lanes where either mask is set. */
[[gnu::always_inline]] inline Lanes either(Lanes a, Lanes b)
{
    return fromBits(bitsOf(a) | bitsOf(b));
}

/** Bit 0: the mask is set in lane 0; bit 1: in lane 1. */
[[gnu::always_inline]] inline int laneBits(Lanes m)
{
#if defined(__SSE2__)
    return __builtin_ia32_movmskpd(m);
#else
    return (bitsOf(m)[0] != 0 ? 1 : 0) | (bitsOf(m)[1] != 0 ? 2 : 0);
#endif
}

/** a where the mask m is set, else b, lane by lane. */
[[gnu::always_inline]] inline Lanes select(Lanes m, Lanes a, Lanes b)
{
    return fromBits((bitsOf(m) & bitsOf(a)) | (~bitsOf(m) & bitsOf(b)));
}

/** a where the mask m is set, else +0.0, lane by lane. */
[[gnu::always_inline]] inline Lanes keep(Lanes m, Lanes a)
{
    return fromBits(bitsOf(m) & bitsOf(a));
}

/** +0.0 where the mask m is set, else a, lane by lane. */
[[gnu::always_inline]] inline Lanes clear(Lanes m, Lanes a)
{
    return fromBits(~bitsOf(m) & bitsOf(a));
}

/** The correctly rounded square root of each lane, as std::sqrt gives it. */
[[gnu::always_inline]] inline Lanes laneSqrt(Lanes x)
{
#if defined(__SSE2__)
    return __builtin_ia32_sqrtpd(x);
#else
    return Lanes{std::sqrt(x[0]), std::sqrt(x[1])};
#endif
}

/** The two channels' states s0..s3 in V, or their time derivatives in V/s. */
struct LaneQuad
{
    Lanes v0, v1, v2, v3;
};

/** The coefficient set and the step sizes of one block, in both lanes. */
struct LaneSolver
{
    Lanes gridThreshold, cathodeDivider, seriesConductanceOn, gridTheveninRes, gridConductance;
    Lanes seriesConductanceOff, potLowerRes, supply, loadConductance, inCapInverse;
    Lanes cathodeCapInverse, cathodeConductance, plateCapInverse, plateConductance, outCapInverse;
    Lanes h, halfH, sixthH;
};

LaneSolver laneSolver(const Solver& c)
{
    const BrastelCoefficients& k = c.k;
    return {both(k.gridThreshold),
            both(k.cathodeDivider),
            both(k.seriesConductanceOn),
            both(k.gridTheveninRes),
            both(k.gridConductance),
            both(k.seriesConductanceOff),
            both(k.potLowerRes),
            both(k.supply),
            both(k.loadConductance),
            both(k.inCapInverse),
            both(k.cathodeCapInverse),
            both(k.cathodeConductance),
            both(k.plateCapInverse),
            both(k.plateConductance),
            both(k.outCapInverse),
            both(c.h),
            both(c.halfH),
            both(c.sixthH)};
}

/** ip12AX7A on both lanes. */
[[gnu::always_inline]] inline Lanes ip12AX7A(Lanes vpk, Lanes vgk)
{
    const Lanes c = (vpk + 45.0) + 95.43 * vgk;
    // No current where the plate is below the cathode or the bracket is negative. Where both
    // lanes are cut off the result is known before the root, so the chain need not wait for it.
    const Lanes cut = either(less(vpk, both(0.0)), less(c, both(0.0)));
    const int cutBits = laneBits(cut);
    if (cutBits == 3)
    {
        return both(0.0);
    }
    const Lanes high = lessEqual(both(5.0), vpk);
    Lanes scale = both(1.147e-6);
    if (laneBits(high) != 3)
    {
        scale = select(high, scale, vpk * 2.294e-7);
    }
    Lanes ip = scale * laneSqrt((c * c) * c);
    if (cutBits != 0)
    {
        // The root taken in a cut-off lane is not used.
        ip = clear(cut, ip);
    }
    return ip;
}

/** dx on both lanes. */
[[gnu::always_inline]] inline LaneQuad dx(const LaneSolver& k, const LaneQuad& s, Lanes vin)
{
    Lanes iin;
    Lanes vgk;
    Lanes ig;
    const Lanes on = lessEqual(s.v0 + s.v1 * k.gridThreshold, vin);
    const int grid = laneBits(on);
    if (grid == 0)
    {
        iin = (vin - s.v0) * k.seriesConductanceOff;
        vgk = iin * k.potLowerRes - s.v1;
        ig = both(0.0);
    }
    else if (grid == 3)
    {
        const Lanes vth = s.v1 * k.cathodeDivider;
        iin = ((vin - s.v0) - vth) * k.seriesConductanceOn;
        vgk = (iin * k.gridTheveninRes + vth) - s.v1;
        ig = vgk * k.gridConductance;
    }
    else
    {
        const Lanes vth = s.v1 * k.cathodeDivider;
        const Lanes iinOn = ((vin - s.v0) - vth) * k.seriesConductanceOn;
        const Lanes vgkOn = (iinOn * k.gridTheveninRes + vth) - s.v1;
        const Lanes iinOff = (vin - s.v0) * k.seriesConductanceOff;
        const Lanes vgkOff = iinOff * k.potLowerRes - s.v1;
        iin = select(on, iinOn, iinOff);
        vgk = select(on, vgkOn, vgkOff);
        ig = keep(on, vgkOn * k.gridConductance);
    }
    const Lanes vp = k.supply - s.v2;
    const Lanes ip = ip12AX7A(vp - s.v1, vgk);
    const Lanes iout = (vp - s.v3) * k.loadConductance;
    return {iin * k.inCapInverse, ((ig + ip) - k.cathodeConductance * s.v1) * k.cathodeCapInverse,
            ((ip + iout) - k.plateConductance * s.v2) * k.plateCapInverse, iout * k.outCapInverse};
}

[[gnu::always_inline]] inline LaneQuad advance(const LaneQuad& s, Lanes a, const LaneQuad& d)
{
    return {a * d.v0 + s.v0, a * d.v1 + s.v1, a * d.v2 + s.v2, a * d.v3 + s.v3};
}

[[gnu::always_inline]] inline LaneQuad weigh(const LaneQuad& k1, const LaneQuad& k2,
                                             const LaneQuad& k3)
{
    return {(k2.v0 + k3.v0) * 2.0 + k1.v0, (k2.v1 + k3.v1) * 2.0 + k1.v1,
            (k2.v2 + k3.v2) * 2.0 + k1.v2, (k2.v3 + k3.v3) * 2.0 + k1.v3};
}

[[gnu::always_inline]] inline LaneQuad close(const LaneSolver& c, const LaneQuad& s,
                                             const LaneQuad& sum, const LaneQuad& k4)
{
    return {(sum.v0 + k4.v0) * c.sixthH + s.v0, (sum.v1 + k4.v1) * c.sixthH + s.v1,
            (sum.v2 + k4.v2) * c.sixthH + s.v2, (sum.v3 + k4.v3) * c.sixthH + s.v3};
}

/** One classical Runge-Kutta step of both channels' states, each lane's vin held. */
[[gnu::always_inline]] inline void integrate(const LaneSolver& c, LaneQuad& s, Lanes vin)
{
    const LaneQuad k1 = dx(c, s, vin);
    const LaneQuad k2 = dx(c, advance(s, c.halfH, k1), vin);
    const LaneQuad k3 = dx(c, advance(s, c.halfH, k2), vin);
    const LaneQuad t = advance(s, c.h, k3);
    const LaneQuad sum = weigh(k1, k2, k3);
    s = close(c, s, sum, dx(c, t, vin));
}

/** The two channels' states s0..s3 as lanes: the left channel in lane 0, the right in lane 1. */
LaneQuad loadLanes(const double* left, const double* right)
{
    return {Lanes{left[0], right[0]}, Lanes{left[1], right[1]}, Lanes{left[2], right[2]},
            Lanes{left[3], right[3]}};
}

void storeLanes(const LaneQuad& s, double* left, double* right)
{
    const Lanes* v[4] = {&s.v0, &s.v1, &s.v2, &s.v3};
    for (int j = 0; j < 4; ++j)
    {
        left[j] = (*v[j])[0];
        right[j] = (*v[j])[1];
    }
}

/**
 * The stage inputs of one working sample, V: drive times each channel's sample plus a noise
 * draw, the left channel taking the first draw.
 */
template <class Draw>
[[gnu::always_inline]] inline Lanes stageInputs(double drive, double left, double right,
                                                const Draw& draw)
{
    const double vl = drive * left + draw();
    return Lanes{vl, drive * right + draw()};
}

/** What the lane solver reads out after each working sample: the output and the clip tests. */
struct LaneReadout
{
    explicit LaneReadout(const BrastelCoefficients& k)
        : plateHigh(both(0.85 * k.supply)), plateLow(both(0.15 * k.supply)),
          outputScale(both(k.outputScale))
    {
    }

    /** Both channels' host-scale output for the state s; notes the clip tests it meets. */
    [[gnu::always_inline]] Lanes sample(const LaneSolver& c, const LaneQuad& s)
    {
        const Lanes vp = c.supply - s.v2;
        in = either(in, either(lessEqual(plateHigh, vp), lessEqual(vp, plateLow)));
        const Lanes y = (vp - s.v3) * outputScale;
        out = either(out, either(lessEqual(both(1.0), y), lessEqual(y, both(-1.0))));
        return y;
    }

    /** Raises the flags of the clip tests met in either lane. */
    void raise(bool& inHit, bool& outHit) const
    {
        inHit |= laneBits(in) != 0;
        outHit |= laneBits(out) != 0;
    }

    Lanes plateHigh;   // V, 0.85 x supply: the stage input clips from this plate voltage up
    Lanes plateLow;    // V, 0.15 x supply: and from this one down
    Lanes outputScale; // host full scale per output volt
    Lanes in = {};     // lanes that met the input clip test
    Lanes out = {};    // lanes that met the output clip test
};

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
    const Solver scalar = {coef, step, halfStep, sixthStep};
    const LaneSolver c = laneSolver(scalar);
    const double drive = 12.0 * scalar.k.polarity;
    const auto draw = [this] { return Noise(); };
    LaneReadout readout(scalar.k);
    const int32_t steps = substeps;
    LaneQuad s = loadLanes(stateL, stateR);
    // Each frame's inputs are formed one frame ahead: the draws do not depend on the state, so
    // they run beside the previous frame's steps instead of delaying the first one.
    Lanes next = count > 0 ? stageInputs(drive, left[0], right[0], draw) : Lanes{};
    for (int i = 0; i < count; ++i)
    {
        const Lanes vin = next;
        if (i + 1 < count)
        {
            next = stageInputs(drive, left[i + 1], right[i + 1], draw);
        }
        for (int32_t m = 0; m < steps; ++m)
        {
            integrate(c, s, vin);
        }
        const Lanes y = readout.sample(c, s);
        left[i] = y[0];
        right[i] = y[1];
    }
    storeLanes(s, stateL, stateR);
    readout.raise(inHit, outHit);
}

namespace
{

constexpr int kTaps = Oversampler::kTaps;
constexpr int kChunkFrames = 64; // host frames per pass of the oversampled stereo block

/** The oversamplers' taps, each in both lanes, so that a tap is one aligned vector load. */
struct TapTable
{
    alignas(16) double tap[kTaps][2];
};

constexpr TapTable makeTapTable()
{
    TapTable t = {};
    for (int k = 0; k < kTaps; ++k)
    {
        t.tap[k][0] = Oversampler::os_filter[k];
        t.tap[k][1] = Oversampler::os_filter[k];
    }
    return t;
}

constexpr TapTable kTapTable = makeTapTable();

/** The taps for the sums of both channels in lanes. */
struct LaneTaps
{
    [[gnu::always_inline]] Lanes operator()(int k) const
    {
        Lanes v;
        std::memcpy(&v, kTapTable.tap[k], sizeof v);
        return v;
    }
};

} // namespace

// The oversampled stereo block carries both channels in the lanes of one vector through the
// whole chain: the interpolation, the solver and the decimation, pass after pass over the staged
// frames of up to kChunkFrames host frames. Every sum is formed in the oversampler's order, so
// the outputs are the oversampler's bits; the lanes spare the filters the broadcasts and the
// staging copies that one channel at a time needs. The filters' sums are not interleaved with the
// solver's steps, although those leave most arithmetic units idle while they wait on their own
// results: interleaved, the steps measured slower, their chain then waiting for room among the
// instructions in flight.
template <int F>
void Brastel::runStereoOversampled(double* left, double* right, int n, bool& inHit, bool& outHit)
{
    constexpr int upPast = kTaps / F - 1; // host frames before the newest that one phase reads
    constexpr int downPast = kTaps - 1;   // working samples before the newest that a sum reads
    constexpr int upGroup = 8 / F;        // frames interpolated together: 8 sums in flight
    constexpr int downGroup = 8;          // frames decimated together

    const Solver scalar = {coef, step, halfStep, sixthStep};
    const LaneSolver c = laneSolver(scalar);
    const double drive = 12.0 * scalar.k.polarity;
    const auto draw = [this] { return Noise(); };
    LaneReadout readout(scalar.k);
    const Lanes gain = both(overL.factorGain);

    // Staged host frames, oldest first: the history, then the frames of one pass.
    Lanes ups[upPast + kChunkFrames];
    // The interpolated working samples of one pass.
    Lanes works[kChunkFrames * F];
    // Staged working samples after the solver, oldest first: the history, then one pass's.
    Lanes downs[downPast + kChunkFrames * F];
    {
        double historyL[kTaps];
        double historyR[kTaps];
        // Each oversampler takes the block as UpsampleInput would, in the same order, so that a
        // buffer that cannot grow leaves both as that would.
        overL.CopyInputHistory(historyL, upPast);
        overL.PrepareBlock(n);
        overL.PushInput(left, n);
        overR.CopyInputHistory(historyR, upPast);
        overR.PrepareBlock(n);
        overR.PushInput(right, n);
        for (int r = 0; r < upPast; ++r)
        {
            ups[r] = Lanes{historyL[r], historyR[r]};
        }
        overL.CopyOutputHistory(historyL, downPast);
        overR.CopyOutputHistory(historyR, downPast);
        for (int r = 0; r < downPast; ++r)
        {
            downs[r] = Lanes{historyL[r], historyR[r]};
        }
    }
    double* workL = overL.buffer;
    double* workR = overR.buffer;

    LaneQuad s = loadLanes(stateL, stateR);
    for (std::ptrdiff_t start = 0; start < n; start += kChunkFrames)
    {
        const std::ptrdiff_t length = n - start < kChunkFrames ? n - start : kChunkFrames;
        const std::ptrdiff_t count = length * F;
        for (std::ptrdiff_t p = 0; p < length; ++p)
        {
            ups[upPast + p] = Lanes{left[start + p], right[start + p]};
        }
        std::ptrdiff_t p = 0;
        for (; p + upGroup <= length; p += upGroup)
        {
            interpolateSums<F, upGroup>(ups + upPast + p, works + p * F, gain, LaneTaps{});
        }
        for (; p < length; ++p)
        {
            interpolateSums<F, 1>(ups + upPast + p, works + p * F, gain, LaneTaps{});
        }

        // The solver, as runStereo runs it: each working sample's inputs are formed one sample
        // ahead, the left sample taking the first draw and the right sample the second.
        Lanes* y = downs + downPast;
        double* wl = workL + start * F;
        double* wr = workR + start * F;
        Lanes next = stageInputs(drive, works[0][0], works[0][1], draw);
        for (std::ptrdiff_t w = 0; w < count; ++w)
        {
            const Lanes vin = next;
            if (w + 1 < count)
            {
                next = stageInputs(drive, works[w + 1][0], works[w + 1][1], draw);
            }
            integrate(c, s, vin);
            const Lanes sample = readout.sample(c, s);
            y[w] = sample;
            wl[w] = sample[0];
            wr[w] = sample[1];
        }

        const Lanes* newest = y + (F - 1);
        std::ptrdiff_t q = 0;
        Lanes outputs[kChunkFrames];
        for (; q + downGroup <= length; q += downGroup)
        {
            decimateSums<F, downGroup>(newest + q * F, outputs + q, LaneTaps{});
        }
        for (; q < length; ++q)
        {
            decimateSums<F, 1>(newest + q * F, outputs + q, LaneTaps{});
        }
        for (q = 0; q < length; ++q)
        {
            left[start + q] = outputs[q][0];
            right[start + q] = outputs[q][1];
        }
        for (int r = 0; r < upPast; ++r)
        {
            ups[r] = ups[length + r];
        }
        for (int r = 0; r < downPast; ++r)
        {
            downs[r] = downs[count + r];
        }
    }
    storeLanes(s, stateL, stateR);
    readout.raise(inHit, outHit);

    // A channel whose state left the physical range has its wild samples cleared and its outputs
    // decimated anew from them; otherwise its outputs stand and its history takes the block.
    const int count = n * F;
    if (isSoundState(stateL))
    {
        overL.PushOutput(workL, count);
    }
    else
    {
        recoverChannel(stateL, workL, count);
        overL.DownsampleOutput(left, n);
    }
    if (isSoundState(stateR))
    {
        overR.PushOutput(workR, count);
    }
    else
    {
        recoverChannel(stateR, workR, count);
        overR.DownsampleOutput(right, n);
    }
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
        const bool os = blockOversample;
        if (os)
        {
            overL.UpsampleInput(buffer, n);
        }
        else
        {
            // Without oversampling the interpolator only keeps its history current, for the
            // blocks after a change of Quality.
            overL.PrepareBlock(n);
            overL.PushInput(buffer, n);
        }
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
        bool inHit = false;
        bool outHit = false;
        if (blockOversample && n > 0)
        {
            switch (overL.factor)
            {
            case 4:
                runStereoOversampled<4>(left, right, n, inHit, outHit);
                break;
            case 2:
                runStereoOversampled<2>(left, right, n, inHit, outHit);
                break;
            default:
                runStereoOversampled<1>(left, right, n, inHit, outHit);
                break;
            }
        }
        else
        {
            // Without oversampling (or for no frames) the interpolators only keep their histories
            // current, for the blocks after a change of Quality.
            overL.PrepareBlock(n);
            overL.PushInput(left, n);
            overR.PrepareBlock(n);
            overR.PushInput(right, n);
            runStereo(left, right, n, inHit, outHit);
            recoverChannel(stateL, left, n);
            recoverChannel(stateR, right, n);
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
