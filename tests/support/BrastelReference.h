/*
 * Simulates a tube gain stage with four state voltages per channel, in blocks of mono or stereo
 * samples processed in place. The setters only store circuit values; run turns them into
 * coefficients through update, and does so at the first block and then whenever at least 64 frames
 * have passed. A block goes through input cleaning, optional upsampling, one workSample per
 * channel and sample, recovery, downsampling and the treble filter. Both channels draw from one
 * noise generator, so the order in which samples are computed is part of the result.
 */
#pragma once

// A plain, single-threaded model of the tube stage written straight from its description: every
// operation in the documented order, one channel after the other, with branches where the circuit
// branches. It shares the engine's oversamplers, treble filter and noise generator, so any
// difference from Brastel lies in the stage's own code (parameter mapping, update, solver, work
// samples, block flow). The fast stereo path must match it bit for bit. It carries the engine's
// guards as plainly: refused rates, negative frame counts, non-finite host samples and a channel
// state that stops being finite or leaves the circuit's physical range.

#include "engine/Filter.h"
#include "engine/FilterParameters.h"
#include "engine/Oversampler.h"
#include "engine/Range.h"
#include "engine/TRanrotWGenerator.h"

#include <cmath>
#include <cstdint>

class BrastelReference
{
public:
    BrastelReference()
    {
        treble.SetParameters(FilterParameters{true, HighShelf1, 13500.0, 1.0, 0.0});
        setParameter(0, 1.0);
        setParameter(1, 0.5);
        setParameter(2, 0.5);
        setParameter(3, 0.5);
        setParameter(4, 0.0);
        setParameter(5, 0.0);
        setParameter(6, 1.0);
        setSampleRate(44100.0);
        // Already past the update limit, so that the first block computes the coefficients, which
        // are all still zero here.
        updateCounter = 64;
        resetPending = true;
    }

    void setSampleRate(double rate)
    {
        // Written as a negation so that NaN is refused as well. A refused rate leaves the previous
        // one in force.
        if (!(rate > 0.0) || !std::isfinite(rate))
        {
            return;
        }
        fs = rate;
        treble.SetFs(rate);
        overL.SetFs(rate);
        overR.SetFs(rate);
        nfs = overL.GetNFs();
        resetPending = true;
    }

    void setParameter(int index, double value)
    {
        if (index < 0 || index > 6 || std::isnan(value))
        {
            return;
        }
        const double v = std::fmin(std::fmax(value, 0.0), 1.0);
        switch (index)
        {
        case 0:
            gainPot = range(v, 0.01, 1.0) * range(v, 0.01, 1.0);
            break;
        case 1:
            level = rangeDb(v, -6.0, 24.0);
            break;
        case 2:
            cathodeCap = rangeLog(v, 1e-7, 4.7e-5);
            break;
        case 3:
            plateCap = rangeLog(v, 1e-8, 5e-10);
            // Only the upper half of the control reaches the filter, stretched to 0..1: 0.75 gives
            // 0.5, and anything up to 0.5 gives 0.
            treble.SetParameter(4, v >= 0.5 ? range((v - 0.5) * 2.0, 0.0, 12.0) : 0.0);
            break;
        case 4:
            cathodeRes = v < 0.5 ? 2700.0 : 820.0;
            break;
        case 5:
            invert = v >= 0.5;
            break;
        default:
            // Compared before the assignment, so that only a real switch asks for a reset; setting
            // the same mode again leaves the state alone.
            if ((v >= 0.5) != oversample)
            {
                resetPending = true;
            }
            oversample = v >= 0.5;
            break;
        }
    }

    void process(double* buffer, int frames) { run(buffer, nullptr, frames); }
    void process(double* left, double* right, int frames) { run(left, right, frames); }

