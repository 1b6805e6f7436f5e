/*
 * Checks how the engine behaves when array allocation is refused in the middle of a stream. One
 * engine gets three blocks in a row: a short one, a long one under refusal, and the same long one
 * with allocation working again. The test runs once in mono and once in stereo.
 */
#include "engine/Brastel.h"
#include "tests/support/Allocator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstddef>
#include <new>
#include <vector>

namespace
{

// Longer than the 4096 frames the oversamplers hold from construction, so the block must grow them.
constexpr int kLongBlock = 8192;

std::vector<double> tone(int n)
{
    std::vector<double> x(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
    {
        x[static_cast<std::size_t>(i)] = 0.5 * std::sin(0.05 * i);
    }
    return x;
}

bool allZero(const std::vector<double>& x)
{
    // A NaN also counts as non-zero here, so only true silence passes.
    for (double v : x)
    {
        if (v != 0.0)
        {
            return false;
        }
    }
    return true;
}

bool allFiniteAndSounding(const std::vector<double>& x)
{
    double peak = 0.0;
    for (double v : x)
    {
        // Tested before the peak is updated, since std::max would keep the old peak and let a NaN
        // slip through.
        if (!std::isfinite(v))
        {
            return false;
        }
        peak = std::max(peak, std::fabs(v));
    }
    return peak > 0.01;
}

// Processes in place, and the length of left is used for both channels, so right must be at least
// as long.
void run(Brastel& engine, bool stereo, std::vector<double>& left, std::vector<double>& right)
{
    if (stereo)
    {
        engine.process(left.data(), right.data(), static_cast<int>(left.size()));
    }
    else
    {
        engine.process(left.data(), static_cast<int>(left.size()));
    }
}

class BrastelOutOfMemory : public ::testing::TestWithParam<bool>
{
};

// A block whose work buffers cannot grow comes out silent instead of ending the host's process;
// the next block grows them and sounds again.
TEST_P(BrastelOutOfMemory, ABlockThatCannotGrowItsBuffersIsSilentAndTheNextOneSounds)
{
    const bool stereo = GetParam();
    Brastel engine;
    std::vector<double> left = tone(512);
    std::vector<double> right = tone(512);
    run(engine, stereo, left, right);

    left = tone(kLongBlock);
    right = tone(kLongBlock);
    // The flag is up only around this one call; the input vectors are filled before it and the
    // checks run after it.
    testalloc::refuseArrays = true;
    run(engine, stereo, left, right);
    testalloc::refuseArrays = false;
    EXPECT_TRUE(allZero(left));
    if (stereo)
    {
        EXPECT_TRUE(allZero(right));
    }

    // The refused block overwrote the input with zeros, so the tone has to be built again before
    // the engine can sound.
    left = tone(kLongBlock);
    right = tone(kLongBlock);
    run(engine, stereo, left, right);
    EXPECT_TRUE(allFiniteAndSounding(left));
    if (stereo)
    {
        EXPECT_TRUE(allFiniteAndSounding(right));
    }
}

INSTANTIATE_TEST_SUITE_P(MonoAndStereo, BrastelOutOfMemory, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& param)
                         { return param.param ? "Stereo" : "Mono"; });

} // namespace
