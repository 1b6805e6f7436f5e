// The Component Manager and the AudioUnit calls, driven with a recording component entry of the
// test's own: registration and lookup, open and close, instance storage, stale handles, the order
// of each call's params, re-entrant dispatch, property size negotiation and failing entries.

#include "platform/mac/AudioUnitApi.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

namespace
{

// Packs four characters with the first in the highest byte: "aufx" gives 0x61756678. The cast to
// unsigned char keeps a character above 0x7F from spreading its sign over the other bytes. The
// array type takes exactly four characters and the terminator, so a literal of another length does
// not compile.
constexpr OSType fourCC(const char (&code)[5])
{
    return (static_cast<OSType>(static_cast<unsigned char>(code[0])) << 24) |
           (static_cast<OSType>(static_cast<unsigned char>(code[1])) << 16) |
           (static_cast<OSType>(static_cast<unsigned char>(code[2])) << 8) |
           static_cast<OSType>(static_cast<unsigned char>(code[3]));
}

/** A 40-byte property whose value is bytes 1, 2, ... 40. */
constexpr AudioUnitPropertyID kBigProperty = 7000;
constexpr UInt32 kBigPropertySize = 40;

/** What the recording entry saw. */
struct Record
{
    // Every selector since the last clear, in order; the other last fields hold only the most
    // recent call.
    std::vector<SInt16> selectors;
    std::vector<std::intptr_t> lastParams;
    Handle lastStorage = nullptr;
    bool bufferWasZeroAndWhole = false;
    bool failOpen = false;
    bool throwOnInitialize = false;
    // When set, the initialize call makes a version call on this instance from inside the entry.
    ComponentInstance reenterWith = nullptr;
    // Starts as neither noErr nor the version number, so an inner call that never ran cannot look
    // like a good answer.
    OSStatus reentrantAnswer = 1;
};

// The entry is a plain function with no way to reach the fixture, so it reports through this
// global, which SetUp resets. Nothing guards it, so the entry must run on one thread only.
Record gRecord;
// Only its address matters: it is a recognisable handle for the storage checks and is never read.
int gStorageWord = 0;

// Records the call before it acts on it, so calls that fail or throw are seen too. The flags in
// gRecord choose how it misbehaves; selectors without a case answer noErr.
ComponentResult recordingEntry(ComponentParameters* params, Handle storage)
{
    gRecord.selectors.push_back(params->what);
    // Copies all the words, not just those the call uses, so tests can index any param. It has to
    // be a copy, since the params belong to the caller.
    gRecord.lastParams.assign(params->params, params->params + kComponentParametersMax);
    gRecord.lastStorage = storage;
    const std::intptr_t* p = params->params;
    switch (params->what)
    {
    case kComponentOpenSelect:
        // Fails before any storage is set, as a component that could not build its state would.
        if (gRecord.failOpen)
        {
            return -1234;
        }
        // The open call carries the new instance as its first param. What is stored here comes
        // back as the storage argument of each later call on that instance.
        SetComponentInstanceStorage(reinterpret_cast<ComponentInstance>(p[0]),
                                    reinterpret_cast<Handle>(&gStorageWord));
        return noErr;
    case kComponentCloseSelect:
        return noErr;
    case kComponentVersionSelect:
        return 0x00010002;
    case kAudioUnitInitializeSelect:
        if (gRecord.throwOnInitialize)
        {
            throw std::runtime_error("entry must not throw");
        }
        if (gRecord.reenterWith != nullptr)
        {
            // A call into the API from inside a call.
            gRecord.reentrantAnswer = CallComponentVersion(gRecord.reenterWith);
        }
        return noErr;
    case kAudioUnitGetPropertyInfoSelect:
        if (static_cast<AudioUnitPropertyID>(p[0]) != kBigProperty)
        {
            return kAudioUnitErr_InvalidProperty;
        }
        // Either result pointer may be null when the caller wants only the other value.
        if (auto* size = reinterpret_cast<UInt32*>(p[3]))
        {
            *size = kBigPropertySize;
        }
        if (auto* writable = reinterpret_cast<Boolean*>(p[4]))
        {
            *writable = 0;
        }
        return noErr;
    case kAudioUnitGetPropertySelect:
    {
        auto* data = reinterpret_cast<UInt8*>(p[3]);
        const auto* size = reinterpret_cast<UInt32*>(p[4]);
        // The size is checked first, and a wrong one keeps the loop from reading data at all.
        bool zero = *size == kBigPropertySize;
        for (UInt32 i = 0; zero && i < kBigPropertySize; ++i)
        {
            zero = data[i] == 0;
        }
        gRecord.bufferWasZeroAndWhole = zero;
        // Writes all 40 bytes whatever the host asked for, so the API has to supply a buffer of
        // the full size even for a one-byte read.
        for (UInt32 i = 0; i < kBigPropertySize; ++i)
        {
            data[i] = static_cast<UInt8>(i + 1);
        }
        return noErr;
    }
    default:
        return noErr;
    }
}

class ComponentManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        gRecord = Record{};
        ComponentDescription desc{fourCC("aufx"), fourCC("Rcrd"), fourCC("Qfbt"), 0, 0};
        // The description must stay in step with the codes that the lookup test searches for.
        component = RegisterComponent(&desc, &recordingEntry, 0, nullptr, nullptr, nullptr);
        ASSERT_NE(component, nullptr);
    }
    // One test unregisters the component itself; the error that this second call then gives is
    // ignored.
    void TearDown() override { UnregisterComponent(component); }

    // A failed open is only noted and the test goes on with a null instance, so a test that relies
    // on the handle should assert it.
    ComponentInstance open()
    {
        ComponentInstance ci = nullptr;
        EXPECT_EQ(OpenAComponent(component, &ci), noErr);
        return ci;
    }

    Component component = nullptr;
};

