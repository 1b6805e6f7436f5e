// Loads QuillfenBRS.so as a Linux VST 2.4 host does and checks what the host sees. Deliberately
// independent of the plug-in's own headers: the record is read at raw byte offsets and the entry
// points are called through types declared here.

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace
{

using Callback = std::intptr_t (*)(void* effect, std::int32_t opcode, std::int32_t index,
                                   std::intptr_t value, void* ptr, float opt);
using Dispatcher = Callback;
using Entry = void* (*)(Callback host);
using Process = void (*)(void* effect, float** inputs, float** outputs, std::int32_t frames);
using SetParameter = void (*)(void* effect, std::int32_t index, float value);
using GetParameter = float (*)(void* effect, std::int32_t index);

// Byte offsets of the effect record on Linux, natural alignment: x86-64 (LP64) or 32-bit x86.
constexpr bool kLp64 = sizeof(void*) == 8;
// Offsets follow from natural alignment. On LP64 the 4-byte magic is followed by 4 bytes of
// padding, so the first pointer sits at 8; on 32-bit x86 it follows directly at 4. Four pointers
// end at 40 or 20, and the next five 4-byte integers run from kNumPrograms to kFlags.
constexpr std::size_t kMagic = 0;
constexpr std::size_t kDispatcher = kLp64 ? 8 : 4;
constexpr std::size_t kProcess = kLp64 ? 16 : 8;
constexpr std::size_t kSetParameter = kLp64 ? 24 : 12;
constexpr std::size_t kGetParameter = kLp64 ? 32 : 16;
constexpr std::size_t kNumPrograms = kLp64 ? 40 : 20;
constexpr std::size_t kNumParams = kLp64 ? 44 : 24;
constexpr std::size_t kNumInputs = kLp64 ? 48 : 28;
constexpr std::size_t kNumOutputs = kLp64 ? 52 : 32;
constexpr std::size_t kFlags = kLp64 ? 56 : 36;
constexpr std::size_t kInitialDelay = kLp64 ? 80 : 48;
constexpr std::size_t kObject = kLp64 ? 96 : 64;
constexpr std::size_t kUser = kLp64 ? 104 : 68;
constexpr std::size_t kUniqueId = kLp64 ? 112 : 72;
constexpr std::size_t kVersion = kLp64 ? 116 : 76;
constexpr std::size_t kProcessReplacing = kLp64 ? 120 : 80;
constexpr std::size_t kProcessDoubleReplacing = kLp64 ? 128 : 84;

// Copies the bytes out instead of dereferencing a cast pointer, which avoids alignment and
// aliasing trouble. T must be trivially copyable and exactly as wide as the field at that offset;
// nothing checks this.
template <typename T> T field(const void* record, std::size_t offset)
{
    T value;
    std::memcpy(&value, static_cast<const unsigned char*>(record) + offset, sizeof value);
    return value;
}

struct HostCall
{
    std::int32_t opcode;
    std::int32_t index;
};

// At namespace scope because the host callback is a plain function pointer and cannot carry a
// fixture. SetUp resets both variables, so no test sees another's calls.
std::vector<HostCall> hostCalls;
std::intptr_t versionAnswer = 2400;

// Logs a call before answering it, so even a request that gets 0 leaves a trace in hostCalls.
// Opcode 1 is the plug-in asking for the host's version.
std::intptr_t recordingHost(void* /*effect*/, std::int32_t opcode, std::int32_t index,
                            std::intptr_t /*value*/, void* /*ptr*/, float /*opt*/)
{
    hostCalls.push_back({opcode, index});
    return opcode == 1 ? versionAnswer : 0;
}

class VstPluginHostTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        hostCalls.clear();
        versionAnswer = 2400;
        // Kept loaded after dlclose: the libraries it pulls in keep their process-wide state
        // reachable, as in a host that loads the plug-in once per process.
        library = dlopen(QFB_VST_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
        // A fatal failure in SetUp skips the test body but still runs TearDown, which is why
        // TearDown checks library for null.
        ASSERT_NE(library, nullptr) << dlerror();
        entry = reinterpret_cast<Entry>(dlsym(library, "VSTPluginMain"));
        ASSERT_NE(entry, nullptr);
    }
    void TearDown() override
    {
        if (library != nullptr)
        {
            dlclose(library);
        }
    }

    // Fetches the function pointer from the record itself, so the effect must be non-null and not
    // yet closed.
    std::intptr_t dispatch(void* effect, std::int32_t opcode, std::int32_t index = 0,
                           std::intptr_t value = 0, void* ptr = nullptr, float opt = 0.0f)
    {
        return field<Dispatcher>(effect, kDispatcher)(effect, opcode, index, value, ptr, opt);
    }

    // The zeroed buffer makes an opcode that writes nothing come back as an empty string. The
    // plug-in is not told the size, so its text has to fit in 256 bytes with the terminator.
    std::string text(void* effect, std::int32_t opcode, std::int32_t index = 0)
    {
        char buffer[256] = {};
        dispatch(effect, opcode, index, 0, buffer);
        return buffer;
    }

    // Opcode 1 in this direction closes the effect, unlike opcode 1 towards the host. The record
    // must not be touched afterwards.
    void close(void* effect) { EXPECT_EQ(dispatch(effect, 1), 1); }

    void* library = nullptr;
    Entry entry = nullptr;
};

