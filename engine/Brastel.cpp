#include "engine/Brastel.h"

#include "engine/FilterParameters.h"
#include "engine/Range.h"
#include "engine/TRanrotWGenerator.h"

#include <cmath>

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

// Work samples whose input (with its noise) is formed ahead of the solver loop.
constexpr int kChunk = 64;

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

bool isFiniteState(const double* state)
{
    return std::isfinite(state[0]) && std::isfinite(state[1]) && std::isfinite(state[2]) &&
           std::isfinite(state[3]);
}

} // namespace

#if defined(__SSE2__) && defined(__GNUC__)
#define QFB_BRASTEL_TWO_LANES 1

namespace
{

// Two doubles: left in lane 0, right in lane 1. Each operation acts on each lane as the scalar
// operation does, in the same order, so every lane reproduces the scalar results bit for bit while
// the two channels' dependency chains run side by side. Branches become lane selects that pick
// one of two values computed exactly as the scalar branch computes it.
using Lanes = double __attribute__((vector_size(16)));
// Per lane all bits set where a comparison holds, else zero.
using LaneMask = decltype(Lanes{} < Lanes{});

Lanes broadcast(double x)
{
    return Lanes{x, x};
}

/** The coefficient set and the solver constants, one copy per lane. */
struct LaneCoefficients
{
    explicit LaneCoefficients(const BrastelCoefficients& c)
        : gridThreshold(broadcast(c.gridThreshold)), cathodeDivider(broadcast(c.cathodeDivider)),
          seriesConductanceOn(broadcast(c.seriesConductanceOn)),
          gridTheveninRes(broadcast(c.gridTheveninRes)),
          gridConductance(broadcast(c.gridConductance)),
          seriesConductanceOff(broadcast(c.seriesConductanceOff)),
          potLowerRes(broadcast(c.potLowerRes)), supply(broadcast(c.supply)),
          loadConductance(broadcast(c.loadConductance)), inCapInverse(broadcast(c.inCapInverse)),
          cathodeCapInverse(broadcast(c.cathodeCapInverse)),
          cathodeConductance(broadcast(c.cathodeConductance)),
          plateCapInverse(broadcast(c.plateCapInverse)),
          plateConductance(broadcast(c.plateConductance)), outCapInverse(broadcast(c.outCapInverse))
    {
    }

