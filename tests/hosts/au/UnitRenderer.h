#pragma once

#include "tests/hosts/au/HostedUnit.h"

#include <cstddef>
#include <memory>
#include <vector>

namespace auhost
{

/**
 * Renders an open unit as a host's render thread does: one AudioUnitRender call per block on
 * output element 0, with the input served by a render callback on input element 0 from the
 * caller's arrays. The callback copies the block's input into whatever buffers the unit hands it
 * (or into its own when the unit's buffers have no data pointers) and never marks its input
 * silent.
 *
 * Owns every buffer it passes; allocates only in its constructor. The sample time starts at 0 and
 * advances by each block's frames.
 */
class UnitRenderer
{
public:
    /** Where the output samples land: in the host's buffers, or in buffers the unit chooses. */
    enum class Output
    {
        HostBuffers, // the output list carries the host's data pointers
        UnitBuffers, // the output list carries null data pointers; the unit fills them in
    };

    UnitRenderer(const HostedUnit& unit, UInt32 channels, UInt32 maxFrames);
    UnitRenderer(const UnitRenderer&) = delete;
    UnitRenderer& operator=(const UnitRenderer&) = delete;

    /** Installs the input callback (kAudioUnitProperty_SetRenderCallback on input element 0). */
    OSStatus connect() const;

    /**
     * Renders `frames` (1..maxFrames) frames: `in[c]` and `out[c]` are the block's samples of
     * channel c. Answers the unit's status, or -50 when the unit gave back an output list that
     * does not hold the block (wrong buffer count, size or a null data pointer).
     */
    OSStatus render(const float* const* in, float* const* out, UInt32 frames,
                    Output where = Output::HostBuffers);

    /** Input pulls so far, and the status the callback last answered. */
    UInt32 pulls() const { return pullCount; }
    OSStatus lastPullStatus() const { return pullStatus; }
    Float64 sampleTime() const { return time; }

private:
    static OSStatus pull(void* refCon, AudioUnitRenderActionFlags* flags,
                         const AudioTimeStamp* timeStamp, UInt32 bus, UInt32 frames,
                         AudioBufferList* data);
    OSStatus serve(UInt32 bus, UInt32 frames, AudioBufferList* data);

    const HostedUnit& unit;
    UInt32 channels;
    UInt32 maxFrames;
    std::vector<std::vector<float>> inputCopy; // handed to a unit that gives no input buffers
    std::vector<std::vector<float>> output;    // the host's output buffers
    std::unique_ptr<std::max_align_t[]> listStorage;
    AudioBufferList* outList = nullptr;
    const float* const* source = nullptr; // the block being rendered
    UInt32 sourceFrames = 0;
    Float64 time = 0.0; // frames
    UInt32 pullCount = 0;
    OSStatus pullStatus = 0;
};

} // namespace auhost
