#pragma once

/**
 * Coefficient set of the tube stage's circuit, derived by Brastel::Update from the parameters at
 * most once per block and read by the per-sample solver. Rpot is the gain pot's resistance between
 * wiper and ground (ohm), P its wiper position. A plain record: the owner's audio thread alone
 * writes and reads it.
 */
struct BrastelCoefficients
{
    double gridThreshold;        // 1040000 / Rpot: the grid conducts when vin >= s0 + s1 * this
    double cathodeDivider;       // Rpot / (Rpot + 2000): wiper volts per cathode volt, grid on
    double seriesConductanceOn;  // S, 1 / ((1 - P) * 1 Mohm + 40 kohm + Rth), grid on
    double gridTheveninRes;      // ohm, Rth: Rpot in parallel with the 2 kohm grid path
    double gridConductance;      // S, 1 / 2 kohm
    double seriesConductanceOff; // S, 1 / 1040000 ohm (40 kohm plus the whole pot), grid off
    double potLowerRes;          // ohm, Rpot
    double supply;               // V, 250
    double loadConductance;      // S, 1 / 1 Mohm
    double inCapInverse;         // 1/F, 1 / 22 nF
    double cathodeCapInverse;    // 1/F, 1 / cathode bypass capacitor
    double cathodeConductance;   // S, 1 / cathode resistor
    double plateCapInverse;      // 1/F, 1 / capacitor across the plate resistor
    double plateConductance;     // S, 1 / 100 kohm
    double outCapInverse;        // 1/F, 1 / 22 nF
    double polarity;             // -1.0 with Invert on, else 1.0: sign of the stage input
    double outputScale;          // host full scale per output volt: Level / 83.25
};
