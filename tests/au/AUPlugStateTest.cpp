// The unit's saved state: the record against one packed here from the factory programs, the
// dictionary read and written by Python's plistlib, and restores of hostile states and of every
// truncation of a valid record.

#include "plugin/FactoryPrograms.h"
#include "tests/au/AuPlugHarness.h"
#include "tests/hosts/au/PropertyListFile.h"
#include "tests/support/HexText.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <sstream>

namespace
{

using auplug::AuPlugTest;
namespace fs = std::filesystem;

/** Owns one CF reference. */
struct CfReleaser
{
    // CFRelease must not be given null, so the check keeps the deleter usable on its own;
    // unique_ptr itself skips the call when it holds null.
    void operator()(const void* p) const
    {
        if (p != nullptr)
        {
            CFRelease(p);
        }
    }
};
using Held = std::unique_ptr<const void, CfReleaser>;

// Appends the number most significant byte first, whatever the host's byte order: 0x01020304
// becomes 01 02 03 04.
void put32(std::vector<UInt8>& out, UInt32 v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
    {
        out.push_back(static_cast<UInt8>(v >> shift));
    }
}

// Writes the float's bit pattern, so 0.5f goes out as 3F 00 00 00. Copying the bits instead of
// converting the value also lets NaN and the infinities into a record unchanged.
void putFloat(std::vector<UInt8>& out, float v)
{
    UInt32 bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    put32(out, bits);
}

/** One block of the record: scope, element, count, then the entries. */
struct Block
{
    UInt32 scope;
    UInt32 element;
    std::vector<std::pair<UInt32, float>> entries;
    std::optional<UInt32> count; // the count written, when it is not the number of entries
};

// Lays the blocks end to end with nothing before, between or after them. Each takes 12 bytes of
// header plus 8 per entry, so a block of seven entries is 12 + 7 * 8 = 68 bytes.
std::vector<UInt8> pack(const std::vector<Block>& blocks)
{
    std::vector<UInt8> out;
    for (const Block& b : blocks)
    {
        put32(out, b.scope);
        put32(out, b.element);
        // An explicit count replaces the real one in the header only. The entries that follow stay
        // as listed, which is how a record can claim more entries than it holds.
        put32(out, b.count.value_or(static_cast<UInt32>(b.entries.size())));
        for (const auto& [id, value] : b.entries)
        {
            put32(out, id);
            putFloat(out, value);
        }
    }
    return out;
}

/** The record of a unit holding the seven values: one global block. */
std::vector<UInt8> programRecord(const std::array<float, kNumParameters>& values)
{
    Block b{0, 0, {}, std::nullopt};
    for (UInt32 id = 0; id < kNumParameters; ++id)
    {
        b.entries.emplace_back(id, values[id]);
    }
    return pack({b});
}

// Copies the bytes out, so the result outlives the CFData. The cast is unchecked: the caller must
// pass a CFData that is not null.
std::vector<UInt8> bytesOf(CFTypeRef data)
{
    const auto d = static_cast<CFDataRef>(data);
    const UInt8* p = CFDataGetBytePtr(d);
    return std::vector<UInt8>(p, p + CFDataGetLength(d));
}

// Null, an object of another type, or text that does not fit 512 bytes with its terminator gives a
// marker instead of a crash, so a missing key shows up as a failed comparison.
std::string utf8(CFTypeRef text)
{
    char buffer[512] = {};
    if (text == nullptr || CFGetTypeID(text) != CFStringGetTypeID() ||
        !CFStringGetCString(static_cast<CFStringRef>(text), buffer, sizeof buffer,
                            kCFStringEncodingUTF8))
    {
        return "<not a string>";
    }
    return buffer;
}

// Reads into 64 bits with the sign kept, so a stored 32-bit number with its top bit set comes back
// negative. A failed conversion is reported, but the test goes on.
SInt64 integer(CFTypeRef number)
{
    SInt64 v = 0;
    EXPECT_TRUE(CFNumberGetValue(static_cast<CFNumberRef>(number), kCFNumberSInt64Type, &v));
    return v;
}

// CFDataCreate copies the bytes, so the vector may be a temporary.
Held dataOf(const std::vector<UInt8>& bytes)
{
    return Held(
        CFDataCreate(kCFAllocatorDefault, bytes.data(), static_cast<CFIndex>(bytes.size())));
}

// Runs the command through the shell and returns its standard output. A failure is appended to the
// text, so comparing the result with the expected output checks the exit status as well.
std::string run(const std::string& command)
{
    std::string out;
    std::FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
    {
        return "<no pipe>";
    }
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
    {
        out.append(buffer, n);
    }
    const int status = pclose(pipe);
    // This is the raw wait status from pclose, not the exit code: a script that exits with 1 is
    // normally shown as 256.
    return status == 0 ? out : out + "<exit " + std::to_string(status) + ">";
}

using hextext::hex;

class AuPlugState : public AuPlugTest
{
protected:
    ~AuPlugState() override
    {
        std::error_code ignored;
        // The error_code overload keeps a file system error from being thrown out of the
        // destructor. A directory that was never created is not an error here.
        fs::remove_all(tempDir(), ignored);
    }

