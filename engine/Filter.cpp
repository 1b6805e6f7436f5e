/*
 * Runs one of fourteen first-order or biquad responses over a block in place and turns a change of
 * type, frequency, Q, gain or rate into a crossfade between two coefficient sets. The setters
 * check a value, store it in an atomic and raise `dirty`; a later block start that finds the flag
 * with no fade running swaps the sets, has Update fill the idle one and mixes both until the fade
 * position runs out. A processed block is first copied as the dry signal, then filtered with local
 * copies of the histories, and ends in the soft bypass, so switching on or off leaves the
 * coefficients alone.
 */
#include "engine/Filter.h"

#include <algorithm>
#include <cmath>

namespace
{

// Adding and removing 1e-10 flushes results below 2^-87 to exactly 0 and rounds values near zero to
// multiples of 2^-86, so that decaying recursions end at 0 instead of in subnormal arithmetic.
inline double flushTiny(double v)
{
    return (v + 1e-10) - 1e-10;
}

// One direct-form-I step; the five products are added in this order.
inline double tick(const Filter::Coefficients& c, Filter::History& h, double x)
{
    // The feedback products are added, not subtracted, because Update stores na1 and na2 already
    // negated. The shifts below move the older sample first; the other order would lose y1 and x1.
    double y = c.na1 * h.y1 + c.na2 * h.y2 + c.nb0 * x + c.nb1 * h.x1 + c.nb2 * h.x2;
    y = flushTiny(y);
    h.y2 = h.y1;
    h.y1 = y;
    h.x2 = h.x1;
    h.x1 = x;
    return y;
}

// 1 + 1/30: the old set alone for 1 ms (while the position is at least 1), then a 30 ms fade.
constexpr double kXfadeStart = 1.0333333333333334;

} // namespace

Filter::Filter()
{
    // The rate member starts at 0, so this call is not taken for a repeat of the current rate. It
    // also raises `dirty`, which stays raised: the first active block swaps to set 0 and fades to
    // it from set 1.
    SetFs(44100.0);
    Update();
    cur = 1;
    other = 0;
    Update();
}

void Filter::SetParameter(int32_t index, double value)
{
    switch (index)
    {
    case kFilterOn:
    {
        const bool value01 = !(value < 0.5);
        on.store(value01, std::memory_order_relaxed);
        // No markDirty here: the ramp between dry and wet belongs to the soft bypass, and the
        // coefficients do not depend on this switch.
        bypass.SetState(value01 ? 1.0 : 0.0);
        break;
    }
    case kFilterType:
    {
        // Range test before the integer conversion: it refuses negatives, NaN and values that
        // have no 32-bit form alike.
        const double rounded = std::floor(value + 0.5);
        if (!(rounded >= 0.0 && rounded <= 13.0))
        {
            return;
        }
        const auto t = static_cast<int32_t>(rounded);
        // Returning on an unchanged type keeps a repeated value from starting a needless 31 ms
        // fade with cleared histories. The cases below do the same.
        if (t == type.load(std::memory_order_relaxed))
        {
            return;
        }
        type.store(t, std::memory_order_relaxed);
        markDirty();
        break;
    }
    case kFilterFrequency:
        // Written as a negated range test so that NaN is refused too. The upper bound is
        // exclusive: at 44100 Hz, 22050 is refused, since the tangent in Update has its pole
        // there.
        if (!(value > 0.0 && value < 0.5 * fs.load()) ||
            value == frequency.load(std::memory_order_relaxed))
        {
            return;
        }
        frequency.store(value);
        markDirty();
        break;
    case kFilterQ:
        if (!(value > 0.0) || value == q.load(std::memory_order_relaxed))
        {
            return;
        }
        q.store(value, std::memory_order_relaxed);
        markDirty();
        break;
    case kFilterGainDb:
        // A non-finite gain would turn every coefficient into NaN.
        if (!std::isfinite(value) || value == gainDb.load(std::memory_order_relaxed))
        {
            return;
        }
        gainDb.store(value, std::memory_order_relaxed);
        markDirty();
        break;
    default:
        break;
    }
}

// These are five separate stores, not one atomic switch. If a block starts between them, it fades
// to a partly updated filter, and the remaining changes follow in a second fade. A refused value
// leaves its old setting while the others still apply.
void Filter::SetParameters(FilterParameters p)
{
    SetParameter(kFilterOn, p.on ? 1.0 : 0.0);
    SetParameter(kFilterType, static_cast<double>(p.type));
    SetParameter(kFilterFrequency, p.frequency);
    SetParameter(kFilterQ, p.q);
    SetParameter(kFilterGainDb, p.gainDb);
}

