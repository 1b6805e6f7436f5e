// The class-info state: what SaveState writes (keys, types, the big-endian parameter record, the
// element names), and RestoreState on good and hostile dictionaries: every type checked before
// anything changes, the record read strictly within its bytes, names applied only to elements
// that exist.

#include "tests/platform/ausdk/ProbeUnit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{

using probe::journal;
using probe::ProbeHost;

/** Owns one reference. */
struct Ref
{
    // Takes over a reference the caller already owns and does not retain it, so only results of
    // create or copy style calls belong here. Wrapping a borrowed value from a dictionary lookup
    // would release it once too often.
    explicit Ref(CFTypeRef o = nullptr) : object(o) {}
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    ~Ref()
    {
        // CFRelease must not be given a null reference, and a default-constructed holder contains
        // one.
        if (object != nullptr)
        {
            CFRelease(object);
        }
    }
    // Typed as a pointer to const, so tests that fill a mutable dictionary through a holder must
    // cast the const away first.
    CFTypeRef object;
};

// Borrows the string and releases nothing. The argument is cast without a type check, so callers
// must pass a real string. The result has to fit in 256 bytes of UTF-8 including the terminator,
// which is ample for the short names used here.
std::string text(CFTypeRef s)
{
    char buffer[256] = {};
    CFStringGetCString(static_cast<CFStringRef>(s), buffer, sizeof buffer, kCFStringEncodingUTF8);
    return buffer;
}

// The caller owns the returned reference; every test wraps it in Ref. A failed read is recorded as
// a non-fatal failure, so the function still returns whatever the variable then holds, initially
// null.
CFPropertyListRef save(AudioUnit unit)
{
    CFPropertyListRef state = nullptr;
    UInt32 size = sizeof state;
    EXPECT_EQ(AudioUnitGetProperty(unit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0,
                                   &state, &size),
              noErr);
    return state;
}

// The property value is the reference itself, so its address and pointer size are passed, not the
// contents of the dictionary. The status is handed back unchecked because several tests expect a
// refusal.
OSStatus restore(AudioUnit unit, CFPropertyListRef state)
{
    return AudioUnitSetProperty(unit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0,
                                &state, sizeof state);
}

Float32 parameter(AudioUnit unit, AudioUnitParameterID id, AudioUnitScope scope = 0,
                  AudioUnitElement element = 0)
{
    // The status of the read is dropped, so this start value stands in for a failed read. It
    // matches no value expected in these tests, so the comparison in the caller fails instead of
    // passing by chance.
    Float32 value = -100.0f;
    AudioUnitGetParameter(unit, id, scope, element, &value);
    return value;
}

// Writes the most significant byte first whatever the byte order of the machine: 2 becomes 00 00
// 00 02. The shift is signed because the loop ends when it goes from 0 to -8.
void appendWord(std::vector<UInt8>& bytes, UInt32 word)
{
    for (int shift = 24; shift >= 0; shift -= 8)
    {
        bytes.push_back(static_cast<UInt8>(word >> shift));
    }
}

