// The treble shelf across sample-rate changes: a low rate moves the shelf's corner below half that
// rate, and any later rate puts it back where a fresh stage at that rate has it.

#include "engine/Brastel.h"
#include "tests/engine/BrastelProbe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{

constexpr int kBlock = 512; // frames

/** Runs `seconds` of a sine of `hz` at `amp` through the stage; the RMS of the last 0.1 s. */
double toneRms(Brastel& b, double rate, double hz, double amp, double seconds)
{
    const double pi = std::acos(-1.0);
    const long total = std::lround(seconds * rate);
    const long tail = std::lround(0.1 * rate);
    std::vector<double> l(kBlock), r(kBlock);
    double sum = 0.0;
    for (long done = 0; done < total; done += kBlock)
    {
        for (int i = 0; i < kBlock; ++i)
        {
            l[static_cast<std::size_t>(i)] =
                amp * std::sin(2.0 * pi * hz * static_cast<double>(done + i) / rate);
            r[static_cast<std::size_t>(i)] = l[static_cast<std::size_t>(i)];
        }
        b.process(l.data(), r.data(), kBlock);
        for (int i = 0; i < kBlock; ++i)
        {
            if (done + i >= total - tail)
            {
                sum += l[static_cast<std::size_t>(i)] * l[static_cast<std::size_t>(i)];
            }
        }
    }
    return std::sqrt(sum / static_cast<double>(tail));
}

/** Treble up (12 dB of shelf), so that the corner is audible. */
void trebleUp(Brastel& b)
{
    b.setParameter(3, 1.0);
}

/** A block of silence, so that the stage takes over the rate set before it. */
void takeOver(Brastel& b)
{
    std::vector<double> l(kBlock, 0.0), r(kBlock, 0.0);
    b.process(l.data(), r.data(), kBlock);
}

TEST(BrastelShelfRate, AFreshStageHasItsCornerAt13500HzWhereTheRateAllows)
{
    // Up to 27000 Hz the rate does not allow 13500 Hz, and the filter's own limit for such a
    // corner, 0.499 x the rate, holds.
    const struct
    {
        double rate; // Hz
        bool limited;
    } cases[] = {{8000.0, true},   {22050.0, true},  {27000.0, true},
                 {27001.0, false}, {44100.0, false}, {384000.0, false}};
    for (const auto& c : cases)
    {
        Brastel b;
        b.setSampleRate(c.rate);
        takeOver(b);
        EXPECT_EQ(BrastelProbe::treble(b).GetParameter(2), c.limited ? 0.499 * c.rate : 13500.0)
            << c.rate;
    }
}

TEST(BrastelShelfRate, AfterAnyRatesTheCornerIsWhereAFreshStageHasIt)
{
    const std::vector<std::vector<double>> sequences = {
        {22050.0, 44100.0}, {8000.0, 44100.0},  {27000.0, 96000.0},
        {8000.0, 22050.0},  {16000.0, 27001.0}, {11025.0, 192000.0, 8000.0, 48000.0},
        {1.0, 384000.0},
    };
    for (const std::vector<double>& rates : sequences)
    {
        Brastel moved;
        for (double rate : rates)
        {
            moved.setSampleRate(rate);
            takeOver(moved);
        }
        Brastel fresh;
        fresh.setSampleRate(rates.back());
        takeOver(fresh);
        EXPECT_EQ(BrastelProbe::treble(moved).GetParameter(2),
                  BrastelProbe::treble(fresh).GetParameter(2))
            << "last rate " << rates.back() << ", first " << rates.front();
    }
}

TEST(BrastelShelfRate, A9kHzToneSoundsAsInAFreshStageAfterALowRate)
{
    Brastel moved;
    trebleUp(moved);
    moved.setSampleRate(22050.0);
    toneRms(moved, 22050.0, 1000.0, 0.1, 0.2);
    moved.setSampleRate(44100.0);
    const double after = toneRms(moved, 44100.0, 9000.0, 0.1, 0.5);

    Brastel fresh;
    trebleUp(fresh);
    const double reference = toneRms(fresh, 44100.0, 9000.0, 0.1, 0.5);
    ASSERT_GT(reference, 0.0);
    // A shelf left at 11003 Hz would make the tone about 5 dB louder.
    EXPECT_NEAR(20.0 * std::log10(after / reference), 0.0, 0.01);
}

} // namespace
