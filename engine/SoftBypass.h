#pragma once

#include "engine/MonoBuffer.h"

#include <atomic>
#include <cstdint>

/**
 * Click-free switch of a processing stage in or out.
 *
 * The owner (the treble Filter) keeps a copy of each block's unprocessed (dry) input here,
 * processes the block in place (wet) and then calls process, which ramps linearly between wet and
 * dry over 20 ms whenever the state has changed. Once a ramp to dry has ended, IsActive() turns
 * false and the owner skips the whole block (its buffers already hold the dry signal) until the
 * state changes.
 *
 * Per block, on the audio thread: if IsActive() is false, skip; else senddry with the untouched
 * input, the stage's own processing in place, then process with the same buffers and count.
 *
 * Threads: SetState and SetFs may be called from any one thread while the audio thread runs
 * senddry and process; they only store values and raise flags. The audio thread takes the state
 * and the ramp step over at the start of each block. The constructor allocates two one-element
 * dry buffers; senddry and process allocate only when a block is longer than any before (the dry
 * buffers grow); other lengths reuse their storage.
 */
class SoftBypass
{
public:
    /** In, with a ramp pending that ends on the first sample, so the first block is pure wet. */
    SoftBypass();
    ~SoftBypass() = default;

    SoftBypass(const SoftBypass&) = delete;
    SoftBypass& operator=(const SoftBypass&) = delete;

    /** x < 0.5: out (dry), else in (wet). A new state starts a ramp from the current mix. */
    void SetState(double x);
    /** 1.0 when in, 0.0 when out. */
    double GetState() const;
    /** Sample rate [Hz], > 0 and finite; anything else, or the current rate, is ignored. */
    void SetFs(double rate);

    /** Copies the unprocessed block (n frames) into the dry buffers. Audio thread. */
    void senddry(const double* left, const double* right, int32_t n);
    void senddry(const double* buffer, int32_t n);

    /** Mixes the processed block in place with the dry copy while a ramp runs. Audio thread. */
    void process(double* left, double* right, int32_t n);
    void process(double* buffer, int32_t n);

    /** False only after a ramp to dry has ended: the owner need not process at all. */
    bool IsActive() const { return (flags.load(std::memory_order_acquire) & kActive) != 0; }
    /** A ramp is under way. */
    bool IsRamping() const { return (flags.load(std::memory_order_relaxed) & kRamping) != 0; }
    /** Wet weight, 0..1; the dry weight is 1 - pos. Audio thread. */
    double GetPos() const { return pos; }
    /** Ramp increment per sample, 1 / (0.02 fs). */
    double GetStep() const { return step.load(std::memory_order_relaxed); }
    /** Sample rate [Hz]. */
    double GetFs() const { return fs.load(std::memory_order_relaxed); }

private:
    template <int channels> void mix(double* left, double* right, int32_t n);
    void endRamp(uint8_t seen);

    // The flags `active` (the owner must process and call process), `state` (1 = in, wet; 0 = out,
    // dry) and `ramping` (a ramp is under way) live in one atomic word, so that a state change from
    // another thread and the end of a ramp on the audio thread never overwrite each other.
    static constexpr uint8_t kState = 1;
    static constexpr uint8_t kRamping = 2;
    static constexpr uint8_t kActive = 4;
    std::atomic<uint8_t> flags{kState | kRamping | kActive};
    std::atomic<double> fs{44100.0};       // Hz
    std::atomic<double> step{1.0 / 882.0}; // per sample: 1 / (0.02 * 44100 Hz)
    double pos = 1.0;                      // wet weight, 0..1; audio thread only
    MonoBuffer dryL;                       // dry copy of the left (or only) channel
    MonoBuffer dryR;                       // dry copy of the right channel

    static_assert(std::atomic<double>::is_always_lock_free, "the audio thread must not lock");
};