TEST_F(ComponentManagerTest, FindsARegisteredComponentByDescriptionAndReportsIt)
{
    // Zero fields match anything, so this finds every manufacturer's component of that type and
    // subtype.
    ComponentDescription looking{fourCC("aufx"), fourCC("Rcrd"), 0, 0, 0};
    Component found = nullptr;
    bool seen = false;
    // Each result is passed back in to get the next match, and null ends the walk. Other matches
    // may be registered too, so the test looks for its own among them and expects a count of at
    // least 1.
    while ((found = FindNextComponent(found, &looking)) != nullptr)
    {
        seen = seen || found == component;
    }
    EXPECT_TRUE(seen);
    EXPECT_GE(CountComponents(&looking), 1);

    ComponentDescription other{fourCC("aumu"), 0, 0, 0, 0};
    // The type differs and all else is open, so whatever turns up here must not be the effect
    // registered above.
    for (Component c = FindNextComponent(nullptr, &other); c != nullptr;
         c = FindNextComponent(c, &other))
    {
        EXPECT_NE(c, component);
    }

    ComponentDescription desc{};
    ASSERT_EQ(GetComponentInfo(component, &desc, nullptr, nullptr, nullptr), noErr);
    EXPECT_EQ(desc.componentType, fourCC("aufx"));
    EXPECT_EQ(desc.componentSubType, fourCC("Rcrd"));
    EXPECT_EQ(desc.componentManufacturer, fourCC("Qfbt"));

    // The description of an open instance is its component's.
    ComponentInstance ci = open();
    ComponentDescription ofInstance{};
    // An instance is accepted where a component is expected, hence the cast.
    ASSERT_EQ(
        GetComponentInfo(reinterpret_cast<Component>(ci), &ofInstance, nullptr, nullptr, nullptr),
        noErr);
    EXPECT_EQ(ofInstance.componentSubType, fourCC("Rcrd"));
    CloseComponent(ci);
}

TEST_F(ComponentManagerTest, OpenPassesTheNewInstanceAndLaterCallsGetItsStorage)
{
    ComponentInstance ci = open();
    ASSERT_NE(ci, nullptr);
    // Opening sends the open selector and nothing else.
    ASSERT_EQ(gRecord.selectors.size(), 1u);
    EXPECT_EQ(gRecord.selectors[0], kComponentOpenSelect);
    EXPECT_EQ(gRecord.lastParams[0], reinterpret_cast<std::intptr_t>(ci));
    // The storage is still null during open, because the entry sets it only while that call runs.
    EXPECT_EQ(gRecord.lastStorage, nullptr);
    EXPECT_EQ(GetComponentInstanceStorage(ci), reinterpret_cast<Handle>(&gStorageWord));

    EXPECT_EQ(CallComponentVersion(ci), 0x00010002);
    EXPECT_EQ(gRecord.lastStorage, reinterpret_cast<Handle>(&gStorageWord));

    EXPECT_EQ(CloseComponent(ci), noErr);
    EXPECT_EQ(gRecord.selectors.back(), kComponentCloseSelect);
    // Close must still receive the storage, since a real component frees its state there.
    EXPECT_EQ(gRecord.lastStorage, reinterpret_cast<Handle>(&gStorageWord));
}