    // Held takes over the reference that saveState hands out, so it is released once, when the
    // caller's Held goes.
    Held save() const
    {
        CFPropertyListRef state = nullptr;
        EXPECT_EQ(unit.saveState(state), 0);
        return Held(state);
    }

    // Asks the effect itself for its values rather than the Audio Unit's parameter store.
    // expectSound() compares the two, so a restore that reached only one of them is noticed.
    std::array<float, kNumParameters> effectValues() const
    {
        std::array<float, kNumParameters> out{};
        for (int i = 0; i < static_cast<int>(kNumParameters); ++i)
        {
            out[static_cast<std::size_t>(i)] = record()->getParameter(record(), i);
        }
        return out;
    }

    std::string presentName() const
    {
        AUPreset current{};
        EXPECT_EQ(unit.presentPreset(current), 0);
        const std::string name = utf8(current.presetName);
        // The name comes back as a reference the caller must release. utf8() has copied the text
        // by then, so the order of these lines matters.
        CFRelease(current.presetName);
        return name;
    }

    /** This test's scratch directory, removed with the fixture. */
    static fs::path tempDir()
    {
        // The process ID keeps test processes that run at the same time out of each other's
        // directories. Tests within one process use the same path, one after the other.
        return fs::temp_directory_path() / ("qfb-au-state-" + std::to_string(::getpid()));
    }

    fs::path temp(const std::string& name) const
    {
        // The directory is made on first use, so tests that write no files leave none behind; a
        // second call finds it there and succeeds.
        fs::create_directories(tempDir());
        return tempDir() / name;
    }