TEST_F(VstPluginHostTest, ExportsOnlyTheEntryPointAndItsLegacyAlias)
{
    // Both names have to resolve to the same address, not merely to functions that behave alike.
    EXPECT_EQ(dlsym(library, "main"), reinterpret_cast<void*>(entry));
    // The posix format prints the symbol name first on each line, which the parsing below relies
    // on. The quotes keep a path with spaces in one argument.
    const std::string command = std::string("nm -D --defined-only --format=posix '") +
                                QFB_VST_PLUGIN_PATH + "' 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::set<std::string> symbols;
    char line[1024];
    while (std::fgets(line, sizeof line, pipe) != nullptr)
    {
        char name[1024];
        // Takes the first word only; 1023 characters leave room for the terminator, and a blank
        // line yields no match and is skipped.
        if (std::sscanf(line, "%1023s", name) == 1)
        {
            symbols.insert(name);
        }
    }
    // The exit status is checked first, so a failing nm is reported as such and not as a mismatch
    // of symbol sets.
    ASSERT_EQ(pclose(pipe), 0) << "nm failed";
    // Set equality is exact: one extra exported symbol fails the test just as a missing one does.
    EXPECT_EQ(symbols, (std::set<std::string>{"VSTPluginMain", "main"}));
}

TEST_F(VstPluginHostTest, RecordReadAtRawOffsetsShowsTheIdentity)
{
    void* effect = entry(&recordingHost);
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(field<std::int32_t>(effect, kMagic), 0x56737450); // 'VstP'
    EXPECT_EQ(field<std::int32_t>(effect, kNumPrograms), 10);
    EXPECT_EQ(field<std::int32_t>(effect, kNumParams), 7);
    EXPECT_EQ(field<std::int32_t>(effect, kNumInputs), 2);
    EXPECT_EQ(field<std::int32_t>(effect, kNumOutputs), 2);
    EXPECT_EQ(field<std::int32_t>(effect, kUniqueId), 0x51464253); // 'QFBS'
    EXPECT_EQ(field<std::int32_t>(effect, kVersion), 1);
    EXPECT_EQ(field<std::int32_t>(effect, kInitialDelay), 0);
    EXPECT_NE(field<void*>(effect, kObject), nullptr);
    // The user field is the host's to fill, so a fresh effect has to leave it null.
    EXPECT_EQ(field<void*>(effect, kUser), nullptr);
    // Only presence is checked here. The double-precision entry must be non-null too, although the
    // flags below do not offer 64-bit processing.
    for (std::size_t offset : {kDispatcher, kProcess, kSetParameter, kGetParameter,
                               kProcessReplacing, kProcessDoubleReplacing})
    {
        EXPECT_NE(field<void*>(effect, offset), nullptr) << "offset " << offset;
    }
    // Can-mono (8) + can-replacing (16), no chunks (32), no 64-bit processing (4096); the editor
    // flag (1) matches the editor rectangle request. The effect makes its editor when it is
    // constructed, so the flags are 25 in a build with the editor and 24 without.
    const std::int32_t flags = field<std::int32_t>(effect, kFlags);
    // Masking bit 0 lets one check serve both builds: 25 & ~1 and 24 & ~1 are both 24.
    EXPECT_EQ(flags & ~1, 24);
    void* rect = nullptr;
    // Opcode 13 passes the address of rect for the plug-in to fill. The flag, the return value and
    // the pointer must all tell the same story about the editor.
    EXPECT_EQ((flags & 1) != 0, dispatch(effect, 13, 0, 0, &rect) == 1);
    EXPECT_EQ(flags, QFB_VST_PLUGIN_HAS_EDITOR ? 25 : 24);
    EXPECT_EQ(rect != nullptr, QFB_VST_PLUGIN_HAS_EDITOR);

    EXPECT_EQ(text(effect, 45), "Quillfen BRS");
    EXPECT_EQ(text(effect, 47), "Quillfen");
    EXPECT_EQ(text(effect, 48), "Quillfen BRS");
    EXPECT_EQ(dispatch(effect, 49), 1000);
    EXPECT_EQ(dispatch(effect, 58), 2400);
    EXPECT_EQ(dispatch(effect, 35), 1);
    // Opcode 3 reads the current program, which is 4 before any program has been selected; opcode
    // 5 then names that program.
    EXPECT_EQ(dispatch(effect, 3), 4);
    EXPECT_EQ(text(effect, 5), "Tube Maximizer");
    // Index 6 is the last of the seven parameters. For opcodes 7 and 8 the index picks the
    // parameter, 7 giving its display text and 8 its name.
    EXPECT_EQ(text(effect, 8, 6), "Quality");
    EXPECT_EQ(text(effect, 7, 1), "-1.65000"); // Level 0.145: -6 + 30 x 0.145 dB
    close(effect);
}

