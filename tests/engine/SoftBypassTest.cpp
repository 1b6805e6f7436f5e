#include "engine/SoftBypass.h"
#include "tests/engine/SetterRounds.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{

// Runs one block the way the owner does: skip when inactive, else keep the dry copy, "process" the
// block (here: replace it by the wet signal) and mix. Returns the mixed left channel.
std::vector<double> runStereo(SoftBypass& b, const std::vector<double>& dry,
                              const std::vector<double>& wet,
                              std::vector<double>* rightOut = nullptr)
{
    const int32_t n = static_cast<int32_t>(dry.size());
    std::vector<double> left = dry;
    std::vector<double> right(dry.size());
    for (std::size_t i = 0; i < dry.size(); ++i)
    {
        right[i] = -dry[i];
    }
    if (b.IsActive())
    {
        b.senddry(left.data(), right.data(), n);
        for (std::size_t i = 0; i < dry.size(); ++i)
        {
            left[i] = wet[i];
            right[i] = -wet[i];
        }
        b.process(left.data(), right.data(), n);
    }
    if (rightOut != nullptr)
    {
        *rightOut = right;
    }
    return left;
}

// With dry 0 and wet 1 the output is the wet weight itself.
std::vector<double> weights(SoftBypass& b, int32_t n)
{
    return runStereo(b, std::vector<double>(static_cast<std::size_t>(n), 0.0),
                     std::vector<double>(static_cast<std::size_t>(n), 1.0));
}

// A bypass that has run its first block and stands at "in" with no ramp.
void settleIn(SoftBypass& b)
{
    weights(b, 1);
}

} // namespace

TEST(SoftBypass, StateThreshold)
{
    const struct
    {
        double x;
        double state;
    } cases[] = {{0.49, 0.0}, {0.5, 1.0}, {0.0, 0.0}, {1.0, 1.0}, {-2.0, 0.0}, {7.0, 1.0}};
    for (const auto& c : cases)
    {
        SoftBypass b;
        b.SetState(c.x);
        EXPECT_EQ(c.state, b.GetState()) << "x = " << c.x;
    }
}

TEST(SoftBypass, FreshBypassPassesTheWetBlockUnchanged)
{
    SoftBypass b;
    const std::vector<double> dry = {0.25, -0.5, 0.75, 1.0};
    const std::vector<double> wet = {0.1, 0.2, -0.3, 0.4};
    std::vector<double> right;
    EXPECT_EQ(wet, runStereo(b, dry, wet, &right));
    EXPECT_EQ(std::vector<double>({-0.1, -0.2, 0.3, -0.4}), right);
    EXPECT_FALSE(b.IsRamping());
    EXPECT_TRUE(b.IsActive());
    EXPECT_EQ(1.0, b.GetPos());
}

// Ramp lengths come from the stepwise sums that process performs: from a standstill a ramp ends on
// the first sample whose sum passes the far end.
int32_t samplesToPassZero(double step)
{
    int32_t k = 0;
    double p = 1.0;
    do
    {
        p = p - step;
        ++k;
    } while (!(p < 0.0));
    return k;
}

int32_t samplesToPassOne(double step)
{
    int32_t k = 0;
    double p = 0.0;
    do
    {
        p = p + step;
        ++k;
    } while (!(p > 1.0));
    return k;
}

TEST(SoftBypass, RampLengthAt44100HzIs883SamplesBothWays)
{
    SoftBypass b;
    // 20 ms at 44100 Hz is 882 samples; the ramp ends on the sample after the last full step.
    EXPECT_EQ(883, samplesToPassZero(b.GetStep()));
    EXPECT_EQ(883, samplesToPassOne(b.GetStep()));
}

