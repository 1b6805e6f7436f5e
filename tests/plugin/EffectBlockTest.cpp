// The block road of the effect against a directly driven engine: conversion, mono and stereo
// routes, bypass, buffer growth, the accumulating form, and allocation on the audio path.

#include "engine/Brastel.h"
#include "plugin/Effect.h"
#include "tests/support/Allocator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

namespace
{

// Sends the same float blocks through an Effect and through a bare Brastel engine and compares the
// two outputs with exact equality. A test typically calls setUpLikeTheEffect on the fixture's
// engine, runs a block through the effect, and obtains the expected samples from referenceStereo
// or referenceMono. Both sides carry state from one block to the next, so the reference must get
// the same blocks in the same order and cut at the same places, without those the effect bypasses
// or ignores. The effects are built on a host callback that answers 0 to each request, and the
// allocation tests steer flags in testalloc.
VstIntPtr silentHost(AEffect* /*e*/, VstInt32 /*opcode*/, VstInt32 /*index*/, VstIntPtr /*value*/,
                     void* /*ptr*/, float /*opt*/)
{
    return 0;
}

constexpr double kPi = 3.14159265358979323846;

/** A test signal of a few partials with a slow swell, peak about `amplitude`. */
std::vector<float> signal(int frames, double amplitude, double phase)
{
    std::vector<float> s(static_cast<std::size_t>(frames));
    for (int i = 0; i < frames; ++i)
    {
        const double t = static_cast<double>(i) / 44100.0;
        // The weights 0.6, 0.3 and 0.1 add up to 1, so x stays within -1..1. The phase moves the
        // first partial once, the second twice and the third not at all, so two phases give
        // different wave shapes and not merely shifted copies.
        const double x = 0.6 * std::sin(2.0 * kPi * 220.0 * t + phase) +
                         0.3 * std::sin(2.0 * kPi * 1870.0 * t + 2.0 * phase) +
                         0.1 * std::sin(2.0 * kPi * 9100.0 * t);
        // The swell factor runs between 0 and 1 three times a second, which keeps the samples
        // within the amplitude. It starts at 0.5 for i = 0 and a cycle takes 14700 frames, so a
        // 512-frame block covers only a rise from 0.5 to about 0.61.
        s[static_cast<std::size_t>(i)] =
            static_cast<float>(amplitude * x * (0.5 + 0.5 * std::sin(2.0 * kPi * 3.0 * t)));
    }
    return s;
}

/** The engine as the effect sets it up: 44100 Hz, then program 4's values in order. */
void setUpLikeTheEffect(Brastel& engine)
{
    engine.setSampleRate(44100.0);
    for (int i = 0; i < kNumParameters; ++i)
    {
        // The table's values are widened rather than typed again as doubles: 0.24f becomes
        // 0.23999999463..., not 0.24, and an engine set to the latter could differ from the effect
        // in the last bits.
        engine.setParameter(i, static_cast<double>(kFactoryValues[kStartProgram][i]));
    }
}

std::vector<double> widen(const std::vector<float>& x)
{
    // Each float has an exact double, so the engine receives precisely the sample the host gave.
    return std::vector<double>(x.begin(), x.end());
}

std::vector<float> narrow(const std::vector<double>& x)
{
    std::vector<float> y(x.size());
    for (std::size_t i = 0; i < x.size(); ++i)
    {
        // This is the one rounding step on the way out. The effect has to round at the same place,
        // once per sample, for the exact comparisons to hold.
        y[i] = static_cast<float>(x[i]);
    }
    return y;
}

/** The reference: one stereo block through a directly driven engine. */
void referenceStereo(Brastel& engine, const std::vector<float>& inL, const std::vector<float>& inR,
                     std::vector<float>& outL, std::vector<float>& outR)
{
    std::vector<double> l = widen(inL);
    std::vector<double> r = widen(inR);
    // The engine overwrites the doubles it is given, hence the widened copies: the caller's inputs
    // stay intact for later use. The left length counts for both channels, so inR must be as long
    // as inL. The results replace whatever outL and outR held, which lets callers pass empty
    // vectors. The call also advances the engine, so it belongs once to each block.
    engine.process(l.data(), r.data(), static_cast<int>(l.size()));
    outL = narrow(l);
    outR = narrow(r);
}

std::vector<float> referenceMono(Brastel& engine, const std::vector<float>& in)
{
    std::vector<double> m = widen(in);
    // The overload with a single channel is the counterpart of a null second input in the effect.
    engine.process(m.data(), static_cast<int>(m.size()));
    return narrow(m);
}

// GoogleTest builds a new fixture for each test, so effect and reference start fresh. The effect
// sets itself up on construction, while the reference has no comparable settings until the test
// calls setUpLikeTheEffect.
class EffectBlockTest : public ::testing::Test
{
protected:
    // The flags outlive the fixture. A test that leaves early, through a failed ASSERT or an
    // exception, would otherwise hand a counting or refusing allocator to the next one.
    void TearDown() override
    {
        testalloc::counting = false;
        testalloc::refuseNothrowArrays = false;
    }