TEST_F(VstPluginHostTest, ConstructionAsksTheHostOnlyForItsVersion)
{
    void* effect = entry(&recordingHost);
    ASSERT_NE(effect, nullptr);
    // Fatal, because hostCalls[0] below would be out of range on an empty list.
    ASSERT_EQ(hostCalls.size(), 1u);
    EXPECT_EQ(hostCalls[0].opcode, 1);

    // What a host does after loading: open, rate, block size, resume. The host still hears
    // nothing (no capability query, no MIDI request, no automation for host-side changes).
    dispatch(effect, 0);
    dispatch(effect, 10, 0, 0, nullptr, 48000.0f);
    dispatch(effect, 11, 0, 512);
    dispatch(effect, 12, 0, 1);
    field<SetParameter>(effect, kSetParameter)(effect, 0, 0.7f);
    dispatch(effect, 2, 0, 1);
    // The list was not cleared after construction, so the total stays at the single version query;
    // a callback during the calls above would raise it.
    EXPECT_EQ(hostCalls.size(), 1u);
    close(effect);
}

TEST_F(VstPluginHostTest, AHostAnsweringVersionZeroGetsNoEffect)
{
    // Must be set before entry runs, since the plug-in asks for the version during construction.
    versionAnswer = 0;
    EXPECT_EQ(entry(&recordingHost), nullptr);
    ASSERT_EQ(hostCalls.size(), 1u);
    EXPECT_EQ(hostCalls[0].opcode, 1);
    // Without a callback there is nobody to ask, so entry has to return null and not call through
    // the pointer. No effect exists in this test, hence no close.
    EXPECT_EQ(entry(nullptr), nullptr);
}

TEST_F(VstPluginHostTest, ProcessesBlocksAndBypassesThroughTheRecord)
{
    void* effect = entry(&recordingHost);
    ASSERT_NE(effect, nullptr);
    // The rate is set before opcode 12 with value 1 resumes the effect, the order a host uses.
    dispatch(effect, 10, 0, 0, nullptr, 44100.0f);
    dispatch(effect, 12, 0, 1);
    const int frames = 512;
    // The 9.0 fill lies far outside the input range of ±0.5, so output that is never written
    // cannot pass for a copy of the input.
    std::vector<float> inL(frames), inR(frames), outL(frames, 9.0f), outR(frames, 9.0f);
    // The channels differ in level and frequency, so swapped or merged channels would fail the
    // bypass comparison.
    for (int i = 0; i < frames; ++i)
    {
        inL[static_cast<std::size_t>(i)] = 0.5f * std::sin(0.05f * static_cast<float>(i));
        inR[static_cast<std::size_t>(i)] = 0.25f * std::sin(0.031f * static_cast<float>(i));
    }
    float* in[2] = {inL.data(), inR.data()};
    float* out[2] = {outL.data(), outR.data()};
    const Process processReplacing = field<Process>(effect, kProcessReplacing);
    // Runs 4 x 512 = 2048 frames. Each call overwrites the outputs, so the checks below see the
    // last block only.
    for (int block = 0; block < 4; ++block)
    {
        processReplacing(effect, in, out, frames);
    }
    bool changed = false;
    for (int i = 0; i < frames; ++i)
    {
        ASSERT_TRUE(std::isfinite(outL[static_cast<std::size_t>(i)])) << i;
        ASSERT_TRUE(std::isfinite(outR[static_cast<std::size_t>(i)])) << i;
        // One differing left sample is enough; samples that happen to match, such as silence, do
        // not matter.
        changed = changed || outL[static_cast<std::size_t>(i)] != inL[static_cast<std::size_t>(i)];
    }
    EXPECT_TRUE(changed) << "the engine shapes the signal";

    EXPECT_EQ(dispatch(effect, 44, 0, 1), 1);
    processReplacing(effect, in, out, frames);
    // Compares without tolerance on the first block after bypass is switched on, so a fade, a
    // delay or a rounding step would fail.
    EXPECT_EQ(outL, inL);
    EXPECT_EQ(outR, inR);
    close(effect);
}

TEST_F(VstPluginHostTest, InstancesKeepTheirOwnParameters)
{
    void* first = entry(&recordingHost);
    void* second = entry(&recordingHost);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(field<void*>(first, kObject), field<void*>(second, kObject));
    // 0.125 is a power of two and exactly representable, so the round trip can be compared for
    // equality.
    field<SetParameter>(first, kSetParameter)(first, 2, 0.125f);
    EXPECT_EQ(field<GetParameter>(first, kGetParameter)(first, 2), 0.125f);
    EXPECT_EQ(field<GetParameter>(second, kGetParameter)(second, 2), 1.0f);
    // Only the second instance changes program; the first must still report its starting program
    // 4.
    dispatch(second, 2, 0, 8);
    EXPECT_EQ(dispatch(first, 3), 4);
    EXPECT_EQ(dispatch(second, 3), 8);
    close(first);
    close(second);
}

} // namespace