UInt32 bitsOf(Float32 value)
{
    // Copying the bytes gives the exact IEEE pattern without a numeric conversion: 0.5 becomes
    // 0x3F000000 and -2.5 becomes 0xC0200000.
    UInt32 bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

/** A saved state of the probe with the given entries replacing "data" (null: no "data"). */
CFMutableDictionaryRef stateWith(const std::vector<UInt8>* data)
{
    // Returned with one reference that the caller must release. There is no "type" entry, so each
    // test restoring this state also relies on that key being optional.
    CFMutableDictionaryRef state = CFDictionaryCreateMutable(
        nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    const SInt32 zero = 0;
    const auto subtype = static_cast<SInt32>(probe::kSubType);
    const auto manufacturer = static_cast<SInt32>(probe::kManufacturer);
    // The dictionary's value callbacks retain what is stored, so these holders can release their
    // own references at the end of the function.
    const Ref version(CFNumberCreate(nullptr, kCFNumberSInt32Type, &zero));
    const Ref sub(CFNumberCreate(nullptr, kCFNumberSInt32Type, &subtype));
    const Ref manu(CFNumberCreate(nullptr, kCFNumberSInt32Type, &manufacturer));
    CFDictionarySetValue(state, CFSTR("version"), version.object);
    CFDictionarySetValue(state, CFSTR("subtype"), sub.object);
    CFDictionarySetValue(state, CFSTR("manufacturer"), manu.object);
    // An empty vector still stores a "data" entry of zero length; only a null pointer leaves the
    // key out. The two are different inputs to a restore.
    if (data != nullptr)
    {
        const Ref bytes(CFDataCreate(nullptr, data->data(), static_cast<CFIndex>(data->size())));
        CFDictionarySetValue(state, CFSTR("data"), bytes.object);
    }
    // Differs from the "Untitled" of a new unit, so the preset name reveals whether a restore took
    // effect.
    CFDictionarySetValue(state, CFSTR("name"), CFSTR("Restored"));
    return state;
}

class ClassInfoStateTest : public ::testing::Test
{
protected:
    // The journal is shared between tests, so it is replaced by a fresh one before each to keep
    // earlier entries out.
    void SetUp() override { journal() = probe::Journal{}; }
};

TEST_F(ClassInfoStateTest, SaveWritesExactlyTheStandardKeysAndABigEndianRecord)
{
    ProbeHost host;
    // Only parameter 1 is changed. Parameter 0 keeps its default of 0.5, and the record checked
    // below must hold both.
    AudioUnitSetParameter(host.unit(), 1, kAudioUnitScope_Global, 0, -2.5f, 0);
    const Ref state(save(host.unit()));
    ASSERT_EQ(CFGetTypeID(state.object), CFDictionaryGetTypeID());
    const auto dict = static_cast<CFDictionaryRef>(state.object);

    const CFIndex count = CFDictionaryGetCount(dict);
    std::vector<const void*> keys(static_cast<std::size_t>(count));
    CFDictionaryGetKeysAndValues(dict, keys.data(), nullptr);
    std::vector<std::string> names;
    // The names are compared as a vector, so the order counts as well as the set: an extra key
    // such as "element-name", with no element named, fails the test too.
    for (const void* k : keys)
    {
        names.push_back(text(k));
    }
    EXPECT_EQ(names, (std::vector<std::string>{"version", "type", "subtype", "manufacturer", "data",
                                               "name"}));

    const struct
    {
        const char* key;
        SInt32 value;
    } numbers[] = {{"version", 0},
                   {"type", static_cast<SInt32>(kAudioUnitType_MusicEffect)},
                   {"subtype", static_cast<SInt32>(probe::kSubType)},
                   {"manufacturer", static_cast<SInt32>(probe::kManufacturer)}};
    for (const auto& n : numbers)
    {
        const auto number = static_cast<CFNumberRef>(
            CFDictionaryGetValue(dict, platform::mac::makeConstantString(n.key)));
        ASSERT_EQ(CFGetTypeID(number), CFNumberGetTypeID());
        // Checks the stored width itself, since the read below converts from other number types
        // and would not notice a difference.
        EXPECT_EQ(CFNumberGetType(number), kCFNumberSInt32Type);
        SInt32 value = -1;
        CFNumberGetValue(number, kCFNumberSInt32Type, &value);
        EXPECT_EQ(value, n.value) << n.key;
    }
    EXPECT_EQ(text(CFDictionaryGetValue(dict, CFSTR("name"))), "Untitled");

    std::vector<UInt8> expected;
    // One group: scope 0, element 0, a count of 2, then the pairs (0, 0.5) and (1, -2.5). That
    // makes 7 words or 28 bytes, and the comparison of whole vectors also rules out any further
    // group.
    for (const UInt32 word : {0u, 0u, 2u, 0u, bitsOf(0.5f), 1u, bitsOf(-2.5f)})
    {
        appendWord(expected, word);
    }
    const auto data = static_cast<CFDataRef>(CFDictionaryGetValue(dict, CFSTR("data")));
    ASSERT_EQ(CFGetTypeID(data), CFDataGetTypeID());
    const UInt8* bytes = CFDataGetBytePtr(data);
    EXPECT_EQ(std::vector<UInt8>(bytes, bytes + CFDataGetLength(data)), expected);
}

TEST_F(ClassInfoStateTest, NamedElementsAreSavedAndRestoredOnlyWhereTheyExist)
{
    ProbeHost host;
    CFStringRef name = CFSTR("Side chain");
    ASSERT_EQ(AudioUnitSetProperty(host.unit(), kAudioUnitProperty_ElementName,
                                   kAudioUnitScope_Output, 0, &name, sizeof name),
              noErr);
    const Ref state(save(host.unit()));
    // Names nest two levels deep, with decimal strings as keys: first the scope, here "2" for
    // output, then the element, here "0". Both lookups return borrowed references.
    const auto names = static_cast<CFDictionaryRef>(
        CFDictionaryGetValue(static_cast<CFDictionaryRef>(state.object), CFSTR("element-name")));
    ASSERT_NE(names, nullptr);
    const auto output = static_cast<CFDictionaryRef>(CFDictionaryGetValue(names, CFSTR("2")));
    ASSERT_NE(output, nullptr);
    EXPECT_EQ(text(CFDictionaryGetValue(output, CFSTR("0"))), "Side chain");

    // Restore names: only decimal keys of existing scopes and elements, only strings.
    const Ref fresh(stateWith(nullptr));
    // Of these four entries only "0" may take effect. The input scope has a single element, so "1"
    // names nothing. "+0" and the eleven zeros would both parse as element 0 in a lenient reader
    // and could overwrite "In".
    const Ref perScope(CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                                 &kCFTypeDictionaryValueCallBacks));
    auto* elements = static_cast<CFMutableDictionaryRef>(const_cast<void*>(perScope.object));
    CFDictionarySetValue(elements, CFSTR("0"), CFSTR("In"));
    CFDictionarySetValue(elements, CFSTR("1"), CFSTR("Not there"));
    CFDictionarySetValue(elements, CFSTR("+0"), CFSTR("Signed"));
    CFDictionarySetValue(elements, CFSTR("00000000000"), CFSTR("Too long"));
    const Ref all(CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                            &kCFTypeDictionaryValueCallBacks));
    auto* scopes = static_cast<CFMutableDictionaryRef>(const_cast<void*>(all.object));
    // The same element names are filed under the input scope and under a scope the unit lacks,
    // while the output scope gets a value of the wrong type.
    CFDictionarySetValue(scopes, CFSTR("1"), elements);
    CFDictionarySetValue(scopes, CFSTR("9"), elements);
    CFDictionarySetValue(scopes, CFSTR("2"), CFSTR("not a dictionary"));
    CFDictionarySetValue(static_cast<CFMutableDictionaryRef>(const_cast<void*>(fresh.object)),
                         CFSTR("element-name"), scopes);

    ProbeHost other;
    // Unusable name entries are skipped one by one; they do not make the restore as a whole fail.
    ASSERT_EQ(restore(other.unit(), fresh.object), noErr);
    CFStringRef got = nullptr;
    UInt32 size = sizeof got;
    ASSERT_EQ(AudioUnitGetProperty(other.unit(), kAudioUnitProperty_ElementName,
                                   kAudioUnitScope_Input, 0, &got, &size),
              noErr);
    EXPECT_EQ(text(got), "In");
    // Reading the name hands over a reference, which is released before the variable is reused.
    CFRelease(got);
    // The string stored in place of the output scope's dictionary must leave that element unnamed,
    // which the unit reports as an error.
    EXPECT_EQ(AudioUnitGetProperty(other.unit(), kAudioUnitProperty_ElementName,
                                   kAudioUnitScope_Output, 0, &got, &size),
              kAudioUnitErr_InvalidPropertyValue);
    // The name given for element "1" must not have created that element.
    UInt32 inputs = 0;
    size = sizeof inputs;
    AudioUnitGetProperty(other.unit(), kAudioUnitProperty_ElementCount, kAudioUnitScope_Input, 0,
                         &inputs, &size);
    EXPECT_EQ(inputs, 1u);
}

