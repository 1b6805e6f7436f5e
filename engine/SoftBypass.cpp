/*
 * Crossfades a processed block with a stored dry copy, so that a stage can be switched without a
 * click. SetState publishes the wanted state and raises the ramp in one atomic word; mix reads
 * that word once per block, moves pos towards the target and passes the word it read to endRamp
 * when the end is reached. senddry has to run before the owner overwrites its buffers, and with
 * the same n, because mix takes its dry samples from that copy.
 */
#include "engine/SoftBypass.h"

#include <cmath>

SoftBypass::SoftBypass() = default;

void SoftBypass::SetState(double x)
{
    // A not-a-number x fails the comparison and selects the wet state.
    const uint8_t next = x < 0.5 ? 0 : kState;
    uint8_t seen = flags.load(std::memory_order_relaxed);
    // A failed exchange reloads seen, so the state is tested again against the current flags and a
    // ramp end stored meanwhile is not overwritten blindly.
    do
    {
        if ((seen & kState) == next)
        {
            return;
        }
    } while (!flags.compare_exchange_weak(seen, static_cast<uint8_t>(next | kRamping | kActive),
                                          std::memory_order_release, std::memory_order_relaxed));
}

double SoftBypass::GetState() const
{
    return (flags.load(std::memory_order_relaxed) & kState) != 0 ? 1.0 : 0.0;
}

void SoftBypass::SetFs(double rate)
{
    if (!(rate > 0.0) || !std::isfinite(rate) || rate == fs.load(std::memory_order_relaxed))
    {
        return;
    }
    fs.store(rate, std::memory_order_relaxed);
    // At 48000 Hz this is 1 / 960, so a full ramp takes about 960 samples.
    step.store(1.0 / (rate * 0.02), std::memory_order_relaxed);
}

void SoftBypass::senddry(const double* left, const double* right, int32_t n)
{
    dryL.Set(left, n);
    dryR.Set(right, n);
}

void SoftBypass::senddry(const double* buffer, int32_t n)
{
    dryL.Set(buffer, n);
}

void SoftBypass::process(double* left, double* right, int32_t n)
{
    mix<2>(left, right, n);
}

void SoftBypass::process(double* buffer, int32_t n)
{
    mix<1>(buffer, nullptr, n);
}

template <int channels> void SoftBypass::mix(double* left, double* right, int32_t n)
{
    // The state and the step are taken over once, at the start of the block.
    const uint8_t seen = flags.load(std::memory_order_acquire);
    const int32_t target = (seen & kState) != 0 ? 1 : 0;
    if ((seen & kRamping) != 0)
    {
        dryL.Resize(n);
        if constexpr (channels == 2)
        {
            dryR.Resize(n);
        }
        const double* dl = dryL.GetData();
        const double* dr = dryR.GetData();
        const double inc = step.load(std::memory_order_relaxed);
        double p = pos;
        bool ended = false;
        for (int32_t i = 0; i < n; ++i)
        {
            if (target == 1)
            {
                p = p + inc;
                // After the end is reached, each further sample steps past 1 and is clamped again,
                // so the rest of the block stays fully wet.
                if (p > 1.0)
                {
                    p = 1.0;
                    ended = true;
                }
            }
            else
            {
                p = p - inc;
                if (p < 0.0)
                {
                    p = 0.0;
                    ended = true;
                }
            }
            left[i] = p * left[i] + (1.0 - p) * dl[i];
            if constexpr (channels == 2)
            {
                right[i] = p * right[i] + (1.0 - p) * dr[i];
            }
        }
        pos = p;
        if (ended)
        {
            endRamp(seen);
        }
    }
    else if (target == 0)
    {
        // Settled in the dry state, the output is simply the stored input. The settled wet state
        // needs no branch, as the block already holds its result.
        dryL.Resize(n);
        dryL.Get(left);
        if constexpr (channels == 2)
        {
            dryR.Resize(n);
            dryR.Get(right);
        }
    }
}

void SoftBypass::endRamp(uint8_t seen)
{
    // A SetState since the block start has flipped the state (and kept the ramp raised): then the
    // exchange fails and the next block ramps towards the new state from where this one ended.
    uint8_t ended = static_cast<uint8_t>(seen & ~kRamping);
    if ((seen & kState) == 0)
    {
        ended = static_cast<uint8_t>(ended & ~kActive);
    }
    flags.compare_exchange_strong(seen, ended, std::memory_order_relaxed);
}
