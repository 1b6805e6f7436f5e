// The RTAS plug-in QuillfenBRS-rtas.so, driven by the RTAS test host through its exported entries
// only. Audio is checked against an effect made directly in this program and fed the same blocks;
// control values, texts, statuses and chunk bytes are fixed or computed here by the control value
// rule, so the 32-bit build, which runs the same test, must give what the 64-bit build gives.

#include "platform/vst/EffectBase.h"
#include "plugin/Effect.h"
#include "tests/hosts/RtasHost.h"
#include "tests/support/RtasModuleChecks.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace
{

using rtashost::HostEvent;
using rtashost::Module;
using rtashost::Process;
using rtashost::WindowStandIn;
using rtastest::fourChar;
using rtastest::listName;
using rtastest::TypeRow;

constexpr std::int32_t kMono = 1;
constexpr std::int32_t kStereo = 2;
constexpr std::int32_t kNumParams = 7;
// The master bypass follows the seven parameters as the last control, so parameter p is control p
// + 1 and the bypass is 8.
constexpr std::int32_t kBypass = 8;
constexpr std::uint32_t kControlsChunk = fourChar("elck");
// 56 bytes of header, 4 of mark and seven entries of 16 bytes: 56 + 4 + 112 = 172. The bypass has
// no entry.
constexpr std::int32_t kChunkSize = 172;
// In parameter order, so control k has the name at k - 1.
const char* const kParamNames[kNumParams] = {"Gain",  "Level",  "Bass",   "Treble",
                                             "Boost", "Invert", "Quality"};

/** The control value rule, written out independently of the library. */
std::int32_t toControl(double x)
{
    // Values outside 0..1 are clamped first, so that the result fits the 32-bit range: 0 gives
    // -2147483648 and 1 gives 2147483647.
    const double t = x < 0.0 ? 0.0 : (x > 1.0 ? 1.0 : x);
    // Adding 0.5 before floor rounds to the nearest step. The sum stays well within what a double
    // holds exactly, so the steps do not depend on the build.
    return static_cast<std::int32_t>(std::floor(t * 4294967295.0 + 0.5) - 2147483648.0);
}

// The inverse of `toControl`. Dividing by 4294967295, the number of steps between the ends, makes
// the two ends exactly 0.0 and 1.0; the middle value 0 reads as slightly more than 0.5.
double fromControl(std::int32_t v)
{
    return (static_cast<double>(v) + 2147483648.0) / 4294967295.0;
}

// The host callback of the directly made effects: it answers 0 to whatever the effect asks.
VstIntPtr silentHost(AEffect*, VstInt32, VstInt32, VstIntPtr, void*, float)
{
    return 0;
}

/** An effect made directly, as the reference of the plug-in's audio. */
struct DirectEffect
{
    // The rate is set before any block is processed, as the plug-in's process gets its rate before
    // the first render.
    explicit DirectEffect(double rate = 44100.0) : effect(createEffectInstance(&silentHost))
    {
        effect->setSampleRate(static_cast<float>(rate));
    }

    /** One block through processReplacing: one or two channels, null second pointers for mono. */
    std::vector<std::vector<float>> process(const std::vector<std::vector<float>>& in,
                                            std::int32_t frames)
    {
        // The samples are copied because processReplacing takes pointers to non-const data, and
        // the caller's input is needed again for comparison.
        std::vector<std::vector<float>> inputs(in.size()), outputs(in.size());
        float* inPtr[2] = {nullptr, nullptr};
        float* outPtr[2] = {nullptr, nullptr};
        for (std::size_t c = 0; c < in.size(); ++c)
        {
            // Each input channel must hold at least `frames` samples.
            inputs[c].assign(in[c].begin(), in[c].begin() + frames);
            outputs[c].assign(static_cast<std::size_t>(frames), 0.0f);
            inPtr[c] = inputs[c].data();
            outPtr[c] = outputs[c].data();
        }
        // The effect keeps its state from block to block, so a comparison holds only if both sides
        // get the same blocks in the same order.
        effect->processReplacing(inPtr, outPtr, frames);
        return outputs;
    }

    // Owned here, so each reference effect starts fresh and goes away with its `DirectEffect`.
    std::unique_ptr<AudioEffect> effect;
};

/** Deterministic test signal, loud enough to drive the stage. */
std::vector<std::vector<float>> signal(int channels, std::int32_t frames, unsigned seed)
{
    // The same seed gives the same signal within a build. Both sides of a comparison get the same
    // vectors, so it does not matter if another standard library draws other numbers.
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> noise(-0.2f, 0.2f);
    std::vector<std::vector<float>> in(static_cast<std::size_t>(channels));
    for (int c = 0; c < channels; ++c)
    {
        for (std::int32_t i = 0; i < frames; ++i)
        {
            // The second channel's sine has twice the frequency of the first, and its noise
            // continues the same random sequence, so the channels differ and a swap would be seen.
            const double phase = 0.013 * (c + 1) * i;
            in[static_cast<std::size_t>(c)].push_back(static_cast<float>(0.6 * std::sin(phase)) +
                                                      noise(random));
        }
    }
    return in;
}

// Equality of the stored bits, which is stricter than == for zeros of different sign and also
// holds for identical NaNs.
bool sameBits(const std::vector<float>& a, const std::vector<float>& b)
{
    // The test for empty vectors keeps memcmp from getting the null pointer that an empty vector's
    // data() may return.
    return a.size() == b.size() &&
           (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0);
}

void put32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value)
{
    std::uint8_t raw[4];
    std::memcpy(raw, &value, sizeof raw); // native order, as the header travels
    // `at` checks the range, so a wrong offset throws and does not write past the vector.
    for (std::size_t i = 0; i < sizeof raw; ++i)
        bytes.at(at + i) = raw[i];
}