TEST_F(ClassInfoStateTest, ASavedStateRestoresItsValuesAndNameThroughEitherPlistFormat)
{
    ProbeHost source;
    AudioUnitSetParameter(source.unit(), 0, kAudioUnitScope_Global, 0, 1.75f, 0);
    AudioUnitSetParameter(source.unit(), 1, kAudioUnitScope_Global, 0, 0.125f, 0);
    // The number -3 does not survive the round trip: after the restore the preset reads -1 and
    // only its name is kept.
    const AUPreset custom{-3, CFSTR("Mine")};
    AudioUnitSetProperty(source.unit(), kAudioUnitProperty_PresentPreset, kAudioUnitScope_Global, 0,
                         &custom, sizeof custom);
    const Ref state(save(source.unit()));

    for (const CFPropertyListFormat format :
         {kCFPropertyListXMLFormat_v1_0, kCFPropertyListBinaryFormat_v1_0})
    {
        // Read back from a file, numbers come back as 64-bit integers.
        const Ref bytes(CFPropertyListCreateData(nullptr, state.object, format, 0, nullptr));
        // Restoring therefore has to accept integers wider than the 32-bit ones that saving
        // writes.
        ASSERT_NE(bytes.object, nullptr);
        const Ref read(CFPropertyListCreateWithData(nullptr, static_cast<CFDataRef>(bytes.object),
                                                    0, nullptr, nullptr));
        ASSERT_NE(read.object, nullptr);
        // A new target for each format, so the second pass cannot succeed on values left by the
        // first. Both expected values differ from the defaults, 0.5 and 0.
        ProbeHost target;
        ASSERT_EQ(restore(target.unit(), read.object), noErr);
        EXPECT_EQ(parameter(target.unit(), 0), 1.75f);
        EXPECT_EQ(parameter(target.unit(), 1), 0.125f);
        AUPreset current{};
        UInt32 size = sizeof current;
        AudioUnitGetProperty(target.unit(), kAudioUnitProperty_PresentPreset,
                             kAudioUnitScope_Global, 0, &current, &size);
        EXPECT_EQ(current.presetNumber, -1);
        EXPECT_EQ(text(current.presetName), "Mine");
        CFRelease(current.presetName);
    }
}