    // workSample raises these to 1.0 and nothing in this class lowers them, so whoever reads them
    // has to clear them.
    double inputClip = 0.0;
    double outputClip = 0.0;

private:
    void run(double* left, double* right, int frames)
    {
        if (frames < 0)
        {
            frames = 0;
        }
        // Comes before the counter is advanced: reset sets it to 64, which makes update run within
        // this same block.
        if (resetPending)
        {
            reset();
        }
        // With blocks of 32 frames the coefficients are renewed at every second block, so a
        // changed parameter may wait one block.
        updateCounter += frames;
        if (updateCounter > 63)
        {
            updateCounter = 0;
            update();
        }
        for (int i = 0; i < frames; ++i)
        {
            left[i] = std::isfinite(left[i]) ? left[i] : 0.0;
            if (right)
            {
                right[i] = std::isfinite(right[i]) ? right[i] : 0.0;
            }
        }
        overL.UpsampleInput(left, frames);
        if (right)
        {
            overR.UpsampleInput(right, frames);
        }
        const bool os = oversample;
        double* workL = os ? overL.buffer : left;
        double* workR = os ? overR.buffer : right;
        const int count = os ? overL.count : frames;
        for (int i = 0; i < count; ++i)
        {
            // Left before right for each sample. Each call takes the next number from the shared
            // noise generator, so doing one whole channel first would change both outputs.
            workL[i] = workSample(stateL, workL[i]);
            if (right)
            {
                workR[i] = workSample(stateR, workR[i]);
            }
        }
        // Done before downsampling, so that a broken value does not get into the filter memory of
        // the oversampler.
        recover(stateL, workL, count);
        if (right)
        {
            recover(stateR, workR, count);
        }
        if (os)
        {
            overL.DownsampleOutput(left, frames);
            if (right)
            {
                overR.DownsampleOutput(right, frames);
            }
        }
        if (right)
        {
            treble.process(left, right, frames);
        }
        else
        {
            treble.process(left, frames);
        }
    }

    // The circuit at rest for the current cathode resistor (820 or 2700 ohm).
    void loadRest(double* s) const
    {
        // In both sets the last two voltages add up to 250, for example 110.323935 + 139.676065.
        // The output term (250 - s[2]) - s[3] is then zero, and a reset starts from silence.
        const double low[4] = {0.0, 0.904656, 110.323935, 139.676065};
        const double high[4] = {0.0, 1.70666, 63.209636, 186.790364};
        for (int j = 0; j < 4; ++j)
        {
            s[j] = cathodeRes < 1000.0 ? low[j] : high[j];
        }
    }

    // A channel whose state is no longer finite or holds a voltage beyond 1e9 V (far outside
    // anything the circuit reaches) emits 0.0 for its work samples that are not finite or beyond
    // 1e9, and starts the next block from the rest state.
    void recover(double* s, double* work, int count) const
    {
        const double limit = 1e9; // V
        bool sound = true;
        for (int j = 0; j < 4; ++j)
        {
            sound = sound && std::isfinite(s[j]) && std::fabs(s[j]) <= limit;
        }
        if (sound)
        {
            return;
        }
        for (int i = 0; i < count; ++i)
        {
            work[i] = std::isfinite(work[i]) && std::fabs(work[i]) <= limit ? work[i] : 0.0;
        }
        loadRest(s);
    }

    void reset()
    {
        resetPending = false;
        loadRest(stateL);
        loadRest(stateR);
        updateCounter = 64;
    }

    void update()
    {
        double rate = oversample ? nfs : fs;
        substeps = 1;
        // Low rates without oversampling are split into steps of at least 32000 per second: 8000
        // Hz gives 4 steps, and 22050 Hz gives 2 and so 44100 steps per second.
        if (!oversample && fs < 32000.0)
        {
            // Rates below 1 Hz are split no finer than 1 Hz is.
            substeps = static_cast<int>(std::fmin(std::ceil(32000.0 / fs), 32000.0));
            rate = substeps * fs;
        }
        h = 1.0 / rate;
        halfH = h * 0.5;
        sixthH = h / 6.0;
        const double rpot = gainPot * 1000000.0;
        // The input level, per volt of s[1], at which the grid reaches the cathode's voltage. It
        // is the inverse of the divider formed by potLower and the 1040000 ohm total.
        gridThreshold = 1040000.0 / rpot;
        cathodeDivider = rpot / (rpot + 2000.0);
        // The lower part of the pot in parallel with the 2000 ohm grid path, used by the
        // conducting branch in derivatives.
        const double rth = (2000.0 * rpot) / (rpot + 2000.0);
        seriesOn = 1.0 / (((1.0 - gainPot) * 1000000.0 + 40000.0) + rth);
        gridRes = rth;
        potLower = rpot;
        cathodeCapInv = 1.0 / cathodeCap;
        cathodeG = 1.0 / cathodeRes;
        plateCapInv = 1.0 / plateCap;
        outputScale = level / 83.25;
        polarity = invert ? -1.0 : 1.0;
    }

