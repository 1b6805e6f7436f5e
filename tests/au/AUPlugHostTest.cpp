// The unit as a host meets it: the requests the adapter sends to the effect, parameters and their
// errors, gestures, properties, factory presets, and an open that fails halfway.

#include "plugin/FactoryPrograms.h"
#include "tests/au/Allocations.h"
#include "tests/au/AuPlugHarness.h"
#include "tests/hosts/au/EventRecorder.h"

#include <dlfcn.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>

namespace
{

using auplug::AuPlugTest;
using auplug::Request;
using auplug::RequestRecorder;

// The order matters: ids() is compared with this vector as a whole, so the unit must list its
// parameters as 0 to 6 in ascending order, with none missing or added.
std::vector<AudioUnitParameterID> allIds()
{
    return {0, 1, 2, 3, 4, 5, 6};
}

/**
 * Opens a fresh unit of the bundle, has the listener watch every parameter and hands out the
 * unit's effect (property 5000); use under ASSERT_NO_FATAL_FAILURE.
 */
void openWatched(auhost::HostedUnit& unit, auhost::EventRecorder& listener, AudioEffect*& effect)
{
    std::string error;
    ASSERT_TRUE(unit.open(auplug::bundle().component(), error)) << error;
    for (AudioUnitParameterID id : allIds())
    {
        // The watches are set before the caller makes its first edit, so the listener hears each
        // event from the start.
        ASSERT_EQ(listener.watchParameter(unit.handle(), id), 0);
    }
    // The effect pointer is borrowed from the unit and is valid only while that unit stays open;
    // nothing here releases it.
    ASSERT_EQ(unit.get(5000, kAudioUnitScope_Global, 0, effect), 0);
}

// One row of the traffic table. The requests made by `act` must equal `expected` in number, order
// and fields, and an empty list means that nothing may reach the effect.
struct TrafficCase
{
    const char* name;
    std::function<void(auhost::HostedUnit&)> setUp; // before recording
    std::function<OSStatus(auhost::HostedUnit&)> act;
    OSStatus status;
    std::vector<Request> expected;
};

// Returns the status instead of asserting, so the same call can serve as a row's set-up, wrapped
// in ASSERT_EQ, or as the recorded action.
OSStatus setOutputRate(auhost::HostedUnit& u, Float64 rate)
{
    return u.set(kAudioUnitProperty_SampleRate, kAudioUnitScope_Output, 0, rate);
}

// Each row gets a unit of its own, so no rate, bypass or preset carries over from the row before.
// Rows that need an earlier state build it in `setUp`, whose requests are not recorded.
TEST_F(AuPlugTest, SendsTheEffectTheRequestsOfEachHostAction)
{
    const auto nothing = [](auhost::HostedUnit&) {};
    // ASSERT_EQ leaves the enclosing function with a plain return, so it compiles only in a
    // function returning void. That is why set-up steps return nothing and actions return a
    // status.
    const auto initialised = [](auhost::HostedUnit& u) { ASSERT_EQ(u.initialize(), 0); };
    // A reset is three requests in this order: suspend (value 0), the sample rate, resume (value
    // 1). The on/off state travels in the value field and the rate in the float field; 44100 is
    // the rate of a unit that was never told another.
    const std::vector<Request> reset44 = {{effMainsChanged, 0, 0, 0.0f},
                                          {effSetSampleRate, 0, 0, 44100.0f},
                                          {effMainsChanged, 0, 1, 0.0f}};
    const std::vector<TrafficCase> cases = {
        {"output rate 48000 while uninitialised",
         nothing,
         [](auhost::HostedUnit& u) { return setOutputRate(u, 48000.0); },
         0,
         {{effSetSampleRate, 0, 0, 48000.0f}}},
        {"the same rate again reaches nothing",
         [](auhost::HostedUnit& u) { ASSERT_EQ(setOutputRate(u, 48000.0), 0); },
         [](auhost::HostedUnit& u) { return setOutputRate(u, 48000.0); },
         0,
         {}},
        {"input rate: the output's rate is sent",
         nothing,
         [](auhost::HostedUnit& u)
         { return u.set(kAudioUnitProperty_SampleRate, kAudioUnitScope_Input, 0, 96000.0); },
         0,
         {{effSetSampleRate, 0, 0, 44100.0f}}},
        {"initialise at 48000",
         [](auhost::HostedUnit& u) { ASSERT_EQ(setOutputRate(u, 48000.0), 0); },
         [](auhost::HostedUnit& u) { return u.initialize(); },
         0,
         {{effSetSampleRate, 0, 0, 48000.0f}}},
        {"initialise 1 in / 2 out fails after the rate",
         [](auhost::HostedUnit& u)
         {
             // Only the input becomes mono, so the output still has two channels and initialising
             // must fail. The row expects the rate request all the same: the rate goes out before
             // the channel counts are refused.
             const auto mono = auhost::canonicalFormat(44100.0, 1);
             ASSERT_EQ(u.set(kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, 0, mono), 0);
         },
         [](auhost::HostedUnit& u) { return u.initialize(); },
         kAudioUnitErr_FormatNotSupported,
         {{effSetSampleRate, 0, 0, 44100.0f}}},
        {"reset global", nothing,
         [](auhost::HostedUnit& u)
         { return AudioUnitReset(u.handle(), kAudioUnitScope_Global, 0); },
         0, reset44},
        {"reset input, initialised", initialised,
         [](auhost::HostedUnit& u) { return AudioUnitReset(u.handle(), kAudioUnitScope_Input, 0); },
         0, reset44},
        {"reset output element 3", nothing,
         [](auhost::HostedUnit& u)
         { return AudioUnitReset(u.handle(), kAudioUnitScope_Output, 3); },
         0, reset44},
        {"bypass on", initialised, [](auhost::HostedUnit& u) { return u.setBypass(true); }, 0, {}},
        {"bypass off while initialised",
         [](auhost::HostedUnit& u)
         {
             // Bypass has to be on already for switching it off to cause a reset. Initialising
             // belongs here too, as it sends a rate request of its own that would otherwise be
             // recorded ahead of the three expected ones.
             ASSERT_EQ(u.initialize(), 0);
             ASSERT_EQ(u.setBypass(true), 0);
         },
         [](auhost::HostedUnit& u) { return u.setBypass(false); }, 0, reset44},
        {"factory preset 3",
         nothing,
         [](auhost::HostedUnit& u) {
             // The preset's number becomes the value of effSetProgram unchanged; its name is not
             // part of the request.
             return u.setPresentPreset(AUPreset{3, CFSTR("Three")});
         },
         0,
         {{effSetProgram, 0, 3, 0.0f}}},
        {"factory preset 10",
         nothing,
         [](auhost::HostedUnit& u) {
             // With ten presets numbered 0 to 9, 10 is the first number out of range. It is
             // refused before any request is made, so the effect keeps its program.
             return u.setPresentPreset(AUPreset{10, CFSTR("Ten")});
         },
         kAudioUnitErr_InvalidPropertyValue,
         {}},
        {"note-on",
         nothing,
         [](auhost::HostedUnit& u) { return MusicDeviceMIDIEvent(u.handle(), 0x92, 60, 100, 17); },
         0,
         {{effProcessEvents, 0, 0, 0.0f}}},
        {"system exclusive is not forwarded",
         nothing,
         [](auhost::HostedUnit& u)
         {
             // The message is complete, from its start byte 0xF0 to its end byte 0xF7, and the
             // call still answers 0: the unit accepts system exclusive data without passing it on.
             const UInt8 message[] = {0xF0, 0x7E, 0x7F, 0xF7};
             return MusicDeviceSysEx(u.handle(), message, sizeof message);
         },
         0,
         {}},
        {"parameter info 2",
         nothing,
         [](auhost::HostedUnit& u)
         {
             AudioUnitParameterInfo info{};
             const OSStatus status = u.parameterInfo(2, info);
             // The name string comes with a reference that the caller owns. The status is kept in
             // a local so that the string can be released before returning.
             CFRelease(info.cfNameString);
             return status;
         },
         0,
         {{effGetParamName, 2, 0, 0.0f}}},
    };
    for (const TrafficCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        auhost::HostedUnit fresh;
        std::string error;
        ASSERT_TRUE(fresh.open(auplug::bundle().component(), error)) << error;
        // This runs before the recorder exists, so the recorded list starts with the first request
        // that `act` causes.
        c.setUp(fresh);
        AudioEffect* effect = nullptr;
        ASSERT_EQ(fresh.get(5000, kAudioUnitScope_Global, 0, effect), 0);
        // Declared after `fresh`, the recorder is destroyed before it, while the effect record it
        // was given still belongs to an open unit.
        RequestRecorder recorder(effect->getAeffect());
        // A wrong status does not end the row, so the requests are compared as well and both
        // differences show in one run.
        EXPECT_EQ(c.act(fresh), c.status);
        EXPECT_EQ(recorder.requests, c.expected);
    }
}

TEST_F(AuPlugTest, ForwardsAChannelMessageAsOneVstMidiEvent)
{
    RequestRecorder recorder(record());
    ASSERT_EQ(MusicDeviceMIDIEvent(unit.handle(), 0x92, 60, 100, 17), 0);
    // The size is asserted, not just expected, because the next lines index the first element.
    ASSERT_EQ(recorder.midi.size(), 1u);
    const VstMidiEvent& e = recorder.midi[0];
    EXPECT_EQ(recorder.eventCounts[0], 1);
    EXPECT_EQ(e.type, kVstMidiType);
    // 32 is the size of the whole event structure: six 32-bit fields make 24 bytes, the four MIDI
    // bytes 28, and the four single-byte fields after them 32.
    EXPECT_EQ(e.byteSize, 32);
    // The offset given to MusicDeviceMIDIEvent, 17 frames into the next block, must arrive
    // unchanged as the event's delta.
    EXPECT_EQ(e.deltaFrames, 17);
    EXPECT_EQ(e.flags, 0);
    EXPECT_EQ(e.noteLength, 0);
    EXPECT_EQ(e.noteOffset, 0);
    // midiData holds plain char, which is signed on common platforms: 0x92 would then read as -110
    // and never equal 146. The data bytes below stay under 128 and need no cast.
    EXPECT_EQ(static_cast<unsigned char>(e.midiData[0]), 0x92);
    EXPECT_EQ(e.midiData[1], 60);
    EXPECT_EQ(e.midiData[2], 100);
    // A channel message fills at most three bytes, so the fourth must be zero and not left over
    // from elsewhere.
    EXPECT_EQ(e.midiData[3], 0);
    EXPECT_EQ(e.detune, 0);
    EXPECT_EQ(e.noteOffVelocity, 0);
}

TEST_F(AuPlugTest, DescribesSevenGenericParameters)
{
    // Indexed by parameter ID, so the order of the names is part of what is checked.
    const char* names[] = {"Gain", "Level", "Bass", "Treble", "Boost", "Invert", "Quality"};
    EXPECT_EQ(ids(), allIds());
    for (AudioUnitParameterID id = 0; id < auplug::kNumParams; ++id)
    {
        AudioUnitParameterInfo info{};
        ASSERT_EQ(unit.parameterInfo(id, info), 0);
        // The unit gives the name twice, as a char array and as a CFString, and hosts may read
        // either one. Both must hold the same text.
        EXPECT_STREQ(info.name, names[id]);
        char text[64] = {};
        ASSERT_TRUE(
            CFStringGetCString(info.cfNameString, text, sizeof text, kCFStringEncodingUTF8));
        EXPECT_STREQ(text, names[id]);
        CFRelease(info.cfNameString);
        EXPECT_EQ(info.unit, kAudioUnitParameterUnit_Generic);
        EXPECT_EQ(info.minValue, 0.0f);
        EXPECT_EQ(info.maxValue, 1.0f);
        EXPECT_EQ(info.defaultValue, 0.5f);
        // The flags are compared as one word, so gaining or losing a single flag fails here.
        EXPECT_EQ(info.flags, 0xE8000011u);
    }
    AudioUnitParameterInfo info{};
    // IDs run from 0 to 6, so 7 is the first one past the end.
    EXPECT_EQ(unit.parameterInfo(7, info), kAudioUnitErr_InvalidParameter);
    // The raw call is needed because parameterInfo() takes no scope. For this property the element
    // argument carries the parameter ID, so ID 0, valid in the global scope, is refused here for
    // its scope alone.
    UInt32 size = sizeof info;
    EXPECT_EQ(AudioUnitGetProperty(unit.handle(), kAudioUnitProperty_ParameterInfo,
                                   kAudioUnitScope_Input, 0, &info, &size),
              kAudioUnitErr_InvalidParameter);
}

// One get or set request together with what it must answer. For a get, `value` is ignored and the
// status is what counts.
struct ParameterCall
{
    const char* name;
    bool set;
    AudioUnitParameterID id;
    AudioUnitScope scope;
    AudioUnitElement element;
    float value;
    OSStatus status;
    float effectValue; // what the effect holds for parameter 2 afterwards; NaN: unchanged
};

// The rows fix the order of the checks too. ID 7 with element 1 is wrong twice and must answer
// InvalidParameter, while ID 2 with element 1 answers InvalidElement: scope and ID come before the
// element.
TEST_F(AuPlugTest, ChecksEveryParameterRequestBeforeTouchingTheEffect)
{
    // This NaN has two uses: it is the value sent in the "set NaN" row, and in the last column it
    // marks that the effect's value must stay as it was.
    const float same = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Finite values outside the range are clamped and succeed, 2.0 to 1.0 and -1.0 to 0.0, while
    // NaN and the infinities are refused. The third row leaves parameter 2 at 0.0, so a refused
    // 0.125 that slipped through would show.
    const ParameterCall calls[] = {
        {"set 0.25", true, 2, kAudioUnitScope_Global, 0, 0.25f, 0, 0.25f},
        {"set above the range", true, 2, kAudioUnitScope_Global, 0, 2.0f, 0, 1.0f},
        {"set below the range", true, 2, kAudioUnitScope_Global, 0, -1.0f, 0, 0.0f},
        {"set NaN", true, 2, kAudioUnitScope_Global, 0, same, kAudioUnitErr_InvalidParameter, same},
        {"set infinity", true, 2, kAudioUnitScope_Global, 0, inf, kAudioUnitErr_InvalidParameter,
         same},
        {"set -infinity", true, 2, kAudioUnitScope_Global, 0, -inf, kAudioUnitErr_InvalidParameter,
         same},
        {"set ID 7", true, 7, kAudioUnitScope_Global, 0, 0.5f, kAudioUnitErr_InvalidParameter,
         same},
        {"set ID 1000000", true, 1000000, kAudioUnitScope_Global, 0, 0.5f,
         kAudioUnitErr_InvalidParameter, same},
        {"set global element 1", true, 2, kAudioUnitScope_Global, 1, 0.125f,
         kAudioUnitErr_InvalidElement, same},
        {"set ID 7 of element 1", true, 7, kAudioUnitScope_Global, 1, 0.125f,
         kAudioUnitErr_InvalidParameter, same},
        {"set input scope", true, 2, kAudioUnitScope_Input, 0, 0.125f,
         kAudioUnitErr_InvalidParameter, same},
        {"set output scope", true, 0, kAudioUnitScope_Output, 0, 0.125f,
         kAudioUnitErr_InvalidParameter, same},
        {"get ID 7", false, 7, kAudioUnitScope_Global, 0, 0.0f, kAudioUnitErr_InvalidParameter,
         same},
        {"get global element 1", false, 2, kAudioUnitScope_Global, 1, 0.0f,
         kAudioUnitErr_InvalidElement, same},
        {"get input scope", false, 2, kAudioUnitScope_Input, 0, 0.0f,
         kAudioUnitErr_InvalidParameter, same},
    };
    // Both passes use the same unit, so the second starts from the values the first left behind.
    // Reading `before` anew for each call keeps the rows valid in either pass.
    for (bool initialised : {false, true})
    {
        if (initialised)
        {
            ASSERT_EQ(unit.initialize(), 0);
        }
        for (const ParameterCall& c : calls)
        {
            SCOPED_TRACE(std::string(c.name) + (initialised ? ", initialised" : ""));
            // Read from the effect's own record and not through the unit, so that the unit's store
            // cannot vouch for itself.
            const float before = record()->getParameter(record(), 2);
            AudioUnitParameterValue value = 0.0f;
            const OSStatus status =
                c.set ? AudioUnitSetParameter(unit.handle(), c.id, c.scope, c.element, c.value, 0)
                      : AudioUnitGetParameter(unit.handle(), c.id, c.scope, c.element, &value);
            EXPECT_EQ(status, c.status);
            const float after = record()->getParameter(record(), 2);
            // The marker must be recognised with isnan, since NaN is unequal even to itself and a
            // plain comparison would never match.
            EXPECT_EQ(after, std::isnan(c.effectValue) ? before : c.effectValue);
            ASSERT_EQ(unit.parameter(2, value), 0);
            EXPECT_EQ(value, after); // the store follows the effect
            // A set to an unknown ID such as 1000000 must not create a parameter, so the global
            // list has to be the same after each call and the input scope's list still empty.
            EXPECT_EQ(ids(), allIds());
            std::vector<AudioUnitParameterID> other;
            ASSERT_EQ(unit.parameterList(kAudioUnitScope_Input, other), 0);
            EXPECT_TRUE(other.empty());
        }
    }
}

TEST_F(AuPlugTest, ReadsTheEffectsValueWhoeverChangedIt)
{
    // The editor's way in: the effect's own setParameter, not the unit's.
    record()->setParameter(record(), 1, 0.375f);
    // Starts at a value other than 0.375, so a get that wrote nothing would fail. 0.375 is 3/8,
    // exact in a float, which makes the plain comparison valid.
    AudioUnitParameterValue value = 0.0f;
    ASSERT_EQ(unit.parameter(1, value), 0);
    EXPECT_EQ(value, 0.375f);
}

// One edit as the editor would make it; `value` counts only for an automate step.
struct GestureStep
{
    VstInt32 opcode; // 0 automate, 43 begin, 44 end
    VstInt32 index;
    float value;
};

// `answers` has one entry for each begin or end step and none for automate, which returns nothing.
// `events` is the complete sequence the listener must hear.
struct GestureCase
{
    const char* name;
    std::vector<GestureStep> steps;
    std::vector<bool> answers; // what begin and end answered, in order
    std::vector<auhost::RecordedEvent> events;
};

constexpr AudioUnitEventType kBegin = kAudioUnitEvent_BeginParameterChangeGesture;
constexpr AudioUnitEventType kEnd = kAudioUnitEvent_EndParameterChangeGesture;
constexpr AudioUnitEventType kValue = kAudioUnitEvent_ParameterValueChange;

// An automate step outside a gesture is wrapped in its own begin and end, so a host always sees a
// closed gesture. Inside a gesture held on the same parameter, only the value changes are sent.
TEST_F(AuPlugTest, TurnsTheEditorsEditsIntoGesturesAndSets)
{
    const auto ev = [](AudioUnitEventType type, AudioUnitParameterID id, float value = 0.0f) {
        return auhost::RecordedEvent{type, id, kAudioUnitScope_Global, 0, value};
    };
    // The gesture on parameter 1 does not cover parameter 2, whose set gets a begin and end of its
    // own in between. Begins and ends are passed on even when unpaired, and an index outside 0 to
    // 6 answers false and sends no event.
    const std::vector<GestureCase> cases = {
        {"automate without a gesture",
         {{0, 3, 0.7f}},
         {},
         {ev(kBegin, 3), ev(kValue, 3, 0.7f), ev(kEnd, 3)}},
        {"a held gesture",
         {{43, 3, 0}, {0, 3, 0.1f}, {0, 3, 0.2f}, {0, 3, 0.3f}, {44, 3, 0}},
         {true, true},
         {ev(kBegin, 3), ev(kValue, 3, 0.1f), ev(kValue, 3, 0.2f), ev(kValue, 3, 0.3f),
          ev(kEnd, 3)}},
        {"end without begin", {{44, 5, 0}}, {true}, {ev(kEnd, 5)}},
        {"begin twice",
         {{43, 0, 0}, {43, 0, 0}, {44, 0, 0}},
         {true, true, true},
         {ev(kBegin, 0), ev(kBegin, 0), ev(kEnd, 0)}},
        {"gestures are per parameter",
         {{43, 1, 0}, {0, 2, 0.5f}, {44, 1, 0}},
         {true, true},
         {ev(kBegin, 1), ev(kBegin, 2), ev(kValue, 2, 0.5f), ev(kEnd, 2), ev(kEnd, 1)}},
        {"the about hotspots",
         {{43, 23, 0}, {44, 23, 0}, {43, 24, 0}, {44, 24, 0}},
         {false, false, false, false},
         {}},
        {"index 7 and -1", {{43, 7, 0}, {0, 7, 0.5f}, {44, -1, 0}}, {false, false}, {}},
    };
    for (const GestureCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        auhost::HostedUnit fresh;
        auhost::EventRecorder listener;
        AudioEffect* effect = nullptr;
        ASSERT_NO_FATAL_FAILURE(openWatched(fresh, listener, effect));
        // The cast is unchecked and relies on the bundle's effect deriving from AudioEffectX,
        // which declares beginEdit() and endEdit().
        auto* vst = static_cast<AudioEffectX*>(effect);
        std::vector<bool> answers;
        for (const GestureStep& s : c.steps)
        {
            if (s.opcode == audioMasterAutomate)
            {
                // The SDK's setParameterAutomated() first sets the effect's own parameter and then
                // calls the host back with audioMasterAutomate, which is how the edit reaches the
                // adapter.
                vst->setParameterAutomated(s.index, s.value);
            }
            else
            {
                answers.push_back(s.opcode == audioMasterBeginEdit ? vst->beginEdit(s.index)
                                                                   : vst->endEdit(s.index));
            }
        }
        EXPECT_EQ(answers, c.answers);
        const auto& heard = listener.events();
        // Stops here on a difference in length, since the loop below indexes both lists with one
        // counter.
        ASSERT_EQ(heard.size(), c.events.size());
        for (std::size_t i = 0; i < heard.size(); ++i)
        {
            EXPECT_EQ(heard[i].type, c.events[i].type) << i;
            EXPECT_EQ(heard[i].id, c.events[i].id) << i;
            EXPECT_EQ(heard[i].scope, kAudioUnitScope_Global) << i;
            EXPECT_EQ(heard[i].element, 0u) << i;
            // Begin and end events carry no value of their own, so the value is compared for value
            // changes alone.
            if (heard[i].type == kValue)
            {
                EXPECT_EQ(heard[i].value, c.events[i].value) << i;
            }
        }
        // Each set reached the unit's store and the effect.
        for (const GestureStep& s : c.steps)
        {
            // Steps with an index outside 0 to 6 have no parameter to read back. The lower bound
            // also keeps a negative index from turning into a huge unsigned ID in the cast.
            if (s.opcode == audioMasterAutomate && s.index >= 0 && s.index < 7)
            {
                AudioUnitParameterValue value = 0.0f;
                ASSERT_EQ(fresh.parameter(static_cast<AudioUnitParameterID>(s.index), value), 0);
                EXPECT_EQ(value, effect->getAeffect()->getParameter(effect->getAeffect(), s.index));
            }
        }
    }
}

/** The host callback an effect was made with: the adapter's VST_Callback. */
struct CallbackOf : AudioEffect
{
    static audioMasterCallback of(AudioEffect* effect)
    {
        // audioMaster is protected in AudioEffect. Naming it through the derived class passes the
        // access check, and the resulting member pointer has a type of the base class, so it
        // applies to any AudioEffect without casting the object.
        return effect->*(&CallbackOf::audioMaster);
    }
};

// One direct call of the callback. The two flags take away the record or the adapter behind it, so
// that each stage of the lookup can be absent by itself.
struct CallbackCall
{
    const char* name;
    bool withRecord; // false: the callback gets a null record
    bool withUser;   // false: the record's user (the adapter) is cleared for the call
    VstInt32 opcode;
    VstInt32 index;
    float opt;
    VstIntPtr answer;
    std::vector<AudioUnitEventType> events; // heard for parameter 3 or 5
};

TEST_F(AuPlugTest, AnswersEachCallbackAsItsOpcodeAndIndexAndAdapterSay)
{
    // The version needs a record but no adapter: 2 with the adapter gone, 0 with a null record.
    // Edits need both. Automate answers 0 even when it is delivered, so there the events tell
    // success from refusal.
    const std::vector<CallbackCall> calls = {
        {"version", true, true, audioMasterVersion, 0, 0.0f, 2, {}},
        {"version, null record", false, true, audioMasterVersion, 0, 0.0f, 0, {}},
        {"version, adapter gone", true, false, audioMasterVersion, 0, 0.0f, 2, {}},
        {"automate 3", true, true, audioMasterAutomate, 3, 0.7f, 0, {kBegin, kValue, kEnd}},
        {"begin 3", true, true, audioMasterBeginEdit, 3, 0.0f, 1, {kBegin}},
        {"end 5 without begin", true, true, audioMasterEndEdit, 5, 0.0f, 1, {kEnd}},
        {"automate, null record", false, true, audioMasterAutomate, 3, 0.7f, 0, {}},
        {"begin, null record", false, true, audioMasterBeginEdit, 3, 0.0f, 0, {}},
        {"automate, adapter gone", true, false, audioMasterAutomate, 3, 0.7f, 0, {}},
        {"begin, adapter gone", true, false, audioMasterBeginEdit, 3, 0.0f, 0, {}},
        {"end, adapter gone", true, false, audioMasterEndEdit, 5, 0.0f, 0, {}},
        {"automate 7", true, true, audioMasterAutomate, 7, 0.7f, 0, {}},
        {"begin 7", true, true, audioMasterBeginEdit, 7, 0.0f, 0, {}},
        {"end -1", true, true, audioMasterEndEdit, -1, 0.0f, 0, {}},
        {"want MIDI", true, true, audioMasterWantMidi, 3, 0.0f, 0, {}},
        {"can-do", true, true, audioMasterCanDo, 3, 0.0f, 0, {}},
        {"an opcode no host knows", true, true, 1000, 3, 0.7f, 0, {}},
    };
    for (const CallbackCall& c : calls)
    {
        SCOPED_TRACE(c.name);
        auhost::HostedUnit fresh;
        auhost::EventRecorder listener;
        AudioEffect* effect = nullptr;
        ASSERT_NO_FATAL_FAILURE(openWatched(fresh, listener, effect));
        AEffect* vst = effect->getAeffect();
        const audioMasterCallback callback = CallbackOf::of(effect);
        ASSERT_NE(callback, nullptr);
        // Parameter 3 is the one the delivered automate row changes; in the other rows it must
        // still hold this value at the end.
        const float before = vst->getParameter(vst, 3);

        // The adapter is taken away for the one call and put back straight after it, so the reads
        // below and the closing of the unit find the record whole.
        void* const adapter = vst->user;
        if (!c.withUser)
        {
            vst->user = nullptr;
        }
        // A writable buffer is passed as the pointer argument whatever the opcode. In the can-do
        // row its text is the capability asked about, and the answer must be 0.
        char text[256] = "editor";
        const VstIntPtr answer =
            callback(c.withRecord ? vst : nullptr, c.opcode, c.index, 0, text, c.opt);
        vst->user = adapter;

        EXPECT_EQ(answer, c.answer);
        std::vector<AudioUnitEventType> heard;
        for (const auto& e : listener.events())
        {
            EXPECT_EQ(e.id, static_cast<AudioUnitParameterID>(c.index));
            heard.push_back(e.type);
        }
        EXPECT_EQ(heard, c.events);
        // Only a delivered automate changes the parameter.
        const bool set = c.opcode == audioMasterAutomate && !c.events.empty();
        AudioUnitParameterValue stored = 0.0f;
        ASSERT_EQ(fresh.parameter(3, stored), 0);
        EXPECT_EQ(stored, set ? c.opt : before);
        // The callback is called directly here, without setParameterAutomated(), so the effect's
        // value can change only if the adapter writes it back to the effect.
        EXPECT_EQ(vst->getParameter(vst, 3), set ? c.opt : before);
    }
}

TEST_F(AuPlugTest, AnswersItsOwnProperties)
{
    UInt32 size = 0;
    // Starts true so that the EXPECT_FALSE below proves the call wrote its answer.
    Boolean writable = true;
    ASSERT_EQ(
        unit.propertyInfo(kAudioUnitProperty_CocoaUI, kAudioUnitScope_Global, 0, size, writable),
        0);
    // Two 8-byte pointers: the URL of the bundle and the name of one view class.
    EXPECT_EQ(size, 16u);
    EXPECT_FALSE(writable);
    AudioUnitCocoaViewInfo view{};
    ASSERT_EQ(unit.get(kAudioUnitProperty_CocoaUI, kAudioUnitScope_Global, 0, view), 0);
    char path[4096] = {};
    ASSERT_TRUE(CFURLGetFileSystemRepresentation(view.mCocoaAUViewBundleLocation, true,
                                                 reinterpret_cast<UInt8*>(path), sizeof path));
    // Both paths are made canonical so that a symbolic link or a relative part in either one does
    // not matter.
    EXPECT_EQ(std::filesystem::canonical(path),
              std::filesystem::canonical(auplug::bundle().bundlePath()));
    char name[64] = {};
    ASSERT_TRUE(
        CFStringGetCString(view.mCocoaAUViewClass[0], name, sizeof name, kCFStringEncodingUTF8));
    EXPECT_STREQ(name, "BRS_AUCocoaUI");
    // The get hands over one reference to the URL and one to the class name, and the caller has to
    // release both.
    CFRelease(view.mCocoaAUViewBundleLocation);
    CFRelease(view.mCocoaAUViewClass[0]);

    // Scope and element are not examined.
    for (AudioUnitScope scope : {kAudioUnitScope_Global, kAudioUnitScope_Output})
    {
        ASSERT_EQ(unit.propertyInfo(5000, scope, 3, size, writable), 0);
        EXPECT_EQ(size, 8u);
        EXPECT_FALSE(writable);
        ASSERT_EQ(unit.propertyInfo(5001, scope, 3, size, writable), 0);
        EXPECT_EQ(size, 8u);
        EXPECT_TRUE(writable);
    }
    EXPECT_NE(effect(), nullptr);
    // The two private properties are opposites: 5001 can be set but not read back, and 5000 can be
    // read but not set. The number is a mere bit pattern and is not dereferenced here.
    const UInt64 pointer = 0x1234;
    EXPECT_EQ(unit.set(5001, kAudioUnitScope_Global, 0, pointer), 0);
    UInt64 read = 0;
    EXPECT_EQ(unit.get(5001, kAudioUnitScope_Global, 0, read), kAudioUnitErr_InvalidProperty);
    EXPECT_EQ(unit.set(5000, kAudioUnitScope_Global, 0, pointer), kAudioUnitErr_InvalidProperty);
    EXPECT_EQ(unit.set(kAudioUnitProperty_CocoaUI, kAudioUnitScope_Global, 0, view),
              kAudioUnitErr_InvalidProperty);
    // Starts negative, so the 0.0 expected below must have been written by the unit.
    Float64 seconds = -1.0;
    ASSERT_EQ(unit.get(kAudioUnitProperty_Latency, kAudioUnitScope_Global, 0, seconds), 0);
    EXPECT_EQ(seconds, 0.0);
    UInt32 version = 0;
    EXPECT_EQ(auplug::bundle().registration().version, 1u);
    version = static_cast<UInt32>(CallComponentVersion(unit.handle()));
    EXPECT_EQ(version, 1u);
}

TEST_F(AuPlugTest, OffersTheTenProgramsAsFactoryPresets)
{
    std::vector<AUPreset> presets;
    ASSERT_EQ(unit.factoryPresets(presets), 0);
    ASSERT_EQ(presets.size(), static_cast<std::size_t>(auplug::kNumPresets));
    for (int i = 0; i < auplug::kNumPresets; ++i)
    {
        // A preset's number equals its place in the list, and the same number later selects the
        // effect's program.
        EXPECT_EQ(presets[i].presetNumber, i);
        char name[64] = {};
        ASSERT_TRUE(
            CFStringGetCString(presets[i].presetName, name, sizeof name, kCFStringEncodingUTF8));
        EXPECT_STREQ(name, kFactoryNames[i]);
    }
    // Every read hands out one more reference to the same array.
    CFArrayRef first = nullptr;
    CFArrayRef second = nullptr;
    ASSERT_EQ(unit.get(kAudioUnitProperty_FactoryPresets, kAudioUnitScope_Global, 0, first), 0);
    ASSERT_EQ(unit.get(kAudioUnitProperty_FactoryPresets, kAudioUnitScope_Global, 0, second), 0);
    EXPECT_EQ(first, second);
    // Taken while both `first` and `second` are held. If the unit keeps one reference itself, the
    // counts run 3, 2 after the release and 3 after the third read. Only differences are compared,
    // so the unit's own share does not matter.
    const CFIndex held = CFGetRetainCount(first);
    CFRelease(second);
    EXPECT_EQ(CFGetRetainCount(first), held - 1);
    CFArrayRef third = nullptr;
    ASSERT_EQ(unit.get(kAudioUnitProperty_FactoryPresets, kAudioUnitScope_Global, 0, third), 0);
    EXPECT_EQ(third, first);
    EXPECT_EQ(CFGetRetainCount(first), held); // exactly one reference more per read
    CFRelease(third);
    CFRelease(first);
}

TEST_F(AuPlugTest, SelectingAPresetAppliesTheProgramAndNamesItAsAsked)
{
    // The name differs on purpose from the factory one: the unit must report the preset under the
    // name the host gave, while the number alone chooses the program.
    ASSERT_EQ(unit.setPresentPreset(AUPreset{3, CFSTR("My Three")}), 0);
    EXPECT_EQ(effect()->getProgram(), 3);
    for (AudioUnitParameterID id : allIds())
    {
        AudioUnitParameterValue value = 0.0f;
        ASSERT_EQ(unit.parameter(id, value), 0);
        EXPECT_EQ(value, kFactoryValues[3][id]) << id;
    }
    AUPreset current{};
    ASSERT_EQ(unit.presentPreset(current), 0);
    EXPECT_EQ(current.presetNumber, 3);
    char name[64] = {};
    ASSERT_TRUE(CFStringGetCString(current.presetName, name, sizeof name, kCFStringEncodingUTF8));
    EXPECT_STREQ(name, "My Three");
    // Released before `current` is filled again below, as each read hands out a reference of its
    // own.
    CFRelease(current.presetName);

    // A refused preset must change nothing: the effect stays on program 3 and the present preset
    // is still number 3.
    EXPECT_EQ(unit.setPresentPreset(AUPreset{10, CFSTR("Ten")}),
              kAudioUnitErr_InvalidPropertyValue);
    EXPECT_EQ(effect()->getProgram(), 3);
    ASSERT_EQ(unit.presentPreset(current), 0);
    EXPECT_EQ(current.presetNumber, 3);
    CFRelease(current.presetName);
}

TEST(AuPlugOutsideABundle, HasNoCocoaViewToOffer)
{
    // A copy of the module outside any .component folder: the kit records no bundle, so the unit
    // offers no view of its own and a host shows its generic one.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("qfb-au-plain-" + std::to_string(::getpid()));
    // The process ID in the folder's name keeps runs going on at the same time apart, and
    // overwrite_existing replaces a copy left by an earlier run that had the same ID.
    std::filesystem::create_directories(dir);
    const std::filesystem::path copy = dir / "QuillfenBRS.so";
    std::filesystem::copy_file(auplug::bundle().executablePath(), copy,
                               std::filesystem::copy_options::overwrite_existing);
    // The copy is a different file, so the loader maps it as a module with its own static data,
    // apart from the bundle's. RTLD_LOCAL keeps its symbols from serving later loads.
    void* module = dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    auto* entry = reinterpret_cast<ComponentRoutineUPP>(dlsym(module, "AUPlugEntry"));
    ASSERT_NE(entry, nullptr);
    ComponentDescription description{0x61756D66, 0x51706C6E, 0x516C666E, 0, 0}; // aumf Qpln Qlfn
    Component component = RegisterComponent(&description, entry, 0, nullptr, nullptr, nullptr);
    ASSERT_NE(component, nullptr);
    {
        // The inner block closes the unit before its component is unregistered and the folder
        // removed.
        auhost::HostedUnit unit;
        std::string error;
        ASSERT_TRUE(unit.open(component, error)) << error;
        UInt32 size = 0;
        Boolean writable = false;
        EXPECT_EQ(unit.propertyInfo(kAudioUnitProperty_CocoaUI, kAudioUnitScope_Global, 0, size,
                                    writable),
                  kAudioUnitErr_InvalidProperty);
        // Zeroed so that the check below can show that the refused get left the structure alone.
        AudioUnitCocoaViewInfo view{};
        EXPECT_EQ(unit.get(kAudioUnitProperty_CocoaUI, kAudioUnitScope_Global, 0, view),
                  kAudioUnitErr_InvalidProperty);
        EXPECT_EQ(view.mCocoaAUViewBundleLocation, nullptr);
        // Everything else works as in the bundle.
        AudioEffect* effect = nullptr;
        ASSERT_EQ(unit.get(5000, kAudioUnitScope_Global, 0, effect), 0);
        EXPECT_NE(effect->getEditor(), nullptr);
        EXPECT_EQ(unit.initialize(), 0);
    }
    UnregisterComponent(component);
    std::filesystem::remove_all(dir);
}

// Opens the component again and again, letting one more allocation succeed each time, until an
// open gets through. Each failure on the way must report memFullErr and have released as much as
// it allocated.
TEST(AuPlugOpen, AnOpenThatFailsHalfwayLeaksNothing)
{
    Component component = auplug::bundle().component();
    {
        // Once-only allocations of the process (caches, registries) happen here.
        auhost::HostedUnit warm;
        std::string error;
        ASSERT_TRUE(warm.open(component, error)) << error;
    }
    bool opened = false;
    // Limits 0 to 300 are tried one by one, then every thirteenth: 300, 313, 326. The bound of
    // 20000 ends the loop if no open ever succeeds, and the last check then fails.
    for (long allowed = 0; !opened && allowed < 20000; allowed += allowed < 300 ? 1 : 13)
    {
        ComponentInstance instance = nullptr;
        auplug::allocations = 0;
        auplug::releases = 0;
        auplug::counting = true;
        // Set last, right before the open, so that nothing the test does itself uses up the
        // allowance.
        auplug::allocationsLeft = allowed;
        const OSErr status = OpenAComponent(component, &instance);
        // The limit is lifted at once, because closing the instance and reporting a failure may
        // allocate.
        auplug::allocationsLeft = -1;
        if (status == 0)
        {
            opened = true;
            CloseComponent(instance);
            auplug::counting = false;
            break;
        }
        // Counting stops before the expectations, whose messages may allocate and would upset the
        // balance.
        auplug::counting = false;
        EXPECT_EQ(status, memFullErr) << allowed;
        EXPECT_EQ(auplug::allocations.load(), auplug::releases.load())
            << "after " << allowed << " allocations";
    }
    EXPECT_TRUE(opened);
}

} // namespace