TEST_F(ClassInfoStateTest, AStateOfTheWrongKindOrTypesChangesNothing)
{
    struct Case
    {
        const char* what;
        const char* key; // replaced or removed
        CFTypeRef value; // null: removed
        OSStatus status;
    };
    const SInt32 one = 1;
    // Numerically equal to the accepted version 0, so only a check of the number's type can refuse
    // it.
    const Float64 zeroReal = 0.0;
    const SInt32 otherCode = 0x41424344;
    const Ref versionOne(CFNumberCreate(nullptr, kCFNumberSInt32Type, &one));
    const Ref real(CFNumberCreate(nullptr, kCFNumberFloat64Type, &zeroReal));
    const Ref other(CFNumberCreate(nullptr, kCFNumberSInt32Type, &otherCode));
    // Lies outside the signed 64-bit range, and would turn into -1 if simply cut to 32 bits.
    const Ref huge(platform::mac::makeUnsigned64Number(0xFFFFFFFFFFFFFFFFull));
    // Each case alters one key of an otherwise acceptable state. The last expects success and so
    // serves as the control: it shows that the base state restores and that the record and name do
    // take effect when nothing is refused.
    const Case cases[] = {
        {"version 1", "version", versionOne.object, kAudioUnitErr_InvalidPropertyValue},
        {"version missing", "version", nullptr, kAudioUnitErr_InvalidPropertyValue},
        {"version a real", "version", real.object, kAudioUnitErr_InvalidPropertyValue},
        {"version a string", "version", CFSTR("0"), kAudioUnitErr_InvalidPropertyValue},
        {"subtype another", "subtype", other.object, kAudioUnitErr_InvalidPropertyValue},
        {"subtype missing", "subtype", nullptr, kAudioUnitErr_InvalidPropertyValue},
        {"subtype a string", "subtype", CFSTR("Prob"), kAudioUnitErr_InvalidPropertyValue},
        {"manufacturer another", "manufacturer", other.object, kAudioUnitErr_InvalidPropertyValue},
        {"manufacturer huge", "manufacturer", huge.object, kAudioUnitErr_InvalidPropertyValue},
        {"data a string", "data", CFSTR("bytes"), kAudioUnitErr_InvalidPropertyValue},
        {"part present", "part", versionOne.object, kAudioUnitErr_InvalidPropertyValue},
        {"type not compared", "type", other.object, noErr},
    };
    std::vector<UInt8> record;
    // A single pair setting parameter 0 to 3.0, distinct from its default of 0.5.
    for (const UInt32 word : {0u, 0u, 1u, 0u, bitsOf(3.0f)})
    {
        appendWord(record, word);
    }
    for (const Case& c : cases)
    {
        ProbeHost host;
        const Ref state(stateWith(&record));
        auto* dict = static_cast<CFMutableDictionaryRef>(const_cast<void*>(state.object));
        // Setting replaces a key that is present and adds one that is not, as with "part" and
        // "type", which the base state lacks.
        if (c.value != nullptr)
        {
            CFDictionarySetValue(dict, platform::mac::makeConstantString(c.key), c.value);
        }
        else
        {
            CFDictionaryRemoveValue(dict, platform::mac::makeConstantString(c.key));
        }
        EXPECT_EQ(restore(host.unit(), state.object), c.status) << c.what;
        // After a refusal both the parameter and the preset name must be untouched. For "data a
        // string" no value could be read anyway, so there the name is what shows that types are
        // checked before anything is applied.
        EXPECT_EQ(parameter(host.unit(), 0), c.status == noErr ? 3.0f : 0.5f) << c.what;
        AUPreset current{};
        UInt32 size = sizeof current;
        AudioUnitGetProperty(host.unit(), kAudioUnitProperty_PresentPreset, kAudioUnitScope_Global,
                             0, &current, &size);
        EXPECT_EQ(text(current.presetName), c.status == noErr ? "Restored" : "Untitled") << c.what;
        CFRelease(current.presetName);
    }

    ProbeHost host;
    EXPECT_EQ(restore(host.unit(), CFSTR("not a dictionary")), kAudioUnitErr_InvalidPropertyValue);
    const CFPropertyListRef state = nullptr;
    // The size of 4 is half of a 64-bit reference, so the call must be refused on its size.
    EXPECT_EQ(AudioUnitSetProperty(host.unit(), kAudioUnitProperty_ClassInfo,
                                   kAudioUnitScope_Global, 0, &state, 4),
              kAudioUnitErr_InvalidPropertyValue);
    EXPECT_EQ(AudioUnitSetProperty(host.unit(), kAudioUnitProperty_ClassInfo,
                                   kAudioUnitScope_Output, 0, &state, sizeof state),
              kAudioUnitErr_InvalidScope);
}

