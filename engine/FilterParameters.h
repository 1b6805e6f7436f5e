#pragma once

#include <cstdint>

/** Filter types of `Filter` (values of `FilterParameters::type` and of parameter index 1). */
enum FilterType : int32_t
{
    GainOnly = 0,    // plain gain, no filtering
    Lowpass1 = 1,    // first-order low-pass
    Highpass1 = 2,   // first-order high-pass
    LowShelf1 = 3,   // first-order low shelf, gain at 0 Hz
    HighShelf1 = 4,  // first-order high shelf, gain at half the rate
    Allpass1 = 5,    // first-order all-pass
    Lowpass2 = 6,    // second-order low-pass
    Highpass2 = 7,   // second-order high-pass
    Bandpass2 = 8,   // second-order band-pass, 0 dB at the centre
    Notch2 = 9,      // second-order notch
    Peak2 = 10,      // second-order peaking equaliser
    LowShelf2 = 11,  // second-order low shelf
    HighShelf2 = 12, // second-order high shelf
    Allpass2 = 13,   // second-order all-pass
};

/** Parameter indices of `Filter::SetParameter` and `Filter::GetParameter`. */
enum FilterParameterIndex : int32_t
{
    kFilterOn = 0,    // on (>= 0.5) or bypassed
    kFilterType = 1,  // a FilterType
    kFilterFrequency, // Hz
    kFilterQ,         // quality factor
    kFilterGainDb,    // dB
    kNumFilterParameters
};

/** The five parameters of a `Filter`, passed by value; the tube stage sets its shelf with one. */
struct FilterParameters
{
    bool on;          // filter in (true) or bypassed (false)
    int32_t type;     // a FilterType, 0..13
    double frequency; // corner or centre frequency [Hz], 0 < f < fs/2
    double q;         // quality factor, > 0 (second-order types only)
    double gainDb;    // gain [dB], finite
};
