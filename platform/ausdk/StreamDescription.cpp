/*
 * Builds, compares and checks PCM stream formats. Canonical makes the reference layout, and
 * IsCanonicalAndValid tests a format by building the canonical one for its own rate and channel
 * count and comparing the remaining fields.
 */
#include "platform/ausdk/StreamDescription.h"

#include <cfloat>
#include <cmath>

CAStreamBasicDescription::CAStreamBasicDescription() : AudioStreamBasicDescription{} {}

CAStreamBasicDescription::CAStreamBasicDescription(const AudioStreamBasicDescription& desc)
    : AudioStreamBasicDescription(desc)
{
}

CAStreamBasicDescription CAStreamBasicDescription::Canonical(Float64 sampleRate, UInt32 channels)
{
    CAStreamBasicDescription d;
    d.mSampleRate = sampleRate;
    d.mFormatID = kAudioFormatLinearPCM;
    d.mFormatFlags = kAudioFormatFlagsCanonicalNonInterleaved;
    // Non-interleaved buffers carry one channel each, so a frame is 4 bytes whatever the channel
    // count: stereo has mBytesPerFrame 4, not 8.
    d.mBytesPerPacket = sizeof(Float32);
    d.mFramesPerPacket = 1;
    d.mBytesPerFrame = sizeof(Float32);
    d.mChannelsPerFrame = channels;
    d.mBitsPerChannel = 8 * sizeof(Float32);
    return d;
}

bool CAStreamBasicDescription::operator==(const CAStreamBasicDescription& o) const
{
    return mSampleRate == o.mSampleRate && mFormatID == o.mFormatID &&
           mFormatFlags == o.mFormatFlags && mBytesPerPacket == o.mBytesPerPacket &&
           mFramesPerPacket == o.mFramesPerPacket && mBytesPerFrame == o.mBytesPerFrame &&
           mChannelsPerFrame == o.mChannelsPerFrame && mBitsPerChannel == o.mBitsPerChannel;
}

bool CAStreamBasicDescription::IsValidRate(Float64 rate)
{
    // isfinite turns away NaN and infinities; the upper bound lets the rate be converted to a
    // 32-bit float without overflowing.
    return std::isfinite(rate) && rate > 0.0 && rate <= static_cast<Float64>(FLT_MAX);
}

bool CAStreamBasicDescription::IsCanonicalAndValid() const
{
    // Rate and channel count are copied from this format and would match by construction, so they
    // get range checks instead.
    const CAStreamBasicDescription canonical = Canonical(mSampleRate, mChannelsPerFrame);
    return IsValidRate(mSampleRate) && mChannelsPerFrame >= 1 && mFormatID == canonical.mFormatID &&
           mFormatFlags == canonical.mFormatFlags && mBytesPerPacket == canonical.mBytesPerPacket &&
           mFramesPerPacket == canonical.mFramesPerPacket &&
           mBytesPerFrame == canonical.mBytesPerFrame &&
           mBitsPerChannel == canonical.mBitsPerChannel;
}