TEST(SoftBypass, RampOutSkipsThenRampsInLinearly)
{
    for (const double rate : {44100.0, 48000.0, 96000.0, 1000.0})
    {
        SCOPED_TRACE(rate);
        SoftBypass b;
        b.SetFs(rate);
        settleIn(b);
        const double step = b.GetStep();

        // Down: with dry 0 and wet 1 the output is the wet weight, one step lower per sample.
        b.SetState(0.0);
        int32_t samples = 0;
        double p = 1.0;
        while (b.IsRamping())
        {
            ASSERT_TRUE(b.IsActive());
            const double out = weights(b, 1)[0];
            ++samples;
            p = p - step;
            ASSERT_EQ(p < 0.0 ? 0.0 : p, out) << "sample " << samples;
        }
        EXPECT_EQ(samplesToPassZero(step), samples);
        EXPECT_FALSE(b.IsActive());
        EXPECT_EQ(0.0, b.GetPos());

        // Out: the owner skips, the buffers stay dry.
        const std::vector<double> dry = {0.5, -0.25};
        EXPECT_EQ(dry, runStereo(b, dry, {9.0, 9.0}));

        // In again: active at once, rising from 0.
        b.SetState(1.0);
        EXPECT_TRUE(b.IsActive());
        samples = 0;
        p = 0.0;
        while (b.IsRamping())
        {
            const double out = weights(b, 1)[0];
            ++samples;
            p = p + step;
            ASSERT_EQ(p > 1.0 ? 1.0 : p, out) << "sample " << samples;
        }
        EXPECT_EQ(samplesToPassOne(step), samples);
        EXPECT_TRUE(b.IsActive());
        EXPECT_EQ(1.0, b.GetPos());
    }
}

// One block that holds the end of a ramp: each sample mixes pos * wet + (1 - pos) * dry with pos
// already advanced, and the rest of the block stays at the clamped end.
TEST(SoftBypass, BlockMixesBothChannelsAndHoldsTheEndOfTheRamp)
{
    SoftBypass b;
    b.SetFs(1000.0); // step 1/20: a ramp of 21 samples
    settleIn(b);
    b.SetState(0.0);
    const int32_t n = 32;
    std::vector<double> dry(n), wet(n);
    for (int32_t i = 0; i < n; ++i)
    {
        dry[i] = std::sin(0.3 * i);
        wet[i] = 0.5 * std::cos(0.7 * i);
    }
    std::vector<double> right;
    const std::vector<double> left = runStereo(b, dry, wet, &right);
    double p = 1.0;
    for (int32_t i = 0; i < n; ++i)
    {
        p = p - b.GetStep();
        if (p < 0.0)
        {
            p = 0.0;
        }
        EXPECT_EQ(p * wet[i] + (1.0 - p) * dry[i], left[i]) << i;
        EXPECT_EQ(p * -wet[i] + (1.0 - p) * -dry[i], right[i]) << i;
    }
    EXPECT_EQ(dry[n - 1], left[n - 1]);
    EXPECT_FALSE(b.IsActive());
}

TEST(SoftBypass, MonoFormMixesLikeTheLeftChannel)
{
    SoftBypass stereo, mono;
    stereo.SetFs(1000.0);
    mono.SetFs(1000.0);
    std::vector<double> dry(30), wet(30);
    for (int i = 0; i < 30; ++i)
    {
        dry[i] = 0.1 * i;
        wet[i] = 1.0 - 0.05 * i;
    }
    for (const double s : {1.0, 0.0, 1.0})
    {
        stereo.SetState(s);
        mono.SetState(s);
        for (int block = 0; block < 2; ++block)
        {
            const std::vector<double> expected = runStereo(stereo, dry, wet);
            std::vector<double> buffer = dry;
            if (mono.IsActive())
            {
                mono.senddry(buffer.data(), 30);
                buffer = wet;
                mono.process(buffer.data(), 30);
            }
            EXPECT_EQ(expected, buffer) << "state " << s << ", block " << block;
            EXPECT_EQ(stereo.IsActive(), mono.IsActive());
        }
    }
}

