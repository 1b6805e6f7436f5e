#pragma once

// CAStreamBasicDescription: an AudioStreamBasicDescription with the few helpers the base classes
// use (the canonical format, channel count, exact comparison).

#include "platform/mac/AudioUnitApi.h"

class CAStreamBasicDescription : public AudioStreamBasicDescription
{
public:
    /** All fields zero. */
    CAStreamBasicDescription();
    CAStreamBasicDescription(const AudioStreamBasicDescription& desc); // NOLINT: as the record

    /** The canonical format: 32-bit float, packed, non-interleaved, at sampleRate (Hz). */
    static CAStreamBasicDescription Canonical(Float64 sampleRate, UInt32 channels);

    UInt32 NumberChannels() const { return mChannelsPerFrame; }
    /** Field by field; the rates compare as numbers. */
    bool operator==(const CAStreamBasicDescription& other) const;
    bool operator!=(const CAStreamBasicDescription& other) const { return !(*this == other); }
    /** Whether this is the canonical format with 1 or more channels at a rate that is finite,
        above 0 and within the 32-bit float range (what the effect is told). */
    bool IsCanonicalAndValid() const;
    /** Whether rate is finite, above 0 and not above the largest 32-bit float. */
    static bool IsValidRate(Float64 rate);
};