// Unlike "data" of the wrong type, a bad "name" does not refuse the state: the restore succeeds
// and the preset falls back to number -1 with the name "Untitled".
TEST_F(ClassInfoStateTest, ANameThatIsNotAStringCountsAsMissing)
{
    ProbeHost host;
    const Ref state(stateWith(nullptr));
    CFDictionarySetValue(static_cast<CFMutableDictionaryRef>(const_cast<void*>(state.object)),
                         CFSTR("name"), kCFBooleanTrue);
    ASSERT_EQ(restore(host.unit(), state.object), noErr);
    AUPreset current{};
    UInt32 size = sizeof current;
    AudioUnitGetProperty(host.unit(), kAudioUnitProperty_PresentPreset, kAudioUnitScope_Global, 0,
                         &current, &size);
    EXPECT_EQ(current.presetNumber, -1);
    EXPECT_EQ(text(current.presetName), "Untitled");
    CFRelease(current.presetName);
}

TEST_F(ClassInfoStateTest, TheRecordIsReadWithinItsBytes)
{
    const UInt32 gain = bitsOf(3.0f);
    const UInt32 spare = bitsOf(0.75f);
    struct Case
    {
        const char* what;
        std::vector<UInt32> words;
        // Lets a case end in the middle of a word, which the list of words alone cannot express.
        std::size_t dropBytes; // cut from the end
        Float32 gain;
        Float32 spare;
    };
    // A group is a 12-byte header (scope, element, count) and 8-byte pairs. Cutting 1 byte from
    // the 28 leaves 7 for the second pair, so it is ignored while the first still applies. An
    // oversized count is bounded by the bytes present; 0xFFFFFFFF pairs would need over 34 billion
    // bytes, more than 32 bits can count. A group for a missing scope or element stops the
    // reading, so the valid group after it is not applied. A count of 0 is legal, and the next
    // group starts right after its header.
    const Case cases[] = {
        {"whole", {0, 0, 2, 0, gain, 1, spare}, 0, 3.0f, 0.75f},
        {"last value cut short", {0, 0, 2, 0, gain, 1, spare}, 1, 3.0f, 0.0f},
        {"last entry's id only", {0, 0, 2, 0, gain, 1, spare}, 4, 3.0f, 0.0f},
        {"count beyond the bytes", {0, 0, 0x7FFFFFFF, 0, gain}, 0, 3.0f, 0.0f},
        {"count of every entry a pointer could not hold",
         {0, 0, 0xFFFFFFFF, 0, gain},
         0,
         3.0f,
         0.0f},
        {"header cut short", {0, 0}, 0, 0.5f, 0.0f},
        {"empty", {}, 0, 0.5f, 0.0f},
        {"missing element ends the reading", {0, 5, 1, 0, gain, 0, 0, 1, 1, spare}, 0, 0.5f, 0.0f},
        {"missing scope ends the reading", {7, 0, 1, 0, gain, 0, 0, 1, 1, spare}, 0, 0.5f, 0.0f},
        {"zero entries then more", {0, 0, 0, 0, 0, 1, 1, spare}, 0, 0.5f, 0.75f},
    };
    for (const Case& c : cases)
    {
        std::vector<UInt8> bytes;
        for (const UInt32 w : c.words)
        {
            appendWord(bytes, w);
        }
        // The amount cut must not exceed the record's size, or the unsigned subtraction would
        // wrap; the empty case therefore cuts 0.
        bytes.resize(bytes.size() - c.dropBytes);
        ProbeHost host;
        const Ref state(stateWith(&bytes));
        // A damaged record is not an error: the restore reports success and keeps the pairs read
        // up to that point.
        EXPECT_EQ(restore(host.unit(), state.object), noErr) << c.what;
        EXPECT_EQ(parameter(host.unit(), 0), c.gain) << c.what;
        EXPECT_EQ(parameter(host.unit(), 1), c.spare) << c.what;
    }
}