// Appends the highest byte first, as the chunk's data is big-endian on each build: 3 is written as
// 00 00 00 03.
void putBig32(std::vector<std::uint8_t>& bytes, std::uint32_t value)
{
    for (int i = 3; i >= 0; --i)
        bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

/** Builds chunk records: header fields in native order, data written entry by entry. */
struct ChunkImage
{
    // The defaults describe a mono chunk of this plug-in. A test changes one field to get a chunk
    // that is foreign in just that respect.
    std::uint32_t manufacturer = fourChar("Qlfn");
    std::uint32_t product = fourChar("qbrs");
    std::uint32_t type = fourChar("uiRT");
    std::uint32_t chunk = kControlsChunk;
    bool mark = true;
    // What follows the 56-byte header. As 56 is a multiple of 4, padding counted from the start of
    // this vector is also right for the whole chunk.
    std::vector<std::uint8_t> data;

    // Writes the mark first, so entries added afterwards start at data offset 4, which is byte 60
    // of the chunk.
    ChunkImage()
    {
        if (mark)
            putBig32(data, 0x01010101);
    }
    // The constructor has already written the mark, so it is cleared again here and the first
    // entry takes its place.
    static ChunkImage withoutMark()
    {
        ChunkImage image;
        image.data.clear();
        return image;
    }
    /** An entry: tag, name, terminator, zero pad to a multiple of 4, then the value's bytes. */
    ChunkImage& entry(const std::string& tag, const std::string& name,
                      const std::vector<std::uint8_t>& value)
    {
        // A control's entry has two tag characters, four of name and a terminator, 7 bytes in all.
        // One pad byte makes it 8, and an eight-byte value completes the 16 bytes that the offsets
        // elsewhere count on.
        for (char c : tag + name)
            data.push_back(static_cast<std::uint8_t>(c));
        data.push_back(0);
        while (data.size() % 4 != 0)
            data.push_back(0xEE); // pad bytes are ignored whatever they hold
        data.insert(data.end(), value.begin(), value.end());
        // Returns the image itself so that entries can be chained in one expression.
        return *this;
    }
    // An entry with a double. Its bits are taken as an integer and written from the top byte down,
    // which makes the bytes independent of the machine's order.
    ChunkImage& d(const std::string& name, double x)
    {
        std::uint64_t bits = 0;
        std::memcpy(&bits, &x, 8);
        std::vector<std::uint8_t> value;
        for (int i = 7; i >= 0; --i)
            value.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
        return entry("d_", name, value);
    }
    // An entry with a 32-bit integer, whose value is four bytes long instead of eight. A reader
    // has to go by the tag to find the next entry.
    ChunkImage& l(const std::string& name, std::int32_t v)
    {
        std::vector<std::uint8_t> value;
        putBig32(value, static_cast<std::uint32_t>(v));
        return entry("l_", name, value);
    }
    // Assembles the chunk. Without an argument the size field states the real length; a value from
    // 0 up is written as given, to make a size that lies. A negative size has to be patched in
    // afterwards.
    std::vector<std::uint8_t> bytes(std::int32_t sizeField = -1) const
    {
        // The whole header starts as zeros, so the chunk name from byte 24 on is empty.
        std::vector<std::uint8_t> out(56 + data.size(), 0);
        const auto size = sizeField >= 0 ? static_cast<std::uint32_t>(sizeField)
                                         : static_cast<std::uint32_t>(out.size());
        put32(out, 0, size);
        // The version, which equals what the module reports as its plug-in version.
        put32(out, 4, 1);
        put32(out, 8, manufacturer);
        put32(out, 12, product);
        put32(out, 16, type);
        put32(out, 20, chunk);
        std::copy(data.begin(), data.end(), out.begin() + 56);
        return out;
    }
};

// The name under which a parameter's entry is stored. `parameter` counts from 0: parameter 0 gives
// " ld " and parameter 6 gives " ld&", as 0x20 + 6 is '&'. The control of the same parameter has
// the next higher number.
std::string controlName(int parameter)
{
    return std::string{' ', 'l', 'd', static_cast<char>(0x20 + parameter)};
}

/** Keeps the plug-in loaded for the whole program, as a host that loads it once per process:
 * the libraries it pulls in keep their process-wide state reachable after the test host unloads
 * it. The test host still loads, opens, closes and unloads it through its entries. */
void keepLoaded()
{
    // Being a static local, the library is opened once per program however many tests call this.
    // RTLD_NODELETE keeps it in memory even if its last handle is closed.
    static void* const library =
        dlopen(QFB_RTAS_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    ASSERT_NE(library, nullptr) << dlerror();
}

class RtasPluginHostTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Comes before the opening so that the library is already held when the test host loads
        // it.
        keepLoaded();
        ASSERT_EQ(module.open(), QFB_RTAS_OK);
    }

    /** The control values a fresh process holds: the start program's values, converted. */
    static std::vector<std::int32_t> startValues()
    {
        // Reads the values from an effect made here and not from the plug-in, so the expectation
        // is independent of what is tested. It holds the seven parameters; callers add the 0 of
        // the bypass themselves.
        DirectEffect direct;
        std::vector<std::int32_t> values;
        for (std::int32_t i = 0; i < kNumParams; ++i)
            values.push_back(toControl(static_cast<double>(direct.effect->getParameter(i))));
        return values;
    }

    // Reads all eight controls, the bypass last. Control k stands at index k - 1, the same order
    // as `startValues`.
    static std::vector<std::int32_t> values(const Process& process)
    {
        std::vector<std::int32_t> v;
        for (std::int32_t k = 1; k <= kBypass; ++k)
            v.push_back(process.controlValue(k));
        return v;
    }

    Module module{QFB_RTAS_PLUGIN_PATH};
};

// Compares the names at each limit from 0 to 255, then spells out three of them so that the rule
// does not rest on the `listName` helper alone.
TEST_F(RtasPluginHostTest, GroupNamesForEveryLimit)
{
    for (std::int32_t limit = 0; limit <= 255; ++limit)
    {
        EXPECT_EQ(module.manufacturerName(limit), listName("Quillfen\nQlfn\n", limit)) << limit;
        EXPECT_EQ(module.plugInName(limit), listName("Quillfen BRS\nQF BRS\nBRS", limit)) << limit;
        // Mono and stereo carry the same names, so a host has to tell them apart by their IDs and
        // stems.
        for (std::int32_t type : {kMono, kStereo})
            EXPECT_EQ(module.typeName(type, limit),
                      listName("Quillfen Brastel\nQuillfenBRS\nQlfenBRS\nQBRS", limit))
                << limit;
    }
    // "Quillfen" has eight letters and does not fit in 7, so the next name in the list is taken
    // whole.
    EXPECT_EQ(module.manufacturerName(7), "Qlfn");
    // Here not even the shortest name, "BRS", fits, so it is cut to two letters.
    EXPECT_EQ(module.plugInName(2), "BR");
    EXPECT_EQ(module.typeName(kStereo, 3), "QBR");
}