// Closes each instance before opening the next, which is when a simple table would hand out the
// same slot again. A reused handle would let a stale copy reach somebody else's instance. insert
// answers false for a value already in the set.
TEST_F(ComponentManagerTest, HandlesAreNeverReused)
{
    std::set<ComponentInstance> seen;
    for (int i = 0; i < 300; ++i)
    {
        ComponentInstance ci = open();
        EXPECT_TRUE(seen.insert(ci).second);
        CloseComponent(ci);
    }
}

TEST_F(ComponentManagerTest, ACallOnAClosedOrUnknownInstanceFailsAndReachesNoEntry)
{
    ComponentInstance closed = open();
    ASSERT_EQ(CloseComponent(closed), noErr);
    // A value that no open call returned; it is only compared and must never be followed as a
    // pointer.
    AudioUnit foreign = reinterpret_cast<AudioUnit>(static_cast<std::uintptr_t>(0x1230));

    for (AudioUnit unit : {closed, foreign, static_cast<AudioUnit>(nullptr)})
    {
        gRecord.selectors.clear();
        Float32 value = 0.0f;
        UInt32 size = 4;
        Boolean writable = 0;
        UInt32 data = 0;
        AudioUnitRenderActionFlags flags = 0;
        AudioTimeStamp ts{};
        AudioBufferList list{};
        AudioUnitParameterEvent event{};
        // Null listeners and null data are passed as well, so the instance has to be checked ahead
        // of the other arguments: each call must give the same error.
        const OSStatus answers[] = {
            AudioUnitInitialize(unit),
            AudioUnitUninitialize(unit),
            AudioUnitReset(unit, 0, 0),
            AudioUnitGetPropertyInfo(unit, kBigProperty, 0, 0, &size, &writable),
            AudioUnitGetProperty(unit, kBigProperty, 0, 0, &data, &size),
            AudioUnitSetProperty(unit, kBigProperty, 0, 0, &data, 4),
            AudioUnitGetParameter(unit, 0, 0, 0, &value),
            AudioUnitSetParameter(unit, 0, 0, 0, 1.0f, 0),
            AudioUnitScheduleParameters(unit, &event, 1),
            AudioUnitRender(unit, &flags, &ts, 0, 16, &list),
            AudioUnitAddPropertyListener(unit, 0, nullptr, nullptr),
            AudioUnitRemovePropertyListener(unit, 0, nullptr),
            AudioUnitRemovePropertyListenerWithUserData(unit, 0, nullptr, nullptr),
            MusicDeviceMIDIEvent(unit, 0x90, 60, 100, 0),
            MusicDeviceSysEx(unit, nullptr, 0),
            CallComponentVersion(unit),
            CallComponentCanDo(unit, kAudioUnitRenderSelect),
        };
        for (const OSStatus answer : answers)
        {
            EXPECT_EQ(answer, badComponentInstance);
        }
        // The classic call answers a 16-bit status: the low half of the same code.
        EXPECT_EQ(CloseComponent(unit), static_cast<OSErr>(badComponentInstance));
        EXPECT_EQ(GetComponentInstanceStorage(unit), nullptr);
        // The setter has no status to return, so all that can be checked is that it neither
        // crashes nor reaches the entry.
        SetComponentInstanceStorage(unit, reinterpret_cast<Handle>(&gStorageWord));
        EXPECT_TRUE(gRecord.selectors.empty());
    }
}