    Lanes gridThreshold, cathodeDivider, seriesConductanceOn, gridTheveninRes, gridConductance;
    Lanes seriesConductanceOff, potLowerRes, supply, loadConductance, inCapInverse;
    Lanes cathodeCapInverse, cathodeConductance, plateCapInverse, plateConductance, outCapInverse;
};

/** Plate current per lane, as Brastel::ip12AX7A. */
[[gnu::always_inline]] inline Lanes plateCurrent(Lanes vpk, Lanes vgk)
{
    const Lanes zero = broadcast(0.0);
    const Lanes c = (vpk + broadcast(45.0)) + broadcast(95.43) * vgk;
    const Lanes root = __builtin_ia32_sqrtpd((c * c) * c);
    const Lanes scale = vpk >= broadcast(5.0) ? broadcast(1.147e-6) : vpk * broadcast(2.294e-7);
    const Lanes current = scale * root;
    return ((vpk < zero) | (c < zero)) ? zero : current;
}

/** Derivatives per lane, as Brastel::dx. */
[[gnu::always_inline]] inline void derivatives(const LaneCoefficients& k, const Lanes* s, Lanes vin,
                                               Lanes* d)
{
    const auto on = vin >= s[0] + s[1] * k.gridThreshold;
    const Lanes open = vin - s[0];
    Lanes iin = open * k.seriesConductanceOff;
    Lanes vgk = iin * k.potLowerRes - s[1];
    Lanes ig = broadcast(0.0);
    // The grid conducts only on strong positive swings; while neither lane conducts the shorter
    // chain of the grid-off branch alone decides the step.
    if (__builtin_expect((on[0] | on[1]) != 0, 0))
    {
        const Lanes vth = s[1] * k.cathodeDivider;
        const Lanes iinOn = (open - vth) * k.seriesConductanceOn;
        const Lanes vgkOn = (iinOn * k.gridTheveninRes + vth) - s[1];
        iin = on ? iinOn : iin;
        vgk = on ? vgkOn : vgk;
        ig = on ? vgkOn * k.gridConductance : ig;
    }
    const Lanes vp = k.supply - s[2];
    const Lanes ip = plateCurrent(vp - s[1], vgk);
    const Lanes iout = (vp - s[3]) * k.loadConductance;
    d[0] = iin * k.inCapInverse;
    d[1] = ((ig + ip) - k.cathodeConductance * s[1]) * k.cathodeCapInverse;
    d[2] = ((ip + iout) - k.plateConductance * s[2]) * k.plateCapInverse;
    d[3] = iout * k.outCapInverse;
}

/** One Runge-Kutta step per lane, as Brastel::integrate. */
[[gnu::always_inline]] inline void integrateLanes(const LaneCoefficients& k, Lanes* s, Lanes vin,
                                                  Lanes h, Lanes halfH, Lanes sixthH)
{
    Lanes k1[4], k2[4], k3[4], k4[4], t[4];
    derivatives(k, s, vin, k1);
    for (int j = 0; j < 4; ++j)
    {
        t[j] = halfH * k1[j] + s[j];
    }
    derivatives(k, t, vin, k2);
    for (int j = 0; j < 4; ++j)
    {
        t[j] = halfH * k2[j] + s[j];
    }
    derivatives(k, t, vin, k3);
    for (int j = 0; j < 4; ++j)
    {
        t[j] = h * k3[j] + s[j];
    }
    derivatives(k, t, vin, k4);
    for (int j = 0; j < 4; ++j)
    {
        s[j] = (((k2[j] + k3[j]) * broadcast(2.0) + k1[j]) + k4[j]) * sixthH + s[j];
    }
}

} // namespace
#endif