double Filter::GetParameter(int32_t index) const
{
    switch (index)
    {
    case kFilterOn:
        return on.load(std::memory_order_relaxed) ? 1.0 : 0.0;
    case kFilterType:
        return static_cast<double>(type.load(std::memory_order_relaxed));
    case kFilterFrequency:
        return frequency.load(std::memory_order_relaxed);
    case kFilterQ:
        return q.load(std::memory_order_relaxed);
    case kFilterGainDb:
        return gainDb.load(std::memory_order_relaxed);
    default:
        return 0.0;
    }
}

FilterParameters Filter::GetParameters() const
{
    return FilterParameters{
        on.load(std::memory_order_relaxed), type.load(std::memory_order_relaxed),
        frequency.load(std::memory_order_relaxed), q.load(std::memory_order_relaxed),
        gainDb.load(std::memory_order_relaxed)};
}

void Filter::SetFs(double rate)
{
    // An infinite rate would give a zero fade step (a fade without end) and NaN coefficients.
    if (!(rate > 0.0) || !std::isfinite(rate) || rate == fs.load(std::memory_order_relaxed))
    {
        return;
    }
    // The frequency is brought below half the new rate before the rate itself is published, so that
    // a coefficient update on the audio thread never pairs the new rate with a frequency above its
    // half. The stored frequency stays overwritten when the rate rises again.
    if (frequency.load() >= 0.5 * rate)
    {
        // For example, 30000 Hz set at a rate of 96000 becomes 22005.9 Hz when the rate drops to
        // 44100.
        frequency.store(0.499 * rate);
    }
    fs.store(rate);
    bypass.SetFs(rate);
    xfadeStep.store(1.0 / (0.03 * rate), std::memory_order_relaxed);
    // The coefficients depend on the ratio of frequency to rate, so a new rate needs a new set
    // even if the frequency was left alone.
    markDirty();
}