TEST_F(ComponentManagerTest, EachCallPassesItsArgumentsInTheDocumentedOrder)
{
    ComponentInstance ci = open();
    AudioUnitRenderActionFlags flags = 0;
    AudioTimeStamp ts{};
    AudioBufferList list{};
    UInt32 data = 0;
    Float32 value = 0.0f;
    AudioUnitParameterEvent events[2]{};
    // Turns a pointer into the word that a param slot holds, for comparison with what the entry
    // recorded.
    const auto word = [](const void* p) { return reinterpret_cast<std::intptr_t>(p); };

    // Holds one API call with the selector and the leading params that it must produce.
    struct Case
    {
        SInt16 selector;
        std::vector<std::intptr_t> params;
        std::function<void()> call;
    };
    // Neighbouring arguments have different values, so two swapped ones show up:
    // AudioUnitSetProperty with 11, 2, 3 must arrive as 11, 2, 3, then the data pointer, then 4. A
    // float travels as the word that floatParam makes, not as a rounded integer.
    const Case cases[] = {
        {kAudioUnitSetPropertySelect,
         {11, 2, 3, word(&data), 4},
         [&] { AudioUnitSetProperty(ci, 11, 2, 3, &data, 4); }},
        {kAudioUnitGetParameterSelect,
         {5, 1, 2, word(&value)},
         [&] { AudioUnitGetParameter(ci, 5, 1, 2, &value); }},
        {kAudioUnitSetParameterSelect,
         {5, 1, 2, platform::mac::floatParam(0.25f), 17},
         [&] { AudioUnitSetParameter(ci, 5, 1, 2, 0.25f, 17); }},
        {kAudioUnitResetSelect, {1, 4}, [&] { AudioUnitReset(ci, 1, 4); }},
        {kAudioUnitRenderSelect,
         {word(&flags), word(&ts), 0, 512, word(&list)},
         [&] { AudioUnitRender(ci, &flags, &ts, 0, 512, &list); }},
        {kAudioUnitScheduleParametersSelect,
         {word(events), 2},
         [&] { AudioUnitScheduleParameters(ci, events, 2); }},
        {kMusicDeviceMIDIEventSelect,
         {0x92, 60, 100, 17},
         [&] { MusicDeviceMIDIEvent(ci, 0x92, 60, 100, 17); }},
        {kMusicDeviceSysExSelect,
         {word(&data), 3},
         [&] { MusicDeviceSysEx(ci, reinterpret_cast<const UInt8*>(&data), 3); }},
    };
    for (const Case& c : cases)
    {
        gRecord.selectors.clear();
        c.call();
        // Exactly one dispatch per call; this also keeps lastParams from belonging to some other
        // call.
        ASSERT_EQ(gRecord.selectors.size(), 1u);
        EXPECT_EQ(gRecord.selectors[0], c.selector);
        // Only the listed params are compared; the remaining slots are not part of the check.
        for (std::size_t i = 0; i < c.params.size(); ++i)
        {
            EXPECT_EQ(gRecord.lastParams[i], c.params[i]) << "selector " << c.selector << " #" << i;
        }
    }
    // The two conversions must undo each other, for a negative fraction too.
    EXPECT_EQ(platform::mac::paramFloat(platform::mac::floatParam(-3.5f)), -3.5f);
    CloseComponent(ci);
}

TEST_F(ComponentManagerTest, PropertyReadsNegotiateTheSize)
{
    ComponentInstance ci = open();
    struct Case
    {
        UInt32 asked;
        UInt32 received;
    };
    // The caller gets the smaller of its own size and the property's 40 bytes: asking for 10 gives
    // bytes 1 to 10, while asking for 64 gives 40.
    const Case cases[] = {{0, 0}, {1, 1}, {10, 10}, {40, 40}, {64, 40}};
    for (const Case& c : cases)
    {
        UInt8 buffer[64];
        // The fill byte 0xEE lies outside the values 1 to 40, so any byte written past the
        // received size is noticed.
        std::memset(buffer, 0xEE, sizeof buffer);
        UInt32 size = c.asked;
        ASSERT_EQ(AudioUnitGetProperty(ci, kBigProperty, 0, 0, buffer, &size), noErr);
        // Holds for every size, 0 and 64 included: the entry always sees a zeroed buffer of
        // exactly 40 bytes, and cutting down to the caller's size is the API's work.
        EXPECT_TRUE(gRecord.bufferWasZeroAndWhole);
        EXPECT_EQ(size, c.received);
        for (UInt32 i = 0; i < 64; ++i)
        {
            EXPECT_EQ(buffer[i], i < c.received ? i + 1 : 0xEE) << "asked " << c.asked;
        }
    }
    UInt32 size = 3;
    // Without a buffer the call is a question about the size: the 3 passed in is ignored and
    // replaced by 40.
    EXPECT_EQ(AudioUnitGetProperty(ci, kBigProperty, 0, 0, nullptr, &size), noErr);
    EXPECT_EQ(size, kBigPropertySize);
    EXPECT_EQ(AudioUnitGetProperty(ci, kBigProperty, 0, 0, nullptr, nullptr), kAudio_ParamError);
    // The entry checks the property only in its info call, so this error shows that the API asks
    // for the info first and passes a failure on.
    EXPECT_EQ(AudioUnitGetProperty(ci, 1, 0, 0, &size, &size), kAudioUnitErr_InvalidProperty);
    CloseComponent(ci);
}