    // The frame count comes from inL alone, so the other three vectors must have at least that
    // many samples.
    void stereoBlock(std::vector<float>& inL, std::vector<float>& inR, std::vector<float>& outL,
                     std::vector<float>& outR)
    {
        float* in[2] = {inL.data(), inR.data()};
        float* out[2] = {outL.data(), outR.data()};
        effect.processReplacing(in, out, static_cast<VstInt32>(inL.size()));
    }

    Effect effect{&silentHost};
    Brastel reference;
};

TEST_F(EffectBlockTest, StereoMatchesTheEngineBitForBit)
{
    setUpLikeTheEffect(reference);
    // Consecutive blocks without a reset also compare the state carried between them. The channels
    // differ in amplitude and phase, so swapped outputs would show.
    for (int block = 0; block < 4; ++block)
    {
        std::vector<float> inL = signal(512, 0.8, block);
        std::vector<float> inR = signal(512, 0.5, block + 0.5);
        std::vector<float> outL(512), outR(512), refL, refR;
        stereoBlock(inL, inR, outL, outR);
        referenceStereo(reference, inL, inR, refL, refR);
        ASSERT_EQ(outL, refL) << "block " << block;
        ASSERT_EQ(outR, refR) << "block " << block;
    }
}

TEST_F(EffectBlockTest, MonoInputComesOutOnBothOutputs)
{
    setUpLikeTheEffect(reference);
    for (int block = 0; block < 3; ++block)
    {
        std::vector<float> in = signal(300, 0.9, block);
        // The right output is prefilled with 7 so that a route that forgets it cannot pass by
        // luck. The null second input below is what marks the block as mono.
        std::vector<float> outL(300), outR(300, 7.0f);
        float* inputs[2] = {in.data(), nullptr};
        float* outputs[2] = {outL.data(), outR.data()};
        effect.processReplacing(inputs, outputs, 300);
        const std::vector<float> ref = referenceMono(reference, in);
        ASSERT_EQ(outL, ref) << block;
        ASSERT_EQ(outR, ref) << block;
    }
    // Bypassed, the same: the input on both outputs.
    effect.setBypass(true);
    std::vector<float> in = signal(300, 0.9, 7.0);
    std::vector<float> outL(300), outR(300);
    float* inputs[2] = {in.data(), nullptr};
    float* outputs[2] = {outL.data(), outR.data()};
    effect.processReplacing(inputs, outputs, 300);
    EXPECT_EQ(outL, in);
    EXPECT_EQ(outR, in);
}

TEST_F(EffectBlockTest, StereoInputWithOneOutputGivesTheLeftChannel)
{
    setUpLikeTheEffect(reference);
    std::vector<float> inL = signal(256, 0.7, 0.0);
    std::vector<float> inR = signal(256, 0.3, 1.0);
    std::vector<float> outL(256);
    float* inputs[2] = {inL.data(), inR.data()};
    float* outputs[2] = {outL.data(), nullptr};
    effect.processReplacing(inputs, outputs, 256);
    std::vector<float> refL, refR;
    // The expected left channel comes from a stereo run, not a mono one: the right input still
    // goes through the engine although its output has nowhere to go.
    referenceStereo(reference, inL, inR, refL, refR);
    EXPECT_EQ(outL, refL);
}

TEST_F(EffectBlockTest, InPlaceBuffersGiveTheSameResult)
{
    setUpLikeTheEffect(reference);
    std::vector<float> l = signal(700, 0.8, 0.0);
    std::vector<float> r = signal(700, 0.6, 2.0);
    std::vector<float> refL, refR;
    // The reference has to run first, because the in-place call below overwrites l and r, which
    // are its inputs.
    referenceStereo(reference, l, r, refL, refR);
    float* io[2] = {l.data(), r.data()};
    effect.processReplacing(io, io, 700);
    EXPECT_EQ(l, refL);
    EXPECT_EQ(r, refR);
}

TEST_F(EffectBlockTest, BypassPassesTheInputExactlyAndKeepsTheEngineWhereItWas)
{
    setUpLikeTheEffect(reference);
    std::vector<float> inL = signal(400, 0.8, 0.0);
    std::vector<float> inR = signal(400, 0.4, 1.0);
    // Values a float carries through double unchanged, including a denormal and extremes.
    inL[0] = 1e-42f;
    // Just inside the float range, whose limit is about 3.4028e38.
    inL[1] = -3.4e38f;
    inR[2] = -0.0f;
    std::vector<float> outL(400), outR(400);
    EXPECT_EQ(effect.dispatcher(effSetBypass, 0, 1, nullptr, 0.0f), 1);
    stereoBlock(inL, inR, outL, outR);
    EXPECT_EQ(outL, inL);
    EXPECT_EQ(outR, inR);
    // Equality treats -0.0f and 0.0f as the same, so the vector comparison above cannot notice a
    // lost sign.
    EXPECT_TRUE(std::signbit(outR[2]));

    // The engine did not run while bypassed: after the bypass it continues as if the bypassed
    // block never happened.
    effect.setBypass(false);
    std::vector<float> nextL = signal(400, 0.8, 3.0);
    std::vector<float> nextR = signal(400, 0.4, 4.0);
    std::vector<float> refL, refR;
    stereoBlock(nextL, nextR, outL, outR);
    referenceStereo(reference, nextL, nextR, refL, refR);
    EXPECT_EQ(outL, refL);
    EXPECT_EQ(outR, refR);
}

TEST_F(EffectBlockTest, BuffersGrowToTheLongestBlockAndNeverShrink)
{
    setUpLikeTheEffect(reference);
    EXPECT_EQ(effect.getBufferSize(), 1024);
    // The capacity is the running maximum of the lengths, starting from 1024: 1024 fits exactly,
    // 100 changes nothing, 4096 grows it, and 512, 4096 and 1 leave it there.
    const int lengths[] = {1024, 100, 4096, 512, 4096, 1};
    const int capacities[] = {1024, 1024, 4096, 4096, 4096, 4096};
    for (std::size_t k = 0; k < std::size(lengths); ++k)
    {
        std::vector<float> inL = signal(lengths[k], 0.5, static_cast<double>(k));
        std::vector<float> inR = signal(lengths[k], 0.4, static_cast<double>(k) + 1.0);
        std::vector<float> outL(inL.size()), outR(inL.size()), refL, refR;
        stereoBlock(inL, inR, outL, outR);
        referenceStereo(reference, inL, inR, refL, refR);
        EXPECT_EQ(effect.getBufferSize(), capacities[k]) << "block " << k;
        ASSERT_EQ(outL, refL) << "block " << k;
        ASSERT_EQ(outR, refR) << "block " << k;
    }
}

TEST_F(EffectBlockTest, FailedGrowthKeepsTheBuffersAndWorksInPieces)
{
    setUpLikeTheEffect(reference);
    std::vector<float> inL = signal(2500, 0.8, 0.0);
    std::vector<float> inR = signal(2500, 0.6, 1.0);
    std::vector<float> outL(2500), outR(2500);
    // The inputs and outputs are allocated before the flag goes up, and it comes down right after
    // the call, so the refusal is confined to what the effect asks for while processing.
    testalloc::refuseNothrowArrays = true;
    stereoBlock(inL, inR, outL, outR);
    testalloc::refuseNothrowArrays = false;
    EXPECT_EQ(effect.getBufferSize(), 1024);

    // The same block through the engine in pieces of the old capacity: 1024, 1024, 452.
    std::vector<float> refL, refR;
    for (std::size_t start = 0; start < 2500; start += 1024)
    {
        // The starts are 0, 1024 and 2048, and the last leaves 2500 - 2048 = 452 frames. Without
        // the minimum the iterators would run past the end of the inputs.
        const std::size_t n = std::min<std::size_t>(1024, 2500 - start);
        std::vector<float> pl(inL.begin() + static_cast<long>(start),
                              inL.begin() + static_cast<long>(start + n));
        std::vector<float> pr(inR.begin() + static_cast<long>(start),
                              inR.begin() + static_cast<long>(start + n));
        std::vector<float> ol, orr;
        referenceStereo(reference, pl, pr, ol, orr);
        refL.insert(refL.end(), ol.begin(), ol.end());
        refR.insert(refR.end(), orr.begin(), orr.end());
    }
    EXPECT_EQ(outL, refL);
    EXPECT_EQ(outR, refR);

    // Once memory is there again, the next long block grows the buffers.
    stereoBlock(inL, inR, outL, outR);
    // Only the capacity is compared here, since the reference has not been given this second pass
    // and its state now lags behind.
    EXPECT_EQ(effect.getBufferSize(), 2500);
}

TEST_F(EffectBlockTest, AccumulatingProcessAddsInFloat)
{
    setUpLikeTheEffect(reference);
    std::vector<float> inL = signal(333, 0.8, 0.0);
    std::vector<float> inR = signal(333, 0.5, 1.0);
    std::vector<float> outL(333, 0.25f), outR(333, -0.125f);
    float* in[2] = {inL.data(), inR.data()};
    float* out[2] = {outL.data(), outR.data()};
    effect.process(in, out, 333);
    std::vector<float> refL, refR;
    referenceStereo(reference, inL, inR, refL, refR);
    for (std::size_t i = 0; i < 333; ++i)
    {
        // The engine's result is narrowed first and then added in float. Adding in double and
        // narrowing the sum could round differently. The unequal starting values also tell the two
        // outputs apart.
        ASSERT_EQ(outL[i], 0.25f + refL[i]) << i;
        ASSERT_EQ(outR[i], -0.125f + refR[i]) << i;
    }
    // Mono in, one output: the left output accumulates, nothing else is touched.
    std::vector<float> mono = signal(64, 0.5, 2.0);
    std::vector<float> sum(64, 1.0f);
    float* monoIn[2] = {mono.data(), nullptr};
    float* monoOut[2] = {sum.data(), nullptr};
    effect.process(monoIn, monoOut, 64);
    // The same reference goes on from the 333 stereo frames above, just as the effect does.
    const std::vector<float> refMono = referenceMono(reference, mono);
    for (std::size_t i = 0; i < 64; ++i)
    {
        ASSERT_EQ(sum[i], 1.0f + refMono[i]) << i;
    }
}

TEST_F(EffectBlockTest, EmptyBlocksTouchNothing)
{
    setUpLikeTheEffect(reference);
    std::vector<float> in(8, 0.5f), out(8, 9.0f);
    float* inputs[2] = {in.data(), in.data()};
    float* outputs[2] = {out.data(), out.data()};
    // A negative count converted to an unsigned size would become huge, so it has to be turned
    // away before buffers grow or samples are touched.
    for (VstInt32 frames : {0, -1, -100000})
    {
        effect.processReplacing(inputs, outputs, frames);
        effect.process(inputs, outputs, frames);
    }
    EXPECT_EQ(out, std::vector<float>(8, 9.0f));
    EXPECT_EQ(effect.getBufferSize(), 1024);
    // The engine did not run either.
    std::vector<float> inL = signal(128, 0.8, 0.0), inR = signal(128, 0.8, 0.5);
    std::vector<float> outL(128), outR(128), refL, refR;
    stereoBlock(inL, inR, outL, outR);
    referenceStereo(reference, inL, inR, refL, refR);
    EXPECT_EQ(outL, refL);
}

TEST_F(EffectBlockTest, TypedValueWaitsForTheNextSetting)
{
    // A typed-in value is stored only; the sound changes with the next setParameter of it.
    setUpLikeTheEffect(reference);
    EXPECT_TRUE(effect.string2parameter(kGain, "1"));
    EXPECT_EQ(effect.getParameter(kGain), 1.0f);
    std::vector<float> inL = signal(256, 0.5, 0.0), inR = signal(256, 0.5, 1.0);
    std::vector<float> outL(256), outR(256), refL, refR;
    stereoBlock(inL, inR, outL, outR);
    // The reference still has program 4's gain, so equality here means that the typed value has
    // not reached the engine.
    referenceStereo(reference, inL, inR, refL, refR);
    EXPECT_EQ(outL, refL);

    // The value equals the one already stored, yet it must be passed on: a shortcut that skipped
    // unchanged values would leave the engine on its old gain.
    effect.setParameter(kGain, 1.0f);
    reference.setParameter(kGain, 1.0);
    stereoBlock(inL, inR, outL, outR);
    referenceStereo(reference, inL, inR, refL, refR);
    EXPECT_EQ(outL, refL);
}

TEST_F(EffectBlockTest, SampleRateReachesTheEngine)
{
    setUpLikeTheEffect(reference);
    effect.dispatcher(effSetSampleRate, 0, 0, nullptr, 96000.0f);
    reference.setSampleRate(96000.0);
    std::vector<float> inL = signal(512, 0.7, 0.0), inR = signal(512, 0.7, 1.0);
    std::vector<float> outL(512), outR(512), refL, refR;
    stereoBlock(inL, inR, outL, outR);
    referenceStereo(reference, inL, inR, refL, refR);
    EXPECT_EQ(outL, refL);
    EXPECT_EQ(outR, refR);
}

TEST_F(EffectBlockTest, ClipStatesFollowTheEngineLatchesAndClearOnRead)
{
    setUpLikeTheEffect(reference);
    effect.setParameter(kGain, 1.0f);
    effect.setParameter(kLevel, 1.0f);
    reference.setParameter(kGain, 1.0);
    reference.setParameter(kLevel, 1.0);
    std::vector<float> inL = signal(2048, 8.0, 0.0), inR = signal(2048, 8.0, 1.0);
    std::vector<float> outL(2048), outR(2048), refL, refR;
    stereoBlock(inL, inR, outL, outR);
    referenceStereo(reference, inL, inR, refL, refR);
    // The reading is kept in a local because it is needed twice, for the sum and for the
    // comparison with the effect. The sum of 2 requires both latches to be set, so the effect
    // cannot match by reporting two zeros.
    const double refIn = reference.GetInputClip();
    const double refOut = reference.GetOutputClip();
    EXPECT_EQ(refIn + refOut, 2.0) << "the loud block clips both ends of the stage";
    EXPECT_EQ(effect.VUState(0), static_cast<float>(refIn));
    EXPECT_EQ(effect.VUState(1), static_cast<float>(refOut));
    // The reads just above cleared the latches, so the second round gives 0. Indices other than 0
    // and 1 answer 0 as well.
    EXPECT_EQ(effect.VUState(0), 0.0f);
    EXPECT_EQ(effect.VUState(1), 0.0f);
    EXPECT_EQ(effect.VUState(2), 0.0f);
    EXPECT_EQ(effect.VUState(-1), 0.0f);
}

TEST_F(EffectBlockTest, SteadyBlocksAllocateNothing)
{
    const int lengths[] = {64, 1024, 4096};
    for (int frames : lengths)
    {
        // A new effect for each length makes the 4096 case grow from the initial capacity again.
        Effect fresh(&silentHost);
        std::vector<float> inL = signal(frames, 0.8, 0.0), inR = signal(frames, 0.8, 1.0);
        std::vector<float> outL(inL.size()), outR(inL.size());
        float* in[2] = {inL.data(), inR.data()};
        float* out[2] = {outL.data(), outR.data()};
        float* monoIn[2] = {inL.data(), nullptr};
        // The first blocks of a length may grow buffers; from then on nothing is allocated.
        for (int k = 0; k < 2; ++k)
        {
            fresh.processReplacing(in, out, frames);
            fresh.processReplacing(monoIn, out, frames);
        }
        // The counter is zeroed before counting starts, and counting stops before the EXPECT, so
        // that GoogleTest's own allocations stay out of the number.
        testalloc::allocations = 0;
        testalloc::counting = true;
        for (int k = 0; k < 8; ++k)
        {
            fresh.processReplacing(in, out, frames);
            fresh.processReplacing(monoIn, out, frames);
            fresh.setParameter(k % kNumParameters, 0.5f);
            // Bypass goes on at the end of round 5 and off at the end of round 6, so round 6 runs
            // bypassed and both transitions fall inside the counted stretch.
            fresh.setBypass(k == 5);
        }
        testalloc::counting = false;
        EXPECT_EQ(testalloc::allocations.load(), 0) << frames << " frames";
    }
}

} // namespace