// Fixes what a host stores in its sessions to find the plug-in again, and the gestalts the
// rendering tests depend on.
TEST_F(RtasPluginHostTest, GroupIdentityTypesStemsAndGestalts)
{
    EXPECT_EQ(module.manufacturerID(), fourChar("Qlfn"));
    EXPECT_EQ(module.plugInVersion(), 1);
    ASSERT_EQ(module.typeCount(), 2);
    constexpr std::uint32_t product = fourChar("qbrs");
    // Shared by both types. Selector 48 is what allows variable blocks, without which the odd
    // block lengths tested further down would be refused.
    const std::vector<std::pair<std::int32_t, std::int32_t>> gestalts = {
        {7, 1}, {8, 1}, {14, 1}, {21, 2}, {29, 1}, {32, 6}, {48, 1}};
    const TypeRow rows[] = {
        {kMono, fourChar("uiRT"), product, product, 0, 0, 1, 2, gestalts},
        {kStereo, fourChar("rtst"), product, product, 1, 1, 2, 2, gestalts},
    };
    // The rows differ in the type ID and the stems; the product and all gestalts are the same.
    for (const TypeRow& r : rows)
        rtastest::expectType(module, r, 64);
}

// The plug-in reports no delay and no meters for either type.
TEST_F(RtasPluginHostTest, DelayMetersAndBypassByCategory)
{
    for (std::int32_t type : {kMono, kStereo})
    {
        Process process(module, type, {});
        EXPECT_EQ(process.delaySamples(), 0);
        EXPECT_EQ(process.delaySamplesShort(), 0);
        EXPECT_EQ(process.meterCount(), 0);
        EXPECT_TRUE(process.meters().empty());
        // The category is a bit mask in which the bypass answers to bit 2: 2, 3 and all bits set
        // find it, while 0, 1 and 4 do not and give 0.
        const std::pair<std::uint32_t, std::int32_t> rows[] = {
            {0u, 0}, {1u, 0}, {2u, kBypass}, {3u, kBypass}, {4u, 0}, {0xFFFFFFFFu, kBypass}};
        for (const auto& [category, control] : rows)
            EXPECT_EQ(process.bypassControlForCategory(category), control) << category;
    }
}

// Checks that the controls mirror the effect's parameters one to one, with the master bypass added
// after them.
TEST_F(RtasPluginHostTest, ControlsFollowTheEffectsParameters)
{
    Process process(module, kStereo, {});
    ASSERT_EQ(process.controlCount(), 8);
    EXPECT_EQ(process.masterBypassControl(), kBypass);
    const std::vector<std::int32_t> start = startValues();
    for (std::int32_t k = 1; k <= kNumParams; ++k)
    {
        const QfbRtasControlInfo info = process.controlInfo(k);
        // The ID is the four characters of `controlName` read as a number, so its lowest byte
        // counts up from 0x20. Changing an ID would also change the name of the entry in saved
        // chunks.
        EXPECT_EQ(info.id, 0x206C6420u + static_cast<std::uint32_t>(k - 1)) << k;
        EXPECT_EQ(info.kind, QFB_RTAS_CONTROL_CONTINUOUS) << k;
        // 1001 steps over 0..1 are 0.001 apart, which matches the three decimals of the texts.
        EXPECT_EQ(info.numSteps, 1001) << k;
        EXPECT_EQ(info.isAutomatable, 1) << k;
        EXPECT_EQ(info.minimum, 0.0) << k;
        EXPECT_EQ(info.maximum, 1.0) << k;
        EXPECT_EQ(info.defaultValue, start[static_cast<std::size_t>(k - 1)]) << k;
        // A fresh process must stand at its defaults, and both must be the start values of the
        // effect itself.
        EXPECT_EQ(process.controlValue(k), start[static_cast<std::size_t>(k - 1)]) << k;
        EXPECT_EQ(process.controlName(k), kParamNames[k - 1]) << k;
    }
    const QfbRtasControlInfo bypass = process.controlInfo(kBypass);
    EXPECT_EQ(bypass.id, fourChar("bypa"));
    EXPECT_EQ(bypass.kind, QFB_RTAS_CONTROL_DISCRETE);
    EXPECT_EQ(bypass.numSteps, 2);
    EXPECT_EQ(bypass.defaultValue, 0);
    EXPECT_EQ(process.controlName(kBypass), "Master Bypass");
    EXPECT_EQ(process.controlValueText(kBypass, 0), "Off");
    EXPECT_EQ(process.controlValueText(kBypass, 1), "On");
    // Texts of the linear controls: three decimals, the same in every build.
    const std::pair<std::int32_t, const char*> texts[] = {{INT32_MIN, "0.000"},
                                                          {INT32_MAX, "1.000"},
                                                          {toControl(0.25), "0.250"},
                                                          {toControl(0.0005), "0.001"},
                                                          {toControl(0.5004), "0.500"}};
    // 0.0005 becomes step 2147484 above the bottom, which reads back as slightly more than 0.0005
    // and so rounds up to "0.001".
    for (const auto& [value, text] : texts)
        EXPECT_EQ(process.controlValueText(1, value), text) << value;
}

/** Renders the same blocks through the plug-in and a direct effect and compares every sample. */
void expectSameAudio(const Module& module, std::int32_t type, double rate,
                     const std::vector<std::int32_t>& blocks)
{
    // The process and the reference are made once and take all blocks in turn, so the state
    // carried between blocks is compared too.
    const int channels = type == kMono ? 1 : 2;
    Process process(module, type, {});
    // Both sides get the rate before their first block; `direct` gets it in its constructor.
    ASSERT_EQ(process.setSampleRate(rate), QFB_RTAS_OK);
    DirectEffect direct(rate);
    unsigned seed = 1;
    for (const std::int32_t frames : blocks)
    {
        // Each block gets its own seed, so a block that was repeated or dropped would not match by
        // chance.
        const auto in = signal(channels, frames, seed++);
        std::vector<std::vector<float>> out;
        ASSERT_EQ(process.render(in, out, frames), QFB_RTAS_OK);
        const auto expected = direct.process(in, frames);
        // Fatal, because the loop below indexes both results by the same channel.
        ASSERT_EQ(out.size(), expected.size());
        for (std::size_t c = 0; c < out.size(); ++c)
            EXPECT_TRUE(sameBits(out[c], expected[c]))
                << "type " << type << " rate " << rate << " block " << frames << " channel " << c;
    }
}

TEST_F(RtasPluginHostTest, RendersWhatTheEffectRendersForEveryBlockLengthAndRate)
{
    // Has empty blocks at the start and in the middle, lengths on both sides of 32 and of 1024,
    // and a short one at the end that shows whether the state survived the long ones.
    const std::vector<std::int32_t> blocks = {0, 1, 31, 32, 1024, 1500, 0, 1500, 7};
    for (const std::int32_t type : {kMono, kStereo})
    {
        // Each pair of type and rate starts with a new process and a new reference.
        for (const double rate : {44100.0, 48000.0, 96000.0, 22050.0, 192000.0})
            expectSameAudio(module, type, rate, blocks);
    }
}

