// The render path allocates nothing: a counting global allocator watches AudioUnitRender and
// AudioUnitScheduleParameters (after a first render has warmed the host's own buffers), through
// the plain, in-place, bypassed and sliced paths.

#include "tests/platform/ausdk/ProbeUnit.h"
#include "tests/support/Allocator.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

using probe::journal;
using probe::ProbeHost;

// Each case renders twice with the same host and counts only the second time, so buffers grown on
// first use are not held against the render path.
TEST(RenderAllocationTest, RenderingAndSchedulingAllocateNothing)
{
    // Proves first that the counter works. Without this a zero at the end could also mean that
    // nothing was being counted.
    testalloc::counting = true;
    const auto* seen = new int(1); // the counter sees what this program allocates
    testalloc::counting = false;
    delete seen;
    ASSERT_GT(testalloc::allocations.load(), 0);

    struct Case
    {
        bool inPlace;
        bool bypass;
        bool events;
    };
    const Case cases[] = {{false, false, false},
                          {true, false, false},
                          {false, true, false},
                          {false, false, true},
                          {true, false, true}};
    for (const Case& c : cases)
    {
        journal() = probe::Journal{};
        // ProcessBufferLists appends a record per slice, so room is reserved to keep the journal's
        // own growth out of the count.
        journal().slices.reserve(64);
        ProbeHost host;
        ASSERT_EQ(host.setChannels(2, 2), noErr);
        const UInt32 inPlace = c.inPlace ? 1 : 0;
        AudioUnitSetProperty(host.unit(), kAudioUnitProperty_InPlaceProcessing,
                             kAudioUnitScope_Global, 0, &inPlace, sizeof inPlace);
        const UInt32 bypass = c.bypass ? 1 : 0;
        AudioUnitSetProperty(host.unit(), kAudioUnitProperty_BypassEffect, kAudioUnitScope_Global,
                             0, &bypass, sizeof bypass);
        ASSERT_EQ(host.connect(), noErr);
        ASSERT_EQ(AudioUnitInitialize(host.unit()), noErr);

        std::vector<Float32> left(512);
        std::vector<Float32> right(512);
        alignas(AudioBufferList) UInt8 storage[audioBufferListSize(2)] = {};
        auto& list = *reinterpret_cast<AudioBufferList*>(storage);
        // Restores pointers and sizes before each render, whatever the previous one left in the
        // list. 2048 bytes are 512 frames of 4 bytes.
        const auto reset = [&]
        {
            list.mNumberBuffers = 2;
            list.mBuffers[0] = AudioBuffer{1, 2048, left.data()};
            list.mBuffers[1] = AudioBuffer{1, 2048, right.data()};
        };
        reset();
        ASSERT_EQ(host.renderInto(list, 512), noErr); // warms the host's source buffers

        AudioUnitParameterEvent events[2]{};
        // An immediate change at frame 100 and a ramp over frames 300 to 400 both fall inside the
        // 512-frame render.
        events[0].eventType = kParameterEvent_Immediate;
        events[0].eventValues.immediate = {100, 1.0f};
        events[1].eventType = kParameterEvent_Ramped;
        events[1].parameter = 1;
        events[1].eventValues.ramp = {300, 100, 0.0f, 1.0f};
        reset();
        // Zeroed here because the setup and the first render may have allocated.
        testalloc::allocations = 0;
        testalloc::counting = true;
        if (c.events)
        {
            AudioUnitScheduleParameters(host.unit(), events, 2);
        }
        const OSStatus status = host.renderInto(list, 512);
        // Counting stops before the expectations, so allocations made by the test framework are
        // not included.
        testalloc::counting = false;
        EXPECT_EQ(status, noErr);
        EXPECT_EQ(testalloc::allocations.load(), 0)
            << "in place " << c.inPlace << ", bypass " << c.bypass << ", events " << c.events;
    }
}

} // namespace