void Filter::Update()
{
    // The rate first: SetFs publishes a clamped frequency before its rate.
    const double rate = fs.load();
    // Read after the rate: whoever sees a lowered rate then also sees the clamped frequency. In
    // the opposite order the old 30000 Hz could meet the new 44100 Hz rate.
    const double f = frequency.load();
    const double quality = q.load(std::memory_order_relaxed);
    const double g = gainDb.load(std::memory_order_relaxed);
    const int32_t kind = type.load(std::memory_order_relaxed);

    const double Alin = std::pow(10.0, g * 0.05); // linear gain
    // The peak and second-order shelf formulas reach A squared at full effect, which is Alin. For
    // +20 dB, A is 3.162 and the resulting gain is 10.
    const double A = std::pow(10.0, g * 0.025);   // its square root
    const double pi = std::acos(-1.0);
    const double w0 = 2.0 * pi * f / rate; // rad per sample
    const double cw = std::cos(w0);
    const double sw = std::sin(w0);
    // With the defaults of 1000 Hz, q 0.7071 and 44100 Hz, w0 is 0.1425 and alpha about 0.1004.
    // The first-order types use t instead and ignore q.
    const double alpha = sw * 0.5 / quality;
    const double t = std::tan(w0 * 0.5); // prewarped corner of the first-order types

    double b0 = 0.0, b1 = 0.0, b2 = 0.0, a0 = 1.0, a1 = 0.0, a2 = 0.0;
    switch (kind)
    {
    case GainOnly:
        b0 = Alin;
        break;
    case Lowpass1:
        // At 0 Hz the gain is (b0 + b1) / (a0 + a1) = 2 Alin / 2 = Alin; at half the rate b0 - b1
        // is 0.
        b0 = Alin;
        b1 = Alin;
        a0 = 1.0 + 1.0 / t;
        a1 = 1.0 - 1.0 / t;
        break;
    case Highpass1:
        // Numerator and denominator are both scaled by t compared with the low-pass form. The gain
        // is 0 at 0 Hz and 2 Alin / 2 = Alin at half the rate.
        b0 = Alin;
        b1 = -Alin;
        a0 = t + 1.0;
        a1 = t - 1.0;
        break;
    case LowShelf1:
        b0 = Alin + 1.0 / t;
        b1 = Alin - 1.0 / t;
        a0 = 1.0 + 1.0 / t;
        a1 = 1.0 - 1.0 / t;
        break;
    case HighShelf1:
        b0 = 1.0 + Alin / t;
        b1 = 1.0 - Alin / t;
        a0 = 1.0 + 1.0 / t;
        a1 = 1.0 - 1.0 / t;
        break;
    case Allpass1:
        // The numerator is the denominator with its coefficients in reverse order, times Alin, so
        // the magnitude is Alin at every frequency and only the phase varies. Allpass2 is built
        // the same way.
        b0 = Alin * (1.0 - 1.0 / t);
        b1 = Alin * (1.0 + 1.0 / t);
        a0 = 1.0 + 1.0 / t;
        a1 = 1.0 - 1.0 / t;
        break;
    case Lowpass2:
        b0 = Alin * (1.0 - cw) / 2.0;
        b1 = Alin * (1.0 - cw);
        b2 = Alin * (1.0 - cw) / 2.0;
        a0 = 1.0 + alpha;
        a1 = -2.0 * cw;
        a2 = 1.0 - alpha;
        break;
    case Highpass2:
        b0 = Alin * (1.0 + cw) / 2.0;
        b1 = -Alin * (1.0 + cw);
        b2 = Alin * (1.0 + cw) / 2.0;
        a0 = 1.0 + alpha;
        a1 = -2.0 * cw;
        a2 = 1.0 - alpha;
        break;
    case Bandpass2:
        // The zeros at 0 Hz and half the rate come from b2 = -b0. At the centre frequency the gain
        // is b0 / alpha = Alin, so the gain parameter scales the whole band.
        b0 = Alin * alpha;
        b1 = 0.0;
        b2 = -Alin * alpha;
        a0 = 1.0 + alpha;
        a1 = -2.0 * cw;
        a2 = 1.0 - alpha;
        break;
    case Notch2:
        b0 = Alin;
        b1 = -2.0 * cw * Alin;
        b2 = Alin;
        a0 = 1.0 + alpha;
        a1 = -2.0 * cw;
        a2 = 1.0 - alpha;
        break;
    case Peak2:
        // Alpha is multiplied by A above and divided by A below, giving A squared = Alin at the
        // centre, while 0 Hz and half the rate stay at gain 1.
        b0 = 1.0 + alpha * A;
        b1 = -2.0 * cw;
        b2 = 1.0 - alpha * A;
        a0 = 1.0 + alpha / A;
        a1 = -2.0 * cw;
        a2 = 1.0 - alpha / A;
        break;
    case LowShelf2:
    {
        // Both shelves share this term. Here the coefficient sums give 4 A² (1 - cw) over 4 (1 -
        // cw) at 0 Hz, which is Alin, and gain 1 at half the rate; HighShelf2 swaps the two ends.
        const double s = 2.0 * std::sqrt(A) * alpha;
        b0 = A * ((A + 1.0) - (A - 1.0) * cw + s);
        b1 = 2.0 * A * ((A - 1.0) - (A + 1.0) * cw);
        b2 = A * ((A + 1.0) - (A - 1.0) * cw - s);
        a0 = (A + 1.0) + (A - 1.0) * cw + s;
        a1 = -2.0 * ((A - 1.0) + (A + 1.0) * cw);
        a2 = (A + 1.0) + (A - 1.0) * cw - s;
        break;
    }
    case HighShelf2:
    {
        const double s = 2.0 * std::sqrt(A) * alpha;
        b0 = A * ((A + 1.0) + (A - 1.0) * cw + s);
        b1 = -2.0 * A * ((A - 1.0) + (A + 1.0) * cw);
        b2 = A * ((A + 1.0) + (A - 1.0) * cw - s);
        a0 = (A + 1.0) - (A - 1.0) * cw + s;
        a1 = 2.0 * ((A - 1.0) - (A + 1.0) * cw);
        a2 = (A + 1.0) - (A - 1.0) * cw - s;
        break;
    }
    case Allpass2:
        b0 = Alin * (1.0 - alpha);
        b1 = -2.0 * cw * Alin;
        b2 = Alin * (1.0 + alpha);
        a0 = 1.0 + alpha;
        a1 = -2.0 * cw;
        a2 = 1.0 - alpha;
        break;
    default:
        break;
    }

    const double inv = 1.0 / a0;
    // The minus sign is folded in here so that tick can add all five products.
    na1[cur] = flushTiny(a1 * (-inv));
    na2[cur] = flushTiny(a2 * (-inv));
    nb0[cur] = flushTiny(b0 * inv);
    nb1[cur] = flushTiny(b1 * inv);
    nb2[cur] = flushTiny(b2 * inv);

    // The new set starts from silence. Its start-up does not reach the output at first, because
    // run gives the old set weight 1 for the first millisecond.
    x1L[cur] = 0.0;
    x2L[cur] = 0.0;
    y1L[cur] = 0.0;
    y2L[cur] = 0.0;
    x1R[cur] = 0.0;
    x2R[cur] = 0.0;
    y1R[cur] = 0.0;
    y2R[cur] = 0.0;
}

void Filter::process(double* left, double* right, int32_t n)
{
    run<2>(left, right, n);
}

