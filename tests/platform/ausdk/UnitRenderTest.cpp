// The effect base's render: the checks before any unit code runs, the pull of the input and its
// second check, in place and not, bypass, the output-is-silence clearing, scheduled parameter
// events splitting the block, and MIDI parsing.

#include "tests/platform/ausdk/ProbeUnit.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

using probe::journal;
using probe::ProbeHost;

// The tests here talk to the unit through two channels: a ProbeHost supplies input and receives
// output, and the shared journal records what reached the unit's own code. An empty slice list
// therefore means that the base answered the render by itself.
class UnitRenderTest : public ::testing::Test
{
protected:
    // The journal is reached through a function and outlives a single test, so it is replaced with
    // a fresh one to keep counts from leaking between tests.
    void SetUp() override { journal() = probe::Journal{}; }

    /** An initialised, connected unit of in/out channels. */
    void prepare(ProbeHost& host, UInt32 channels, UInt32 maxFrames = 1156, bool inPlace = false)
    {
        // Channels, slice limit and in-place mode are all set before AudioUnitInitialize, so the
        // unit is initialised with its final configuration. A failed ASSERT in this helper leaves
        // only the helper, not the test that called it.
        ASSERT_EQ(host.setChannels(channels, channels), noErr);
        ASSERT_EQ(AudioUnitSetProperty(host.unit(), kAudioUnitProperty_MaximumFramesPerSlice,
                                       kAudioUnitScope_Global, 0, &maxFrames, sizeof maxFrames),
                  noErr);
        // The property's value is a UInt32, so the bool is widened first and the size passed
        // matches the type.
        const UInt32 flag = inPlace ? 1 : 0;
        ASSERT_EQ(AudioUnitSetProperty(host.unit(), kAudioUnitProperty_InPlaceProcessing,
                                       kAudioUnitScope_Global, 0, &flag, sizeof flag),
                  noErr);
        ASSERT_EQ(host.connect(), noErr);
        ASSERT_EQ(AudioUnitInitialize(host.unit()), noErr);
    }

    // Returns void because the ASSERT macros can only be used in a void function.
    static void setBypass(ProbeHost& host, bool on)
    {
        const UInt32 flag = on ? 1 : 0;
        ASSERT_EQ(AudioUnitSetProperty(host.unit(), kAudioUnitProperty_BypassEffect,
                                       kAudioUnitScope_Global, 0, &flag, sizeof flag),
                  noErr);
    }
};

// Works through the refusals in turn: uninitialised, too many frames, malformed output list,
// unknown bus, null arguments, and finally no input connection. The journal then shows that only
// the one valid request reached the unit.
TEST_F(UnitRenderTest, RequestsAreCheckedBeforeAnyUnitCodeRuns)
{
    ProbeHost host;
    ASSERT_EQ(host.connect(), noErr);
    EXPECT_EQ(host.render(64), kAudioUnitErr_Uninitialized);
    ASSERT_EQ(AudioUnitInitialize(host.unit()), noErr);
    // No slice limit is set in this test, so the request is measured against the limit the unit
    // already has.
    EXPECT_EQ(host.render(1157), kAudioUnitErr_TooManyFramesToProcess);

    std::vector<Float32> left(64);
    std::vector<Float32> right(64);
    // AudioBufferList declares room for a single buffer, so a list of two needs raw storage of the
    // computed size, aligned as the struct requires.
    alignas(AudioBufferList) UInt8 storage[audioBufferListSize(2)] = {};
    auto& list = *reinterpret_cast<AudioBufferList*>(storage);
    struct Case
    {
        UInt32 buffers;
        UInt32 bytesOfSecond;
        UInt32 bus;
        OSStatus status;
    };
    // The request is for 64 mono Float32 frames, which is 64 * 4 = 256 bytes a buffer; 252 bytes
    // hold only 63 frames.
    const Case cases[] = {
        {1, 256, 0, kAudio_ParamError},            // one buffer for two channels
        {2, 252, 0, kAudio_ParamError},            // the second buffer is a frame short
        {2, 256, 1, kAudioUnitErr_InvalidElement}, // no output bus 1
        {2, 256, 0, noErr},
    };
    for (const Case& c : cases)
    {
        list.mNumberBuffers = c.buffers;
        list.mBuffers[0] = AudioBuffer{1, 256, left.data()};
        // The second entry is filled even when the count says one; the storage has room for two,
        // so the write stays in bounds.
        list.mBuffers[1] = AudioBuffer{1, c.bytesOfSecond, right.data()};
        // The flags are passed by pointer and may be written by the call, so they start from zero
        // for each case.
        AudioUnitRenderActionFlags flags = 0;
        AudioTimeStamp ts{};
        EXPECT_EQ(AudioUnitRender(host.unit(), &flags, &ts, c.bus, 64, &list), c.status);
    }
    // Of all the renders so far only the last case succeeded, hence exactly one slice.
    EXPECT_EQ(journal().slices.size(), 1u);
    // The list is still the valid one from the last case, so the null pointers are the only thing
    // left to refuse.
    EXPECT_EQ(AudioUnitRender(host.unit(), nullptr, nullptr, 0, 64, &list), kAudio_ParamError);

    // A unit without an input still initialises; the lack of a connection shows up only when it is
    // asked to render.
    ProbeHost unconnected;
    ASSERT_EQ(AudioUnitInitialize(unconnected.unit()), noErr);
    EXPECT_EQ(unconnected.render(64), kAudioUnitErr_NoConnection);
}

