#pragma once

#include "engine/BrastelCoefficients.h"
#include "engine/BrastelParameters.h"
#include "engine/Filter.h"
#include "engine/Oversampler.h"

#include <atomic>
#include <cstdint>

class TRanrotWGenerator;

/**
 * The tube stage: one 12AX7 triode in common-cathode form, solved as a four-state circuit with one
 * classical fourth-order Runge-Kutta step per work sample, behind it a first-order high shelf at
 * 13500 Hz (Treble), and a tiny input noise.
 *
 * Circuit: 22 nF input capacitor, 40 kohm series resistor, 1 Mohm gain pot with the grid on its
 * wiper, 2 kohm grid-cathode path while the grid conducts, 100 kohm plate resistor from a 250 V
 * supply shunted by a capacitor (10 nF .. 500 pF, Treble), cathode resistor 2700 ohm or 820 ohm
 * (Boost) with a bypass capacitor (100 nF .. 47 uF, Bass), 22 nF output capacitor into a 1 Mohm
 * load. Channel state s0..s3 (volts): input capacitor, cathode, plate resistor (supply minus
 * plate), output capacitor. A host sample of 1.0 drives the stage input with 12 V; the output
 * voltage across the load times Level / 83.25 is the host sample.
 *
 * Ownership: the effect owns one engine by value; it is never copied or moved. The engine owns its
 * two oversamplers, the treble filter and the noise generator (the only heap object it creates
 * itself, in the constructor).
 *
 * Threads: process runs on the audio thread. setSampleRate and setParameter may arrive on any
 * thread at any time; they only store values and raise flags, which the audio thread takes over at
 * the start of its next block. GetInputClip and GetOutputClip may be called from any thread; each
 * reads and clears its latch in one atomic step. No operation takes a lock or waits.
 *
 * Allocation: the constructor allocates the generator; process allocates nothing itself (the
 * oversamplers grow their work buffers for a block longer than any before and release them for a
 * block of 0 frames, and the filter's soft bypass grows its dry buffers for a block longer than
 * any before). When such a growth fails for want of memory, that block comes out silent and the
 * next block tries again; no exception leaves process.
 *
 * The engine never emits a non-finite sample: a non-finite input sample is taken as 0.0, and a
 * channel whose state is no longer finite or has left the circuit's physical range (a voltage
 * beyond 1e9 V) at the end of a block gets the rest state back; that block's work samples of the
 * channel that are not finite or beyond 1e9 become 0.0.
 */
class Brastel
{
public:
    /** Builds the members, sets the default parameters, 44100 Hz and seeds the noise with 1. */
    Brastel();
    ~Brastel();

    Brastel(const Brastel&) = delete;
    Brastel& operator=(const Brastel&) = delete;
    Brastel(Brastel&&) = delete;
    Brastel& operator=(Brastel&&) = delete;

    /**
     * Host rate in Hz, any positive finite value; zero, negative and non-finite rates change
     * nothing. Taken over at the start of the next block, which then loads the rest state (also
     * for an unchanged rate) and puts the treble shelf's corner at 13500 Hz, or at 0.499 x the
     * rate where that is not below half the rate, whatever rates came before. Any thread.
     */
    void setSampleRate(double fs);

    /**
     * Parameter index 0..6 (ParameterIndex: Gain, Level, Bass, Treble, Boost, Invert, Quality),
     * value normalised 0..1 (limited to that range; the switches count as on from 0.5). An index
     * outside 0..6 or a value that is not a number changes nothing. Any thread.
     */
    void setParameter(int index, double value);

    /** One mono block in place (nominal full scale -1..1); frames < 0 acts as 0. Audio thread. */
    void process(double* buffer, int frames) noexcept;

    /**
     * One stereo block, both buffers in place (two distinct arrays); frames < 0 acts as 0. Audio
     * thread.
     */
    void process(double* left, double* right, int frames) noexcept;

    /** Returns the input-clip latch (0.0 or 1.0) and clears it. Any thread. */
    double GetInputClip();