// While bypassed, the plug-in must hand the input through and leave the effect's state untouched,
// with no tail and no running on.
TEST_F(RtasPluginHostTest, TheMasterBypassCopiesAndFreezesTheEffect)
{
    for (const std::int32_t type : {kMono, kStereo})
    {
        const int channels = type == kMono ? 1 : 2;
        Process process(module, type, {});
        DirectEffect direct;
        // Includes the bypass control, which is back at 0 by the time the values are compared
        // again.
        const std::vector<std::int32_t> controlsBefore = values(process);
        unsigned seed = 10;
        // Renders one block and checks it. The seed is captured by reference, so it moves on in
        // bypassed steps too and no signal is used twice.
        auto step = [&](std::int32_t frames, bool bypassed)
        {
            const auto in = signal(channels, frames, seed++);
            std::vector<std::vector<float>> out;
            ASSERT_EQ(process.render(in, out, frames), QFB_RTAS_OK);
            // The reference is left out while bypassed, so its state stands still. If the
            // plug-in's effect ran on in the meantime, the first block after the bypass would
            // differ.
            const auto expected = bypassed ? in : direct.process(in, frames);
            for (std::size_t c = 0; c < out.size(); ++c)
                EXPECT_TRUE(sameBits(out[c], expected[c])) << type << " " << frames;
        };
        step(256, false);
        ASSERT_EQ(process.setControlValue(kBypass, 1), QFB_RTAS_OK);
        // An empty block must pass through the bypass as well.
        step(0, true);
        step(100, true);
        step(1500, true);
        ASSERT_EQ(process.setControlValue(kBypass, 0), QFB_RTAS_OK);
        // The effect continues as if the bypassed blocks never happened.
        step(300, false);
        // A second block after the bypass, to catch a difference that does not show at once.
        step(1024, false);
        std::vector<std::int32_t> controlsAfter = values(process);
        EXPECT_EQ(controlsAfter, controlsBefore) << "the master bypass leaves every control alone";
    }
}

// Changes one control after another on the same process, so each block is rendered with all
// changes made so far.
TEST_F(RtasPluginHostTest, HostControlChangesReachTheEffect)
{
    struct Row
    {
        std::int32_t control;
        double x;
    };
    // One row for each of the seven parameters, with both ends of the range and values between
    // them.
    const Row rows[] = {{1, 0.9}, {2, 0.25}, {3, 0.0}, {4, 0.3333}, {5, 1.0}, {6, 0.7}, {7, 0.2}};
    for (const std::int32_t type : {kMono, kStereo})
    {
        const int channels = type == kMono ? 1 : 2;
        Process process(module, type, {});
        DirectEffect direct;
        for (const Row& r : rows)
        {
            const std::int32_t value = toControl(r.x);
            ASSERT_EQ(process.setControlValue(r.control, value), QFB_RTAS_OK);
            // The control must return the integer the host set, not one that has been through the
            // effect's float.
            EXPECT_EQ(process.controlValue(r.control), value);
            // The effect gets the control's value read back, narrowed to a float.
            direct.effect->setParameter(r.control - 1, static_cast<float>(fromControl(value)));
            const auto in = signal(channels, 700, static_cast<unsigned>(r.control));
            std::vector<std::vector<float>> out;
            ASSERT_EQ(process.render(in, out, 700), QFB_RTAS_OK);
            const auto expected = direct.process(in, 700);
            for (std::size_t c = 0; c < out.size(); ++c)
                EXPECT_TRUE(sameBits(out[c], expected[c])) << type << " control " << r.control;
        }
        // Out of range for the host: refused, nothing changes.
        for (std::int32_t bad : {0, 9, -1})
            EXPECT_EQ(process.setControlValue(bad, 5), QFB_RTAS_ERR_UNKNOWN_CONTROL) << bad;
    }
}

// Touches and releases are counted for each control separately, and the bypass is treated like the
// others.
TEST_F(RtasPluginHostTest, TouchAndReleaseAreCountedPerControl)
{
    Process process(module, kStereo, {});
    ASSERT_EQ(process.touch(2), QFB_RTAS_OK);
    ASSERT_EQ(process.touch(2), QFB_RTAS_OK);
    ASSERT_EQ(process.release(2), QFB_RTAS_OK);
    ASSERT_EQ(process.release(2), QFB_RTAS_OK);
    // One release more than there were touches. It is answered with success and leaves no event,
    // so the count does not go below 0.
    ASSERT_EQ(process.release(2), QFB_RTAS_OK);
    ASSERT_EQ(process.touch(kBypass), QFB_RTAS_OK);
    ASSERT_EQ(process.release(kBypass), QFB_RTAS_OK);
    // Five calls on control 2 come down to two events: its first touch and the release that took
    // the count back to 0.
    const std::vector<HostEvent> expected = {{HostEvent::Kind::touch, 2, 0},
                                             {HostEvent::Kind::release, 2, 0},
                                             {HostEvent::Kind::touch, kBypass, 0},
                                             {HostEvent::Kind::release, kBypass, 0}};
    EXPECT_EQ(process.events(), expected);
}

/** The chunk a fresh process of `type` must write, packed here byte by byte. */
std::vector<std::uint8_t> freshChunkImage(std::uint32_t type)
{
    ChunkImage image;
    image.type = type;
    // Works the start values out anew because the fixture's `startValues` is a protected member,
    // out of reach of a free function.
    const std::vector<std::int32_t> start = []
    {
        DirectEffect direct;
        std::vector<std::int32_t> v;
        for (std::int32_t i = 0; i < kNumParams; ++i)
            v.push_back(toControl(static_cast<double>(direct.effect->getParameter(i))));
        return v;
    }();
    // Stores the control's integer read back as a double, not the effect's parameter as it is. The
    // two can differ in the low bits, and the chunk holds the former.
    for (int i = 0; i < kNumParams; ++i)
        image.d(controlName(i), fromControl(start[static_cast<std::size_t>(i)]));
    return image.bytes();
}

/** Pad bytes and the name's unwritten bytes are the host's; compare everything else. */
void expectChunkEquals(const std::vector<std::uint8_t>& chunk,
                       const std::vector<std::uint8_t>& image)
{
    ASSERT_EQ(chunk.size(), image.size());
    for (std::size_t i = 0; i < chunk.size(); ++i)
    {
        // Byte 24 is the first of the name and is still compared; the bytes 25 to 55 after it are
        // left out.
        const bool nameTail = i > 24 && i < 56;
        // The entries start at byte 60 and are 16 bytes long. Seven bytes of tag, name and
        // terminator come first, so the pad byte is the one at offset 7: byte 67, then 83 and so
        // on.
        const bool pad = i >= 60 && (i - 60) % 16 == 7;
        if (!nameTail && !pad)
        {
            EXPECT_EQ(chunk[i], image[i]) << "byte " << i;
        }
    }
}