TEST(SoftBypass, ChangeDuringARampTurnsItFromWhereItIs)
{
    SoftBypass b;
    b.SetFs(1000.0); // step 1/20
    settleIn(b);
    b.SetState(0.0);
    weights(b, 21); // ramp out ends
    ASSERT_FALSE(b.IsActive());

    b.SetState(1.0);
    weights(b, 8); // pos 8/20 = 0.4
    const double turn = b.GetPos();
    EXPECT_NEAR(0.4, turn, 1e-12);

    // The current state again changes nothing: the rise goes on.
    b.SetState(0.9);
    EXPECT_EQ(turn + b.GetStep(), weights(b, 1)[0]);

    b.SetState(0.0);
    double p = b.GetPos();
    const std::vector<double> out = weights(b, 5);
    for (int i = 0; i < 5; ++i)
    {
        p = p - b.GetStep();
        EXPECT_EQ(p, out[static_cast<std::size_t>(i)]) << i;
    }
    EXPECT_TRUE(b.IsRamping());
}

TEST(SoftBypass, SetFsSetsTheStepAndRefusesBadRates)
{
    SoftBypass b;
    b.SetFs(48000.0);
    EXPECT_DOUBLE_EQ(1.0 / 960.0, b.GetStep());
    EXPECT_EQ(48000.0, b.GetFs());

    const double refused[] = {48000.0, 0.0, -44100.0, std::numeric_limits<double>::quiet_NaN(),
                              std::numeric_limits<double>::infinity()};
    for (const double rate : refused)
    {
        b.SetFs(rate);
        EXPECT_DOUBLE_EQ(1.0 / 960.0, b.GetStep()) << rate;
        EXPECT_EQ(48000.0, b.GetFs()) << rate;
    }
}

TEST(SoftBypass, RateChangeDuringARampContinuesWithTheNewStep)
{
    SoftBypass b;
    b.SetFs(1000.0);
    settleIn(b);
    b.SetState(0.0);
    weights(b, 4); // pos 1 - 4/20
    const double before = b.GetPos();
    b.SetFs(500.0); // step 1/10
    EXPECT_EQ(before - 0.1, weights(b, 1)[0]);
}

// A bypass used without the owner's skip: in the state out with no ramp, process replaces the block
// by its dry copy.
TEST(SoftBypass, OutWithoutRampGivesTheDryCopy)
{
    SoftBypass b;
    b.SetFs(1000.0);
    settleIn(b);
    b.SetState(0.0);
    weights(b, 21);
    ASSERT_FALSE(b.IsRamping());
    std::vector<double> left = {1.0, 2.0, 3.0}, right = {4.0, 5.0, 6.0};
    b.senddry(left.data(), right.data(), 3);
    left = {9.0, 9.0, 9.0};
    right = {9.0, 9.0, 9.0};
    b.process(left.data(), right.data(), 3);
    EXPECT_EQ(std::vector<double>({1.0, 2.0, 3.0}), left);
    EXPECT_EQ(std::vector<double>({4.0, 5.0, 6.0}), right);
}

// A state change from another thread that lands while the audio thread ends a ramp is never lost.
// Each round the setter changes the state once, at a varying moment while 1-frame blocks run (ramps
// of three samples end often); after a few more blocks the bypass must stand at that state.
TEST(SoftBypass, StateChangesFromAnotherThreadAreNeverLost)
{
    SoftBypass b;
    b.SetFs(100.0); // step 1/2
    double buffer[1] = {0.0};
    const int failed = firstFailedSetterRound(
        20000, 8,
        [&](int r)
        {
            for (volatile int spin = 0; spin < (r * 37) % 200; spin = spin + 1)
            {
            }
            b.SetState(r % 2);
        },
        [&]
        {
            if (b.IsActive())
            {
                b.senddry(buffer, 1);
                b.process(buffer, 1);
            }
        },
        [&](int r)
        {
            const int s = r % 2;
            const bool right =
                b.GetState() == s && !b.IsRamping() && b.IsActive() == (s == 1) && b.GetPos() == s;
            EXPECT_TRUE(right) << "round " << r << ": state " << b.GetState() << ", ramping "
                               << b.IsRamping() << ", active " << b.IsActive() << ", pos "
                               << b.GetPos();
            return right;
        });
    EXPECT_EQ(0, failed);
}