// The host's output request is sound here and the fault lies in what the input pull hands back.
// The render must fail, and the empty slice list proves that the unit never saw the bad buffers.
TEST_F(UnitRenderTest, ThePulledInputIsCheckedAgainBeforeTheUnitSeesIt)
{
    for (const auto pull :
         {ProbeHost::Pull::NullData, ProbeHost::Pull::ShortData, ProbeHost::Pull::WrongCount})
    {
        for (const bool inPlace : {false, true})
        {
            // Six combinations run within one test, so the reset in SetUp is not enough.
            journal() = probe::Journal{};
            ProbeHost host;
            prepare(host, 2, 1156, inPlace);
            host.pull = pull;
            EXPECT_EQ(host.render(128), kAudio_ParamError);
            EXPECT_TRUE(journal().slices.empty());
        }
    }
}

TEST_F(UnitRenderTest, RendersTheSourceThroughTheUnitInAnyBlockSize)
{
    for (const UInt32 channels : {1u, 2u})
    {
        for (const bool inPlace : {false, true})
        {
            for (const auto pull : {ProbeHost::Pull::Fill, ProbeHost::Pull::Repoint})
            {
                // Each combination gets a new host so that its source starts again at frame 0, in
                // step with the counter below.
                ProbeHost host;
                prepare(host, channels, 1156, inPlace);
                host.pull = pull;
                // Counts the frames already rendered, because the source runs on across renders.
                // The four blocks start at source frames 0, 1, 18 and 530, so a block that skipped
                // or repeated input would fail the comparison.
                UInt64 done = 0;
                // The sizes run from a single frame up to 1156, the very limit set by prepare.
                for (const UInt32 frames : {1u, 17u, 512u, 1156u})
                {
                    journal().slices.clear();
                    ASSERT_EQ(host.render(frames), noErr);
                    ASSERT_EQ(journal().slices.size(), 1u);
                    const probe::Slice& s = journal().slices[0];
                    EXPECT_EQ(s.frames, frames);
                    EXPECT_EQ(s.inBuffers, channels);
                    EXPECT_EQ(s.outBuffers, channels);
                    // Input and output share the same memory exactly when processing in place.
                    EXPECT_EQ(s.in0 == s.out0, inPlace);
                    for (UInt32 c = 0; c < channels; ++c)
                    {
                        for (UInt32 i = 0; i < frames; ++i)
                        {
                            // The factor 0.5 is the gain the unit has when nothing has changed it.
                            ASSERT_EQ(host.output(c)[i], ProbeHost::source(c, done + i) * 0.5f);
                        }
                    }
                    done += frames;
                }
            }
        }
    }
}

