// The base's standard properties through the AudioUnit calls: sizes, scopes and write rules,
// stream formats and rates, the maximum slice, presets, element names, parameters, the entry's
// exception statuses and the event listeners.

#include "tests/platform/ausdk/ProbeUnit.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <string>

namespace
{

using probe::journal;
using probe::ProbeHost;

// Gives each test a fresh journal, so counters and requested failures from an earlier test cannot
// carry over.
class UnitPropertiesTest : public ::testing::Test
{
protected:
    void SetUp() override { journal() = probe::Journal{}; }
};

// Copies the string without releasing it, so the caller still owns its reference and must drop it
// after the call.
std::string text(CFStringRef s)
{
    char buffer[256] = {};
    CFStringGetCString(s, buffer, sizeof buffer, kCFStringEncodingUTF8);
    return buffer;
}

// Asks for each property's size and write permission in one scope. Size and permission are
// compared only where the call should succeed.
TEST_F(UnitPropertiesTest, StandardPropertiesAnswerTheirSizesScopesAndWritability)
{
    ProbeHost host;
    struct Case
    {
        AudioUnitPropertyID id;
        AudioUnitScope scope;
        OSStatus status;
        UInt32 size;
        Boolean writable;
    };
    // Sizes are those of the 64-bit types: 8 for a reference or a Float64, 40 for a stream format,
    // 16 for a preset with its padding. The global parameter list is 8 because the constructor
    // stores two ids of 4 bytes, and the input scope has none, hence 0 with noErr. The channel
    // pairs come to 8 as two pairs of 4 bytes.
    const Case cases[] = {
        {kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, noErr, 8, 1},
        {kAudioUnitProperty_ClassInfo, kAudioUnitScope_Input, kAudioUnitErr_InvalidScope, 0, 0},
        {kAudioUnitProperty_SampleRate, kAudioUnitScope_Output, noErr, 8, 1},
        {kAudioUnitProperty_SampleRate, kAudioUnitScope_Global, kAudioUnitErr_InvalidScope, 0, 0},
        {kAudioUnitProperty_ParameterList, kAudioUnitScope_Global, noErr, 8, 0},
        {kAudioUnitProperty_ParameterList, kAudioUnitScope_Input, noErr, 0, 0},
        {kAudioUnitProperty_ParameterInfo, kAudioUnitScope_Global, noErr, 104, 0},
        {kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, noErr, 40, 1},
        {kAudioUnitProperty_ElementCount, kAudioUnitScope_Output, noErr, 4, 0},
        {kAudioUnitProperty_Latency, kAudioUnitScope_Global, noErr, 8, 0},
        {kAudioUnitProperty_SupportedNumChannels, kAudioUnitScope_Global, noErr, 8, 0},
        {kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, noErr, 4, 1},
        {kAudioUnitProperty_TailTime, kAudioUnitScope_Global, kAudioUnitErr_InvalidProperty, 0, 0},
        {kAudioUnitProperty_BypassEffect, kAudioUnitScope_Global, noErr, 4, 1},
        {kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, noErr, 16, 1},
        {kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Output, kAudioUnitErr_InvalidScope,
         0, 0},
        {kAudioUnitProperty_FactoryPresets, kAudioUnitScope_Global, noErr, 8, 0},
        {kAudioUnitProperty_InPlaceProcessing, kAudioUnitScope_Global, noErr, 4, 1},
        {kAudioUnitProperty_ElementName, kAudioUnitScope_Output, noErr, 8, 1},
        {kAudioUnitProperty_PresentPreset, kAudioUnitScope_Global, noErr, 16, 1},
        {kAudioUnitProperty_CPULoad, kAudioUnitScope_Global, kAudioUnitErr_InvalidProperty, 0, 0},
        {kAudioUnitProperty_RenderQuality, kAudioUnitScope_Global, kAudioUnitErr_InvalidProperty, 0,
         0},
        {kAudioUnitProperty_StreamFormat, kAudioUnitScope_Part, kAudioUnitErr_InvalidScope, 0, 0},
        {kAudioUnitProperty_ElementCount, kAudioUnitScope_Group, kAudioUnitErr_InvalidScope, 0, 0},
    };
    for (const Case& c : cases)
    {
        UInt32 size = 0;
        Boolean writable = 0;
        EXPECT_EQ(AudioUnitGetPropertyInfo(host.unit(), c.id, c.scope, 0, &size, &writable),
                  c.status)
            << "property " << c.id << " scope " << c.scope;
        if (c.status == noErr)
        {
            EXPECT_EQ(size, c.size) << "property " << c.id;
            EXPECT_EQ(writable, c.writable) << "property " << c.id;
        }
    }
    // The input scope is valid but has just one element, so index 1 gets an element error rather
    // than a scope error. The null pointer shows that the write permission is optional.
    UInt32 size = 0;
    EXPECT_EQ(AudioUnitGetPropertyInfo(host.unit(), kAudioUnitProperty_StreamFormat,
                                       kAudioUnitScope_Input, 1, &size, nullptr),
              kAudioUnitErr_InvalidElement);
    // The version is the one ProbeUnit returns, so the call reached the unit itself. Selector 99
    // stands for one that the entry does not handle.
    EXPECT_EQ(CallComponentVersion(host.unit()), 0x00020001);
    EXPECT_EQ(CallComponentCanDo(host.unit(), kAudioUnitRenderSelect), 1);
    EXPECT_EQ(CallComponentCanDo(host.unit(), kMusicDeviceMIDIEventSelect), 1);
    EXPECT_EQ(CallComponentCanDo(host.unit(), 99), 0);
}

// Creating the elements again must keep the existing ones. If the second creation replaced them,
// the 0.5 stored in between would be lost and the last check would fail.
TEST_F(UnitPropertiesTest, ElementCreationIsIdempotent)
{
    ProbeHost host; // the constructor and PostConstructor both create the elements
    for (AudioUnitScope scope :
         {kAudioUnitScope_Global, kAudioUnitScope_Input, kAudioUnitScope_Output})
    {
        UInt32 count = 0;
        UInt32 size = sizeof count;
        ASSERT_EQ(AudioUnitGetProperty(host.unit(), kAudioUnitProperty_ElementCount, scope, 0,
                                       &count, &size),
                  noErr);
        EXPECT_EQ(count, 1u);
    }
    // The constructor's parameters survived the second creation.
    Float32 gain = 0.0f;
    EXPECT_EQ(AudioUnitGetParameter(host.unit(), 0, kAudioUnitScope_Global, 0, &gain), noErr);
    EXPECT_EQ(gain, 0.5f);
}

// A known property without write permission and an unknown property must give different errors, so
// a host can tell them apart.
TEST_F(UnitPropertiesTest, ReadOnlyPropertiesRefuseASet)
{
    ProbeHost host;
    // One four-byte value is offered for all ids, though some of the properties have another size.
    // The expected refusal is therefore about writing, not about the size.
    UInt32 value = 0;
    for (AudioUnitPropertyID id :
         {kAudioUnitProperty_ParameterList, kAudioUnitProperty_ParameterInfo,
          kAudioUnitProperty_ElementCount, kAudioUnitProperty_Latency,
          kAudioUnitProperty_SupportedNumChannels, kAudioUnitProperty_FactoryPresets})
    {
        EXPECT_EQ(
            AudioUnitSetProperty(host.unit(), id, kAudioUnitScope_Global, 0, &value, sizeof value),
            kAudioUnitErr_PropertyNotWritable)
            << id;
    }
    // Not a property of this unit at all, so the answer is that it is invalid and not that it is
    // read-only.
    EXPECT_EQ(AudioUnitSetProperty(host.unit(), kAudioUnitProperty_RenderQuality,
                                   kAudioUnitScope_Global, 0, &value, sizeof value),
              kAudioUnitErr_InvalidProperty);
}

// Rates arrive by two ways, the sample rate property and the stream format, and both must refuse
// the same values.
TEST_F(UnitPropertiesTest, RatesThatAreNotFinitePositiveFloatsAreRefused)
{
    ProbeHost host;
    // The last entry is finite as a Float64 but too large for a Float32, so a check for finite and
    // positive alone would let it pass.
    const Float64 bad[] = {0.0,
                           -44100.0,
                           std::numeric_limits<Float64>::quiet_NaN(),
                           std::numeric_limits<Float64>::infinity(),
                           -std::numeric_limits<Float64>::infinity(),
                           static_cast<Float64>(FLT_MAX) * 2.0};
    for (const Float64 rate : bad)
    {
        EXPECT_EQ(AudioUnitSetProperty(host.unit(), kAudioUnitProperty_SampleRate,
                                       kAudioUnitScope_Output, 0, &rate, sizeof rate),
                  kAudioUnitErr_FormatNotSupported)
            << rate;
        AudioStreamBasicDescription format = CAStreamBasicDescription::Canonical(rate, 2);
        EXPECT_EQ(AudioUnitSetProperty(host.unit(), kAudioUnitProperty_StreamFormat,
                                       kAudioUnitScope_Input, 0, &format, sizeof format),
                  kAudioUnitErr_FormatNotSupported)
            << rate;
    }
    // The refusals must come before ChangeStreamFormat is called, and the stored rate must still
    // be the default.
    EXPECT_EQ(journal().formatChanges, 0);
    Float64 rate = 0.0;
    UInt32 size = sizeof rate;
    ASSERT_EQ(AudioUnitGetProperty(host.unit(), kAudioUnitProperty_SampleRate,
                                   kAudioUnitScope_Output, 0, &rate, &size),
              noErr);
    EXPECT_EQ(rate, 44100.0);
    // The limit itself is allowed: FLT_MAX still fits a Float32, while twice that was refused
    // above.
    const Float64 largest = static_cast<Float64>(FLT_MAX);
    EXPECT_EQ(AudioUnitSetProperty(host.unit(), kAudioUnitProperty_SampleRate,
                                   kAudioUnitScope_Output, 0, &largest, sizeof largest),
              noErr);
}

// Follows one unit through its states: the same rate, a new rate, two malformed formats, then sets
// after initialisation. The order matters, as the later checks depend on the 48000 Hz set here.
TEST_F(UnitPropertiesTest, FormatsChangeOnlyOnARealChangeAndOnlyWhileUninitialised)
{
    ProbeHost host;
    const Float64 rate = 48000.0;
    const Float64 same = 44100.0;
    // Setting the rate already in force succeeds, but the unit is not told of a change.
    EXPECT_EQ(AudioUnitSetProperty(host.unit(), kAudioUnitProperty_SampleRate,
                                   kAudioUnitScope_Output, 0, &same, sizeof same),
              noErr);
    EXPECT_EQ(journal().formatChanges, 0);
    EXPECT_EQ(AudioUnitSetProperty(host.unit(), kAudioUnitProperty_SampleRate,
                                   kAudioUnitScope_Output, 0, &rate, sizeof rate),
              noErr);
    EXPECT_EQ(journal().formatChanges, 1);

    // Rate and channel count are acceptable. Only the missing non-interleaved flag makes this
    // format fail.
    AudioStreamBasicDescription format = CAStreamBasicDescription::Canonical(48000.0, 2);
    format.mFormatFlags = kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked; // interleaved
    EXPECT_EQ(AudioUnitSetProperty(host.unit(), kAudioUnitProperty_StreamFormat,
                                   kAudioUnitScope_Output, 0, &format, sizeof format),
              kAudioUnitErr_FormatNotSupported);
    // Back to the canonical layout, so the size of 20 bytes, half of the structure, is the only
    // thing wrong. The same format is used again after initialisation.
    format = CAStreamBasicDescription::Canonical(48000.0, 2);
    EXPECT_EQ(AudioUnitSetProperty(host.unit(), kAudioUnitProperty_StreamFormat,
                                   kAudioUnitScope_Output, 0, &format, 20),
              kAudioUnitErr_InvalidPropertyValue);

    ASSERT_EQ(AudioUnitInitialize(host.unit()), noErr);
    const Float64 other = 96000.0;
    EXPECT_EQ(AudioUnitSetProperty(host.unit(), kAudioUnitProperty_SampleRate,
                                   kAudioUnitScope_Output, 0, &other, sizeof other),
              kAudioUnitErr_Initialized);
    // An initialised unit still accepts the format it already has. Only a real change, like the
    // 96000 Hz above, is refused, and the counter stays at 1.
    EXPECT_EQ(AudioUnitSetProperty(host.unit(), kAudioUnitProperty_StreamFormat,
                                   kAudioUnitScope_Output, 0, &format, sizeof format),
              noErr); // no change
    EXPECT_EQ(journal().formatChanges, 1);
    UInt32 size = 0;
    // Starts at 1, so the 0 expected below must have been written by the call.
    Boolean writable = 1;
    AudioUnitGetPropertyInfo(host.unit(), kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output,
                             0, &size, &writable);
    EXPECT_EQ(writable, 0);
}

// Tests the limits first and the lock second: after initialisation the value can be read but no
// longer changed.
TEST_F(UnitPropertiesTest, TheMaximumSliceIsBoundedAndFixedWhileInitialised)
{
    ProbeHost host;
    UInt32 frames = 0;
    UInt32 size = sizeof frames;
    ASSERT_EQ(AudioUnitGetProperty(host.unit(), kAudioUnitProperty_MaximumFramesPerSlice,
                                   kAudioUnitScope_Global, 0, &frames, &size),
              noErr);
    EXPECT_EQ(frames, 1156u);
    struct Case
    {
        UInt32 frames;
        OSStatus status;
    };
    // The allowed range is 1 to 1048576 frames, both ends included, so one frame more is refused.
    // The 4096 has to stay last, because the check after initialisation expects it to be the value
    // in force.
    const Case cases[] = {{0, kAudioUnitErr_InvalidPropertyValue},
                          {(1u << 20) + 1, kAudioUnitErr_InvalidPropertyValue},
                          {0xFFFFFFFFu, kAudioUnitErr_InvalidPropertyValue},
                          {1u << 20, noErr},
                          {1, noErr},
                          {4096, noErr}};
    for (const Case& c : cases)
    {
        EXPECT_EQ(AudioUnitSetProperty(host.unit(), kAudioUnitProperty_MaximumFramesPerSlice,
                                       kAudioUnitScope_Global, 0, &c.frames, sizeof c.frames),
                  c.status)
            << c.frames;
    }
    ASSERT_EQ(AudioUnitInitialize(host.unit()), noErr);
    const UInt32 more = 8192;
    EXPECT_EQ(AudioUnitSetProperty(host.unit(), kAudioUnitProperty_MaximumFramesPerSlice,
                                   kAudioUnitScope_Global, 0, &more, sizeof more),
              kAudioUnitErr_Initialized);
    // The refused 8192 must not have been stored.
    AudioUnitGetProperty(host.unit(), kAudioUnitProperty_MaximumFramesPerSlice,
                         kAudioUnitScope_Global, 0, &frames, &size);
    EXPECT_EQ(frames, 4096u);
}

// A buffer smaller than the value is no error. The call fills what fits and reports the number of
// bytes written through size.
TEST_F(UnitPropertiesTest, ShortBuffersReceiveTheStartOfTheValue)
{
    ProbeHost host;
    Float64 rate = 0.0;
    // The sample rate is the first field of the stream format, so the first 8 bytes can be read
    // straight into a Float64.
    UInt32 size = sizeof rate; // 8 of the format's 40 bytes: the rate only
    ASSERT_EQ(AudioUnitGetProperty(host.unit(), kAudioUnitProperty_StreamFormat,
                                   kAudioUnitScope_Input, 0, &rate, &size),
              noErr);
    EXPECT_EQ(size, 8u);
    EXPECT_EQ(rate, 44100.0);

    // A class-info read too short for the pointer drops the new reference (no leak under ASan).
    UInt8 partial[4] = {};
    size = sizeof partial;
    EXPECT_EQ(AudioUnitGetProperty(host.unit(), kAudioUnitProperty_ClassInfo,
                                   kAudioUnitScope_Global, 0, partial, &size),
              noErr);
    EXPECT_EQ(size, 4u);
    AUPreset preset{};
    // 12 bytes cover the number, the padding and half of the name's pointer. Only the number can
    // be used, and the name must be neither read nor released.
    size = 12;
    EXPECT_EQ(AudioUnitGetProperty(host.unit(), kAudioUnitProperty_PresentPreset,
                                   kAudioUnitScope_Global, 0, &preset, &size),
              noErr);
    EXPECT_EQ(preset.presetNumber, -1);
}

// Covers who owns what is read, then how the current preset changes. Each read of a preset or of
// the preset list gives the caller a reference to release.
TEST_F(UnitPropertiesTest, PresetsAreHandedOutWithOneReferenceAndSelectedByNumber)
{
    ProbeHost host;
    AUPreset current{};
    UInt32 size = sizeof current;
    ASSERT_EQ(AudioUnitGetProperty(host.unit(), kAudioUnitProperty_PresentPreset,
                                   kAudioUnitScope_Global, 0, &current, &size),
              noErr);
    // Before any preset is chosen the number is -1, which is not one of the unit's factory
    // presets.
    EXPECT_EQ(current.presetNumber, -1);
    EXPECT_EQ(text(current.presetName), "Untitled");
    CFRelease(current.presetName);

    CFArrayRef presets = nullptr;
    size = sizeof presets;
    ASSERT_EQ(AudioUnitGetProperty(host.unit(), kAudioUnitProperty_FactoryPresets,
                                   kAudioUnitScope_Global, 0, &presets, &size),
              noErr);
    // Compared as a difference, because the absolute count depends on how many references the unit
    // itself holds.
    const CFIndex held = CFGetRetainCount(presets);
    CFArrayRef again = nullptr;
    AudioUnitGetProperty(host.unit(), kAudioUnitProperty_FactoryPresets, kAudioUnitScope_Global, 0,
                         &again, &size);
    // Both reads return the same array, and the second adds exactly one reference, the one taken
    // by GetPresets.
    EXPECT_EQ(again, presets);
    EXPECT_EQ(CFGetRetainCount(presets), held + 1);
    ASSERT_EQ(CFArrayGetCount(presets), 2);
    // The array holds pointers into the unit, so this record may be read only while the host is
    // open.
    const auto* loud = static_cast<const AUPreset*>(CFArrayGetValueAtIndex(presets, 1));
    EXPECT_EQ(loud->presetNumber, 1);
    CFRelease(again);
    CFRelease(presets);

    struct Case
    {
        AUPreset set;
        OSStatus status;
        SInt32 number;
        const char* name;
        Float32 gain;
    };
    // The cases run in order on one unit, and each starts from what the last one left. Factory
    // numbers 0 and 1 change the gain, negative numbers only replace number and name, so the gain
    // stays at 2.0 from the first case until Quiet sets 0.25. Number 2 is refused and leaves
    // everything as it was. The boolean in place of a name must be noticed by its type and
    // ignored.
    const Case cases[] = {
        {{1, CFSTR("Loud")}, noErr, 1, "Loud", 2.0f},
        {{2, CFSTR("None")}, kAudioUnitErr_InvalidPropertyValue, 1, "Loud", 2.0f},
        {{-5, CFSTR("Mine")}, noErr, -5, "Mine", 2.0f},
        // A custom preset without a string keeps the old name.
        {{-6, nullptr}, noErr, -6, "Mine", 2.0f},
        {{-7, static_cast<CFStringRef>(static_cast<CFTypeRef>(kCFBooleanTrue))},
         noErr,
         -7,
         "Mine",
         2.0f},
        {{0, CFSTR("Quiet")}, noErr, 0, "Quiet", 0.25f},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(AudioUnitSetProperty(host.unit(), kAudioUnitProperty_PresentPreset,
                                       kAudioUnitScope_Global, 0, &c.set, sizeof c.set),
                  c.status);
        // The size is both input and output, so it is set again before each read.
        size = sizeof current;
        AudioUnitGetProperty(host.unit(), kAudioUnitProperty_PresentPreset, kAudioUnitScope_Global,
                             0, &current, &size);
        EXPECT_EQ(current.presetNumber, c.number);
        EXPECT_EQ(text(current.presetName), c.name);
        // Each read returns a new reference to the name, so it is released in every round.
        CFRelease(current.presetName);
        Float32 gain = 0.0f;
        AudioUnitGetParameter(host.unit(), 0, kAudioUnitScope_Global, 0, &gain);
        EXPECT_EQ(gain, c.gain);
    }
}

// Reading checks scope, element and id separately. Writing an unknown id creates the parameter,
// but only until the unit is initialised.
TEST_F(UnitPropertiesTest, ParametersExistPerElementAndNewOnesOnlyWhileUninitialised)
{
    ProbeHost host;
    struct Case
    {
        AudioUnitParameterID id;
        AudioUnitScope scope;
        AudioUnitElement element;
        OSStatus get;
    };
    // The error names what is missing: the input element exists but holds no parameters, global
    // element 1 does not exist, and the part scope is not offered at all.
    const Case cases[] = {
        {0, kAudioUnitScope_Global, 0, noErr},
        {7, kAudioUnitScope_Global, 0, kAudioUnitErr_InvalidParameter},
        {0, kAudioUnitScope_Global, 1, kAudioUnitErr_InvalidElement},
        {0, kAudioUnitScope_Input, 0, kAudioUnitErr_InvalidParameter},
        {0, kAudioUnitScope_Part, 0, kAudioUnitErr_InvalidScope},
    };
    for (const Case& c : cases)
    {
        Float32 value = -1.0f;
        EXPECT_EQ(AudioUnitGetParameter(host.unit(), c.id, c.scope, c.element, &value), c.get);
    }
    EXPECT_EQ(AudioUnitGetParameter(host.unit(), 0, 0, 0, nullptr), kAudio_ParamError);

    // Id 9 is new, and the set adds it to the global element. The same kind of set with id 10
    // fails once the unit is initialised.
    EXPECT_EQ(AudioUnitSetParameter(host.unit(), 9, kAudioUnitScope_Global, 0, 0.75f, 0), noErr);
    ASSERT_EQ(AudioUnitInitialize(host.unit()), noErr);
    EXPECT_EQ(AudioUnitSetParameter(host.unit(), 10, kAudioUnitScope_Global, 0, 0.75f, 0),
              kAudioUnitErr_InvalidParameter);
    UInt32 size = 0;
    AudioUnitGetPropertyInfo(host.unit(), kAudioUnitProperty_ParameterList, kAudioUnitScope_Global,
                             0, &size, nullptr);
    AudioUnitParameterID ids[4] = {};
    // Three ids of 4 bytes: the two from the constructor and the added 9. Asserted before the
    // read, because the next call writes that many bytes into an array of 16.
    ASSERT_EQ(size, 12u);
    AudioUnitGetProperty(host.unit(), kAudioUnitProperty_ParameterList, kAudioUnitScope_Global, 0,
                         ids, &size);
    EXPECT_EQ(ids[0], 0u);
    EXPECT_EQ(ids[1], 1u);
    EXPECT_EQ(ids[2], 9u);

    AudioUnitParameterInfo info{};
    size = sizeof info;
    // For this property the element argument carries the parameter id. Id 0 is described as Gain,
    // while 5 is refused by ProbeUnit's own check for ids above 1.
    ASSERT_EQ(AudioUnitGetProperty(host.unit(), kAudioUnitProperty_ParameterInfo,
                                   kAudioUnitScope_Global, 0, &info, &size),
              noErr);
    EXPECT_STREQ(info.name, "Gain");
    EXPECT_EQ(AudioUnitGetProperty(host.unit(), kAudioUnitProperty_ParameterInfo,
                                   kAudioUnitScope_Global, 5, &info, &size),
              kAudioUnitErr_InvalidParameter);
}

TEST_F(UnitPropertiesTest, ElementNamesAreSetAndReadBack)
{
    ProbeHost host;
    CFStringRef name = nullptr;
    UInt32 size = sizeof name;
    // A name that was never set is an error, not an empty string.
    EXPECT_EQ(AudioUnitGetProperty(host.unit(), kAudioUnitProperty_ElementName,
                                   kAudioUnitScope_Input, 0, &name, &size),
              kAudioUnitErr_InvalidPropertyValue);
    CFStringRef given = CFSTR("Main in");
    ASSERT_EQ(AudioUnitSetProperty(host.unit(), kAudioUnitProperty_ElementName,
                                   kAudioUnitScope_Input, 0, &given, sizeof given),
              noErr);
    ASSERT_EQ(AudioUnitGetProperty(host.unit(), kAudioUnitProperty_ElementName,
                                   kAudioUnitScope_Input, 0, &name, &size),
              noErr);
    EXPECT_EQ(text(name), "Main in");
    // The read handed out a reference of its own, which must be released here.
    CFRelease(name);
    // Has the size of a string reference but is another Core Foundation type, so only a type check
    // can refuse it.
    CFTypeRef notString = kCFBooleanFalse;
    EXPECT_EQ(AudioUnitSetProperty(host.unit(), kAudioUnitProperty_ElementName,
                                   kAudioUnitScope_Input, 0, &notString, sizeof notString),
              kAudioUnitErr_InvalidPropertyValue);
    EXPECT_EQ(AudioUnitSetProperty(host.unit(), kAudioUnitProperty_ElementName,
                                   kAudioUnitScope_Input, 3, &given, sizeof given),
              kAudioUnitErr_InvalidElement);
}

// Formats for input and output are accepted one by one, even with three channels. Whether the two
// fit together is decided at initialisation, against the pairs the unit lists.
TEST_F(UnitPropertiesTest, InitialisationChecksTheChannelPair)
{
    struct Case
    {
        UInt32 in;
        UInt32 out;
        OSStatus status;
    };
    // Only 1/1 and 2/2 are in the unit's list. 3/3 shows that equal counts are not enough by
    // themselves.
    const Case cases[] = {{1, 1, noErr},
                          {2, 2, noErr},
                          {1, 2, kAudioUnitErr_FormatNotSupported},
                          {2, 1, kAudioUnitErr_FormatNotSupported},
                          {3, 3, kAudioUnitErr_FormatNotSupported}};
    for (const Case& c : cases)
    {
        // A new unit for each pair, so no format or state is left from the previous case.
        ProbeHost host;
        ASSERT_EQ(host.setChannels(c.in, c.out), noErr);
        EXPECT_EQ(AudioUnitInitialize(host.unit()), c.status) << c.in << "/" << c.out;
        EXPECT_EQ(AudioUnitInitialize(host.unit()), c.status); // again: the same answer
        // Uninitialising succeeds even when the initialisation before it was refused.
        EXPECT_EQ(AudioUnitUninitialize(host.unit()), noErr);
    }
}

// Throws each kind of exception at two places, in the constructor while opening and in a property
// read on an open unit. Both must return a status, and no exception may reach the caller.
TEST_F(UnitPropertiesTest, EveryEntryTurnsExceptionsIntoStatuses)
{
    struct Case
    {
        probe::Failure failure;
        OSStatus status;
    };
    // A failed allocation becomes memFullErr, thrown status values of 32 or 16 bits come back with
    // their own number, and any other exception gives -1.
    const Case cases[] = {{probe::Failure::BadAlloc, memFullErr},
                          {probe::Failure::Status32, -12345},
                          {probe::Failure::Status16, -321},
                          {probe::Failure::Other, -1}};
    for (const Case& c : cases)
    {
        journal() = probe::Journal{};
        journal().failConstruction = c.failure;
        // A value that is not null, never used as an instance. It makes the null check below prove
        // that the failed open cleared the variable.
        ComponentInstance ci = reinterpret_cast<ComponentInstance>(std::uintptr_t{0x10});
        EXPECT_EQ(OpenAComponent(probe::component(), &ci), c.status);
        EXPECT_EQ(ci, nullptr);
        // Must be cleared before the host below opens its own unit, or that open would fail as
        // well.
        journal().failConstruction = probe::Failure::None;

        ProbeHost host;
        // Set only after the host is open, so the exception comes from the property read.
        journal().failParameterInfo = c.failure;
        AudioUnitParameterInfo info{};
        UInt32 size = sizeof info;
        EXPECT_EQ(AudioUnitGetProperty(host.unit(), kAudioUnitProperty_ParameterInfo,
                                       kAudioUnitScope_Global, 0, &info, &size),
                  c.status);
        journal().failParameterInfo = probe::Failure::None;
    }
    // The open lock was released on every failed path: a later open works.
    ProbeHost after;
    EXPECT_NE(after.unit(), nullptr);
}

// The handle outlives its unit on purpose. Using it afterwards must give an error status.
TEST_F(UnitPropertiesTest, ClosingDestroysTheUnitAndLeavesAStaleHandle)
{
    AudioUnit unit = nullptr;
    {
        // The inner block ends the host's life, and its destructor closes the component, before
        // the checks run.
        ProbeHost host;
        unit = host.unit();
    }
    EXPECT_EQ(journal().destroyed, 1);
    Float32 value = 0.0f;
    EXPECT_EQ(AudioUnitGetParameter(unit, 0, 0, 0, &value), badComponentInstance);
}

// ---------------------------------------------------------------------------------------------
// Listeners

struct Heard
{
    // One entry is added to types and to values per call, so equal indexes belong together. The
    // properties list grows only on property changes and does not line up with them.
    std::vector<AudioUnitEventType> types;
    std::vector<Float32> values;
    std::vector<AudioUnitPropertyID> properties;
};

// The refCon given when the listener was created is the Heard to write to, so it must outlive the
// listener's last notification.
void recordEvent(void* refCon, void* /*object*/, const AudioUnitEvent* event, UInt64 /*time*/,
                 AudioUnitParameterValue value)
{
    auto* heard = static_cast<Heard*>(refCon);
    heard->types.push_back(event->mEventType);
    heard->values.push_back(value);
    // The argument is a union, so the property member may be read only for this event type.
    if (event->mEventType == kAudioUnitEvent_PropertyChange)
    {
        heard->properties.push_back(event->mArgument.mProperty.mPropertyID);
    }
}

// Builds an event for the global scope, element 0. The same helper serves for subscribing and for
// notifying, so the two descriptions match.
AudioUnitEvent parameterEvent(AudioUnit unit, AudioUnitEventType type, AudioUnitParameterID id)
{
    AudioUnitEvent e{};
    e.mEventType = type;
    e.mArgument.mParameter = AudioUnitParameter{unit, id, kAudioUnitScope_Global, 0};
    return e;
}

// Two listeners subscribe to the same three events, and one of them then acts as the sender. The
// checks follow each call directly, so the events must have been delivered by the time it returns.
TEST_F(UnitPropertiesTest, ListenersHearGesturesAndSetsInOrderAndNotTheSender)
{
    ProbeHost host;
    Heard heard;
    Heard sender;
    AUEventListenerRef listener = nullptr;
    AUEventListenerRef sending = nullptr;
    ASSERT_EQ(AUEventListenerCreate(&recordEvent, &heard, nullptr, nullptr, 0.0f, 0.0f, &listener),
              noErr);
    ASSERT_EQ(AUEventListenerCreate(&recordEvent, &sender, nullptr, nullptr, 0.0f, 0.0f, &sending),
              noErr);
    // Subscribing the sender as well is what makes its empty record meaningful: it is left out
    // because it sent the events, not for lack of interest.
    for (AUEventListenerRef l : {listener, sending})
    {
        for (AudioUnitEventType type :
             {kAudioUnitEvent_BeginParameterChangeGesture, kAudioUnitEvent_ParameterValueChange,
              kAudioUnitEvent_EndParameterChangeGesture})
        {
            const AudioUnitEvent e = parameterEvent(host.unit(), type, 0);
            ASSERT_EQ(AUEventListenerAddEventType(l, nullptr, &e), noErr);
        }
    }
    const AudioUnitEvent begin =
        parameterEvent(host.unit(), kAudioUnitEvent_BeginParameterChangeGesture, 0);
    const AudioUnitEvent end =
        parameterEvent(host.unit(), kAudioUnitEvent_EndParameterChangeGesture, 0);
    const AudioUnitParameter gain{host.unit(), 0, kAudioUnitScope_Global, 0};
    const AudioUnitParameter spare{host.unit(), 1, kAudioUnitScope_Global, 0};

    AUEventListenerNotify(sending, nullptr, &begin);
    EXPECT_EQ(AUParameterSet(sending, nullptr, &gain, 1.5f, 0), noErr);
    AUParameterSet(sending, nullptr, &spare, 0.25f, 0); // nobody listens to parameter 1
    AUEventListenerNotify(sending, nullptr, &end);

    // Order counts here: gesture begin, value, gesture end. The change of parameter 1 must not
    // appear between them.
    EXPECT_EQ(heard.types,
              (std::vector<AudioUnitEventType>{kAudioUnitEvent_BeginParameterChangeGesture,
                                               kAudioUnitEvent_ParameterValueChange,
                                               kAudioUnitEvent_EndParameterChangeGesture}));
    EXPECT_EQ(heard.values[1], 1.5f);
    EXPECT_TRUE(sender.types.empty());
    // Both sets count, including the one no listener heard. The defaults stored by the constructor
    // go straight to the element and are not counted.
    EXPECT_EQ(journal().setParameterCalls, 2); // through the unit's own set

    // Any parameter: every listener of the unit and scope hears it, with the current value.
    heard = Heard{};
    // The id is a wildcard. Although the listener subscribed to three event types for parameter 0,
    // it gets one call, with the 1.5 that was set before.
    const AudioUnitParameter any{host.unit(), kAUParameterAnyID, kAudioUnitScope_Global, 0};
    AUParameterListenerNotify(nullptr, nullptr, &any);
    ASSERT_EQ(heard.types.size(), 1u);
    EXPECT_EQ(heard.values[0], 1.5f);

    // A failed set notifies nothing.
    heard = Heard{};
    // Element 4 does not exist in the global scope, so the set fails before any listener may be
    // told.
    const AudioUnitParameter missing{host.unit(), 0, kAudioUnitScope_Global, 4};
    EXPECT_EQ(AUParameterSet(nullptr, nullptr, &missing, 1.0f, 0), kAudioUnitErr_InvalidElement);
    EXPECT_TRUE(heard.types.empty());

    EXPECT_EQ(AUListenerDispose(listener), noErr);
    // A second dispose of the same listener must be recognised and answered with an error.
    EXPECT_EQ(AUListenerDispose(listener), kAudio_ParamError);
    AUParameterSet(nullptr, nullptr, &gain, 1.0f, 0);
    // The record was emptied before the failed set, so an entry here would mean that the disposed
    // listener was still called.
    EXPECT_TRUE(heard.types.empty());
    AUListenerDispose(sending);
}

// The event comes from the plain property call. The test sends no notification itself, so the set
// must lead to it.
TEST_F(UnitPropertiesTest, PropertyChangesReachEventListenersThroughTheUnit)
{
    ProbeHost host;
    Heard heard;
    AUEventListenerRef listener = nullptr;
    ASSERT_EQ(AUEventListenerCreate(&recordEvent, &heard, nullptr, nullptr, 0.0f, 0.0f, &listener),
              noErr);
    // The event names unit, property, scope and element. The same description is used later to
    // remove the subscription.
    AudioUnitEvent e{};
    e.mEventType = kAudioUnitEvent_PropertyChange;
    e.mArgument.mProperty =
        AudioUnitProperty{host.unit(), kAudioUnitProperty_PresentPreset, kAudioUnitScope_Global, 0};
    ASSERT_EQ(AUEventListenerAddEventType(listener, nullptr, &e), noErr);
    const AUPreset loud{1, CFSTR("Loud")};
    AudioUnitSetProperty(host.unit(), kAudioUnitProperty_PresentPreset, kAudioUnitScope_Global, 0,
                         &loud, sizeof loud);
    EXPECT_EQ(heard.properties,
              (std::vector<AudioUnitPropertyID>{kAudioUnitProperty_PresentPreset}));
    ASSERT_EQ(AUEventListenerRemoveEventType(listener, nullptr, &e), noErr);
    AudioUnitSetProperty(host.unit(), kAudioUnitProperty_PresentPreset, kAudioUnitScope_Global, 0,
                         &loud, sizeof loud);
    // Still the one entry from before: the second set happened after the subscription was removed.
    EXPECT_EQ(heard.properties.size(), 1u);
    AUListenerDispose(listener);
}

// Context for disposeBoth. It belongs to the test and not to the listener, so it can still be read
// after the listener is gone.
struct Disposer
{
    AUEventListenerRef self = nullptr;
    AUEventListenerRef other = nullptr;
    int heard = 0;
};

// Counts itself first, then disposes of the other listener and finally of the one whose callback
// is running. Taking the other first means it is gone before the notifier could turn to it.
void disposeBoth(void* refCon, void* /*object*/, const AudioUnitEvent* /*event*/, UInt64 /*time*/,
                 AudioUnitParameterValue /*value*/)
{
    auto* d = static_cast<Disposer*>(refCon);
    ++d->heard;
    AUListenerDispose(d->other);
    AUListenerDispose(d->self);
}

// Each listener disposes of both when called, so the list of listeners changes while it is being
// worked through.
TEST_F(UnitPropertiesTest, AListenerMayDisposeListenersWhileBeingTold)
{
    ProbeHost host;
    Disposer first;
    Disposer second;
    ASSERT_EQ(
        AUEventListenerCreate(&disposeBoth, &first, nullptr, nullptr, 0.0f, 0.0f, &first.self),
        noErr);
    ASSERT_EQ(
        AUEventListenerCreate(&disposeBoth, &second, nullptr, nullptr, 0.0f, 0.0f, &second.self),
        noErr);
    // Linked crosswise, and only now, since both references exist only after both creations. The
    // setup is symmetric, so the test does not depend on which listener is told first.
    first.other = second.self;
    second.other = first.self;
    const AudioUnitEvent begin =
        parameterEvent(host.unit(), kAudioUnitEvent_BeginParameterChangeGesture, 0);
    AUEventListenerAddEventType(first.self, nullptr, &begin);
    AUEventListenerAddEventType(second.self, nullptr, &begin);
    EXPECT_EQ(AUEventListenerNotify(nullptr, nullptr, &begin), noErr);
    // The first one told disposed of both: the second is not called.
    EXPECT_EQ(first.heard + second.heard, 1);
    // No listener is left, yet notifying still succeeds, and the total stays at 1.
    EXPECT_EQ(AUEventListenerNotify(nullptr, nullptr, &begin), noErr);
    EXPECT_EQ(first.heard + second.heard, 1);
}

} // namespace
