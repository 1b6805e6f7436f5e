#pragma once

#include <cstdint>

/**
 * One channel's rate converter between the host rate and a working rate near 176.4 or 192 kHz.
 * From the host rate it picks an integer factor (4, 2 or 1) and a nominal working rate, then
 * interpolates by that factor with a polyphase FIR and decimates by the same factor with the same
 * 64-tap low-pass, os_filter. The tube stage holds two by value, one per channel.
 *
 * Threads: SetFs comes from the engine's sample-rate change, UpsampleInput and DownsampleOutput
 * from its processing call; the engine orders the two, the class itself has no locks.
 *
 * Allocation: the constructor allocates the work buffer (16384 samples). On the audio thread the
 * buffer is reallocated only by a block longer than any since the last release, and a block of
 * zero frames or fewer releases it, so the next block allocates it again. Nothing else allocates.
 *
 * Per block of n host samples: UpsampleInput(source, n) fills buffer with count = n * factor
 * working-rate samples; the caller processes them in place, reading buffer and count directly;
 * DownsampleOutput(destination, n) with the same n turns them back into n host samples. Source
 * and destination may be the same array. Skipping DownsampleOutput keeps the input history
 * current. The fields are public for the engine and its tests; only the class writes them,
 * except the samples of buffer, which the caller rewrites in place.
 */
class Oversampler
{
public:
    /** Set for 44100 Hz (factor 4, nominal 176400 Hz) with 16384 zeroed work samples. */
    Oversampler();
    ~Oversampler();

    Oversampler(const Oversampler&) = delete;
    Oversampler& operator=(const Oversampler&) = delete;

    /**
     * Takes a host rate in Hz and picks factor, factorGain and nfs from the rate table. A rate
     * that is not greater than 0 (NaN included) or equals fs changes nothing. Histories, ring
     * positions and the work buffer are kept.
     */
    void SetFs(double rate);

    /** The nominal working rate in Hz, 176400 or 192000. */
    double GetNFs() const { return nfs; }

    /**
     * Grows the work buffer to length samples when it holds fewer (the new samples are zeroed,
     * the old ones are not carried over), releases it for a length of 0 or less, and otherwise
     * keeps it with its contents. Growing allocates.
     */
    void ResizeBuffer(std::int32_t length);

    /**
     * Interpolates n host samples from source into buffer: count = n * factor samples, phase 0
     * of each input sample first, each multiplied by factorGain. n <= 0 releases the buffer and
     * writes nothing.
     */
    void UpsampleInput(const double* source, std::int32_t n);

    /**
     * Decimates the n * factor samples of buffer into n host samples at destination; each output
     * lines up with the last working sample of its group. n <= 0 releases the buffer and writes
     * nothing.
     */
    void DownsampleOutput(double* destination, std::int32_t n);

    // For a caller that runs both filters itself, interleaved with its own per-sample work: it
    // calls PrepareBlock and PushInput where UpsampleInput would run, and PushOutput (or
    // DownsampleOutput) where DownsampleOutput would, and leaves the object as those would.

    /**
     * Sets count = n * factor and sizes the buffer for it as UpsampleInput does, without
     * interpolating; n <= 0 releases the buffer. Growing allocates.
     */
    void PrepareBlock(std::int32_t n);

    /**
     * Copies the length newest host samples of the interpolator's history into linear, oldest
     * first; length 0..64.
     */
    void CopyInputHistory(double* linear, int length) const;

    /**
     * Copies the length newest working samples of the decimator's history into linear, oldest
     * first; length 0..64.
     */
    void CopyOutputHistory(double* linear, int length) const;

    /** Takes n host samples (oldest first) into the interpolator's history, as UpsampleInput. */
    void PushInput(const double* source, std::int32_t n);

    /** Takes length working samples (oldest first) into the decimator's history, as DownsampleOutput. */
    void PushOutput(const double* work, std::int32_t length);

    static constexpr int kTaps = 64; // taps of os_filter

    /** Low-delay 64-tap low-pass (about -3 dB at 0.0936 of the rate it runs at), tap order. */
    static constexpr double os_filter[kTaps] = {
        7.403736794e-05,   0.00048723224076,  0.0019043003631,   0.0055781719073,
        0.013374705253,    0.027444166657,    0.049437818294,    0.079384038858,
        0.11461581009,     0.14933440555,     0.17534019287,     0.18408507721,
        0.16959510281,     0.13123774458,     0.075089934805,    0.013010587066,
        -0.040616201235,   -0.073464250465,   -0.079453122232,   -0.060817801353,
        -0.027130929156,   0.0083828729231,   0.033738302691,    0.04228342351,
        0.034397625365,    0.016302103942,    -0.0032396906633,  -0.016725330493,
        -0.020580606934,   -0.015757196223,   -0.0063648263333,  0.002715468414,
        0.0080109285991,   0.0085319611499,   0.0055240047415,   0.0013218385262,
        -0.0019597400012,  -0.0032697124508,  -0.0027460825426,  -0.0012713570711,
        0.00016771045268,  0.00095861501089,  0.0010075507294,   0.00059209432014,
        9.2207164362e-05,  -0.00022775863617, -0.000298290212,   -0.00019804779569,
        -5.3061668159e-05, 4.589088611e-05,   7.2907596315e-05,  5.0409265731e-05,
        1.4938427336e-05,  -8.665495667e-06,  -1.459512148e-05,  -9.5312796285e-06,
        -2.4550749549e-06, 1.805968508e-06,   2.6224304219e-06,  1.2021434252e-06,
        -8.5973669931e-07, 7.7774881114e-07,  -1.1095907342e-06, 3.420817816e-07,
    };

    double* buffer = nullptr;  // work buffer at the working rate, owned; null when released
    std::int32_t count = 0;    // samples of buffer in the current block: block length * factor
    std::int32_t factor = 4;   // oversampling factor: 4, 2 or 1
    std::int32_t upIdx = 0;    // ring position of the newest host sample in upHist, 0..63
    std::int32_t downIdx = 0;  // ring position of the newest working sample in downHist, 0..63
    std::int32_t capacity = 0; // allocated length of buffer in samples, 0 when none
    double upHist[64] = {};    // most recent host-rate inputs, newest at upIdx, older following
    double downHist[64] = {};  // most recent working-rate samples, newest at downIdx
    double fs = 0.0;           // host rate in Hz the object is set for; 0 until a rate is taken
    double nfs = 176400.0;     // nominal working rate in Hz: 176400 or 192000
    double factorGain = 4.0;   // factor as a floating value, applied to every interpolated sample
};