// Holds the chunk against an image packed without the library, so a mistake made alike in its
// saving and its loading cannot hide.
TEST_F(RtasPluginHostTest, AFreshChunkMatchesAnIndependentlyPackedImage)
{
    for (const auto& [typeIndex, typeID] :
         {std::pair{kMono, fourChar("uiRT")}, std::pair{kStereo, fourChar("rtst")}})
    {
        Process process(module, typeIndex, {});
        EXPECT_EQ(process.chunkIDs(), std::vector<std::uint32_t>{kControlsChunk});
        EXPECT_EQ(process.chunkName(kControlsChunk), "Complete Controls State");
        const std::vector<std::uint8_t> chunk = process.saveChunk(kControlsChunk);
        // Fatal, because the fixed offsets below need the full length.
        ASSERT_EQ(chunk.size(), static_cast<std::size_t>(kChunkSize));
        expectChunkEquals(chunk, freshChunkImage(typeID));
        // The first entry's text, as stored.
        const std::uint8_t gain[] = {0x64, 0x5F, 0x20, 0x6C, 0x64, 0x20, 0x00};
        EXPECT_EQ(std::memcmp(chunk.data() + 60, gain, sizeof gain), 0);
        // A zero in the first byte means an empty name. It is checked apart from the image so that
        // the rule is stated once in plain form.
        EXPECT_EQ(chunk[24], 0);
    }
}

// Writes the start state out as literals. Unlike the tests that work out their expectations with
// `toControl`, this one also notices a change of the start program or of the rule.
TEST_F(RtasPluginHostTest, ControlIntegersTextsAndChunkBytesAreFixedForEveryBuild)
{
    // The controls hold the effect's floats: 0.505 as a float lies just below 0.505 and gives
    // 21474815, whereas the double 0.505 would give 21474836.
    const std::int32_t values[] = {21474815,  -1524713408, INT32_MAX, 1503238655,
                                   INT32_MIN, INT32_MIN,   INT32_MAX, 0};
    const char* const texts[] = {"0.505", "0.145", "1.000", "0.850",
                                 "0.000", "0.000", "1.000", "Off"};
    // The mark, then one line for each entry: tag, name, terminator and pad in the first eight
    // bytes, the big-endian double in the last eight. The eighth control, the bypass, has no line.
    const std::string data = "01010101"
                             "645f206c642000003fe028f5bff028f6"
                             "645f206c642100003fc28f5c20128f5c"
                             "645f206c642200003ff0000000000000"
                             "645f206c642300003feb33333ffb3333"
                             "645f206c642400000000000000000000"
                             "645f206c642500000000000000000000"
                             "645f206c642600003ff0000000000000";
    for (const std::int32_t type : {kMono, kStereo})
    {
        Process process(module, type, {});
        for (std::int32_t k = 1; k <= kBypass; ++k)
        {
            EXPECT_EQ(process.controlValue(k), values[k - 1]) << k;
            EXPECT_EQ(process.controlValueText(k, process.controlValue(k)), texts[k - 1]) << k;
        }
        std::vector<std::uint8_t> chunk = process.saveChunk(kControlsChunk);
        ASSERT_EQ(chunk.size(), static_cast<std::size_t>(kChunkSize));
        std::string hex;
        // Two hex digits and the terminator.
        char pair[3];
        for (std::size_t i = 56; i < chunk.size(); ++i)
        {
            // Pad bytes are the host's: shown as 00.
            const bool pad = (i - 60) % 16 == 7 && i >= 60;
            std::snprintf(pair, sizeof pair, "%02x", pad ? 0 : chunk[i]);
            hex += pair;
        }
        // The dump starts after the header, where the type ID is, so one string serves both types.
        EXPECT_EQ(hex, data) << type;
    }
}

// A chunk's size does not depend on the values, so it may be kept from one call to the next, while
// the bytes must be those of the moment of saving.
TEST_F(RtasPluginHostTest, TheChunkHoldsLiveValuesAtACachedSize)
{
    Process process(module, kStereo, {});
    std::int32_t size = 0;
    ASSERT_EQ(module.routines().getChunkSize(process.handle(), kControlsChunk, &size), QFB_RTAS_OK);
    EXPECT_EQ(size, kChunkSize);
    // Changes a stored control and the bypass, which is not stored. Neither may alter the size.
    ASSERT_EQ(process.setControlValue(3, toControl(0.125)), QFB_RTAS_OK);
    ASSERT_EQ(process.setControlValue(kBypass, 1), QFB_RTAS_OK);
    ASSERT_EQ(module.routines().getChunkSize(process.handle(), kControlsChunk, &size), QFB_RTAS_OK);
    EXPECT_EQ(size, kChunkSize);
    const std::vector<std::uint8_t> chunk = process.saveChunk(kControlsChunk);
    ASSERT_EQ(chunk.size(), static_cast<std::size_t>(kChunkSize));
    // Bass's value sits at data offset 36 + 8.
    std::uint64_t bits = 0;
    // Byte 100 of the chunk: 56 for the header, 4 for the mark, two entries of 16 and the 8 bytes
    // before the value. The loop puts the big-endian bytes together from the top.
    for (int i = 0; i < 8; ++i)
        bits = (bits << 8) | chunk[56 + 44 + static_cast<std::size_t>(i)];
    double bass = 0.0;
    std::memcpy(&bass, &bits, 8);
    // Exact equality holds because both sides are the same control integer divided by the same
    // number.
    EXPECT_EQ(bass, fromControl(toControl(0.125)));
    // The effect's own chunk is never registered: unknown IDs get the library's answers.
    const std::uint32_t effectID = fourChar("QFBS");
    EXPECT_EQ(module.routines().getChunkSize(process.handle(), effectID, &size),
              QFB_RTAS_ERR_CHUNK);
    // `size` still held 172 from the call before, so the 0 shows that the entry clears its result
    // when it fails.
    EXPECT_EQ(size, 0);
    std::vector<std::uint8_t> buffer(256);
    EXPECT_EQ(module.routines().getChunk(process.handle(), effectID, buffer.data(), 256),
              QFB_RTAS_ERR_CHUNK);
    ChunkImage foreign;
    foreign.chunk = effectID;
    // Restoring an unknown chunk ID counts as success, although asking for its size or its bytes
    // is an error.
    EXPECT_EQ(process.restoreChunk(effectID, foreign.bytes()), QFB_RTAS_OK);
}

