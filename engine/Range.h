#pragma once

// Mapping of normalised control values (0..1) onto physical ranges and back: linear, logarithmic
// and in decibels. Free functions without state; any thread may call them, none allocates.
//
// In every map x is the normalised value, low the result at x = 0 and high the result at x = 1.
// In every inverse x is a value of the range and the result is the normalised value. No argument
// is tested: only limitrange limits its input, the other maps extrapolate outside 0..1, and a zero
// denominator or the logarithm of a value <= 0 yields the IEEE infinities and not-a-number values.

/** (high - low) * x + low with x first limited to 0..1. */
double limitrange(double x, double low, double high);

/** (high - low) * x + low, not limited. Gain, treble shelf gain and the Level display use it. */
double range(double x, double low, double high);

/** Inverse of range: (x - low) / (high - low). */
double irange(double x, double low, double high);

/** Normalised value 0..1 of the 1-based position x among n positions: (x - 1) / (n - 1). */
double iposition(double x, int n);

/**
 * 1-based position among n positions nearest to the normalised value x; half-way values round
 * up. Meant for x in 0..1 and n >= 1. A result beyond the 32-bit integer range saturates at its
 * nearer end, and a not-a-number x gives position 1.
 */
int position(double x, int n);

/** Decibels of a linear factor: 20 * log10(x); x = 0 gives minus infinity. */
double toDb(double x);

/** Linear factor of a decibel value: 10^(x / 20). */
double fromDb(double x);

/**
 * Logarithmic map: low at 0, high at 1, geometric in between (low, high > 0; high < low maps
 * downwards). The ends come back only as closely as pow(10, log10(.)) returns them.
 */
double rangeLog(double x, double low, double high);

/** Linear map in decibels (low, high in dB), returned as a linear factor: 10^(range / 20). */
double rangeDb(double x, double low, double high);

/** Inverse of rangeDb: x is a linear factor, low and high are in dB. */
double irangeDb(double x, double low, double high);

/** Inverse of rangeLog (x, low, high > 0). */
double irangeLog(double x, double low, double high);