void Filter::process(double* buffer, int32_t n)
{
    // The null right pointer is never touched, since the one-channel form compiles out each use of
    // it.
    run<1>(buffer, nullptr, n);
}

void Filter::process_iphone(double* buffer, int32_t n)
{
    run<1>(buffer, nullptr, n);
}

template <int channels> void Filter::run(double* left, double* right, int32_t n)
{
    // An inactive bypass leaves the block, the histories and the `dirty` flag as they are, so a
    // pending change waits for the next active block.
    if (!bypass.IsActive())
    {
        return;
    }
    if constexpr (channels == 2)
    {
        // The dry copy must be taken before the loops below overwrite the block in place.
        bypass.senddry(left, right, n);
    }
    else
    {
        bypass.senddry(left, n);
    }

    // The flag is consumed before Update reads the parameters: a change stored after this point
    // raises it again and is taken at a later block start.
    if (!crossfading && dirty.exchange(false, std::memory_order_acq_rel))
    {
        // The running set becomes the old one and Update overwrites the idle one. With cur 1 and
        // other 0, set 0 is recomputed while set 1 and its histories keep sounding. Update writes
        // to `cur`, so the swap has to come first.
        cur = other;
        other = 1 - other;
        Update();
        xfadePos = kXfadeStart;
        crossfading = true;
    }

    const int32_t c = cur;
    const int32_t o = other;
    const Coefficients sc = GetCoefficients(c);
    History lc = GetHistory(c, 0);
    History rc = GetHistory(c, 1);

    if (!crossfading)
    {
        for (int32_t i = 0; i < n; ++i)
        {
            left[i] = tick(sc, lc, left[i]);
            if constexpr (channels == 2)
            {
                right[i] = tick(sc, rc, right[i]);
            }
        }
    }
    else
    {
        const Coefficients so = GetCoefficients(o);
        History lo = GetHistory(o, 0);
        History ro = GetHistory(o, 1);
        const double step = xfadeStep.load(std::memory_order_relaxed);
        double pos = xfadePos;
        // Starts true so that a block of zero frames leaves the fade running.
        bool fading = true;
        for (int32_t i = 0; i < n; ++i)
        {
            // Both sets need the same input, so it is read before the output replaces it.
            const double xl = left[i];
            const double ylNew = tick(sc, lc, xl);
            const double ylOld = tick(so, lo, xl);
            const double w = std::min(1.0, pos);
            left[i] = (1.0 - w) * ylNew + w * ylOld;
            if constexpr (channels == 2)
            {
                const double xr = right[i];
                const double yrNew = tick(sc, rc, xr);
                const double yrOld = tick(so, ro, xr);
                right[i] = (1.0 - w) * yrNew + w * yrOld;
            }
            // At 44100 Hz the step is 1/1323: the first 45 samples are purely the old set, and the
            // position falls below 0 after 1368 samples, about 31 ms.
            pos = pos - step;
            if (pos < 0.0)
            {
                // Holding the position at 0 gives the rest of the block to the new set alone; the
                // old set still runs until the block ends.
                pos = 0.0;
                fading = false;
            }
        }
        xfadePos = pos;
        crossfading = fading;
        // A fade usually spans several blocks, so the old set's histories must carry over as well.
        storeHistory(o, 0, lo);
        if constexpr (channels == 2)
        {
            storeHistory(o, 1, ro);
        }
    }

    storeHistory(c, 0, lc);
    if constexpr (channels == 2)
    {
        storeHistory(c, 1, rc);
        bypass.process(left, right, n);
    }
    else
    {
        bypass.process(left, n);
    }
}

Filter::Coefficients Filter::GetCoefficients(int32_t set) const
{
    const int32_t k = set == 0 ? 0 : 1;
    return Coefficients{na1[k], na2[k], nb0[k], nb1[k], nb2[k]};
}

Filter::History Filter::GetHistory(int32_t set, int32_t channel) const
{
    const int32_t k = set == 0 ? 0 : 1;
    if (channel == 0)
    {
        return History{x1L[k], x2L[k], y1L[k], y2L[k]};
    }
    return History{x1R[k], x2R[k], y1R[k], y2R[k]};
}

// The set is used directly as an array index, whereas the getters map any nonzero set to 1. It
// must be 0 or 1, which holds for `cur` and `other`.
void Filter::storeHistory(int32_t set, int32_t channel, const History& h)
{
    if (channel == 0)
    {
        x1L[set] = h.x1;
        x2L[set] = h.x2;
        y1L[set] = h.y1;
        y2L[set] = h.y2;
    }
    else
    {
        x1R[set] = h.x1;
        x2R[set] = h.x2;
        y1R[set] = h.y1;
        y2R[set] = h.y2;
    }
}