TEST_F(UnitRenderTest, ANullOutputBufferIsGivenTheUnitsOwnMemory)
{
    ProbeHost host;
    prepare(host, 1);
    alignas(AudioBufferList) UInt8 storage[audioBufferListSize(1)] = {};
    auto& list = *reinterpret_cast<AudioBufferList*>(storage);
    list.mNumberBuffers = 1;
    // A null pointer with a size of zero asks the unit to supply the buffer. After the render the
    // entry must point at real memory and state 32 * 4 = 128 bytes.
    list.mBuffers[0] = AudioBuffer{1, 0, nullptr};
    ASSERT_EQ(host.renderInto(list, 32), noErr);
    ASSERT_NE(list.mBuffers[0].mData, nullptr);
    EXPECT_EQ(list.mBuffers[0].mDataByteSize, 32 * sizeof(Float32));
    EXPECT_EQ(static_cast<const Float32*>(list.mBuffers[0].mData)[5],
              ProbeHost::source(0, 5) * 0.5f);
}

TEST_F(UnitRenderTest, BypassCopiesTheInputAndLeavingItWhileInitialisedResets)
{
    ProbeHost host;
    prepare(host, 2);
    // Bypass is switched on after initialisation, so the changes below happen on a live unit.
    setBypass(host, true);
    ASSERT_EQ(host.render(100), noErr);
    EXPECT_TRUE(journal().slices.empty());
    for (UInt32 c = 0; c < 2; ++c)
    {
        for (UInt32 i = 0; i < 100; ++i)
        {
            ASSERT_EQ(host.output(c)[i], ProbeHost::source(c, i));
        }
    }
    // Entering the bypass resets nothing; the reset belongs to leaving it.
    EXPECT_EQ(journal().resets, 0);
    setBypass(host, true); // no change
    setBypass(host, false);
    EXPECT_EQ(journal().resets, 1);
    ASSERT_EQ(host.render(10), noErr);
    EXPECT_EQ(journal().slices.size(), 1u);

    // Uninitialised, leaving the bypass resets nothing.
    ASSERT_EQ(AudioUnitUninitialize(host.unit()), noErr);
    setBypass(host, true);
    setBypass(host, false);
    EXPECT_EQ(journal().resets, 1);
    // An explicit reset still reaches the unit while it is uninitialised, taking the count from 1
    // to 2.
    EXPECT_EQ(AudioUnitReset(host.unit(), kAudioUnitScope_Global, 0), noErr);
    EXPECT_EQ(journal().resets, 2);
}

// Both modes expect the same result: 64 zero samples in the buffer the host passed in.
TEST_F(UnitRenderTest, ASilentInputClearsTheOutputUnlessProcessingInPlace)
{
    for (const bool inPlace : {false, true})
    {
        ProbeHost host;
        prepare(host, 1, 1156, inPlace);
        host.pull = ProbeHost::Pull::Silent;
        AudioUnitRenderActionFlags flags = 0;
        // Filled with 7 so that the zeros found later must have been written by the render.
        std::vector<Float32> out(64, 7.0f);
        alignas(AudioBufferList) UInt8 storage[audioBufferListSize(1)] = {};
        auto& list = *reinterpret_cast<AudioBufferList*>(storage);
        list.mNumberBuffers = 1;
        list.mBuffers[0] = AudioBuffer{1, 256, out.data()};
        ASSERT_EQ(host.renderInto(list, 64, flags), noErr);
        for (const Float32 v : out)
        {
            ASSERT_EQ(v, 0.0f);
        }
    }
}

