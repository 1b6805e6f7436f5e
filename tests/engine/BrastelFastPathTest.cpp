// The engine's block path (both channels' solver chains in the lanes of one vector) against the
// plain model in BrastelReference.h: every output sample and both latches must agree bit for bit,
// mono and stereo, over the parameter corners, the rate table, damaged input and a stream whose
// settings and channel count change between blocks while the two lanes disagree and agree.

#include "engine/Brastel.h"
#include "tests/support/BrastelReference.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace
{

/** Drive that reaches grid conduction and both clip ends: sines, a step and quiet stretches. */
std::vector<double> drive(int n, double amp, double phase)
{
    std::vector<double> x(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
    {
        const double t = i / 44100.0;
        double v = amp * (0.7 * std::sin(2.0 * M_PI * 180.0 * t + phase) +
                          0.3 * std::sin(2.0 * M_PI * 5100.0 * t + 2.0 * phase));
        if ((i / 700) % 3 == 2)
        {
            v *= 0.001; // near silence, where the noise decides the branches
        }
        x[static_cast<size_t>(i)] = v;
    }
    return x;
}

size_t firstDifference(const std::vector<double>& a, const std::vector<double>& b)
{
    for (size_t i = 0; i < a.size(); ++i)
    {
        if (std::memcmp(&a[i], &b[i], sizeof(double)) != 0)
        {
            return i;
        }
    }
    return a.size();
}

struct Setting
{
    double rate;
    double values[7]; // Gain, Level, Bass, Treble, Boost, Invert, Quality
};

/** What is done to the host samples before they reach the two models. */
enum class Damage
{
    none,
    nonFinite, // NaN and infinities: taken as 0.0
    huge,      // finite bursts that drive the state beyond the finite doubles
    spikes,    // lone samples of 1e25 .. the largest float: the state stays finite but wild
};

/** Runs both models over the same blocks and reports the first differing sample. */
void compare(const Setting& s, bool stereo, int frames, int block, Damage damage = Damage::none)
{
    Brastel fast;
    BrastelReference plain;
    fast.setSampleRate(s.rate);
    plain.setSampleRate(s.rate);
    for (int p = 0; p < 7; ++p)
    {
        fast.setParameter(p, s.values[p]);
        plain.setParameter(p, s.values[p]);
    }
    std::vector<double> lf = drive(frames, 2.5, 0.0);
    std::vector<double> rf = drive(frames, 1.2, 1.3);
    if (damage == Damage::nonFinite)
    {
        // Non-finite host samples, taken as 0.0: first and last of a block, runs, lone ones.
        const double bad[] = {std::numeric_limits<double>::quiet_NaN(),
                              std::numeric_limits<double>::infinity(),
                              -std::numeric_limits<double>::infinity()};
        for (int i = 0; i < frames; ++i)
        {
            const bool hit =
                i % block == 0 || i % block == block - 1 || (i / 5) % 31 == 3 || i % 97 == 11;
            if (hit)
            {
                lf[static_cast<size_t>(i)] = bad[i % 3];
                rf[static_cast<size_t>(i)] = bad[(i + 1) % 3];
            }
        }
    }
    if (damage == Damage::huge)
    {
        // Bursts of 1e100 .. the largest double, starting inside blocks; between them the drive
        // is normal, so each recovery from the rest state is followed by ordinary samples.
        const double peaks[] = {1e100, 1e300, std::numeric_limits<double>::max()};
        for (int i = 0; i < frames; ++i)
        {
            const int burst = (i + block / 2) / 150;
            if ((i + block / 2) % 150 < 4 && burst % 2 == 1)
            {
                const double peak = peaks[burst % 3];
                lf[static_cast<size_t>(i)] = i % 2 ? peak : -peak;
                rf[static_cast<size_t>(i)] = burst % 4 == 1 ? -peak : rf[static_cast<size_t>(i)];
            }
        }
    }
    if (damage == Damage::spikes)
    {
        // Lone samples at the start, inside and at the end of blocks, on one channel or both.
        const double peaks[] = {1e25, 1e30, std::numeric_limits<float>::max(),
                                -std::numeric_limits<float>::max()};
        for (int i = 0; i < frames; ++i)
        {
            const int at = i % 230;
            if (at == 40 || (at == 0 && i % block == 0) || i % block == block - 1)
            {
                const double peak = peaks[(i / 230) % 4];
                lf[static_cast<size_t>(i)] = peak;
                if ((i / 230) % 3 == 1)
                {
                    rf[static_cast<size_t>(i)] = -peak;
                }
            }
        }
    }
    std::vector<double> lp = lf, rp = rf;
    const auto feed = [&](int pos, int n)
    {
        if (stereo)
        {
            fast.process(lf.data() + pos, rf.data() + pos, n);
            plain.process(lp.data() + pos, rp.data() + pos, n);
        }
        else
        {
            fast.process(lf.data() + pos, n);
            plain.process(lp.data() + pos, n);
        }
    };
    for (int pos = 0; pos < frames; pos += block)
    {
        const int n = std::min(block, frames - pos);
        if (damage == Damage::huge && pos == block)
        {
            // A negative frame count acts as 0 frames: nothing is written, nothing moves on.
            feed(pos, -3);
        }
        if (pos == frames / 2)
        {
            // A change mid-stream: Boost moves the operating point without a reset.
            fast.setParameter(4, 1.0 - s.values[4]);
            plain.setParameter(4, 1.0 - s.values[4]);
        }
        feed(pos, n);
        ASSERT_EQ(fast.GetInputClip(), plain.inputClip) << "block at " << pos;
        ASSERT_EQ(fast.GetOutputClip(), plain.outputClip) << "block at " << pos;
        plain.inputClip = plain.outputClip = 0.0;
    }
    const size_t left = firstDifference(lf, lp);
    EXPECT_EQ(left, lf.size()) << "left differs at " << left << ": " << lf[left] << " vs "
                               << lp[left];
    if (stereo)
    {
        const size_t right = firstDifference(rf, rp);
        EXPECT_EQ(right, rf.size()) << "right differs at " << right;
    }
    for (size_t i = 0; i < lf.size(); ++i)
    {
        ASSERT_TRUE(std::isfinite(lf[i]) && (!stereo || std::isfinite(rf[i]))) << "sample " << i;
    }
}

} // namespace

TEST(BrastelFastPath, MatchesThePlainModelAtEveryParameterCorner)
{
    for (int corner = 0; corner < 128; ++corner)
    {
        Setting s{44100.0, {}};
        for (int p = 0; p < 7; ++p)
        {
            s.values[p] = (corner >> p) & 1 ? 1.0 : 0.0;
        }
        SCOPED_TRACE(corner);
        compare(s, true, 2048, 512);
        compare(s, false, 1024, 512);
    }
}

TEST(BrastelFastPath, MatchesThePlainModelAcrossRatesAndBlockSizes)
{
    const Setting settings[] = {
        {8000.0, {1.0, 0.8, 0.6, 1.0, 0.0, 0.0, 0.0}},   // several solver steps per sample
        {22050.0, {0.7, 0.5, 0.5, 0.9, 1.0, 0.0, 0.0}},  // two steps per sample
        {22050.0, {0.7, 0.5, 0.5, 0.9, 1.0, 0.0, 1.0}},  // factor 4
        {32000.0, {1.0, 1.0, 0.2, 0.4, 0.0, 1.0, 0.0}},  // one step of 1/32000 s
        {32000.0, {1.0, 1.0, 0.2, 0.4, 0.0, 1.0, 1.0}},  // factor 4 at the nominal 176400 Hz
        {48000.0, {0.5, 0.5, 0.5, 0.5, 0.0, 0.0, 1.0}},  // factor 4, 192000 Hz
        {88200.0, {0.9, 0.3, 0.8, 0.1, 1.0, 1.0, 1.0}},  // factor 2
        {96000.0, {0.3, 0.6, 0.1, 0.7, 0.0, 0.0, 1.0}},  // factor 2, 192000 Hz
        {192000.0, {1.0, 0.5, 0.5, 0.5, 1.0, 0.0, 1.0}}, // factor 1
        {192000.0, {1.0, 0.5, 0.5, 0.5, 1.0, 0.0, 0.0}},
    };
    const int blocks[] = {1, 37, 64, 129, 512}; // 129: two passes of 64 frames and one of 1
    for (const Setting& s : settings)
    {
        for (int block : blocks)
        {
            SCOPED_TRACE(testing::Message() << "rate " << s.rate << " block " << block);
            compare(s, true, 1500, block);
            compare(s, false, 700, block);
        }
    }
}

TEST(BrastelFastPath, MatchesThePlainModelWhereHostSamplesAreNotFinite)
{
    const Setting settings[] = {
        {44100.0, {1.0, 0.5, 0.5, 0.5, 0.0, 0.0, 1.0}}, // factor 4
        {44100.0, {0.6, 0.9, 0.3, 1.0, 1.0, 1.0, 0.0}}, // one step per host sample
        {11025.0, {1.0, 0.5, 0.8, 1.0, 0.0, 0.0, 0.0}}, // three steps per host sample
    };
    for (const Setting& s : settings)
    {
        for (int block : {1, 64, 333})
        {
            SCOPED_TRACE(testing::Message() << "rate " << s.rate << " block " << block);
            compare(s, true, 1400, block, Damage::nonFinite);
            compare(s, false, 700, block, Damage::nonFinite);
        }
    }
}

TEST(BrastelFastPath, MatchesThePlainModelWhereTheStateStopsBeingFinite)
{
    const Setting settings[] = {
        {44100.0, {1.0, 0.5, 0.5, 0.5, 0.0, 0.0, 1.0}}, // factor 4: zeros reach the downsampler
        {96000.0, {0.4, 1.0, 0.9, 0.8, 1.0, 1.0, 1.0}}, // factor 2
        {44100.0, {0.6, 0.9, 0.3, 1.0, 1.0, 1.0, 0.0}}, // one step per host sample
        {11025.0, {1.0, 0.5, 0.8, 1.0, 0.0, 0.0, 0.0}}, // three steps per host sample
    };
    for (const Setting& s : settings)
    {
        for (int block : {64, 333})
        {
            SCOPED_TRACE(testing::Message() << "rate " << s.rate << " block " << block);
            compare(s, true, 1400, block, Damage::huge);
            compare(s, false, 700, block, Damage::huge);
        }
    }
}

TEST(BrastelFastPath, MatchesThePlainModelWhereTheStateLeavesThePhysicalRange)
{
    const Setting settings[] = {
        {44100.0, {1.0, 0.5, 0.5, 0.5, 0.0, 0.0, 1.0}}, // factor 4
        {96000.0, {0.4, 1.0, 0.9, 0.8, 1.0, 1.0, 1.0}}, // factor 2
        {44100.0, {0.6, 0.9, 0.3, 1.0, 1.0, 1.0, 0.0}}, // one step per host sample
        {11025.0, {1.0, 0.5, 0.8, 1.0, 0.0, 0.0, 0.0}}, // three steps per host sample
    };
    for (const Setting& s : settings)
    {
        for (int block : {1, 64, 333})
        {
            SCOPED_TRACE(testing::Message() << "rate " << s.rate << " block " << block);
            compare(s, true, 1400, block, Damage::spikes);
            compare(s, false, 700, block, Damage::spikes);
        }
    }
}

namespace
{

/** A small fixed-seed generator for the stream below (a 32-bit linear congruential step). */
struct Dice
{
    uint32_t state;
    uint32_t roll(uint32_t sides)
    {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) % sides;
    }
};

/**
 * One long stream through both models in blocks of changing size: each block is mono or stereo,
 * and between blocks parameters (Quality among them), the rate and the drive change. The left and
 * right drives differ, agree exactly or leave one channel silent, so that the lanes of the
 * stereo solver disagree and agree by turns; some blocks carry non-finite or huge samples.
 */
void compareStream(uint32_t seed, int blocks)
{
    Brastel fast;
    BrastelReference plain;
    Dice dice{seed};
    const double rates[] = {8000.0, 11025.0, 22050.0, 32000.0, 44100.0, 48000.0, 96000.0, 192000.0};
    const double values[] = {0.0, 0.3, 0.5, 0.8, 1.0};
    const double bad[] = {std::numeric_limits<double>::quiet_NaN(),
                          std::numeric_limits<double>::infinity(), 1e30,
                          -static_cast<double>(std::numeric_limits<float>::max())};
    const int sizes[] = {1, 2, 7, 16, 63, 64, 65, 300, 512};
    std::vector<double> lf, rf;
    double phase = 0.0;
    for (int b = 0; b < blocks; ++b)
    {
        SCOPED_TRACE(testing::Message() << "seed " << seed << " block " << b);
        if (dice.roll(4) == 0)
        {
            const int index = static_cast<int>(dice.roll(7));
            const double v = values[dice.roll(5)];
            fast.setParameter(index, v);
            plain.setParameter(index, v);
        }
        if (dice.roll(40) == 0)
        {
            const double rate = rates[dice.roll(8)];
            fast.setSampleRate(rate);
            plain.setSampleRate(rate);
        }
        const int n = sizes[dice.roll(9)];
        const uint32_t pairing = dice.roll(4); // 0, 1: different drives; 2: equal; 3: right silent
        const double amp = 0.05 + 0.6 * dice.roll(5);
        lf.assign(static_cast<size_t>(n), 0.0);
        rf.assign(static_cast<size_t>(n), 0.0);
        for (int i = 0; i < n; ++i)
        {
            phase += 0.031;
            const double l = amp * (std::sin(phase) + 0.4 * std::sin(7.3 * phase));
            const double r = amp * (std::sin(phase + 1.9) + 0.3 * std::sin(3.1 * phase));
            lf[static_cast<size_t>(i)] = l;
            rf[static_cast<size_t>(i)] = pairing < 2 ? r : (pairing == 2 ? l : 0.0);
        }
        if (dice.roll(12) == 0)
        {
            const size_t at = dice.roll(static_cast<uint32_t>(n));
            (dice.roll(2) ? lf : rf)[at] = bad[dice.roll(4)];
        }
        std::vector<double> lp = lf, rp = rf;
        if (dice.roll(3) == 0)
        {
            fast.process(lf.data(), n);
            plain.process(lp.data(), n);
        }
        else
        {
            fast.process(lf.data(), rf.data(), n);
            plain.process(lp.data(), rp.data(), n);
        }
        ASSERT_EQ(firstDifference(lf, lp), lf.size());
        ASSERT_EQ(firstDifference(rf, rp), rf.size());
        ASSERT_EQ(fast.GetInputClip(), plain.inputClip);
        ASSERT_EQ(fast.GetOutputClip(), plain.outputClip);
        plain.inputClip = plain.outputClip = 0.0;
    }
}

} // namespace

TEST(BrastelFastPath, MatchesThePlainModelThroughSwitchesMidStream)
{
    for (uint32_t seed : {1u, 2u, 3u, 4u, 5u, 6u})
    {
        compareStream(seed, 700);
    }
}