// One hand-built chunk and what must come of it. `changed` pairs a control, counted from 1, with
// the value it takes; controls not named there must keep their start values.
struct RestoreCase
{
    const char* what;
    std::vector<std::uint8_t> chunk;
    std::int32_t status;
    // Expected control values after the restore, 0 meaning "unchanged" for the index.
    std::vector<std::pair<std::int32_t, double>> changed;
};

// Builds the table anew on each call. Note the two ways of counting: `controlName` takes the
// parameter from 0, the expected lists take the control from 1.
std::vector<RestoreCase> restoreCases()
{
    std::vector<RestoreCase> cases;
    // `controlName(1)` is the second parameter, which is control 2.
    cases.push_back({"one entry", ChunkImage().d(controlName(1), 0.25).bytes(), 0, {{2, 0.25}}});
    {
        ChunkImage reversed;
        // Entries are found by name, so their order in the chunk must not matter. The values 0.0,
        // 0.1 and on to 0.6 differ, so a mix-up would show.
        for (int i = kNumParams - 1; i >= 0; --i)
            reversed.d(controlName(i), 0.1 * i);
        std::vector<std::pair<std::int32_t, double>> all;
        for (int i = 0; i < kNumParams; ++i)
            all.emplace_back(i + 1, 0.1 * i);
        cases.push_back({"reverse order", reversed.bytes(), 0, all});
    }
    // The unknown entries differ in the length of their names and values. They must be stepped
    // over by their exact size or the known ones after them would be missed.
    cases.push_back({"unknown IDs between entries",
                     ChunkImage()
                         .d("zzzz", 0.5)
                         .d(controlName(0), 0.75)
                         .l("abcd", 3)
                         .d("longer name", 0.1)
                         .d(controlName(6), 0.0)
                         .bytes(),
                     0,
                     {{1, 0.75}, {7, 0.0}}});
    // The tag does not suit the control, so the entry is left out, but its four value bytes are
    // still skipped and the next entry is found.
    cases.push_back({"a long entry for a continuous control changes nothing",
                     ChunkImage().l(controlName(2), 0).d(controlName(3), 0.6).bytes(),
                     0,
                     {{4, 0.6}}});
    // A tag with a known value length, four bytes, so the reading can go on behind it.
    cases.push_back({"a float entry is ignored",
                     ChunkImage()
                         .entry("f_", controlName(0), {0x3F, 0x00, 0x00, 0x00})
                         .d(controlName(1), 0.3)
                         .bytes(),
                     0,
                     {{2, 0.3}}});
    // The length of the value behind an unknown tag is not known, so there is no way to find the
    // next entry. What came before stays applied; the 0.9 after it is not reached.
    cases.push_back({"an unknown tag ends the reading",
                     ChunkImage()
                         .d(controlName(1), 0.3)
                         .entry("x_", controlName(2), {0, 0, 0, 0, 0, 0, 0, 0})
                         .d(controlName(3), 0.9)
                         .bytes(),
                     0,
                     {{2, 0.3}}});
    cases.push_back({"a tag without its underscore ends the reading",
                     ChunkImage()
                         .d(controlName(4), 1.0)
                         .entry("dd", controlName(5), {0, 0, 0, 0, 0, 0, 0, 0})
                         .bytes(),
                     0,
                     {{5, 1.0}}});
    // Neither a long nor a float entry can switch the bypass on, so loading a session leaves it at
    // 0 in a fresh process.
    cases.push_back({"the master bypass is never restored",
                     ChunkImage().l("bypa", 1).d("bypa", 1.0).d(controlName(0), 0.2).bytes(),
                     0,
                     {{1, 0.2}}});
    cases.push_back(
        {"no version mark", ChunkImage::withoutMark().d(controlName(1), 0.3).bytes(), 0, {}});
    cases.push_back({"mark only", ChunkImage().bytes(), 0, {}});
    {
        // One image serves four cases. Each takes its bytes when it is added, so changing a field
        // afterwards does not touch the earlier cases.
        ChunkImage image;
        image.d(controlName(0), 0.4);
        image.manufacturer = fourChar("Xxxx");
        // The manufacturer and the product decide whether a chunk is foreign. Such a chunk is
        // refused with an error, unlike a damaged one, which is passed over with success.
        cases.push_back({"foreign manufacturer", image.bytes(), QFB_RTAS_ERR_CHUNK, {}});
        image.manufacturer = fourChar("Qlfn");
        image.product = fourChar("qbrt");
        cases.push_back({"foreign product", image.bytes(), QFB_RTAS_ERR_CHUNK, {}});
        image.product = fourChar("qbrs");
        image.type = fourChar("rtst");
        // Mono and stereo sessions can be exchanged, because the type ID in the header does not
        // count.
        cases.push_back({"a stereo chunk", image.bytes(), 0, {{1, 0.4}}});
        image.type = fourChar("zzzz");
        cases.push_back({"a type ID is not compared", image.bytes(), 0, {{1, 0.4}}});
    }
    {
        ChunkImage image;
        image.d(controlName(0), 0.4);
        // 56 for the header, 4 for the mark and 16 for the entry make 76, so the sizes tested
        // around it are 77 and 75.
        const auto whole = static_cast<std::int32_t>(56 + image.data.size());
        // 55 is one less than the header needs.
        cases.push_back({"size field below the header", image.bytes(55), 0, {}});
        cases.push_back({"size field far beyond the bytes", image.bytes(INT32_MAX), 0, {}});
        cases.push_back({"size field beyond the bytes", image.bytes(whole + 1), 0, {}});
        // The size counts and not the bytes present: the last byte of the value is there but lies
        // outside, so the entry is not applied.
        cases.push_back({"size field cuts the value", image.bytes(whole - 1), 0, {}});
        std::vector<std::uint8_t> negative = image.bytes();
        // Patched in afterwards because `bytes` takes a negative argument to mean the real length.
        // Read as a signed number this is -16.
        put32(negative, 0, 0xFFFFFFF0u);
        cases.push_back({"size field below zero", negative, 0, {}});
    }
    {
        ChunkImage image;
        // Not a number has no place in the range, so the control keeps its value; it is missing
        // from the expected list for that reason. The other four values are clamped to the nearer
        // end.
        image.d(controlName(0), std::numeric_limits<double>::quiet_NaN());
        image.d(controlName(1), std::numeric_limits<double>::infinity());
        image.d(controlName(2), -std::numeric_limits<double>::infinity());
        image.d(controlName(3), 7.5);
        image.d(controlName(4), -1e300);
        cases.push_back({"values outside the range",
                         image.bytes(),
                         0,
                         {{2, 1.0}, {3, 0.0}, {4, 1.0}, {5, 0.0}}});
    }
    return cases;
}