// Events at frames 100 and 200 cut the 256-frame block into slices of 100, 100 and 56. The dropped
// event at frame 50 would otherwise add a cut there and change the gain.
TEST_F(UnitRenderTest, ScheduledEventsSplitTheBlockAndWriteOnlyTheStore)
{
    ProbeHost host;
    prepare(host, 1);
    AudioUnitParameterEvent events[3]{};
    events[0].scope = kAudioUnitScope_Global;
    events[0].parameter = 0;
    events[0].eventType = kParameterEvent_Immediate;
    events[0].eventValues.immediate = {100, 2.0f};
    // A ramp of the gain would overwrite the immediate; ramp the spare parameter instead and
    // split again at its start.
    events[1].scope = kAudioUnitScope_Global;
    events[1].parameter = 1;
    events[1].eventType = kParameterEvent_Ramped;
    // The fields are start offset, duration, start value and end value. This ramp covers frames
    // 200 to 300 and so runs past the end of the block.
    events[1].eventValues.ramp = {200, 100, 0.0f, 1.0f};
    // An event for an element the unit lacks is dropped.
    events[2].scope = kAudioUnitScope_Global;
    events[2].element = 3;
    events[2].parameter = 0;
    events[2].eventType = kParameterEvent_Immediate;
    events[2].eventValues.immediate = {50, 9.0f};
    ASSERT_EQ(AudioUnitScheduleParameters(host.unit(), events, 3), noErr);
    // Setting up may already have set parameters, so the count is compared with this baseline.
    // Scheduled events must change the stored value without passing through the unit's parameter
    // setter.
    const int setsBefore = journal().setParameterCalls;
    ASSERT_EQ(host.render(256), noErr);

    ASSERT_EQ(journal().slices.size(), 3u);
    const UInt32 frames[] = {100, 100, 56};
    const Float32 gains[] = {0.5f, 2.0f, 2.0f};
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(journal().slices[i].frames, frames[i]);
        EXPECT_EQ(journal().slices[i].gain, gains[i]);
    }
    for (UInt32 i = 0; i < 256; ++i)
    {
        ASSERT_EQ(host.output(0)[i], ProbeHost::source(0, i) * (i < 100 ? 0.5f : 2.0f));
    }
    EXPECT_EQ(journal().setParameterCalls, setsBefore);
    // Starts at a value the ramp cannot produce, so a failed read is not mistaken for the expected
    // 0.
    Float32 spare = -1.0f;
    AudioUnitGetParameter(host.unit(), 1, kAudioUnitScope_Global, 0, &spare);
    EXPECT_EQ(spare, 0.0f); // the ramp's value at the start of its slice

    // The events were for that cycle only.
    journal().slices.clear();
    ASSERT_EQ(host.render(256), noErr);
    EXPECT_EQ(journal().slices.size(), 1u);
}

TEST_F(UnitRenderTest, ARampIsTakenAtEachSliceStart)
{
    ProbeHost host;
    prepare(host, 1);
    AudioUnitParameterEvent events[2]{};
    // Scope and element stay zero from the initialiser, which means the global scope and element
    // 0.
    events[0].eventType = kParameterEvent_Ramped;
    events[0].parameter = 0;
    events[0].eventValues.ramp = {-64, 256, 0.0f, 1.0f}; // began 64 frames before this block
    events[1].eventType = kParameterEvent_Immediate;
    events[1].parameter = 1;
    // This event on the other parameter serves only to cut the block at frame 128, giving the ramp
    // a second slice start to be evaluated at. Within a slice the gain holds still.
    events[1].eventValues.immediate = {128, 0.5f};
    ASSERT_EQ(AudioUnitScheduleParameters(host.unit(), events, 2), noErr);
    ASSERT_EQ(host.render(256), noErr);
    ASSERT_EQ(journal().slices.size(), 2u);
    EXPECT_EQ(journal().slices[0].gain, 0.25f); // (0 + 64) / 256
    EXPECT_EQ(journal().slices[1].gain, 0.75f); // (128 + 64) / 256
}

// The event at frame 256 must neither add a slice nor touch the last frame, yet its value must be
// in the store once the render returns. The event at frame 64 makes the two slices expected
// without bypass.
TEST_F(UnitRenderTest, AnEventBeyondTheBlockTakesEffectAfterIt)
{
    for (const bool bypass : {false, true})
    {
        journal() = probe::Journal{};
        ProbeHost host;
        prepare(host, 1);
        setBypass(host, bypass);
        AudioUnitParameterEvent events[2]{};
        events[0].eventType = kParameterEvent_Immediate;
        events[0].eventValues.immediate = {256, 3.0f}; // the first frame after the block
        events[1].eventType = kParameterEvent_Immediate;
        events[1].parameter = 1;
        events[1].eventValues.immediate = {64, 0.5f};
        ASSERT_EQ(AudioUnitScheduleParameters(host.unit(), events, 2), noErr);
        ASSERT_EQ(host.render(256), noErr);
        // Bypassed, the effect is not called but the store still follows the events.
        ASSERT_EQ(journal().slices.size(), bypass ? 0u : 2u);
        for (const probe::Slice& s : journal().slices)
        {
            EXPECT_EQ(s.gain, 0.5f);
        }
        EXPECT_EQ(host.output(0)[255], ProbeHost::source(0, 255) * (bypass ? 1.0f : 0.5f));
        Float32 value = 0.0f;
        AudioUnitGetParameter(host.unit(), 0, kAudioUnitScope_Global, 0, &value);
        EXPECT_EQ(value, 3.0f);
        AudioUnitGetParameter(host.unit(), 1, kAudioUnitScope_Global, 0, &value);
        EXPECT_EQ(value, 0.5f);
    }
}

