#pragma once

#include "engine/FilterParameters.h"
#include "engine/SoftBypass.h"

#include <atomic>
#include <cstdint>

/**
 * Switchable first-order or biquad filter for one or two channels, in place on 64-bit blocks.
 *
 * Fourteen types (FilterType). Two coefficient sets, each with its own histories, turn a parameter
 * change into 1 ms of the old filter followed by a 30 ms linear crossfade to the new one; a
 * SoftBypass member ramps between filtered and unfiltered signal over 20 ms when the filter is
 * switched on or off. The tube stage owns one as its treble shelf.
 *
 * Threads: SetParameter and SetParameters may run on any one thread other than the audio thread;
 * SetFs on that thread or on the audio thread between blocks, as the tube stage calls it at a block
 * start. SetFs and a frequency change (index 2) both write the frequency, so those two must come
 * from one thread. The setters only store values and raise the `dirty` flag. The audio thread
 * (process) consumes the flag before it reads the parameters and computes new coefficients only at
 * a block start and only when no crossfade runs, so a running set never changes and a change is
 * never lost.
 * Allocation: the constructor (the soft bypass's two one-element dry buffers) and process, through
 * the soft bypass, when a block is longer than any before; nothing else. Everything is double
 * precision in a fixed evaluation order.
 *
 * Parameter indices (FilterParameterIndex): 0 on, 1 type, 2 frequency, 3 q, 4 gainDb. A value
 * the filter cannot use, or the current one, is ignored and changes nothing.
 */
class Filter
{
public:
    /** Normalised coefficients of one set: y = na1 y1 + na2 y2 + nb0 x + nb1 x1 + nb2 x2. */
    struct Coefficients
    {
        double na1, na2, nb0, nb1, nb2;
    };
    /** Histories of one set and channel: input and output one and two samples back. */
    struct History
    {
        double x1, x2, y1, y2;
    };

    /** Lowpass2, 1000 Hz, q 0.7071, 0 dB, on, 44100 Hz; both sets computed, a fade pending. */
    Filter();
    ~Filter() = default;

    Filter(const Filter&) = delete;
    Filter& operator=(const Filter&) = delete;

    /**
     * 0 on: x < 0.5 off, else on (switches the soft bypass). 1 type: floor(x + 0.5), 0..13.
     * 2 frequency [Hz]: 0 < x < fs/2. 3 q: x > 0. 4 gainDb [dB]: finite. Other indices: nothing.
     */
    void SetParameter(int32_t index, double value);
    /** SetParameter for indices 0..4 in order. */
    void SetParameters(FilterParameters p);
    /** 0 on (1.0/0.0), 1 type, 2 frequency, 3 q, 4 gainDb; any other index 0.0. */
    double GetParameter(int32_t index) const;
    FilterParameters GetParameters() const;

    /**
     * Sample rate [Hz], > 0 and finite; anything else, or the current rate, is ignored. A frequency
     * at or above half the new rate is overwritten with 0.499 times the rate.
     */
    void SetFs(double rate);

    /** Computes the coefficients of the current parameters into set `cur`, clears its histories. */
    void Update();

    /** Stereo block of n frames in place. Audio thread. */
    void process(double* left, double* right, int32_t n);
    /** Mono block in place; only the left histories move. Audio thread. */
    void process(double* buffer, int32_t n);
    /** The same as the mono process. */
    void process_iphone(double* buffer, int32_t n);

    /** Coefficients of set 0 or 1. */
    Coefficients GetCoefficients(int32_t set) const;
    /** Histories of set 0 or 1, channel 0 (left) or 1 (right). */
    History GetHistory(int32_t set, int32_t channel) const;
    int32_t GetCur() const { return cur; }
    int32_t GetOther() const { return other; }
    bool IsCrossfading() const { return crossfading; }
    bool IsDirty() const { return dirty.load(std::memory_order_relaxed); }
    /** Crossfade position; the old set's weight is min(1, pos). */
    double GetXfadePos() const { return xfadePos; }
    /** Decrement of the crossfade position per sample, 1 / (0.03 fs). */
    double GetXfadeStep() const { return xfadeStep.load(std::memory_order_relaxed); }
    double GetFs() const { return fs.load(std::memory_order_relaxed); }
    const SoftBypass& GetBypass() const { return bypass; }

private:
    template <int channels> void run(double* left, double* right, int32_t n);
    void markDirty() { dirty.store(true, std::memory_order_release); }
    /** Writes the histories of set 0 or 1, channel 0 (left) or 1 (right). */
    void storeHistory(int32_t set, int32_t channel, const History& h);

    // Parameters, written by the setters and read by Update.
    std::atomic<bool> on{true};
    std::atomic<int32_t> type{Lowpass2};
    std::atomic<double> frequency{1000.0}; // Hz, 0 < frequency < fs/2
    std::atomic<double> q{0.7071};         // > 0
    std::atomic<double> gainDb{0.0};       // dB
    std::atomic<double> fs{0.0};           // Hz

    // Histories per set (index 0 or 1), left and right channel; audio thread once constructed.
    double x1L[2] = {0.0, 0.0};
    double x2L[2] = {0.0, 0.0};
    double y1L[2] = {0.0, 0.0};
    double y2L[2] = {0.0, 0.0};
    double x1R[2] = {0.0, 0.0};
    double x2R[2] = {0.0, 0.0};
    double y1R[2] = {0.0, 0.0};
    double y2R[2] = {0.0, 0.0};

    // Normalised coefficients per set: -a1/a0, -a2/a0, b0/a0, b1/a0, b2/a0.
    double na1[2] = {0.0, 0.0};
    double na2[2] = {0.0, 0.0};
    double nb0[2] = {0.0, 0.0};
    double nb1[2] = {0.0, 0.0};
    double nb2[2] = {0.0, 0.0};

    std::atomic<double> xfadeStep{0.0}; // per sample, 1 / (0.03 fs): 30 ms from weight 1 to 0
    double xfadePos = 0.0;              // the old set's weight is min(1, xfadePos)
    int32_t cur = 0;                    // set in use
    int32_t other = 1;                  // the other set; cur + other = 1
    bool crossfading = false;           // both sets run and are mixed
    std::atomic<bool> dirty{false};     // parameters or rate changed since set `cur` was computed
    SoftBypass bypass;                  // dry copy and dry/wet ramp for switching on and off
};