// Runs the table for both types and compares all eight controls, so a value that was changed by
// mistake is noticed as well as one that was not restored.
TEST_F(RtasPluginHostTest, RestoreTableOfHandBuiltChunks)
{
    const std::vector<std::int32_t> start = startValues();
    for (const std::int32_t type : {kMono, kStereo})
    {
        for (const RestoreCase& c : restoreCases())
        {
            // A new process for each case, as the expected list starts from the start values.
            Process process(module, type, {});
            EXPECT_EQ(process.restoreChunk(kControlsChunk, c.chunk), c.status) << c.what;
            std::vector<std::int32_t> expected = start;
            // The bypass as eighth value: no case may switch it on.
            expected.push_back(0);
            for (const auto& [control, x] : c.changed)
                expected[static_cast<std::size_t>(control - 1)] = toControl(x);
            EXPECT_EQ(values(process), expected) << c.what << " type " << type;
        }
    }
}

// Two parts: first the cutting of a chunk at each length, then random damage with fixed seeds.
TEST_F(RtasPluginHostTest, EveryPrefixAndSeededMutationsStayInsideTheChunk)
{
    Process source(module, kStereo, {});
    for (std::int32_t k = 1; k <= kNumParams; ++k)
        ASSERT_EQ(source.setControlValue(k, toControl(0.05 * k)), QFB_RTAS_OK);
    const std::vector<std::uint8_t> whole = source.saveChunk(kControlsChunk);
    const std::vector<std::int32_t> start = startValues();
    // Can be shared by all the cut chunks because none of them may change it; if one did, the
    // later rounds would report it too.
    Process process(module, kStereo, {});
    for (std::size_t n = 0; n <= whole.size(); ++n)
    {
        // As cut by the host (the size field then lies beyond the bytes): nothing restored.
        std::vector<std::uint8_t> prefix(whole.begin(), whole.begin() + static_cast<long>(n));
        EXPECT_EQ(process.restoreChunk(kControlsChunk, prefix), QFB_RTAS_OK) << n;
        // At the full length the chunk is valid and its values are applied, so the start values no
        // longer hold.
        if (n < whole.size())
        {
            std::vector<std::int32_t> expected = start;
            expected.push_back(0);
            EXPECT_EQ(values(process), expected) << n;
        }
        // With the size field saying the same: every whole entry is applied.
        if (n >= 56)
        {
            put32(prefix, 0, static_cast<std::uint32_t>(n));
            // A mono process, so the stereo chunk is also taken across types here.
            Process fresh(module, kMono, {});
            EXPECT_EQ(fresh.restoreChunk(kControlsChunk, prefix), QFB_RTAS_OK) << n;
            // The number of whole entries in n bytes: 75 gives 0, 76 gives 1 and 172 gives 7.
            // Below 60 the mark itself is incomplete, and the unsigned subtraction would wrap.
            const std::size_t entries = n < 60 ? 0 : (n - 60) / 16;
            for (std::int32_t k = 1; k <= kNumParams; ++k)
            {
                const bool applied = static_cast<std::size_t>(k) <= entries;
                EXPECT_EQ(fresh.controlValue(k),
                          applied ? toControl(0.05 * k) : start[static_cast<std::size_t>(k - 1)])
                    << n << " control " << k;
            }
        }
    }
    std::mt19937 random(20261219);
    for (int round = 0; round < 3000; ++round)
    {
        std::vector<std::uint8_t> bytes = whole;
        // One to eight bytes are changed in each round.
        const int flips = 1 + static_cast<int>(random() % 8);
        for (int f = 0; f < flips; ++f)
        {
            // Mostly the data, sometimes the size field.
            const std::size_t at = random() % 4 == 0 ? random() % 4 : 56 + random() % 116;
            // The positions are 0 to 3 or 56 to 171, so the manufacturer and the product stay
            // right and the damage gets as far as the reading of the entries.
            bytes[at] = static_cast<std::uint8_t>(random());
        }
        // Done after the changes, since their positions need the full length. About a third of the
        // rounds are cut, down to nothing at times.
        if (random() % 3 == 0)
            bytes.resize(random() % (bytes.size() + 1));
        const std::int32_t status = process.restoreChunk(kControlsChunk, bytes);
        // Damage may lead to success or to a refused chunk; any other status is a failure of the
        // module.
        EXPECT_TRUE(status == QFB_RTAS_OK || status == QFB_RTAS_ERR_CHUNK) << round;
        bool equal = false;
        const std::int32_t compared = process.compareChunk(kControlsChunk, bytes, equal);
        EXPECT_TRUE(compared == QFB_RTAS_OK || compared == QFB_RTAS_ERR_CHUNK) << round;
    }
    // After all rounds the bypass must still be off, whatever the damaged entries said.
    EXPECT_EQ(process.controlValue(kBypass), 0);
}

// Saves random values in a process of one type and restores them in one of the other, both ways in
// turn.
TEST_F(RtasPluginHostTest, RandomControlValuesSurviveTheRoundTrip)
{
    std::mt19937 random(7);
    for (int round = 0; round < 50; ++round)
    {
        Process a(module, round % 2 == 0 ? kMono : kStereo, {});
        std::vector<std::int32_t> set;
        for (std::int32_t k = 1; k <= kNumParams; ++k)
        {
            // Takes the 32 random bits as they are, so the values cover the whole control range,
            // negative half included.
            const auto value = static_cast<std::int32_t>(random());
            ASSERT_EQ(a.setControlValue(k, value), QFB_RTAS_OK);
            set.push_back(value);
        }
        // Switched on in the source to show that it does not travel: the expected value added
        // further down is 0.
        ASSERT_EQ(a.setControlValue(kBypass, 1), QFB_RTAS_OK);
        const std::vector<std::uint8_t> chunk = a.saveChunk(kControlsChunk);
        Process b(module, round % 2 == 0 ? kStereo : kMono, {});
        ASSERT_EQ(b.restoreChunk(kControlsChunk, chunk), QFB_RTAS_OK);
        set.push_back(0);
        // The integers come back exactly. A double has 53 bits of precision, so dividing a 32-bit
        // step and multiplying it back ends less than half a step away.
        EXPECT_EQ(values(b), set) << round;
        bool equal = false;
        ASSERT_EQ(b.compareChunk(kControlsChunk, chunk, equal), QFB_RTAS_OK);
        EXPECT_TRUE(equal);
    }
}