TEST_F(ClassInfoStateTest, UnknownParametersAreAddedOnlyWhileUninitialised)
{
    std::vector<UInt8> bytes;
    // Two groups of one pair each: parameter 42 in the global scope, element 0, and parameter 7 in
    // the input scope, element 0. The probe defines neither in advance.
    for (const UInt32 word : {0u, 0u, 1u, 42u, bitsOf(0.25f), 1u, 0u, 1u, 7u, bitsOf(0.5f)})
    {
        appendWord(bytes, word);
    }
    for (const bool initialised : {false, true})
    {
        ProbeHost host;
        // Initialising has to come before the restore, since the state of the unit at that moment
        // decides whether unknown parameters are added.
        if (initialised)
        {
            ASSERT_EQ(AudioUnitInitialize(host.unit()), noErr);
        }
        const Ref state(stateWith(&bytes));
        // Succeeds in both passes; an initialised unit skips the unknown ids without refusing the
        // state.
        ASSERT_EQ(restore(host.unit(), state.object), noErr);
        Float32 value = -1.0f;
        EXPECT_EQ(AudioUnitGetParameter(host.unit(), 42, kAudioUnitScope_Global, 0, &value),
                  initialised ? kAudioUnitErr_InvalidParameter : noErr);
        // Reaching this parameter in the uninitialised pass also shows that reading goes on to the
        // second group after an unknown id in the first.
        EXPECT_EQ(AudioUnitGetParameter(host.unit(), 7, kAudioUnitScope_Input, 0, &value),
                  initialised ? kAudioUnitErr_InvalidParameter : noErr);
    }
}

} // namespace