    /** What must hold after any restore: IDs 0 to 6 of the global element only, every effect value
        finite in 0..1 and equal to the store, and the next record 68 bytes. */
    void expectSound() const
    {
        // The ASSERT lines in this method return from the method only; the calling test carries on
        // after a failure.
        EXPECT_EQ(ids(), (std::vector<AudioUnitParameterID>{0, 1, 2, 3, 4, 5, 6}));
        for (AudioUnitScope scope : {kAudioUnitScope_Input, kAudioUnitScope_Output})
        {
            std::vector<AudioUnitParameterID> other;
            ASSERT_EQ(unit.parameterList(scope, other), 0);
            EXPECT_TRUE(other.empty()) << "scope " << scope;
        }
        for (int i = 0; i < static_cast<int>(kNumParameters); ++i)
        {
            const float v = record()->getParameter(record(), i);
            EXPECT_TRUE(std::isfinite(v) && v >= 0.0f && v <= 1.0f) << i << ": " << v;
            // The start value lies outside 0..1, so it cannot pass for a stored parameter if the
            // call leaves it untouched.
            AudioUnitParameterValue stored = -1.0f;
            ASSERT_EQ(AudioUnitGetParameter(unit.handle(), static_cast<AudioUnitParameterID>(i),
                                            kAudioUnitScope_Global, 0, &stored),
                      0);
            EXPECT_EQ(stored, v) << i;
        }
        // Saving again shows that nothing odd from the restored state is carried into the next
        // record: one header of 12 bytes and seven entries of 8 make 68.
        const Held next = save();
        EXPECT_EQ(CFDataGetLength(static_cast<CFDataRef>(CFDictionaryGetValue(
                      static_cast<CFDictionaryRef>(next.get()), CFSTR("data")))),
                  68);
    }
};

TEST_F(AuPlugState, SavesTheStandardDictionaryWithTheProgramsRecord)
{
    const auhost::Registration& reg = auplug::bundle().registration();
    struct Case
    {
        int preset; // -1: as opened
        const char* name;
    };
    // The case of -1 has to come first. All cases share one unit, and once a preset has been
    // chosen it is no longer in the state it was opened in.
    for (const Case c : {Case{-1, "Untitled"}, Case{0, "Tube Warmer"}, Case{3, "Tube Enhancer"},
                         Case{9, "Tube Gritifier"}, Case{4, "Tube Maximizer"}})
    {
        SCOPED_TRACE(c.preset);
        if (c.preset >= 0)
        {
            const Held name(
                CFStringCreateWithCString(kCFAllocatorDefault, c.name, kCFStringEncodingUTF8));
            ASSERT_EQ(
                unit.setPresentPreset(AUPreset{c.preset, static_cast<CFStringRef>(name.get())}), 0);
        }
        const Held state = save();
        const auto dict = static_cast<CFDictionaryRef>(state.get());
        ASSERT_EQ(CFGetTypeID(dict), CFDictionaryGetTypeID());
        // The six keys are version, type, subtype, manufacturer, data and name. The count catches
        // a key that the lookups below would not ask for.
        EXPECT_EQ(CFDictionaryGetCount(dict), 6);
        for (const char* key : {"version", "type", "subtype", "manufacturer"})
        {
            const Held k(
                CFStringCreateWithCString(kCFAllocatorDefault, key, kCFStringEncodingUTF8));
            const CFTypeRef v = CFDictionaryGetValue(dict, k.get());
            ASSERT_NE(v, nullptr) << key;
            ASSERT_EQ(CFGetTypeID(v), CFNumberGetTypeID()) << key;
            EXPECT_EQ(CFNumberGetType(static_cast<CFNumberRef>(v)), kCFNumberSInt32Type) << key;
        }
        EXPECT_EQ(integer(CFDictionaryGetValue(dict, CFSTR("version"))), 0);
        // The codes are stored as signed 32-bit numbers and integer() keeps the sign, so the
        // expected side needs the same cast: 0xFFFFFFFF has to compare as -1, not as 4294967295.
        EXPECT_EQ(integer(CFDictionaryGetValue(dict, CFSTR("type"))), SInt32(reg.type));
        EXPECT_EQ(integer(CFDictionaryGetValue(dict, CFSTR("subtype"))), SInt32(reg.subtype));
        EXPECT_EQ(integer(CFDictionaryGetValue(dict, CFSTR("manufacturer"))),
                  SInt32(reg.manufacturer));
        const CFTypeRef data = CFDictionaryGetValue(dict, CFSTR("data"));
        ASSERT_EQ(CFGetTypeID(data), CFDataGetTypeID());
        // A unit on which no preset was chosen must hold the values of kStartProgram, although its
        // name is "Untitled" and not that program's.
        EXPECT_EQ(bytesOf(data), programRecord(kFactoryValues[static_cast<std::size_t>(
                                     c.preset >= 0 ? c.preset : kStartProgram)]));
        EXPECT_EQ(utf8(CFDictionaryGetValue(dict, CFSTR("name"))), c.name);
    }
}

TEST_F(AuPlugState, PlistlibReadsTheXmlAndBinaryFormsAlike)
{
    ASSERT_EQ(unit.setPresentPreset(AUPreset{6, CFSTR("Tube Muffler")}), 0);
    // Moves one value away from program 6, so the record must follow the unit's present values
    // while the name stays that of the preset.
    ASSERT_EQ(unit.setParameter(0, 0.3f), 0);
    const Held state = save();
    std::string error;
    const fs::path xml = temp("state.xml");
    const fs::path binary = temp("state.bplist");
    ASSERT_TRUE(
        auhost::writePropertyListFile(xml, state.get(), kCFPropertyListXMLFormat_v1_0, error))
        << error;
    ASSERT_TRUE(
        auhost::writePropertyListFile(binary, state.get(), kCFPropertyListBinaryFormat_v1_0, error))
        << error;
    const std::string out = run(std::string(QFB_PYTHON) + " " + QFB_PLIST_SCRIPT + " compare " +
                                xml.string() + " " + binary.string());
    const auhost::Registration& reg = auplug::bundle().registration();
    std::array<float, kNumParameters> values = kFactoryValues[6];
    values[0] = 0.3f;
    std::ostringstream want;
    // The script's output is expected to have one line per key in alphabetical order, with the
    // data and the name in hex. Each key appears once although two files go in.
    want << "data data " << hex(programRecord(values)) << "\n"
         << "manufacturer integer " << reg.manufacturer << "\n"
         << "name string " << hex({'T', 'u', 'b', 'e', ' ', 'M', 'u', 'f', 'f', 'l', 'e', 'r'})
         << "\n"
         << "subtype integer " << reg.subtype << "\n"
         << "type integer " << reg.type << "\n"
         << "version integer 0\n";
    EXPECT_EQ(out, want.str());
}

TEST_F(AuPlugState, RestoresStatesThatPlistlibWrote)
{
    const auhost::Registration& reg = auplug::bundle().registration();
    // Both ends of the range are included, next to 0.3, which has no exact binary form and so
    // tests that the value survives the trip through text.
    const std::array<float, kNumParameters> values = {0.125f, 0.75f, 0.0f, 1.0f, 1.0f, 0.0f, 0.3f};
    // A \x escape takes every hex digit that follows it. Here each one is ended by a backslash, a
    // space, the h or the closing quote; a letter from a to f directly after one would be
    // swallowed.
    const std::string name = "R\xc3\xb6hre \xe2\x98\x83 \xce\xa9"; // Röhre, a snowman, omega
    for (const char* format : {"xml", "binary"})
    {
        SCOPED_TRACE(format);
        // Another preset goes in before each restore, so the second format cannot pass on values
        // and a name left over from the first.
        ASSERT_EQ(unit.setPresentPreset(AUPreset{2, CFSTR("Tube Clarifier")}), 0);
        const fs::path file = temp(std::string("written.") + format);
        std::ostringstream command;
        // The name stands in single quotes for the shell because it holds spaces, so it must not
        // contain a single quote itself.
        command << QFB_PYTHON << " " << QFB_PLIST_SCRIPT << " write " << file.string() << " "
                << format << " " << reg.type << " " << reg.subtype << " " << reg.manufacturer
                << " '" << name << "'";
        for (float v : values)
        {
            // Nine significant digits are enough to tell any two floats apart, so reading the text
            // back as a float gives the same bits: 0.3f is written as 0.300000012.
            command.precision(9);
            command << " " << v;
        }
        // An empty result means both that the script printed nothing and that it exited with 0,
        // since run() appends any other status.
        ASSERT_EQ(run(command.str()), "");
        std::string error;
        const Held state(auhost::readPropertyListFile(file, error));
        ASSERT_NE(state, nullptr) << error;
        ASSERT_EQ(unit.restoreState(state.get()), 0);
        EXPECT_EQ(effectValues(), values);
        EXPECT_EQ(presentName(), name);
        AUPreset current{};
        ASSERT_EQ(unit.presentPreset(current), 0);
        // A restored state counts as no factory preset, hence -1, even though it brings a name of
        // its own.
        EXPECT_EQ(current.presetNumber, -1);
        CFRelease(current.presetName);
        expectSound();
    }
}

TEST_F(AuPlugState, RestoresItsOwnStateAndRefusesOthersWithoutChange)
{
    ASSERT_EQ(unit.setPresentPreset(AUPreset{8, CFSTR("Tube Hasher")}), 0);
    ASSERT_EQ(unit.setParameter(1, 0.5f), 0);
    const Held saved = save();
    const auto expected = effectValues();
    // Switches to another program between save and restore; otherwise a restore that did nothing
    // would pass.
    ASSERT_EQ(unit.setPresentPreset(AUPreset{1, CFSTR("Tube Leveler")}), 0);
    ASSERT_EQ(unit.restoreState(saved.get()), 0);
    EXPECT_EQ(effectValues(), expected);
    EXPECT_EQ(presentName(), "Tube Hasher");
    // A null state gets a different error from an object that is not a dictionary, which
    // HostileStatesChangeNothingTheyMayNot expects to give kAudioUnitErr_InvalidPropertyValue.
    EXPECT_EQ(unit.restoreState(nullptr), kAudioUnitErr_InvalidParameter);
}

struct HostileCase
{
    std::string name;
    // Turns a fresh copy of the valid state into the hostile one. It runs once per restore, long
    // after the table was built, so it must own whatever it captures.
    std::function<void(CFMutableDictionaryRef)> edit;
    OSStatus status;
    // Expected effect values from the restored record's values (r) and the values before (b);
    // empty: unchanged (b).
    std::function<std::array<float, kNumParameters>(const std::array<float, kNumParameters>&)>
        values;
};

TEST_F(AuPlugState, HostileStatesChangeNothingTheyMayNot)
{
    // The restored record carries these values; before each restore the unit holds program 7.
    const std::array<float, kNumParameters> r = {0.1f, 0.2f, 0.3f, 0.4f, 0.6f, 0.7f, 0.8f};
    const auhost::Registration& reg = auplug::bundle().registration();
    const auto setData = [](const std::vector<UInt8>& bytes)
    {
        // The bytes are captured by value because the vectors passed in are gone when the edit
        // runs. The temporary Held releases its reference at the end of the statement, so this
        // relies on the dictionary retaining its values.
        return [bytes](CFMutableDictionaryRef d)
        { CFDictionarySetValue(d, CFSTR("data"), dataOf(bytes).get()); };
    };
    const auto setValue = [](CFStringRef key, std::function<Held()> make) {
        return [key, make](CFMutableDictionaryRef d)
        { CFDictionarySetValue(d, key, make().get()); };
    };
    const auto remove = [](CFStringRef key)
    { return [key](CFMutableDictionaryRef d) { CFDictionaryRemoveValue(d, key); }; };
    const auto text = [] { return Held(CFSTR("text")); };
    const auto real = []
    {
        // Zero is the valid version, so when this is refused for that key the reason is the kind
        // of number and not its value.
        const double v = 0.0;
        return Held(CFNumberCreate(kCFAllocatorDefault, kCFNumberFloat64Type, &v));
    };
    const auto data4 = [] { return dataOf({0, 0, 0, 0}); };
    const auto array = []
    { return Held(CFArrayCreate(kCFAllocatorDefault, nullptr, 0, &kCFTypeArrayCallBacks)); };
    const auto dict = []
    {
        return Held(CFDictionaryCreate(kCFAllocatorDefault, nullptr, nullptr, 0,
                                       &kCFTypeDictionaryKeyCallBacks,
                                       &kCFTypeDictionaryValueCallBacks));
    };
    const auto boolean = [] { return Held(kCFBooleanTrue); };
    // wide and narrow make integers that are not the 32 bits the unit saves. The version as a
    // 64-bit zero must be accepted, so the width alone is no ground for refusal.
    const auto wide = [](SInt64 v)
    { return [v] { return Held(CFNumberCreate(kCFAllocatorDefault, kCFNumberSInt64Type, &v)); }; };
    const auto narrow = [](SInt16 v)
    { return [v] { return Held(CFNumberCreate(kCFAllocatorDefault, kCFNumberSInt16Type, &v)); }; };
    const auto all = [r](const std::array<float, kNumParameters>&) { return r; };
    // Gives the values from before the restore with only the listed ones replaced, for records
    // that apply in part.
    const auto with = [](std::vector<std::pair<int, float>> changes)
    {
        return [changes](const std::array<float, kNumParameters>& before)
        {
            auto out = before;
            for (auto [i, v] : changes)
            {
                out[static_cast<std::size_t>(i)] = v;
            }
            return out;
        };
    };
    // Put after a block under test, this shows whether reading went on. Behind an input or output
    // block of element 0 all of r arrives; behind global element 1, scope 3 or scope 4 none of it
    // does.
    const Block good{0,
                     0,
                     {{0, r[0]}, {1, r[1]}, {2, r[2]}, {3, r[3]}, {4, r[4]}, {5, r[5]}, {6, r[6]}},
                     std::nullopt};
    // Entries that are not finite are passed over, so IDs 0 to 2 keep program 7's values in that
    // case. Finite ones outside the range are clamped instead: -1 becomes 0 and 2 becomes 1.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // The status for a state refused as a whole. A damaged record inside a well-formed dictionary
    // is not refused: it returns 0 and applies what can be read.
    const OSStatus bad = kAudioUnitErr_InvalidPropertyValue;

    // A null last member means that the values stay as they were. The 64-bit subtype passes
    // because only its low 32 bits are compared. The false counts must neither overrun the data
    // nor lose the one real entry: 2^29 entries of 8 bytes are 2^32 bytes, which is 0 in 32-bit
    // arithmetic, yet the entry for ID 6 must still arrive.
    std::vector<HostileCase> cases = {
        {"the state as saved", [](CFMutableDictionaryRef) {}, 0, all},
        {"part", setValue(CFSTR("part"), narrow(0)), bad, nullptr},
        {"version 1", setValue(CFSTR("version"), narrow(1)), bad, nullptr},
        {"version as a 64-bit zero", setValue(CFSTR("version"), wide(0)), 0, all},
        {"subtype foreign", setValue(CFSTR("subtype"), wide(0x41424344)), bad, nullptr},
        {"subtype as 64 bits, high bits set",
         setValue(CFSTR("subtype"), wide(SInt64(0x7FFFFFFF00000000) | reg.subtype)), 0, all},
        {"manufacturer foreign", setValue(CFSTR("manufacturer"), wide(0x6170706C)), bad, nullptr},
        {"type foreign (not compared)", setValue(CFSTR("type"), wide(0x61756678)), 0, all},
        {"name not a string", setValue(CFSTR("name"), real), 0, all},
        {"name missing", remove(CFSTR("name")), 0, all},
        {"data missing", remove(CFSTR("data")), 0, nullptr},
        {"data of 0 bytes", setData({}), 0, nullptr},
        {"a global block of ID 7 and 1000000",
         setData(pack({{0, 0, {{7, 0.5f}, {1000000, 0.5f}, {2, 0.9f}}, std::nullopt}})), 0,
         with({{2, 0.9f}})},
        {"values NaN, infinities, -1 and 2",
         setData(
             pack({{0, 0, {{0, nan}, {1, inf}, {2, -inf}, {3, -1.0f}, {4, 2.0f}}, std::nullopt}})),
         0, with({{3, 0.0f}, {4, 1.0f}})},
        {"an input block first, skipped whole",
         setData(pack({{1, 0, {{0, 0.5f}, {9, 0.5f}}, std::nullopt}, good})), 0, all},
        {"an output block first, skipped whole",
         setData(pack({{2, 0, {{3, 0.5f}}, std::nullopt}, good})), 0, all},
        {"a block of global element 1 ends the record",
         setData(pack({{0, 1, {{0, 0.5f}}, std::nullopt}, good})), 0, nullptr},
        {"a block of scope 3 ends the record",
         setData(
             pack({{0, 0, {{5, 0.55f}}, std::nullopt}, {3, 0, {{0, 0.5f}}, std::nullopt}, good})),
         0, with({{5, 0.55f}})},
        {"a block of scope 4 and input element 9",
         setData(pack({{4, 0, {}, std::nullopt}, {1, 9, {}, std::nullopt}, good})), 0, nullptr},
        {"a huge count", setData(pack({{0, 0, {{1, 0.25f}}, 0xFFFFFFFFu}})), 0, with({{1, 0.25f}})},
        {"a count of 2^29 (count x 8 wraps)", setData(pack({{0, 0, {{6, 0.0f}}, 1u << 29}})), 0,
         with({{6, 0.0f}})},
        {"element names of odd kinds",
         [](CFMutableDictionaryRef d)
         {
             // One key is a number whose value is of the wrong kind, one is not a number, and one
             // is above 4294967295, the largest 32-bit element. None of them may stop the rest of
             // the state from being applied.
             const void* keys[] = {CFSTR("0"), CFSTR("x"), CFSTR("99999999999")};
             const void* values[] = {CFSTR("not a dictionary"), CFSTR("a"), CFSTR("b")};
             const Held names(CFDictionaryCreate(kCFAllocatorDefault, keys, values, 3,
                                                 &kCFTypeDictionaryKeyCallBacks,
                                                 &kCFTypeDictionaryValueCallBacks));
             CFDictionarySetValue(d, CFSTR("element-name"), names.get());
         },
         0, all},
    };
    // Lengths 1 to 11 are too short for the 12-byte header, so no entry can be read, yet the
    // restore still returns 0. Length 0 has its own case above.
    for (int n = 1; n < 12; ++n)
    {
        std::vector<UInt8> bytes = pack({good});
        bytes.resize(static_cast<std::size_t>(n));
        cases.push_back({"data of " + std::to_string(n) + " bytes", setData(bytes), 0, nullptr});
    }
    // These three keys are the ones compared on restore. The type is left out because a foreign
    // one is accepted.
    for (CFStringRef key : {CFSTR("version"), CFSTR("subtype"), CFSTR("manufacturer")})
    {
        cases.push_back({"a code key missing", remove(key), bad, nullptr});
        for (const auto& make : {std::function<Held()>(text), std::function<Held()>(real),
                                 std::function<Held()>(data4), std::function<Held()>(array),
                                 std::function<Held()>(dict), std::function<Held()>(boolean)})
        {
            cases.push_back({"a code key of a wrong type", setValue(key, make), bad, nullptr});
        }
    }
    // data4 is missing from this list because CFData is the right type for this key; a number
    // takes its place.
    for (const auto& make : {std::function<Held()>(text), std::function<Held()>(real),
                             std::function<Held()>(array), std::function<Held()>(dict),
                             std::function<Held()>(boolean), std::function<Held()>(narrow(3))})
    {
        cases.push_back({"data of a wrong type", setValue(CFSTR("data"), make), bad, nullptr});
    }

    // The valid state the cases start from, carrying r.
    ASSERT_EQ(unit.setPresentPreset(AUPreset{0, CFSTR("Tube Warmer")}), 0);
    for (UInt32 id = 0; id < kNumParameters; ++id)
    {
        ASSERT_EQ(unit.setParameter(id, r[id]), 0);
    }
    const Held valid = save();

    // The uninitialised pass must come first, because the unit is initialised once and stays so
    // for the second pass over the same cases.
    for (bool initialised : {false, true})
    {
        if (initialised)
        {
            ASSERT_EQ(unit.initialize(), 0);
        }
        for (const HostileCase& c : cases)
        {
            SCOPED_TRACE(c.name + (initialised ? ", initialised" : ""));
            // Brings back the same starting values and name for each case, so that no case depends
            // on what the one before it restored.
            ASSERT_EQ(unit.setPresentPreset(AUPreset{7, CFSTR("Tube Crispifier")}), 0);
            const auto before = effectValues();
            // Each case edits its own copy and leaves the valid state intact for the next. The
            // copy is shallow, so an edit may replace or remove entries but must not alter a value
            // in place.
            const Held copy(CFDictionaryCreateMutableCopy(
                kCFAllocatorDefault, 0, static_cast<CFDictionaryRef>(valid.get())));
            // Held stores a pointer to const, but the object was created mutable, so casting the
            // const away is allowed here.
            c.edit(static_cast<CFMutableDictionaryRef>(const_cast<void*>(copy.get())));
            const OSStatus status = unit.restoreState(copy.get());
            EXPECT_EQ(status, c.status);
            EXPECT_EQ(effectValues(), c.values ? c.values(before) : before);
            // The name is checked only after a refusal, where it must still be the preset's. An
            // accepted state may bring a name of its own.
            if (status != 0)
            {
                EXPECT_EQ(presentName(), "Tube Crispifier");
            }
            expectSound();
        }
    }
    // A state that is no dictionary at all.
    EXPECT_EQ(unit.restoreState(CFSTR("state")), kAudioUnitErr_InvalidPropertyValue);
    expectSound();
}

TEST_F(AuPlugState, EveryTruncationOfARecordAppliesItsWholeEntriesOnly)
{
    const std::array<float, kNumParameters> r = {0.9f, 0.8f, 0.7f, 0.6f, 0.4f, 0.3f, 0.2f};
    for (UInt32 id = 0; id < kNumParameters; ++id)
    {
        ASSERT_EQ(unit.setParameter(id, r[id]), 0);
    }
    const Held valid = save();
    const std::vector<UInt8> whole =
        bytesOf(CFDictionaryGetValue(static_cast<CFDictionaryRef>(valid.get()), CFSTR("data")));
    // The lengths and the entry arithmetic below assume one block of seven entries, so the test
    // stops here if the record has another size.
    ASSERT_EQ(whole.size(), 68u);
    // The upper end is included, so the last pass restores the whole record and expects all seven
    // values.
    for (std::size_t length = 0; length <= whole.size(); ++length)
    {
        SCOPED_TRACE(length);
        ASSERT_EQ(unit.setPresentPreset(AUPreset{5, CFSTR("Tube Booster")}), 0);
        auto expected = effectValues();
        // Counts the entries that fit completely after the header: 27 bytes leave 15, which is one
        // entry and 7 bytes to be ignored. The test for 12 is needed because the subtraction is
        // unsigned and would wrap to a huge number.
        const std::size_t entries = length >= 12 ? (length - 12) / 8 : 0;
        for (std::size_t i = 0; i < entries; ++i)
        {
            // The entry's position serves as the parameter ID, which holds because the record
            // lists IDs 0 to 6 in order.
            expected[i] = r[i];
        }
        const Held copy(CFDictionaryCreateMutableCopy(kCFAllocatorDefault, 0,
                                                      static_cast<CFDictionaryRef>(valid.get())));
        const std::vector<UInt8> cut(whole.begin(), whole.begin() + static_cast<long>(length));
        CFDictionarySetValue(static_cast<CFMutableDictionaryRef>(const_cast<void*>(copy.get())),
                             CFSTR("data"), dataOf(cut).get());
        // A record cut short is not an error at any length, not even at 0 bytes.
        EXPECT_EQ(unit.restoreState(copy.get()), 0);
        EXPECT_EQ(effectValues(), expected);
        expectSound();
    }
}

} // namespace