// A chunk counts as equal when the host would show the same texts, so differences too small to be
// displayed do not mark a session as changed.
TEST_F(RtasPluginHostTest, CompareGoesByTheDisplayTexts)
{
    Process process(module, kStereo, {});
    const std::vector<std::uint8_t> fresh = process.saveChunk(kControlsChunk);
    bool equal = false;
    ASSERT_EQ(process.compareChunk(kControlsChunk, fresh, equal), QFB_RTAS_OK);
    EXPECT_TRUE(equal);
    struct Row
    {
        double x;
        bool equal;
    };
    // Level's start value is shown as "0.145"; nearby values that read the same compare equal.
    const double level = fromControl(process.controlValue(2));
    // 0.1452 and 0.1447 both round to "0.145", while 0.146 and 0.144 are one step of the display
    // away.
    for (const Row& r : {Row{level, true}, Row{0.1452, true}, Row{0.1447, true}, Row{0.146, false},
                         Row{0.144, false}, Row{0.9, false}})
    {
        // The chunk holds the Level entry alone, so controls without an entry do not count as
        // different.
        ASSERT_EQ(process.compareChunk(kControlsChunk, ChunkImage().d(controlName(1), r.x).bytes(),
                                       equal),
                  QFB_RTAS_OK);
        EXPECT_EQ(equal, r.equal) << r.x;
    }
    // The master bypass is not compared; foreign chunks are refused.
    ASSERT_EQ(process.setControlValue(kBypass, 1), QFB_RTAS_OK);
    ASSERT_EQ(process.compareChunk(kControlsChunk, fresh, equal), QFB_RTAS_OK);
    EXPECT_TRUE(equal);
    // Boost starts at "0.000" and is now at "1.000". This shows that `equal` above was true
    // because of the bypass rule and not because the comparison always agrees.
    ASSERT_EQ(process.setControlValue(5, INT32_MAX), QFB_RTAS_OK);
    ASSERT_EQ(process.compareChunk(kControlsChunk, fresh, equal), QFB_RTAS_OK);
    EXPECT_FALSE(equal);
    ChunkImage foreign;
    foreign.manufacturer = fourChar("Abcd");
    EXPECT_EQ(process.compareChunk(kControlsChunk, foreign.bytes(), equal), QFB_RTAS_ERR_CHUNK);
}

// The view's size is the same for both types and does not follow the window.
TEST_F(RtasPluginHostTest, TheViewIsFixedAndShowsInWindowStandIns)
{
    for (const std::int32_t type : {kMono, kStereo})
    {
        Process process(module, type, {});
        const Rect rect = process.viewRect();
        EXPECT_EQ(rect.top, 0);
        EXPECT_EQ(rect.left, 0);
        EXPECT_EQ(rect.bottom, 336);
        EXPECT_EQ(rect.right, 418);
        // The first window has exactly the size of the view; the second is larger.
        WindowStandIn first(Rect{0, 0, 336, 418});
        WindowStandIn second(Rect{0, 0, 400, 500});
        // Ports in the orders a host may give them: the editor opens, moves and closes cleanly.
        const std::vector<WindowStandIn*> ports = {nullptr, &first, &first,  nullptr, nullptr,
                                                   &second, &first, nullptr, &second};
        // The sequence covers a null port before any window, the same port twice, null twice, and
        // a move from one window to another without a null between.
        for (WindowStandIn* port : ports)
        {
            // The calls below are made for null ports too, and must succeed with no window to show
            // anything in.
            ASSERT_EQ(process.setPort(port), QFB_RTAS_OK);
            EXPECT_EQ(process.draw(), QFB_RTAS_OK);
            // Reaches far beyond the view, so the area to draw has to be limited to what exists.
            const Rect area{10, 20, 30000, 30000};
            EXPECT_EQ(process.draw(&area), QFB_RTAS_OK);
            EXPECT_EQ(process.click(Point{100, 200}), QFB_RTAS_OK);
            EXPECT_EQ(process.idle(), QFB_RTAS_OK);
            // The plug-in assigns no control to a point of its view, so the answer is 0, which is
            // not a valid control index.
            EXPECT_EQ(process.chooseControl(Point{100, 200}), 0);
        }
        EXPECT_EQ(process.controlCount(), 8);
        // Destroyed with the editor still open in `second`.
    }
}

// Destroying the process must also close the editor, whichever base the host goes through.
TEST_F(RtasPluginHostTest, ProcessesAreDestroyedThroughEveryBaseWithTheEditorOpen)
{
    for (const std::int32_t base :
         {QFB_RTAS_BASE_PROCESS, QFB_RTAS_BASE_EFFECT_PROCESS, QFB_RTAS_BASE_EFFECT_PROCESS_RTAS})
    {
        // Declared first, so the window still exists while the process and its editor go down.
        WindowStandIn window(Rect{0, 0, 336, 418});
        Process process(module, kStereo, {});
        ASSERT_EQ(process.setPort(&window), QFB_RTAS_OK);
        EXPECT_EQ(process.destroy(base), QFB_RTAS_OK) << base;
    }
    // A process made without views has no editor to close and must be destroyed just as well.
    Process::Options noViews;
    noViews.flags = QFB_RTAS_PROCESS_NO_VIEWS;
    Process process(module, kMono, noViews);
    EXPECT_EQ(process.destroy(QFB_RTAS_BASE_PROCESS), QFB_RTAS_OK);
}

// Opens the module by itself to count retains and releases from the start, which is why it does
// not use the fixture and has to call `keepLoaded` on its own.
TEST(RtasPluginHostLoad, LoadsAndClosesAgain)
{
    keepLoaded();
    Module module(QFB_RTAS_PLUGIN_PATH);
    ASSERT_EQ(module.open(), QFB_RTAS_OK);
    EXPECT_EQ(module.retains(), 1);
    {
        // The inner block ends the process before the module is closed.
        Process process(module, kStereo, {});
        EXPECT_EQ(process.controlCount(), 8);
    }
    EXPECT_EQ(module.close(), QFB_RTAS_OK);
    EXPECT_EQ(module.releases(), 1);
    // The second opening must bring the types back, although `keepLoaded` kept the library in
    // memory all the time and its static state was not built anew.
    ASSERT_EQ(module.open(), QFB_RTAS_OK);
    EXPECT_EQ(module.typeCount(), 2);
}

} // namespace