TEST_F(ComponentManagerTest, DispatchIsReentrant)
{
    ComponentInstance ci = open();
    // The inner call goes to the very instance that is being initialized, the hardest case: a
    // plain lock held by the API across the entry would hang here.
    gRecord.reenterWith = ci;
    EXPECT_EQ(AudioUnitInitialize(ci), noErr);
    EXPECT_EQ(gRecord.reentrantAnswer, 0x00010002);
    CloseComponent(ci);
}

TEST_F(ComponentManagerTest, AFailedOpenLeavesNoInstanceAndAThrowingEntryAnswersMinusOne)
{
    gRecord.failOpen = true;
    // Starts as a made-up non-null value, so the null below proves that the failed open cleared
    // it.
    ComponentInstance ci = reinterpret_cast<ComponentInstance>(std::uintptr_t{0x10});
    EXPECT_EQ(OpenAComponent(component, &ci), -1234);
    EXPECT_EQ(ci, nullptr);
    EXPECT_EQ(OpenComponent(component), nullptr);
    // Has to be switched off before the next open, which would otherwise fail as well.
    gRecord.failOpen = false;

    ComponentInstance good = open();
    gRecord.throwOnInitialize = true;
    // The exception must stop inside the API and turn into a status, since a C caller cannot catch
    // it.
    EXPECT_EQ(AudioUnitInitialize(good), -1);
    CloseComponent(good);
}

TEST_F(ComponentManagerTest, AnUnregisteredComponentCannotBeOpenedButItsInstancesWork)
{
    ComponentInstance ci = open();
    // Taken away while an instance is open: new opens fail, but the open instance keeps its entry
    // until it is closed.
    ASSERT_EQ(UnregisterComponent(component), noErr);
    ComponentInstance other = nullptr;
    EXPECT_EQ(OpenAComponent(component, &other), static_cast<OSErr>(invalidComponentID));
    EXPECT_EQ(CallComponentVersion(ci), 0x00010002);
    EXPECT_EQ(CloseComponent(ci), noErr);
    // A second removal reports the unknown component instead of touching it again.
    EXPECT_EQ(UnregisterComponent(component), static_cast<OSErr>(invalidComponentID));
}

// Uses no globals, unlike the recording entry, because two threads call it at once. The version 7
// tells a real answer from noErr and from an error.
ComponentResult quietEntry(ComponentParameters* params, Handle /*storage*/)
{
    return params->what == kComponentVersionSelect ? 7 : noErr;
}

TEST(ComponentManagerThreads, LookupsStayRightWhileOtherInstancesOpenAndClose)
{
    ComponentDescription desc{fourCC("aufx"), fourCC("Thrd"), fourCC("Qfbt"), 0, 0};
    Component c = RegisterComponent(&desc, &quietEntry, 0, nullptr, nullptr, nullptr);
    ComponentInstance steady = OpenComponent(c);
    // Closed before the reader starts, so a call on it must fail during the whole run, however
    // many instances are opened after it.
    ComponentInstance stale = OpenComponent(c);
    CloseComponent(stale);
    std::atomic<bool> done{false};
    // Both threads only count mismatches; the single check comes after the join.
    std::atomic<int> wrong{0};
    std::thread reader(
        [&]
        {
            while (!done.load())
            {
                // The first call must keep finding its instance while the registry grows, and the
                // second must never land on one of the new instances.
                if (CallComponentVersion(steady) != 7 ||
                    CallComponentVersion(stale) != badComponentInstance)
                {
                    ++wrong;
                }
            }
        });
    // Enough instances to publish several new chunks of the registry while the reader looks.
    for (int i = 0; i < 2000; ++i)
    {
        ComponentInstance ci = OpenComponent(c);
        if (CallComponentVersion(ci) != 7)
        {
            ++wrong;
        }
        CloseComponent(ci);
    }
    // Must come before the join, as the reader loops until it sees this flag.
    done = true;
    reader.join();
    EXPECT_EQ(wrong.load(), 0);
    // Closed only after the join, because the reader expects it to answer to the end.
    CloseComponent(steady);
    UnregisterComponent(c);
}

} // namespace