    // A three-halves power law, with no current at a negative plate voltage or below cut-off.
    // Under 5 V the factor falls linearly with vpk; both forms meet at 5 V, since 5 * 2.294e-7 is
    // 1.147e-6.
    static double plateCurrent(double vpk, double vgk)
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
        return (vpk * 2.294e-7) * std::sqrt(c * c * c);
    }

    void derivatives(double* d, const double* s, double vin) const
    {
        double iin, vgk, ig;
        // Once the grid is at or above the cathode it draws current, which loads the pot through
        // 2000 ohm. Below that the input sees only the plain divider and the grid current is zero.
        if (vin >= s[0] + s[1] * gridThreshold)
        {
            const double vth = s[1] * cathodeDivider;
            iin = ((vin - s[0]) - vth) * seriesOn;
            vgk = (iin * gridRes + vth) - s[1];
            ig = vgk * 0.0005;
        }
        else
        {
            iin = (vin - s[0]) * 9.615384615384615e-07;
            vgk = iin * potLower - s[1];
            ig = 0.0;
        }
        const double vp = 250.0 - s[2];
        const double ip = plateCurrent(vp - s[1], vgk);
        const double iout = (vp - s[3]) * 1e-06;
        // Each derivative is the net current into a capacitor times the inverse of its
        // capacitance.
        d[0] = iin * 45454545.45454546;
        d[1] = ((ig + ip) - cathodeG * s[1]) * cathodeCapInv;
        d[2] = ((ip + iout) - 1e-05 * s[2]) * plateCapInv;
        d[3] = iout * 45454545.45454546;
    }

    double workSample(double* s, double w)
    {
        const double u = (12.0 * polarity) * w;
        const long double r = noise.Random();
        const double vin = u + static_cast<double>((r - 0.5) * 2e-10);
        for (int n = 0; n < substeps; ++n)
        {
            // Classical fourth-order Runge-Kutta: slopes at the start, twice at the midpoint and
            // at the end. The input is held for all substeps, and s is changed only after the
            // fourth slope. Regrouping the sums would alter the last bits.
            double k1[4], k2[4], k3[4], k4[4], t[4];
            derivatives(k1, s, vin);
            for (int j = 0; j < 4; ++j)
                t[j] = halfH * k1[j] + s[j];
            derivatives(k2, t, vin);
            for (int j = 0; j < 4; ++j)
                t[j] = halfH * k2[j] + s[j];
            derivatives(k3, t, vin);
            for (int j = 0; j < 4; ++j)
                t[j] = h * k3[j] + s[j];
            derivatives(k4, t, vin);
            for (int j = 0; j < 4; ++j)
                s[j] = ((k2[j] + k3[j]) * 2.0 + k1[j] + k4[j]) * sixthH + s[j];
        }
        const double vp = 250.0 - s[2];
        // The limits are 212.5 V and 37.5 V. The resting plate voltages, about 139.7 V and 186.8
        // V, lie between them, so silence does not raise the flag.
        if (vp >= 0.85 * 250.0 || vp <= 0.15 * 250.0)
        {
            inputClip = 1.0;
        }
        const double y = (vp - s[3]) * outputScale;
        if (std::fabs(y) >= 1.0)
        {
            outputClip = 1.0;
        }
        return y;
    }

    Oversampler overL;
    Oversampler overR;
    Filter treble;
    TRanrotWGenerator noise{1};
    double gainPot = 0.0, level = 0.0, cathodeCap = 0.0, plateCap = 0.0, cathodeRes = 0.0;
    bool invert = false, oversample = false, resetPending = false;
    double fs = 0.0, nfs = 0.0;
    int updateCounter = 0, substeps = 1;
    double stateL[4] = {}, stateR[4] = {};
    double h = 0.0, halfH = 0.0, sixthH = 0.0;
    double gridThreshold = 0.0, cathodeDivider = 0.0, seriesOn = 0.0, gridRes = 0.0;
    double potLower = 0.0, cathodeCapInv = 0.0, cathodeG = 0.0, plateCapInv = 0.0;
    double outputScale = 0.0, polarity = 1.0;
};