Brastel::Brastel()
{
    FilterParameters shelf;
    shelf.on = true;
    shelf.type = HighShelf1;
    shelf.frequency = 13500.0; // Hz
    shelf.q = 1.0;
    shelf.gainDb = 0.0;
    treble.SetParameters(shelf);

    setParameter(0, 1.0);
    setParameter(1, 0.5);
    setParameter(2, 0.5);
    setParameter(3, 0.5);
    setParameter(4, 0.0);
    setParameter(5, 0.0);
    setParameter(6, 1.0);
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
    if (static_cast<unsigned>(index) > 6u || std::isnan(value))
    {
        return;
    }
    const double v = value < 0.0 ? 0.0 : (value > 1.0 ? 1.0 : value);
    switch (index)
    {
    case 0:
    {
        const double wiper = range(v, 0.01, 1.0);
        gainPot.store(wiper * wiper, relaxed);
        break;
    }
    case 1:
        level.store(rangeDb(v, -6.0, 24.0), relaxed);
        break;
    case 2:
        cathodeCap.store(rangeLog(v, 1e-7, 4.7e-5), relaxed);
        break;
    case 3:
        plateCap.store(rangeLog(v, 1e-8, 5e-10), relaxed);
        treble.SetParameter(4, v >= 0.5 ? range((v - 0.5) * 2.0, 0.0, 12.0) : 0.0);
        break;
    case 4:
        cathodeRes.store(v < 0.5 ? 2700.0 : 820.0, relaxed);
        break;
    case 5:
        invert.store(v >= 0.5, relaxed);
        break;
    default:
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
    treble.SetFs(rate);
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

[[gnu::always_inline]] inline double Brastel::ip12AX7A(double vpk, double vgk) const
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
    if (vpk >= 5.0)
    {
        return 1.147e-6 * std::sqrt(c * c * c);
    }
    // 2.294e-7 = 1.147e-6 / 5: the law scaled linearly to zero at vpk = 0.
    return (vpk * 2.294e-7) * std::sqrt(c * c * c);
}

[[gnu::always_inline]] inline void Brastel::dx(double* derivative, const double* state,
                                               double vin) const
{
    const double s0 = state[0];
    const double s1 = state[1];
    const double s2 = state[2];
    const double s3 = state[3];
    double iin;
    double vgk;
    double ig;
    if (vin >= s0 + s1 * coef.gridThreshold)
    {
        const double vth = s1 * coef.cathodeDivider;
        iin = ((vin - s0) - vth) * coef.seriesConductanceOn;
        vgk = (iin * coef.gridTheveninRes + vth) - s1;
        ig = vgk * coef.gridConductance;
    }
    else
    {
        iin = (vin - s0) * coef.seriesConductanceOff;
        vgk = iin * coef.potLowerRes - s1;
        ig = 0.0;
    }
    const double vp = coef.supply - s2;
    const double ip = ip12AX7A(vp - s1, vgk);
    const double iout = (vp - s3) * coef.loadConductance;
    derivative[0] = iin * coef.inCapInverse;
    derivative[1] = ((ig + ip) - coef.cathodeConductance * s1) * coef.cathodeCapInverse;
    derivative[2] = ((ip + iout) - coef.plateConductance * s2) * coef.plateCapInverse;
    derivative[3] = iout * coef.outCapInverse;
}

double Brastel::Noise()
{
    const long double r = noise->Random();
    // Formed at the generator's extended precision, then rounded once to a double.
    return static_cast<double>((r - 0.5) * 2e-10);
}

[[gnu::always_inline]] inline void Brastel::integrate(double* s, double vin) const
{
    double k1[4], k2[4], k3[4], k4[4], t[4];
    dx(k1, s, vin);
    for (int j = 0; j < 4; ++j)
    {
        t[j] = halfStep * k1[j] + s[j];
    }
    dx(k2, t, vin);
    for (int j = 0; j < 4; ++j)
    {
        t[j] = halfStep * k2[j] + s[j];
    }
    dx(k3, t, vin);
    for (int j = 0; j < 4; ++j)
    {
        t[j] = step * k3[j] + s[j];
    }
    dx(k4, t, vin);
    for (int j = 0; j < 4; ++j)
    {
        s[j] = ((k2[j] + k3[j]) * 2.0 + k1[j] + k4[j]) * sixthStep + s[j];
    }
}

void Brastel::runChannel(double* state, double* work, int count, bool& inHit, bool& outHit)
{
    const double drive = 12.0 * coef.polarity;   // V per unit of host full scale
    const double plateHigh = 0.85 * coef.supply; // V, 212.5
    const double plateLow = 0.15 * coef.supply;  // V, 37.5
    double s[4] = {state[0], state[1], state[2], state[3]};
    double vin[kChunk];
    for (int start = 0; start < count; start += kChunk)
    {
        const int n = count - start < kChunk ? count - start : kChunk;
        double* w = work + start;
        // The noise does not depend on the state, so it is drawn ahead of the solver loop.
        for (int i = 0; i < n; ++i)
        {
            const double u = drive * w[i];
            vin[i] = u + Noise();
        }
        for (int i = 0; i < n; ++i)
        {
            for (int32_t k = 0; k < substeps; ++k)
            {
                integrate(s, vin[i]);
            }
            const double vp = coef.supply - s[2];
            inHit |= vp >= plateHigh || vp <= plateLow;
            const double y = (vp - s[3]) * coef.outputScale;
            outHit |= std::fabs(y) >= 1.0;
            w[i] = y;
        }
    }
    for (int j = 0; j < 4; ++j)
    {
        state[j] = s[j];
    }
}

void Brastel::runStereo(double* left, double* right, int count, bool& inHit, bool& outHit)
{
#if defined(QFB_BRASTEL_TWO_LANES)
    const LaneCoefficients k(coef);
    const Lanes h = broadcast(step);
    const Lanes halfH = broadcast(halfStep);
    const Lanes sixthH = broadcast(sixthStep);
    const Lanes drive = broadcast(12.0 * coef.polarity);
    const Lanes plateHigh = broadcast(0.85 * coef.supply);
    const Lanes plateLow = broadcast(0.15 * coef.supply);
    const Lanes scale = broadcast(coef.outputScale);
    Lanes s[4];
    for (int j = 0; j < 4; ++j)
    {
        s[j] = Lanes{stateL[j], stateR[j]};
    }
    LaneMask inFlags = {};
    LaneMask outFlags = {};
    Lanes vin[kChunk];
    for (int start = 0; start < count; start += kChunk)
    {
        const int n = count - start < kChunk ? count - start : kChunk;
        double* wl = left + start;
        double* wr = right + start;
        for (int i = 0; i < n; ++i)
        {
            // The left sample takes the first draw, the right sample the second.
            const double noiseL = Noise();
            const double noiseR = Noise();
            vin[i] = drive * Lanes{wl[i], wr[i]} + Lanes{noiseL, noiseR};
        }
        for (int i = 0; i < n; ++i)
        {
            for (int32_t m = 0; m < substeps; ++m)
            {
                integrateLanes(k, s, vin[i], h, halfH, sixthH);
            }
            const Lanes vp = k.supply - s[2];
            inFlags |= (vp >= plateHigh) | (vp <= plateLow);
            const Lanes y = (vp - s[3]) * scale;
            outFlags |= (y >= broadcast(1.0)) | (y <= broadcast(-1.0));
            wl[i] = y[0];
            wr[i] = y[1];
        }
    }
    for (int j = 0; j < 4; ++j)
    {
        stateL[j] = s[j][0];
        stateR[j] = s[j][1];
    }
    inHit |= (inFlags[0] | inFlags[1]) != 0;
    outHit |= (outFlags[0] | outFlags[1]) != 0;
#else
    const double drive = 12.0 * coef.polarity;
    const double plateHigh = 0.85 * coef.supply;
    const double plateLow = 0.15 * coef.supply;
    double sl[4] = {stateL[0], stateL[1], stateL[2], stateL[3]};
    double sr[4] = {stateR[0], stateR[1], stateR[2], stateR[3]};
    double vinL[kChunk];
    double vinR[kChunk];
    for (int start = 0; start < count; start += kChunk)
    {
        const int n = count - start < kChunk ? count - start : kChunk;
        double* wl = left + start;
        double* wr = right + start;
        for (int i = 0; i < n; ++i)
        {
            // The left sample takes the first draw, the right sample the second.
            const double ul = drive * wl[i];
            vinL[i] = ul + Noise();
            const double ur = drive * wr[i];
            vinR[i] = ur + Noise();
        }
        for (int i = 0; i < n; ++i)
        {
            for (int32_t m = 0; m < substeps; ++m)
            {
                integrate(sl, vinL[i]);
                integrate(sr, vinR[i]);
            }
            const double vpl = coef.supply - sl[2];
            const double vpr = coef.supply - sr[2];
            inHit |= vpl >= plateHigh || vpl <= plateLow || vpr >= plateHigh || vpr <= plateLow;
            const double yl = (vpl - sl[3]) * coef.outputScale;
            const double yr = (vpr - sr[3]) * coef.outputScale;
            outHit |= std::fabs(yl) >= 1.0 || std::fabs(yr) >= 1.0;
            wl[i] = yl;
            wr[i] = yr;
        }
    }
    for (int j = 0; j < 4; ++j)
    {
        stateL[j] = sl[j];
        stateR[j] = sr[j];
    }
#endif
}

void Brastel::recoverChannel(double* state, double* work, int count)
{
    if (!isFiniteState(state))
    {
        zeroNonFinite(work, count);
        loadRestState(state);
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
    if (inHit)
    {
        inputClip.store(1.0, relaxed);
    }
    if (outHit)
    {
        outputClip.store(1.0, relaxed);
    }
}

void Brastel::process(double* left, double* right, int frames) noexcept
{
    const int n = frames > 0 ? frames : 0;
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
    if (inHit)
    {
        inputClip.store(1.0, relaxed);
    }
    if (outHit)
    {
        outputClip.store(1.0, relaxed);
    }
}