    /** Returns the output-clip latch (0.0 or 1.0) and clears it. Any thread. */
    double GetOutputClip();

private:
    friend struct BrastelProbe;

    /** Loads the rest state of the current cathode resistor into both channels. Audio thread. */
    void Reset();
    /** Derives the step, the substep count and the coefficient set. Audio thread. */
    void Update();
    /** One noise value for the stage input, V: (r - 0.5) * 2e-10, r from the generator. */
    double Noise();

    /** The audio thread's block start: new rate, resets, update counter. */
    void beginBlock(int frames);
    /** Stores the host rate into the filter and the oversamplers. Audio thread. */
    void applySampleRate(double rate);
    /** Loads the rest state of the current cathode resistor into one channel. */
    void loadRestState(double* state) const;
    /** The work samples of one channel, in place; raises the two clip flags. */
    void runChannel(double* state, double* work, int count, bool& inHit, bool& outHit);
    /** The work samples of both channels, each in its lane of one two-lane solver chain. */
    void runStereo(double* left, double* right, int count, bool& inHit, bool& outHit);
    /**
     * The oversampled stereo block of n > 0 host frames in place, F the oversampling factor: the
     * interpolation, the solver and the decimation with both channels in the lanes of one vector,
     * each giving the oversamplers' and runStereo's bits. Leaves both oversamplers as their own
     * block calls would, restores a channel whose state has left the physical range and raises
     * the two clip flags.
     */
    template <int F>
    void runStereoOversampled(double* left, double* right, int n, bool& inHit, bool& outHit);
    /** Restores a channel whose state has left the physical range and clears its wild samples. */
    void recoverChannel(double* state, double* work, int count);
    /** Sets the latches a block has hit; a latch is never cleared here. */
    void raiseLatches(bool inHit, bool outHit);

    static_assert(std::atomic<double>::is_always_lock_free &&
                      std::atomic<bool>::is_always_lock_free,
                  "the audio thread must not lock");

    std::atomic<double> plateCap{0.0};   // F, across the plate resistor (Treble)
    std::atomic<double> cathodeCap{0.0}; // F, cathode bypass (Bass)
    std::atomic<double> cathodeRes{0.0}; // ohm, 2700 or 820 (Boost)
    double stateL[4] = {};               // V, left (and mono) channel s0..s3
    double stateR[4] = {};               // V, right channel s0..s3
    BrastelCoefficients coef = {};
    std::atomic<bool> invert{false};       // stage input polarity inverted (Invert)
    std::atomic<double> gainPot{0.0};      // wiper position 0.0001..1 of the gain pot (Gain)
    std::atomic<double> level{0.0};        // linear output level factor (Level)
    double fs = 0.0;                       // Hz, host rate in use
    double nfs = 0.0;                      // Hz, nominal oversampled rate, 176400 or 192000
    double step = 0.0;                     // s, integration step h
    double halfStep = 0.0;                 // s, h / 2
    double sixthStep = 0.0;                // s, h / 6
    Oversampler overL;                     // left (and mono) channel
    Oversampler overR;                     // right channel
    Filter treble;                         // treble shelf, at the host rate
    std::atomic<bool> oversample{false};   // oversampling requested (Quality)
    std::atomic<bool> resetPending{false}; // load the rest state at the next block start
    int32_t updateCounter = 0;             // host frames since the last coefficient update
    std::atomic<double> inputClip{0.0};    // latch, 0.0 or 1.0
    std::atomic<double> outputClip{0.0};   // latch, 0.0 or 1.0
    TRanrotWGenerator* noise = nullptr;    // owned

    // Hand-over between the setters and the audio thread.
    std::atomic<double> pendingFs{0.0}; // Hz, rate waiting for the next block; 0 when none
    bool blockOversample = false;       // oversampling in use by the audio thread
    int32_t substeps = 1; // integration steps per work sample: more than 1 only below 32000 Hz
};
