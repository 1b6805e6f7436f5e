/*
 * Feeds synthetic signals to Brastel stages and checks their output, their internal fields and
 * their recovery from broken states. Most tests build a new stage, set its parameters and rate,
 * run blocks through runStereo or runMono, which overwrite the buffers with the output, and then
 * look inside through BrastelProbe. A new rate or a quality change only leaves a request, so a
 * test must process a block, if need be one of 0 frames, before it looks at the result. Many tests
 * compare two stages bit for bit, which works because new stages start from the same state and the
 * same noise sequence.
 */
#include "engine/Brastel.h"
#include "engine/Range.h"
#include "engine/TRanrotWGenerator.h"
#include "tests/engine/BrastelProbe.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <thread>
#include <vector>

namespace
{

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The four state variables at rest with the 2700 ohm cathode resistor, compared bit for bit, so
// the digits must be the engine's own. The plate stands at 250 V minus element 2, here 250 -
// 63.209636 = 186.790364 V; element 3 equals that, so the stage output at rest is 0.
const double kRest2700[4] = {0.0, 1.70666, 63.209636, 186.790364};
// The same for 820 ohm: 250 - 110.323935 = 139.676065.
const double kRest820[4] = {0.0, 0.904656, 110.323935, 139.676065};

/** A hot test signal: two sines and a slow swell, peak about `amp`. */
std::vector<double> testSignal(int n, double amp, double phase)
{
    std::vector<double> x(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
    {
        // Time is counted at 44100 Hz whatever rate the stage runs at; in a stage set to 96000 Hz
        // the 220 Hz sine is therefore one of about 479 Hz.
        const double t = i / 44100.0;
        // The phase shifts the 220 Hz sine alone, which is enough to make two channels differ. The
        // sine weights add up to 1 and the swell stays between 0 and 1, so no sample exceeds amp;
        // the swell starts at 0.5 and first reaches 1 after 1/12 s, at sample 3675.
        x[static_cast<size_t>(i)] = amp *
                                    (0.6 * std::sin(2.0 * M_PI * 220.0 * t + phase) +
                                     0.4 * std::sin(2.0 * M_PI * 3150.0 * t)) *
                                    (0.5 + 0.5 * std::sin(2.0 * M_PI * 3.0 * t));
    }
    return x;
}

/** Runs a stereo stream through the engine in blocks of the given sizes (cycled). */
void runStereo(Brastel& b, std::vector<double>& l, std::vector<double>& r,
               const std::vector<int>& blocks)
{
    size_t pos = 0;
    for (size_t k = 0; pos < l.size(); ++k)
    {
        // The last block is cut to what is left. An entry of 0 passes an empty block and moves on
        // to the next entry, but a list of nothing but zeros would never end.
        const size_t n = std::min(l.size() - pos, static_cast<size_t>(blocks[k % blocks.size()]));
        b.process(l.data() + pos, r.data() + pos, static_cast<int>(n));
        pos += n;
    }
}

// Uses the overload of process with one buffer, which works on the left channel alone.
void runMono(Brastel& b, std::vector<double>& x, const std::vector<int>& blocks)
{
    size_t pos = 0;
    for (size_t k = 0; pos < x.size(); ++k)
    {
        const size_t n = std::min(x.size() - pos, static_cast<size_t>(blocks[k % blocks.size()]));
        b.process(x.data() + pos, static_cast<int>(n));
        pos += n;
    }
}

// Compares bytes, not values: 0.0 and -0.0 count as different, and a NaN equals a NaN with the
// same bits. The sizes are compared first so that memcmp cannot read past the shorter vector.
bool sameBits(const std::vector<double>& a, const std::vector<double>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

// The match must be exact, which tells a rest state just loaded from one that has merely settled
// close to it.
bool isRest(Brastel& b, int channel, const double* rest)
{
    return std::memcmp(BrastelProbe::state(b, channel), rest, 4 * sizeof(double)) == 0;
}

/** Drives the engine away from its rest state. */
void warmUp(Brastel& b)
{
    // The first of the four blocks also carries out the reset pending since construction, so a
    // reset seen afterwards comes from the test's own action. The channels get different signals
    // and so reach different states.
    std::vector<double> l = testSignal(2048, 1.5, 0.0);
    std::vector<double> r = testSignal(2048, 1.5, 1.0);
    runStereo(b, l, r, {512});
}

} // namespace

// Looks at a stage before its first block: the fields already hold the values of the default
// parameters, while the reset that loads the rest state is still waiting.
TEST(BrastelConstruction, DefaultsFollowFromTheDefaultParameters)
{
    Brastel b;
    EXPECT_EQ(BrastelProbe::gainPot(b), 1.0);
    EXPECT_NEAR(BrastelProbe::level(b), 2.8183829, 1e-7); // 10^(9/20), +9 dB
    // The geometric mean of the range's ends, 1e-7 and 4.7e-5 F: the square root of 4.7e-12 is
    // 2.168e-6, as the middle of a logarithmic range gives.
    EXPECT_NEAR(BrastelProbe::cathodeCap(b), 2.1679483e-06, 1e-13);
    // Again the geometric mean of the ends, 1e-8 and 5e-10 F: the square root of 5e-18 is
    // 2.236e-9.
    EXPECT_NEAR(BrastelProbe::plateCap(b), 2.2360680e-09, 1e-16);
    EXPECT_EQ(BrastelProbe::cathodeRes(b), 2700.0);
    EXPECT_FALSE(BrastelProbe::invert(b));
    EXPECT_TRUE(BrastelProbe::oversample(b));
    EXPECT_EQ(BrastelProbe::fs(b), 44100.0);
    EXPECT_EQ(BrastelProbe::nfs(b), 176400.0);
    // Already above 63, so the first block computes the coefficients however short it is.
    EXPECT_EQ(BrastelProbe::updateCounter(b), 64);
    EXPECT_TRUE(BrastelProbe::resetPending(b));
    EXPECT_EQ(BrastelProbe::treble(b).GetParameter(4), 0.0);
    EXPECT_EQ(BrastelProbe::treble(b).GetParameter(1), static_cast<double>(HighShelf1));
    EXPECT_EQ(BrastelProbe::treble(b).GetParameter(2), 13500.0);
    EXPECT_EQ(b.GetInputClip(), 0.0);
    EXPECT_EQ(b.GetOutputClip(), 0.0);
}

// Every field gets its value from the engine itself: engines built on storage that held different
// bytes behave identically.
TEST(BrastelConstruction, NothingDependsOnPriorMemoryContents)
{
    std::vector<double> outputs[3];
    const unsigned char fills[3] = {0x00, 0xA5, 0xFF};
    for (int k = 0; k < 3; ++k)
    {
        alignas(Brastel) unsigned char storage[sizeof(Brastel)];
        std::memset(storage, fills[k], sizeof storage);
        // Without parentheses after the type nothing is zeroed first, so a field the constructor
        // left alone would keep the fill pattern and could show up in the output.
        Brastel* b = new (storage) Brastel;
        EXPECT_TRUE(BrastelProbe::oversample(*b));
        EXPECT_TRUE(BrastelProbe::resetPending(*b));
        std::vector<double> l = testSignal(1500, 1.0, 0.0);
        std::vector<double> r = testSignal(1500, 0.5, 2.0);
        runStereo(*b, l, r, {100, 37, 512});
        // The right channel is appended to the left so that one comparison covers both.
        l.insert(l.end(), r.begin(), r.end());
        outputs[k] = l;
        // An object built by placement new is not destroyed on its own; the destructor has to run
        // before the storage goes out of scope.
        b->~Brastel();
    }
    EXPECT_TRUE(sameBits(outputs[0], outputs[1]));
    EXPECT_TRUE(sameBits(outputs[0], outputs[2]));
}

// The limit of 1e-5 holds from the first frame, not just at the end: the stage starts in its rest
// state, so no switch-on transient has to be let through.
TEST(BrastelSilence, SettlesBelowMicroLevelAtAnyLevel)
{
    struct Case
    {
        double level, boost, quality;
    } const cases[] = {{0.0, 0.0, 1.0}, {0.5, 0.0, 1.0}, {1.0, 0.0, 1.0},
                       {1.0, 1.0, 1.0}, {1.0, 0.0, 0.0}, {1.0, 1.0, 0.0}};
    for (const Case& c : cases)
    {
        Brastel b;
        b.setParameter(1, c.level);
        b.setParameter(4, c.boost);
        b.setParameter(6, c.quality);
        std::vector<double> l(44100, 0.0), r(44100, 0.0);
        runStereo(b, l, r, {512});
        double peak = 0.0;
        for (size_t i = 0; i < l.size(); ++i)
        {
            // This has to come before the peak is taken: std::max(peak, x) returns peak when x is
            // NaN, so a NaN would leave no trace in the result.
            ASSERT_TRUE(std::isfinite(l[i]) && std::isfinite(r[i]));
            peak = std::max(peak, std::max(std::fabs(l[i]), std::fabs(r[i])));
        }
        EXPECT_LT(peak, 1e-5) << "level " << c.level << " boost " << c.boost << " quality "
                              << c.quality;
        EXPECT_EQ(b.GetOutputClip(), 0.0);
        EXPECT_EQ(b.GetInputClip(), 0.0);
    }
}

TEST(BrastelParameters, MapsLimitedValuesOntoTheCircuit)
{
    using Get = double (*)(const Brastel&);
    // The expected gains follow (0.01 + 0.99 p) squared: 0 gives 0.0001, 0.5 gives 0.505 squared
    // and 1 gives 1. The values -3 and 2 act as 0 and 1.
    const Get gain = BrastelProbe::gainPot;
    const Get level = BrastelProbe::level;
    const Get bass = BrastelProbe::cathodeCap;
    // Runs against its parameter: 1e-8 F at 0 and 5e-10 F at 1.
    const Get plate = BrastelProbe::plateCap;
    // The resistor has two values, and the cases at 0.49 and 0.5 pin the switch-over to 0.5.
    // Polarity and quality are pinned at the same point.
    const Get boost = BrastelProbe::cathodeRes;
    const Get inv = [](const Brastel& b) { return BrastelProbe::invert(b) ? 1.0 : 0.0; };
    const Get quality = [](const Brastel& b) { return BrastelProbe::oversample(b) ? 1.0 : 0.0; };
    // Parameter 3 drives the shelf as well as the plate capacitor. The shelf stays at 0 dB up to
    // 0.5 and then rises by 24 dB per unit: 0.75 gives 24 * 0.25 = 6 dB, and 1 gives 12 dB.
    const Get shelf = [](const Brastel& b) { return BrastelProbe::treble(b).GetParameter(4); };
    struct Case
    {
        int index;
        double preset; // set first, so that the value under test must change the field
        double value;
        Get get;
        double expected;
        // Multiplied by the expected value at the comparison, so 0 demands equality, and so does
        // an expected value of 0.
        double tolerance; // relative
    } const cases[] = {
        {0, 0.3, 0.0, gain, 0.0001, 1e-12},    {0, 0.3, -3.0, gain, 0.0001, 1e-12},
        {0, 0.3, 2.0, gain, 1.0, 0.0},         {0, 0.3, 0.5, gain, 0.505 * 0.505, 1e-12},
        {1, 0.3, 0.0, level, 0.5011872, 1e-7}, {1, 0.3, 1.0, level, 15.848932, 1e-7},
        {2, 0.3, 0.0, bass, 1e-7, 1e-12},      {2, 0.3, 1.0, bass, 4.7e-5, 1e-12},
        {3, 0.3, 0.0, plate, 1e-8, 1e-12},     {3, 0.3, 1.0, plate, 5e-10, 1e-12},
        {3, 0.9, 0.25, shelf, 0.0, 0.0},       {3, 0.9, 0.5, shelf, 0.0, 0.0},
        {3, 0.9, 0.75, shelf, 6.0, 0.0},       {3, 0.2, 1.0, shelf, 12.0, 0.0},
        {4, 1.0, 0.49, boost, 2700.0, 0.0},    {4, 0.0, 0.5, boost, 820.0, 0.0},
        {5, 1.0, 0.49, inv, 0.0, 0.0},         {5, 0.0, 0.5, inv, 1.0, 0.0},
        {6, 1.0, 0.49, quality, 0.0, 0.0},     {6, 0.0, 0.5, quality, 1.0, 0.0},
    };
    for (const Case& c : cases)
    {
        Brastel b;
        b.setParameter(c.index, c.preset);
        b.setParameter(c.index, c.value);
        EXPECT_NEAR(c.get(b), c.expected, c.tolerance * std::fabs(c.expected))
            << "index " << c.index << " value " << c.value;
    }
}

TEST(BrastelParameters, RefusedIndexOrValueChangesNothing)
{
    // Every field a parameter sets, and the shelf gain.
    const auto parameterFields = [](const Brastel& b)
    {
        // Switches are stored as 1.0 or 0.0 so that all fields form one run of doubles without
        // padding, which memcmp can compare.
        return std::array<double, 8>{BrastelProbe::gainPot(b),
                                     BrastelProbe::level(b),
                                     BrastelProbe::cathodeCap(b),
                                     BrastelProbe::plateCap(b),
                                     BrastelProbe::cathodeRes(b),
                                     BrastelProbe::invert(b) ? 1.0 : 0.0,
                                     BrastelProbe::oversample(b) ? 1.0 : 0.0,
                                     BrastelProbe::treble(b).GetParameter(4)};
    };
    struct Case
    {
        int index;
        double value;
    } const cases[] = {{7, 0.3},  {-1, 0.3}, {INT_MIN, 0.3}, {INT_MAX, 0.3}, {0, kNaN}, {1, kNaN},
                       {2, kNaN}, {3, kNaN}, {4, kNaN},      {5, kNaN},      {6, kNaN}, {6, -kNaN}};
    for (const Case& c : cases)
    {
        Brastel b;
        // Also clears the reset pending since construction; without it the check of resetPending
        // below would fail in every case.
        warmUp(b);
        // Moves the plate capacitor and the shelf (24 * 0.3 = 7.2 dB) off their defaults, so a
        // refused call that restored defaults would be noticed too.
        b.setParameter(3, 0.8);
        const std::array<double, 8> before = parameterFields(b);
        b.setParameter(c.index, c.value);
        const std::array<double, 8> after = parameterFields(b);
        EXPECT_EQ(std::memcmp(before.data(), after.data(), sizeof before), 0)
            << "index " << c.index;
        // A refused value must not ask for a reset either. NaN for parameter 6 is the delicate
        // case: a plain test for p >= 0.5 is false for NaN and would switch oversampling off.
        EXPECT_FALSE(BrastelProbe::resetPending(b)) << "index " << c.index;
    }
}

// The counter counts host frames; the block that brings it above 63 updates and restarts it at 0.
// A Level change made before the last block shows whether that block updated.
TEST(BrastelUpdateCounter, UpdatesOnceMoreThan63FramesAreCounted)
{
    struct Case
    {
        std::vector<int> blocks;
        int32_t counter;
        bool lastUpdated;
    } const cases[] = {
        {{0}, 0, true}, // pending reset: the count is 64, so even 0 frames update
        {{64}, 0, true},         {{64, 64}, 0, true},   {{64, 32}, 32, false},
        {{64, 32, 32}, 0, true}, {{64, 63}, 63, false}, {{64, 63, 1}, 0, true},
        {{64, 0}, 0, false},     {{64, -5}, 0, false}, // fewer than 0 frames act as 0
        {{64, 40, 24}, 0, true},
    };
    for (const Case& c : cases)
    {
        Brastel b;
        // No block in the table is longer than 64 frames, so these buffers are enough.
        std::vector<double> l(64, 0.0), r(64, 0.0);
        for (size_t k = 0; k + 1 < c.blocks.size(); ++k)
        {
            b.process(l.data(), r.data(), c.blocks[k]);
        }
        const double scaleBefore = BrastelProbe::coef(b).outputScale;
        // Changes the stored level only. The output scale follows at the next coefficient update,
        // which makes it the sign of whether the last block updated.
        b.setParameter(1, 1.0);
        b.process(l.data(), r.data(), c.blocks.back());
        EXPECT_EQ(BrastelProbe::updateCounter(b), c.counter);
        // An update at full Level gives +24 dB over 83.25, that is 15.849 / 83.25 = 0.1904. In the
        // case {64, 63, 1} the counter goes 0, 63, then 64, which is above 63, so the last block
        // updates and leaves 0.
        const double expected = c.lastUpdated ? rangeDb(1.0, -6.0, 24.0) / 83.25 : scaleBefore;
        EXPECT_EQ(BrastelProbe::coef(b).outputScale, expected) << "blocks " << c.blocks.size();
    }
    // One-frame blocks update every 64th block.
    Brastel b;
    double x = 0.0;
    b.process(&x, 1);
    // The block before the loop used up the initial count and left 0. Pass k therefore finds k -
    // 1, and the block of pass 64 raises 63 to 64, updates and restarts the count.
    for (int k = 1; k <= 64; ++k)
    {
        EXPECT_EQ(BrastelProbe::updateCounter(b), k - 1) << k;
        b.process(&x, 1);
    }
    EXPECT_EQ(BrastelProbe::updateCounter(b), 0);
}

TEST(BrastelReset, OnlyRateAndQualityChangesLoadTheRestState)
{
    struct Case
    {
        const char* name;
        void (*action)(Brastel&);
        bool resets;
        double fsAfter; // Hz
    } const cases[] = {
        {"quality off", [](Brastel& b) { b.setParameter(6, 0.0); }, true, 44100.0},
        {"quality unchanged", [](Brastel& b) { b.setParameter(6, 0.7); }, false, 44100.0},
        {"quality off and on again",
         [](Brastel& b)
         {
             // Quality ends where it began, yet a reset is expected: the first change asks for it,
             // and changing back does not withdraw the request.
             b.setParameter(6, 0.0);
             b.setParameter(6, 1.0);
         },
         true, 44100.0},
        {"boost", [](Brastel& b) { b.setParameter(4, 1.0); }, false, 44100.0},
        {"same rate", [](Brastel& b) { b.setSampleRate(44100.0); }, true, 44100.0},
        {"new rate", [](Brastel& b) { b.setSampleRate(48000.0); }, true, 48000.0},
        {"zero rate", [](Brastel& b) { b.setSampleRate(0.0); }, false, 44100.0},
        {"negative rate", [](Brastel& b) { b.setSampleRate(-44100.0); }, false, 44100.0},
        {"NaN rate", [](Brastel& b) { b.setSampleRate(kNaN); }, false, 44100.0},
        {"infinite rate", [](Brastel& b) { b.setSampleRate(kInf); }, false, 44100.0},
        {"level", [](Brastel& b) { b.setParameter(1, 0.9); }, false, 44100.0},
    };
    for (const Case& c : cases)
    {
        Brastel b;
        warmUp(b);
        // If the state were still at rest here, finding the rest state after the action would
        // prove nothing.
        ASSERT_FALSE(isRest(b, 0, kRest2700));
        c.action(b);
        double dummy = 0.5;
        b.process(&dummy, &dummy, 0); // a block of 0 frames performs a pending reset
        // Chosen by the resistor now in force. The boost action leaves 820 ohm but no reset, so
        // there the state must differ from the 820 ohm rest state.
        const double* rest = BrastelProbe::cathodeRes(b) < 1000.0 ? kRest820 : kRest2700;
        EXPECT_EQ(isRest(b, 0, rest), c.resets) << c.name;
        EXPECT_EQ(isRest(b, 1, rest), c.resets) << c.name;
        EXPECT_EQ(BrastelProbe::fs(b), c.fsAfter) << c.name;
    }
}

TEST(BrastelReset, RestStateFollowsTheCathodeResistor)
{
    Brastel b;
    // Set before the first block, so the pending reset loads the 820 ohm state directly.
    b.setParameter(4, 1.0);
    double x = 0.0;
    // A mono block moves the left channel alone, but the reset it carries out covers both, even
    // with 0 frames.
    b.process(&x, 0);
    EXPECT_TRUE(isRest(b, 0, kRest820));
    EXPECT_TRUE(isRest(b, 1, kRest820));
    EXPECT_EQ(BrastelProbe::coef(b).cathodeConductance, 1.0 / 820.0);
}

TEST(BrastelSampleRate, NewRateIsTakenOverAtTheNextBlockStart)
{
    Brastel b;
    b.setSampleRate(96000.0);
    // Up to the next block the stage keeps running on its old rate, so rate, factor and step
    // change together and never in the middle of a block.
    EXPECT_EQ(BrastelProbe::fs(b), 44100.0);
    EXPECT_EQ(BrastelProbe::over(b, 0).factor, 4);
    EXPECT_EQ(BrastelProbe::over(b, 1).factor, 4);
    double l = 0.0, r = 0.0;
    b.process(&l, &r, 1);
    EXPECT_EQ(BrastelProbe::fs(b), 96000.0);
    // The factor drops as the rate rises: 4 * 44100 = 176400 Hz before, 2 * 96000 = 192000 Hz now.
    EXPECT_EQ(BrastelProbe::nfs(b), 192000.0);
    EXPECT_EQ(BrastelProbe::over(b, 0).factor, 2);
    EXPECT_EQ(BrastelProbe::over(b, 1).factor, 2);
    EXPECT_EQ(BrastelProbe::treble(b).GetFs(), 96000.0);
    EXPECT_EQ(BrastelProbe::step(b), 1.0 / 192000.0);
}

// With the capacitor inverses at zero the state stands still over a step, so the plate voltage and
// the stage output after the step are exactly the preset values.
TEST(BrastelClip, LatchesAtTheExactThresholds)
{
    struct Case
    {
        double vp;    // V, plate voltage after the step
        double sign;  // of the stage output voltage (1 V across the load)
        double scale; // output scale, so the stage output is sign * scale
        // The input latch is expected at a plate voltage of 212.5 V or more and 37.5 V or less,
        // which is 85 and 15 percent of 250 V. The output latch is expected once the magnitude
        // reaches 1.0.
        bool in, out;
    } const cases[] = {
        {212.5, 1.0, 0.5, true, false},
        {std::nextafter(212.5, 0.0), 1.0, 0.5, false, false},
        {37.5, 1.0, 0.5, true, false},
        {37.5 + std::ldexp(1.0, -45), 1.0, 0.5, false, false}, // one step of 250 - s2 above
        {100.0, 1.0, 1.0, false, true},
        {100.0, -1.0, 1.0, false, true},
        {100.0, 1.0, std::nextafter(1.0, 0.0), false, false},
        {100.0, -1.0, std::nextafter(1.0, 0.0), false, false},
    };
    for (int channels = 1; channels <= 2; ++channels)
    {
        for (const Case& c : cases)
        {
            Brastel b;
            b.setParameter(6, 0.0); // work samples are the host samples
            std::vector<double> l(64, 0.0), r(64, 0.0);
            // Carries out the reset and leaves the counter at 0. The single frame below then
            // counts to 1 only, so no update overwrites the coefficients patched in between.
            b.process(l.data(), r.data(), 64);
            // Reading clears the latches, so what is read at the end can come only from the frame
            // under test.
            b.GetInputClip();
            b.GetOutputClip();
            BrastelCoefficients& k = BrastelProbe::coef(b);
            k.inCapInverse = k.cathodeCapInverse = k.plateCapInverse = k.outCapInverse = 0.0;
            k.outputScale = c.scale;
            // Mono presets the left state, stereo the right one, so each channel is shown to set
            // the latches by itself.
            double* s = BrastelProbe::state(b, channels - 1);
            s[2] = 250.0 - c.vp;
            s[3] = c.vp - c.sign;
            // Guards against rounding in the presets. Doubles near 212.5 are 2^-45 apart but near
            // 37.5 only 2^-47, so a smaller offset from 37.5 would be lost in s[2] = 250 - vp.
            ASSERT_EQ(250.0 - s[2], c.vp);
            ASSERT_EQ(c.vp - s[3], c.sign);
            if (channels == 1)
            {
                b.process(l.data(), 1);
            }
            else
            {
                b.process(l.data(), r.data(), 1);
            }
            EXPECT_EQ(b.GetInputClip(), c.in ? 1.0 : 0.0) << c.vp << " channels " << channels;
            EXPECT_EQ(b.GetOutputClip(), c.out ? 1.0 : 0.0) << c.scale << " channels " << channels;
        }
    }
}

TEST(BrastelClip, LatchHoldsUntilReadThenClears)
{
    Brastel b;
    b.setParameter(1, 1.0);
    std::vector<double> l = testSignal(2048, 3.0, 0.0);
    std::vector<double> r = testSignal(2048, 3.0, 0.5);
    runStereo(b, l, r, {512});
    std::vector<double> quiet(512, 0.0);
    // At rest the plate stands at about 186.79 V, between the two input thresholds, so what is
    // read afterwards stems from the loud blocks before.
    for (int k = 0; k < 4; ++k)
    {
        std::vector<double> ql = quiet, qr = quiet;
        b.process(ql.data(), qr.data(), 512); // silence sets nothing and clears nothing
    }
    // The first read returns 1 and clears, the second finds 0. The output latch still gives 1
    // afterwards, so reading one latch leaves the other alone.
    EXPECT_EQ(b.GetInputClip(), 1.0);
    EXPECT_EQ(b.GetInputClip(), 0.0);
    EXPECT_EQ(b.GetOutputClip(), 1.0);
    EXPECT_EQ(b.GetOutputClip(), 0.0);
}

TEST(BrastelChannels, MonoTouchesOnlyTheLeftChannel)
{
    Brastel b;
    warmUp(b);
    double savedState[4];
    std::memcpy(savedState, BrastelProbe::state(b, 1), sizeof savedState);
    // A reference to the live oversampler, so the histories and the index have to be copied before
    // the mono run for a later comparison.
    const Oversampler& right = BrastelProbe::over(b, 1);
    std::vector<double> upHist(right.upHist, right.upHist + 64);
    std::vector<double> downHist(right.downHist, right.downHist + 64);
    const int32_t upIdx = right.upIdx;
    const double leftBefore = BrastelProbe::state(b, 0)[2];

    std::vector<double> x = testSignal(3000, 1.0, 0.3);
    runMono(b, x, {256});

    EXPECT_EQ(std::memcmp(savedState, BrastelProbe::state(b, 1), sizeof savedState), 0);
    EXPECT_TRUE(sameBits(upHist, std::vector<double>(right.upHist, right.upHist + 64)));
    EXPECT_TRUE(sameBits(downHist, std::vector<double>(right.downHist, right.downHist + 64)));
    EXPECT_EQ(right.upIdx, upIdx);
    // Shows that the blocks really ran; otherwise an unchanged right channel would mean little.
    EXPECT_NE(BrastelProbe::state(b, 0)[2], leftBefore);
}

TEST(BrastelChannels, TwoEnginesFedTheSameBlocksAgree)
{
    Brastel a, b;
    std::vector<double> outA, outB;
    for (int round = 0; round < 6; ++round)
    {
        // The two stages take turns within each round, so data shared between instances would make
        // their outputs drift apart.
        for (Brastel* e : {&a, &b})
        {
            // Six rounds reach the indices 0 to 5 with values from 0 to 0.75, set on a running
            // stage. Round 4, for example, sets parameter 4 to 0.6 and so switches to 820 ohm in
            // mid-stream.
            e->setParameter(round % 7, 0.15 * round);
            std::vector<double> l = testSignal(700, 2.0, round);
            std::vector<double> r = testSignal(700, 1.0, -round);
            if (round % 2 == 0)
            {
                runStereo(*e, l, r, {100, 33});
            }
            else
            {
                runMono(*e, l, {256});
            }
            // After a mono round the right vector is appended as generated, the same for both
            // stages.
            std::vector<double>& out = e == &a ? outA : outB;
            out.insert(out.end(), l.begin(), l.end());
            out.insert(out.end(), r.begin(), r.end());
        }
    }
    EXPECT_TRUE(sameBits(outA, outB));
    EXPECT_EQ(a.GetInputClip(), b.GetInputClip());
    EXPECT_EQ(a.GetOutputClip(), b.GetOutputClip());
}

// Each channel takes one draw per work sample: a stereo block of n frames at factor 4 takes 8n.
// (The order left, right is pinned by the bit-exact comparison with the plain model.)
TEST(BrastelNoise, OneDrawPerWorkSampleAndChannel)
{
    struct Case
    {
        bool stereo;
        double quality;
        double rate;
        // Channels times work samples per frame: 2 * 4, 1 * 4, 2 * 2, 2 * 1 and 1 * 1. The last
        // case splits each sample into ceil(32000 / 22050) = 2 solver steps but still takes one
        // draw, so the noise does not depend on the number of steps.
        int perFrame;
    } const cases[] = {{true, 1.0, 44100.0, 8},
                       {false, 1.0, 44100.0, 4},
                       {true, 1.0, 96000.0, 4},
                       {true, 0.0, 44100.0, 2},
                       {false, 0.0, 22050.0, 1}};
    for (const Case& c : cases)
    {
        Brastel b;
        b.setParameter(6, c.quality);
        b.setSampleRate(c.rate);
        std::vector<double> l(300, 0.1), r(300, -0.1);
        if (c.stereo)
        {
            b.process(l.data(), r.data(), 300);
        }
        else
        {
            b.process(l.data(), 300);
        }
        // Seeded like the stage's own generator and advanced by the expected number of draws, for
        // example 300 * 8 = 2400. Its index and history then have to match those of the stage.
        TRanrotWGenerator g(1);
        for (int k = 0; k < 300 * c.perFrame; ++k)
        {
            g.BRandom();
        }
        const TRanrotWGenerator& n = BrastelProbe::noise(b);
        EXPECT_EQ(n.index1, g.index1);
        EXPECT_EQ(std::memcmp(n.history, g.history, sizeof g.history), 0) << c.perFrame;
    }
}

// With constant parameters every update recomputes the same coefficient set, and the oversamplers,
// the treble filter (its fades count samples, not blocks) and the noise run on across block
// boundaries, so the cut of the stream into blocks cannot change the output.
TEST(BrastelBlocks, SameStreamGivesTheSameOutputWhateverTheBlockSizes)
{
    struct Case
    {
        bool stereo;
        double quality;
        double rate;
    } const cases[] = {{true, 1.0, 44100.0},
                       {false, 1.0, 48000.0},
                       {true, 0.0, 44100.0},
                       {false, 0.0, 16000.0},
                       {true, 1.0, 96000.0}};
    // One block for the whole stream, single frames, sizes around the update threshold of 63
    // frames with an empty block among them, and a mix of short and long blocks.
    const std::vector<int> splits[] = {{4000}, {1}, {63, 0, 64, 65}, {7, 512, 1, 300}};
    for (const Case& c : cases)
    {
        std::vector<double> reference;
        for (const std::vector<int>& split : splits)
        {
            Brastel b;
            b.setSampleRate(c.rate);
            b.setParameter(6, c.quality);
            // Gives the shelf 24 * 0.4 = 9.6 dB, so the filter takes a real part in the
            // comparison.
            b.setParameter(3, 0.9);
            std::vector<double> l = testSignal(4000, 2.0, 0.0);
            std::vector<double> r = testSignal(4000, 1.0, 1.0);
            if (c.stereo)
            {
                runStereo(b, l, r, split);
                l.insert(l.end(), r.begin(), r.end());
            }
            else
            {
                runMono(b, l, split);
            }
            // The first split, the uncut stream, becomes the reference and the other three are
            // measured against it.
            if (reference.empty())
            {
                reference = l;
            }
            EXPECT_TRUE(sameBits(reference, l)) << "rate " << c.rate << " split " << split[0];
        }
    }
}

// Without oversampling below 32000 Hz each work sample is split into ceil(32000 / fs) steps, so the
// step never exceeds 1/32000 s; one step per host sample would ring or diverge at high Treble.
TEST(BrastelLowQuality, LowHostRatesStaySilentAndFinite)
{
    const double rates[] = {8000.0, 11025.0, 16000.0, 22050.0, 24000.0, 31999.0};
    for (double rate : rates)
    {
        Brastel b;
        b.setSampleRate(rate);
        b.setParameter(6, 0.0);
        b.setParameter(3, 1.0);
        b.setParameter(1, 1.0);
        // As many frames as the rate has hertz, so one second of silence at each rate.
        std::vector<double> l(static_cast<size_t>(rate), 0.0), r = l;
        runStereo(b, l, r, {256});
        // For 8000 Hz this is 4 and the step exactly 1/32000 s; for 11025 Hz it is 3 with a step
        // of 1/33075 s. At 31999 Hz it is already 2, which halves the step to 1/63998 s.
        const int n = static_cast<int>(std::ceil(32000.0 / rate));
        EXPECT_EQ(BrastelProbe::substeps(b), n) << rate;
        EXPECT_EQ(BrastelProbe::step(b), 1.0 / (n * rate)) << rate;
        EXPECT_EQ(BrastelProbe::halfStep(b), BrastelProbe::step(b) * 0.5);
        EXPECT_EQ(BrastelProbe::sixthStep(b), BrastelProbe::step(b) / 6.0);
        double tail = 0.0;
        for (size_t i = 0; i < l.size(); ++i)
        {
            ASSERT_TRUE(std::isfinite(l[i]) && std::isfinite(r[i])) << rate;
            // Only the second half counts towards the limit, while the finite check covers the
            // whole second.
            if (i >= l.size() / 2)
            {
                tail = std::max(tail, std::max(std::fabs(l[i]), std::fabs(r[i])));
            }
        }
        EXPECT_LT(tail, 1e-5) << rate;
    }
}

TEST(BrastelLowQuality, RatesFrom32000AndOversamplingKeepTheNominalStep)
{
    struct Case
    {
        // 32000 Hz is the lowest rate that needs no split, since the quotient is exactly 1. With
        // oversampling, 22050 and 32000 Hz use the step that belongs to 44100 Hz, 1 / (4 * 44100),
        // and not one over four times their own rate.
        double rate, quality, step;
    } const cases[] = {{32000.0, 0.0, 1.0 / 32000.0},
                       {44100.0, 0.0, 1.0 / 44100.0},
                       {48000.0, 0.0, 1.0 / 48000.0},
                       {22050.0, 1.0, 1.0 / 176400.0},
                       {32000.0, 1.0, 1.0 / 176400.0}};
    for (const Case& c : cases)
    {
        Brastel b;
        b.setSampleRate(c.rate);
        b.setParameter(6, c.quality);
        double x = 0.0;
        b.process(&x, 1);
        EXPECT_EQ(BrastelProbe::substeps(b), 1) << c.rate;
        EXPECT_EQ(BrastelProbe::step(b), c.step) << c.rate;
    }
}

TEST(BrastelNonFinite, InputSamplesAreTakenAsZero)
{
    const double bad[] = {kNaN, kInf, -kInf};
    for (double quality : {0.0, 1.0})
    {
        for (double v : bad)
        {
            Brastel a, b;
            a.setParameter(6, quality);
            b.setParameter(6, quality);
            std::vector<double> la = testSignal(2000, 1.0, 0.0), ra = testSignal(2000, 1.0, 2.0);
            std::vector<double> lb = la, rb = ra, ma = la, mb = la;
            // Takes in a spot near the start, two neighbours and the very last frame. The right
            // channel is hit at half the index (1, 350 twice, 999), so the channels are mostly hit
            // at different frames.
            for (size_t i : {size_t(3), size_t(700), size_t(701), size_t(1999)})
            {
                la[i] = v;
                lb[i] = 0.0;
                rb[i / 2] = 0.0;
                ra[i / 2] = v;
                ma[i] = v;
                mb[i] = 0.0;
            }
            runStereo(a, la, ra, {512});
            runStereo(b, lb, rb, {512});
            // Continues on the same stages, so the mono run starts from the state the stereo run
            // left; a trace of the bad samples there would show up here as well.
            runMono(a, ma, {512});
            runMono(b, mb, {512});
            EXPECT_TRUE(sameBits(la, lb) && sameBits(ra, rb) && sameBits(ma, mb)) << v;
            for (double y : la)
            {
                ASSERT_TRUE(std::isfinite(y));
            }
        }
    }
}

// A channel whose state is no longer finite is given the rest state back; its block emits zeros
// where the solver produced non-finite values, and the other channel is not affected.
TEST(BrastelNonFinite, BrokenChannelStateRecovers)
{
    const double bad[] = {kNaN, kInf, -kInf};
    for (double quality : {0.0, 1.0})
    {
        for (double v : bad)
        {
            Brastel broken, control;
            for (Brastel* e : {&broken, &control})
            {
                e->setParameter(6, quality);
                warmUp(*e);
            }
            BrastelProbe::state(broken, 1)[2] = v;
            std::vector<double> lb = testSignal(512, 1.0, 0.0), rb = testSignal(512, 1.0, 1.0);
            std::vector<double> lc = lb, rc = rb;
            broken.process(lb.data(), rb.data(), 512);
            control.process(lc.data(), rc.data(), 512);
            EXPECT_TRUE(sameBits(lb, lc)) << v;
            // An exact match after 512 frames means that the state is restored after the block's
            // last sample; any step taken from the rest state would have moved it.
            EXPECT_TRUE(isRest(broken, 1, kRest2700)) << v;
            for (int k = 0; k < 8; ++k)
            {
                // The buffers hold the previous output, so each round feeds the stage its own last
                // block, including any zeros from the broken one.
                broken.process(lb.data(), rb.data(), 512);
                for (size_t i = 0; i < rb.size(); ++i)
                {
                    ASSERT_TRUE(std::isfinite(lb[i]) && std::isfinite(rb[i])) << v;
                }
            }
            // Mono: the same recovery on the left channel.
            BrastelProbe::state(broken, 0)[1] = v;
            broken.process(lb.data(), 512);
            for (double y : lb)
            {
                ASSERT_TRUE(std::isfinite(y)) << v;
            }
            EXPECT_TRUE(isRest(broken, 0, kRest2700)) << v;
        }
    }
}

// One sample far beyond anything a host sends drives the solver away from the circuit: the
// channel is given the rest state back, every output sample stays finite and bounded, the output
// is back to that of an undisturbed stage within a second, and the other channel never notices.
TEST(BrastelNonFinite, HugeSampleRecoversWithinASecond)
{
    struct Case
    {
        double rate;    // Hz
        double quality; // Quality parameter
        int block;      // frames
        bool stereo;
    };
    const Case cases[] = {
        {44100.0, 1.0, 512, true},  // factor 4
        {44100.0, 0.0, 64, true},   // one step per host sample
        {96000.0, 1.0, 333, false}, // factor 2
        {8000.0, 0.0, 1, false},    // four steps per host sample, one frame per block
        {22050.0, 1.0, 17, true},   // factor 4 at the nominal 88200 * 2 Hz
    };
    // All four are finite as doubles, so they are not replaced by zero as NaN and infinity are,
    // and they do reach the solver.
    const double huge[] = {1e25, 1e30, std::numeric_limits<float>::max(),
                           -std::numeric_limits<float>::max()};
    for (const Case& c : cases)
    {
        for (double v : huge)
        {
            SCOPED_TRACE(testing::Message()
                         << "rate " << c.rate << " quality " << c.quality << " sample " << v);
            Brastel hit, control;
            for (Brastel* e : {&hit, &control})
            {
                e->setSampleRate(c.rate);
                e->setParameter(2, 1.0); // the slowest cathode: 47 uF
                e->setParameter(6, c.quality);
            }
            // The hit comes just after 0.1 s and the comparison starts one second later, which
            // leaves about 0.15 s to compare. At 44100 Hz that is frames 48513 to 55124.
            const int frames = static_cast<int>(c.rate * 1.25);
            const int at = static_cast<int>(c.rate * 0.1) + 3;
            std::vector<double> lh = testSignal(frames, 0.8, 0.0),
                                rh = testSignal(frames, 0.8, 1.0);
            std::vector<double> lc = lh, rc = rh;
            lh[static_cast<size_t>(at)] = v;
            if (c.stereo)
            {
                runStereo(hit, lh, rh, {c.block});
                runStereo(control, lc, rc, {c.block});
                // Both channels draw from one noise generator, so this also shows that the
                // recovery on the left leaves the number and order of draws unchanged.
                EXPECT_TRUE(sameBits(rh, rc));
            }
            else
            {
                runMono(hit, lh, {c.block});
                runMono(control, lc, {c.block});
            }
            double peak = 0.0;
            double late = 0.0; // largest difference from the undisturbed stage after a second
            for (int i = 0; i < frames; ++i)
            {
                const double y = lh[static_cast<size_t>(i)];
                ASSERT_TRUE(std::isfinite(y)) << "frame " << i;
                peak = std::max(peak, std::fabs(y));
                if (i >= at + static_cast<int>(c.rate))
                {
                    late = std::max(late, std::fabs(y - lc[static_cast<size_t>(i)]));
                }
            }
            // Within what the stage itself can give: (250 V + 250 V) * 15.85 / 83.25 is below 100.
            EXPECT_LE(peak, 100.0);
            // Both stages get the same noise, so the difference is what remains of the hit. A
            // small tolerance is needed because the capacitor voltages only approach those of the
            // undisturbed stage.
            EXPECT_LE(late, 1e-3);
        }
    }
}

// Setters on another thread while blocks run: every block sees whole values, output stays finite.
TEST(BrastelThreads, SettersOnAnotherThreadWhileBlocksRun)
{
    Brastel b;
    std::atomic<bool> done{false};
    std::thread setter(
        [&]
        {
            const double rates[] = {44100.0, 48000.0, 96000.0, 22050.0};
            for (int k = 0; !done.load(); ++k)
            {
                // 7 and 11 have no common factor, so 77 successive calls pair each parameter with
                // each of the values 0.0 to 1.0.
                b.setParameter(k % 7, (k % 11) / 10.0);
                if (k % 97 == 0)
                {
                    b.setSampleRate(rates[(k / 97) % 4]);
                }
                // The results are dropped; the point is to read and clear the latches while a
                // block may be setting them.
                b.GetInputClip();
                b.GetOutputClip();
            }
        });
    std::vector<double> l(256), r(256);
    for (int block = 0; block < 200; ++block)
    {
        l = testSignal(256, 1.5, block);
        r = testSignal(256, 0.7, -block);
        b.process(l.data(), r.data(), 256);
        for (size_t i = 0; i < l.size(); ++i)
        {
            ASSERT_TRUE(std::isfinite(l[i]) && std::isfinite(r[i]));
        }
        // A rate or quality set during a block waits for the next block start, where both channels
        // take over their factor together.
        EXPECT_EQ(BrastelProbe::over(b, 0).factor, BrastelProbe::over(b, 1).factor);
    }
    // Ends the setter's loop. The thread holds the stage and the flag by reference, so it has to
    // be joined before they go out of scope.
    done.store(true);
    setter.join();
}