TEST_F(UnitRenderTest, TooManyEventsForOneCycleAreRefused)
{
    ProbeHost host;
    prepare(host, 1);
    // One more than a cycle can hold. The events all share frame 0, so the limit counts events and
    // not distinct offsets.
    std::vector<AudioUnitParameterEvent> events(AUBase::kMaxScheduledEvents + 1);
    for (auto& e : events)
    {
        e.eventType = kParameterEvent_Immediate;
        e.eventValues.immediate = {0, 1.0f};
    }
    EXPECT_EQ(
        AudioUnitScheduleParameters(host.unit(), events.data(), static_cast<UInt32>(events.size())),
        kAudio_ParamError);
    // A full load is accepted straight after the refusal, which shows that the refused call queued
    // none of its events.
    EXPECT_EQ(AudioUnitScheduleParameters(host.unit(), events.data(), AUBase::kMaxScheduledEvents),
              noErr);
    // Nothing has been rendered in between, so the queue is still full and even a single event is
    // refused.
    EXPECT_EQ(AudioUnitScheduleParameters(host.unit(), events.data(), 1), kAudio_ParamError);
    EXPECT_EQ(AudioUnitScheduleParameters(host.unit(), nullptr, 1), kAudio_ParamError);
}

TEST_F(UnitRenderTest, ChannelMessagesAreParsedAndOthersAreNotForwarded)
{
    ProbeHost host;
    struct Case
    {
        UInt32 status;
        bool forwarded;
        UInt8 type;
        UInt8 channel;
    };
    // The high four bits of the status give the message type and the low four the channel: 0x92
    // becomes type 0x90 on channel 2. Statuses from 0xF0 up carry no channel, and 0x7F lacks the
    // top bit that marks a status byte; these are accepted with noErr but not passed on.
    const Case cases[] = {{0x92, true, 0x90, 2}, {0x80, true, 0x80, 0}, {0xEF, true, 0xE0, 15},
                          {0xB5, true, 0xB0, 5}, {0xF0, false, 0, 0},   {0xF8, false, 0, 0},
                          {0x7F, false, 0, 0},   {0xFF, false, 0, 0}};
    for (const Case& c : cases)
    {
        journal().midi.clear();
        EXPECT_EQ(MusicDeviceMIDIEvent(host.unit(), c.status, 60, 100, 17), noErr);
        ASSERT_EQ(journal().midi.size(), c.forwarded ? 1u : 0u) << std::hex << c.status;
        if (c.forwarded)
        {
            const probe::Midi& m = journal().midi[0];
            EXPECT_EQ(m.status, c.type);
            EXPECT_EQ(m.channel, c.channel);
            EXPECT_EQ(m.data1, 60);
            EXPECT_EQ(m.data2, 100);
            EXPECT_EQ(m.frame, 17u);
        }
    }
    // The message must arrive whole, with its opening 0xF0 and closing 0xF7 included.
    const UInt8 sysex[] = {0xF0, 0x7D, 0x01, 0xF7};
    EXPECT_EQ(MusicDeviceSysEx(host.unit(), sysex, sizeof sysex), noErr);
    ASSERT_EQ(journal().sysex.size(), 1u);
    EXPECT_EQ(journal().sysex[0], std::vector<UInt8>(sysex, sysex + 4));
    EXPECT_EQ(MusicDeviceSysEx(host.unit(), nullptr, 3), kAudio_ParamError);
}

} // namespace
