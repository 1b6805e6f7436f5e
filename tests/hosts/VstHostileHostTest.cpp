// A hostile host for QuillfenBRS.so, in the manner of strict plug-in validators: the plug-in is
// reached only through VSTPluginMain and its record, and driven at good and bad sample rates,
// with block sizes from 0 to 8192 frames (also changing every block), mono and stereo, several
// programs, and inputs from silence and denormals over +12 dBFS noise to NaN and infinity bursts
// and single samples of 1e25, 1e30 and +-FLT_MAX. Every output sample must be finite and bounded,
// and a second after the block that held a bad sample (the stage recovers at a block's end) the
// output must be what a twin instance that never saw it gives. Then every dispatcher opcode from
// 0 to 80 with null and with guarded buffers, and hostile parameter values.
//
// The sweep is sampled: each rate meets four of the inputs and each input about seven rates, the
// block modes, channel layouts, programs and entries rotate over those pairs, and the corners
// (lowest and highest rate with one-frame and 8192-frame blocks, the largest samples) all run.

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace
{

using Callback = std::intptr_t (*)(void* effect, std::int32_t opcode, std::int32_t index,
                                   std::intptr_t value, void* ptr, float opt);
using Entry = void* (*)(Callback host);
using Process = void (*)(void* effect, float** inputs, float** outputs, std::int32_t frames);
using SetParameter = void (*)(void* effect, std::int32_t index, float value);
using GetParameter = float (*)(void* effect, std::int32_t index);

// Byte offsets of the effect record on Linux, natural alignment: x86-64 (LP64) or 32-bit x86.
constexpr bool kLp64 = sizeof(void*) == 8;
constexpr std::size_t kDispatcher = kLp64 ? 8 : 4;
constexpr std::size_t kProcess = kLp64 ? 16 : 8;
constexpr std::size_t kSetParameter = kLp64 ? 24 : 12;
constexpr std::size_t kGetParameter = kLp64 ? 32 : 16;
constexpr std::size_t kProcessReplacing = kLp64 ? 120 : 80;

// Opcodes used by name.
constexpr std::int32_t kEffClose = 1;
constexpr std::int32_t kEffSetProgram = 2;
constexpr std::int32_t kEffSetSampleRate = 10;
constexpr std::int32_t kEffSetBlockSize = 11;
constexpr std::int32_t kEffMainsChanged = 12;
constexpr std::int32_t kEffEditOpen = 14;
constexpr std::int32_t kEffSetBypass = 44;

constexpr float kFloatMax = std::numeric_limits<float>::max();
constexpr float kInf = std::numeric_limits<float>::infinity();

// +60 dBFS. No output of the stage comes near it: a plate swing over the whole 250 V supply at
// full Level gives 250 V x 15.85 / 83.25 = 48 (+34 dBFS), four times that with the full treble
// boost of 12 dB.
constexpr float kOutputBound = 1000.0f;

template <typename T> T field(const void* record, std::size_t offset)
{
    T value;
    std::memcpy(&value, static_cast<const unsigned char*>(record) + offset, sizeof value);
    return value;
}

std::intptr_t versionHost(void* /*effect*/, std::int32_t opcode, std::int32_t /*index*/,
                          std::intptr_t /*value*/, void* /*ptr*/, float /*opt*/)
{
    return opcode == 1 ? 2400 : 0;
}

/** The plug-in library, loaded once for the whole test program. */
Entry pluginEntry()
{
    static void* library = dlopen(QFB_VST_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    return library != nullptr ? reinterpret_cast<Entry>(dlsym(library, "VSTPluginMain")) : nullptr;
}

/** One instance, made through the entry point and closed through effClose. */
class Instance
{
public:
    Instance() : effect(pluginEntry() != nullptr ? pluginEntry()(&versionHost) : nullptr) {}
    ~Instance()
    {
        if (effect != nullptr)
        {
            dispatch(kEffClose);
        }
    }
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    bool valid() const { return effect != nullptr; }
    std::intptr_t dispatch(std::int32_t opcode, std::int32_t index = 0, std::intptr_t value = 0,
                           void* ptr = nullptr, float opt = 0.0f) const
    {
        return field<Callback>(effect, kDispatcher)(effect, opcode, index, value, ptr, opt);
    }
    void process(float** in, float** out, std::int32_t frames, bool accumulate) const
    {
        field<Process>(effect, accumulate ? kProcess : kProcessReplacing)(effect, in, out, frames);
    }
    void setParameter(std::int32_t index, float value) const
    {
        field<SetParameter>(effect, kSetParameter)(effect, index, value);
    }
    float getParameter(std::int32_t index) const
    {
        return field<GetParameter>(effect, kGetParameter)(effect, index);
    }

private:
    void* effect;
};

// ---- The sweep ----

enum class Input
{
    silence,
    fullScale, // a square wave at +-1
    loudNoise, // noise at +12 dBFS
    denormals, // only subnormal samples
    nanBurst,  // a tone with 64 NaN samples in it
    infBurst,  // a tone with 64 samples of +inf and -inf in it
    spike1e25, // a tone with one sample of 1e25
    spike1e30, // a tone with one sample of 1e30
    spikeMax,  // a tone with one sample of +FLT_MAX
    spikeMin,  // a tone with one sample of -FLT_MAX
};
constexpr Input kInputs[] = {Input::silence,  Input::fullScale, Input::loudNoise, Input::denormals,
                             Input::nanBurst, Input::infBurst,  Input::spike1e25, Input::spike1e30,
                             Input::spikeMax, Input::spikeMin};
const char* const kInputNames[] = {"silence",   "full scale", "+12 dBFS noise", "denormals",
                                   "NaN burst", "inf burst",  "1e25",           "1e30",
                                   "+FLT_MAX",  "-FLT_MAX"};

bool hasEvent(Input in)
{
    return in >= Input::nanBurst;
}

/** Block sizes in frames; -1 changes every block (1, 3, 64, 1023, 1024, 1025, 4096, 17, ...). */
constexpr int kBlocks[] = {0, 1, 3, 64, 1023, 1024, 1025, 4096, 8192, -1};
constexpr int kChangingSizes[] = {1, 3, 64, 1023, 1024, 1025, 4096, 17, 0, 512};

struct Rate
{
    float hz;       // told to the plug-in
    double running; // the rate the engine runs at: a rate it refuses leaves 44100 Hz
};
const Rate kRates[] = {
    {8000.0f, 8000.0},     {11025.0f, 11025.0},
    {16000.0f, 16000.0},   {22050.0f, 22050.0},
    {27000.0f, 27000.0},   {32000.0f, 32000.0},
    {44100.0f, 44100.0},   {48000.0f, 48000.0},
    {88200.0f, 88200.0},   {96000.0f, 96000.0},
    {176400.0f, 176400.0}, {192000.0f, 192000.0},
    {384000.0f, 384000.0}, {0.0f, 44100.0},
    {-48000.0f, 44100.0},  {std::numeric_limits<float>::quiet_NaN(), 44100.0},
    {kInf, 44100.0},
};
constexpr int kPrograms[] = {4, 8, 9, 0}; // start program, two hard ones, the softest

struct Case
{
    Rate rate;
    int block;
    Input input;
    bool stereo;
    int program;
    bool accumulate; // through the record's deprecated accumulating entry
};

std::string describe(const Case& c)
{
    std::ostringstream s;
    s << "rate " << c.rate.hz << " block " << c.block << " input "
      << kInputNames[static_cast<int>(c.input)] << (c.stereo ? " stereo" : " mono") << " program "
      << c.program << (c.accumulate ? " accumulating" : "");
    return s.str();
}

// The numbers are the same in every build, bit for bit, so a sanitizer build, several times
// slower, needs only what reaches memory differently: every rate, block mode, channel layout,
// entry and corner, but one input per rate instead of four.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int kInputsPerRate = 1;
#else
constexpr int kInputsPerRate = 4;
#endif

/**
 * The sampled cases at rate `r` (an index into kRates): four inputs each, so that each input
 * meets about seven rates; the block modes, channel layouts, programs and entries rotate on
 * counts of their own, so they meet in changing pairs.
 */
std::vector<Case> casesAt(std::size_t r)
{
    std::vector<Case> cases;
    for (int j = 0; j < 4; ++j)
    {
        const auto k = static_cast<int>(r) * 4 + j;
        if ((j + static_cast<int>(r)) % 4 >= kInputsPerRate)
        {
            continue;
        }
        const auto uk = static_cast<std::size_t>(k);
        cases.push_back({kRates[r], kBlocks[uk % std::size(kBlocks)],
                         kInputs[(uk * 3) % std::size(kInputs)], k % 3 != 0,
                         kPrograms[uk % std::size(kPrograms)], k % 5 == 4});
    }
    return cases;
}

/**
 * The corners: the lowest and highest rate with the smallest and largest blocks, each with the
 * largest sample or the NaN burst in stereo; and at both rates the largest negative sample in
 * mono, in changing blocks, through the accumulating entry.
 */
const Case kCorners[] = {
    {{8000.0f, 8000.0}, 1, Input::nanBurst, true, 8, false},
    {{8000.0f, 8000.0}, 8192, Input::spikeMax, true, 8, false},
    {{384000.0f, 384000.0}, 1, Input::spikeMax, true, 8, false},
    {{384000.0f, 384000.0}, 8192, Input::nanBurst, true, 8, false},
    {{8000.0f, 8000.0}, -1, Input::spikeMin, false, 9, true},
    {{384000.0f, 384000.0}, -1, Input::spikeMin, false, 9, true},
};

/**
 * One channel of a case's input at `rate` Hz; an input with an event has it at frame `eventAt`
 * unless `withEvent` is false (the twin's input).
 */
std::vector<float> makeInput(Input input, double rate, long frames, long eventAt, int channel,
                             bool withEvent = true)
{
    std::vector<float> x(static_cast<std::size_t>(frames));
    std::uint32_t noise = 2463534242u + static_cast<std::uint32_t>(channel);
    const double pi = std::acos(-1.0);
    for (long i = 0; i < frames; ++i)
    {
        const double t = static_cast<double>(i) / rate;
        float v = 0.0f;
        switch (input)
        {
        case Input::silence:
            break;
        case Input::fullScale:
            v = std::fmod(t * 110.0, 1.0) < 0.5 ? 1.0f : -1.0f;
            break;
        case Input::loudNoise:
            noise ^= noise << 13;
            noise ^= noise >> 17;
            noise ^= noise << 5;
            v = 4.0f * (static_cast<float>(noise) / 4294967296.0f * 2.0f - 1.0f);
            break;
        case Input::denormals:
            v = static_cast<float>((i % 7) - 3) * std::numeric_limits<float>::denorm_min();
            break;
        default:
            v = static_cast<float>(0.4 * std::sin(2.0 * pi * (220.0 + 110.0 * channel) * t));
            break;
        }
        x[static_cast<std::size_t>(i)] = v;
    }
    auto at = [&](long i) -> float&
    { return x[static_cast<std::size_t>(std::min(i, frames - 1))]; };
    switch (withEvent ? input : Input::silence)
    {
    case Input::nanBurst:
        for (long i = 0; i < 64; ++i)
        {
            at(eventAt + i) = std::numeric_limits<float>::quiet_NaN();
        }
        break;
    case Input::infBurst:
        for (long i = 0; i < 64; ++i)
        {
            at(eventAt + i) = i % 2 == 0 ? kInf : -kInf;
        }
        break;
    case Input::spike1e25:
        at(eventAt) = 1e25f;
        break;
    case Input::spike1e30:
        at(eventAt) = 1e30f;
        break;
    case Input::spikeMax:
        at(eventAt) = kFloatMax;
        break;
    case Input::spikeMin:
        at(eventAt) = -kFloatMax;
        break;
    default:
        break;
    }
    return x;
}

/**
 * Frames of block `b` of a case; 0 for an empty block, which the host sends between two others
 * (the next block then has 512 frames).
 */
int blockFrames(const Case& c, int b)
{
    return c.block < 0 ? kChangingSizes[static_cast<std::size_t>(b) % std::size(kChangingSizes)]
                       : c.block;
}

/** The first frame after the block that holds frame `frame`. */
long endOfBlockHolding(const Case& c, long frame)
{
    long done = 0;
    for (int b = 0; done <= frame; ++b)
    {
        const int size = blockFrames(c, b);
        done += size > 0 ? size : 512;
    }
    return done;
}

/** Runs a whole input through an instance in the case's blocks; returns the outputs. */
std::vector<std::vector<float>> render(const Instance& plugin, const Case& c,
                                       const std::vector<std::vector<float>>& input)
{
    const std::size_t frames = input[0].size();
    std::vector<std::vector<float>> in = input;
    std::vector<std::vector<float>> out(2, std::vector<float>(frames, 0.0f));
    std::size_t done = 0;
    for (int b = 0; done < frames; ++b)
    {
        float* ins[2] = {in[0].data() + done, c.stereo ? in[1].data() + done : nullptr};
        float* outs[2] = {out[0].data() + done, out[1].data() + done};
        int size = blockFrames(c, b);
        if (size == 0)
        {
            plugin.process(ins, outs, 0, c.accumulate);
            size = 512;
        }
        const std::size_t n = std::min(frames - done, static_cast<std::size_t>(size));
        plugin.process(ins, outs, static_cast<std::int32_t>(n), c.accumulate);
        done += n;
    }
    return out;
}

void prepare(const Instance& plugin, const Case& c)
{
    plugin.dispatch(0);
    plugin.dispatch(kEffSetSampleRate, 0, 0, nullptr, c.rate.hz);
    plugin.dispatch(kEffSetBlockSize, 0, c.block > 0 ? c.block : 4096);
    plugin.dispatch(kEffSetProgram, 0, c.program);
    plugin.dispatch(kEffMainsChanged, 0, 1);
}

/**
 * Runs one case: every output sample finite and within kOutputBound; for an input with bad
 * samples, the output a second after the block that held them is the twin's.
 */
void runCase(const Case& c)
{
    SCOPED_TRACE(describe(c));
    // The stage recovers at the end of the block that holds the last bad sample (a burst
    // is 64 frames long); the twin is compared over a short window one second later.
    const long before = std::lround(0.05 * c.rate.running); // frames before the event
    const long recovered = endOfBlockHolding(c, before + 63);
    const long compared = recovered + std::lround(c.rate.running);
    const long frames = compared + std::lround(0.02 * c.rate.running);
    std::vector<std::vector<float>> input;
    for (int ch = 0; ch < 2; ++ch)
    {
        input.push_back(makeInput(c.input, c.rate.running, frames, before, ch));
    }

    Instance plugin;
    ASSERT_TRUE(plugin.valid());
    prepare(plugin, c);
    const std::vector<std::vector<float>> out = render(plugin, c, input);
    for (std::size_t ch = 0; ch < 2; ++ch)
    {
        for (std::size_t i = 0; i < out[ch].size(); ++i)
        {
            const float y = out[ch][i];
            ASSERT_TRUE(std::isfinite(y)) << "channel " << ch << " frame " << i;
            ASSERT_LE(std::fabs(y), kOutputBound) << "channel " << ch << " frame " << i;
        }
    }
    if (!hasEvent(c.input))
    {
        return;
    }
    // The twin gets the tone alone, through the same blocks.
    std::vector<std::vector<float>> clean;
    for (int ch = 0; ch < 2; ++ch)
    {
        clean.push_back(makeInput(c.input, c.rate.running, frames, before, ch, false));
    }
    Instance twin;
    ASSERT_TRUE(twin.valid());
    prepare(twin, c);
    const std::vector<std::vector<float>> reference = render(twin, c, clean);
    float worst = 0.0f;
    for (std::size_t ch = 0; ch < 2; ++ch)
    {
        for (long i = compared; i < frames; ++i)
        {
            const auto f = static_cast<std::size_t>(i);
            worst = std::max(worst, std::fabs(out[ch][f] - reference[ch][f]));
        }
    }
    // -60 dBFS: what is left of the disturbance after one second.
    EXPECT_LE(worst, 1e-3f) << "a second after the block with the bad samples";
}

class VstHostileHostRates : public ::testing::TestWithParam<std::size_t>
{
};

TEST_P(VstHostileHostRates, EveryOutputIsFiniteAndBoundedAndBackToNormalWithinASecond)
{
    ASSERT_NE(pluginEntry(), nullptr) << dlerror();
    for (const Case& c : casesAt(GetParam()))
    {
        runCase(c);
    }
}

INSTANTIATE_TEST_SUITE_P(Sweep, VstHostileHostRates,
                         ::testing::Range<std::size_t>(0, std::size(kRates)),
                         [](const ::testing::TestParamInfo<std::size_t>& p)
                         {
                             const float hz = kRates[p.param].hz;
                             if (std::isnan(hz))
                             {
                                 return std::string("NaN");
                             }
                             if (std::isinf(hz))
                             {
                                 return std::string("Infinite");
                             }
                             if (hz == 0.0f)
                             {
                                 return std::string("Zero");
                             }
                             return (hz < 0.0f ? std::string("Minus") : std::string("Hz")) +
                                    std::to_string(static_cast<long>(std::fabs(hz)));
                         });

class VstHostileHostCorners : public ::testing::TestWithParam<std::size_t>
{
};

TEST_P(VstHostileHostCorners, AreFiniteBoundedAndBackToNormalWithinASecond)
{
    ASSERT_NE(pluginEntry(), nullptr) << dlerror();
    runCase(kCorners[GetParam()]);
}

INSTANTIATE_TEST_SUITE_P(Sweep, VstHostileHostCorners,
                         ::testing::Range<std::size_t>(0, std::size(kCorners)));

// ---- The dispatcher ----

/**
 * Host memory that ends at an inaccessible page: a plug-in that reads or writes one byte past the
 * buffer it was given stops the test with a fault at that byte.
 */
class GuardedMemory
{
public:
    GuardedMemory()
        : page(static_cast<std::size_t>(sysconf(_SC_PAGESIZE))),
          base(mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0))
    {
        if (base != MAP_FAILED)
        {
            mprotect(static_cast<char*>(base) + page, page, PROT_NONE);
        }
    }
    ~GuardedMemory()
    {
        if (base != MAP_FAILED)
        {
            munmap(base, 2 * page);
        }
    }
    GuardedMemory(const GuardedMemory&) = delete;
    GuardedMemory& operator=(const GuardedMemory&) = delete;

    bool valid() const { return base != MAP_FAILED; }

    /** `size` bytes right before the guard page, each set to `fill`. */
    char* buffer(std::size_t size, char fill)
    {
        char* p = static_cast<char*>(base) + page - size;
        std::memset(p, fill, size);
        return p;
    }

    /** `text` with its terminator, its last byte right before the guard page. */
    char* text(const char* text)
    {
        const std::size_t size = std::strlen(text) + 1;
        char* p = buffer(size, 0);
        std::memcpy(p, text, size);
        return p;
    }

private:
    std::size_t page;
    void* base;
};

/** What a host hands the plug-in in `ptr` for an opcode. */
struct PointerRule
{
    std::int32_t opcode;
    std::size_t bytes; // bytes the plug-in may write; 0: it may touch nothing
    const char* text;  // or a text it reads (with its terminator), null when none
    bool writesText;   // it writes a terminated text within `bytes`
};

// The VST 2.4 sizes: parameter texts 8 characters, program names 24, effect name 32, vendor and
// product 64, each with one byte more for the terminator; a pointer for the rectangle and chunk
// requests; an empty event list. Every other opcode gets a pointer at the guard page itself.
const PointerRule kPointerRules[] = {
    {4, 0, "A program name of more than twenty-four characters", false},
    {5, 25, nullptr, true},
    {6, 9, nullptr, true},
    {7, 9, nullptr, true},
    {8, 9, nullptr, true},
    {13, 8, nullptr, false},
    {23, 8, nullptr, false},
    {24, 16, nullptr, false},
    {25, 32, nullptr, false},
    {27, 0, "0.25", false},
    {29, 25, nullptr, true},
    {45, 33, nullptr, true},
    {47, 65, nullptr, true},
    {48, 65, nullptr, true},
    {51, 0, "bypass", false},
};

const PointerRule* ruleFor(std::int32_t opcode)
{
    for (const PointerRule& r : kPointerRules)
    {
        if (r.opcode == opcode)
        {
            return &r;
        }
    }
    return nullptr;
}

TEST(VstHostileHost, EveryOpcodeWithNullAndGuardedBuffersKeepsTheEffectWorking)
{
    ASSERT_NE(pluginEntry(), nullptr) << dlerror();
    GuardedMemory memory;
    ASSERT_TRUE(memory.valid());
    Instance plugin;
    ASSERT_TRUE(plugin.valid());
    const std::int32_t indices[] = {0, 6, 7, 9, -1, 1 << 30};
    const std::intptr_t values[] = {0, 1, -1, std::numeric_limits<std::intptr_t>::max()};
    const float opts[] = {0.0f, 44100.0f, std::numeric_limits<float>::quiet_NaN(), -kInf};
    for (std::int32_t opcode = 0; opcode <= 80; ++opcode)
    {
        // effClose ends the instance and comes last; the parent-window request has its tests
        // under a display.
        if (opcode == kEffClose || opcode == kEffEditOpen)
        {
            continue;
        }
        const PointerRule* rule = ruleFor(opcode);
        for (std::int32_t index : indices)
        {
            for (std::size_t v = 0; v < std::size(values); ++v)
            {
                SCOPED_TRACE("opcode " + std::to_string(opcode) + " index " +
                             std::to_string(index) + " value " + std::to_string(values[v]));
                // The chunk request takes its byte count in `value`: the buffer's size.
                const std::intptr_t value = opcode == 24 ? 16 : values[v];
                const float opt = opts[v];
                plugin.dispatch(opcode, index, value, nullptr, opt);
                char* ptr = rule == nullptr         ? memory.buffer(0, 0)
                            : rule->text != nullptr ? memory.text(rule->text)
                                                    : memory.buffer(rule->bytes, '\x5a');
                plugin.dispatch(opcode, index, value, ptr, opt);
                if (rule != nullptr && rule->writesText)
                {
                    EXPECT_NE(std::memchr(ptr, 0, rule->bytes), nullptr) << "unterminated";
                }
            }
        }
    }
    // Parameters given hostile indices and values.
    const float hostile[] = {std::numeric_limits<float>::quiet_NaN(), kInf, -kInf, 1e30f, -1e30f,
                             std::numeric_limits<float>::denorm_min()};
    for (std::int32_t index : indices)
    {
        for (float value : hostile)
        {
            plugin.setParameter(index, value);
            EXPECT_TRUE(std::isfinite(plugin.getParameter(index))) << index << " " << value;
        }
    }
    for (std::int32_t i = 0; i < 7; ++i)
    {
        char* text = memory.buffer(9, '\x5a');
        plugin.dispatch(7, i, 0, text);
        EXPECT_NE(std::memchr(text, 0, 9), nullptr) << "display of " << i;
    }

    // After all of that the effect still renders a finite, changing block.
    plugin.dispatch(kEffSetBypass, 0, 0);
    plugin.dispatch(kEffSetSampleRate, 0, 0, nullptr, 48000.0f);
    plugin.dispatch(kEffMainsChanged, 0, 1);
    std::vector<float> in(4096), outL(4096), outR(4096);
    for (std::size_t i = 0; i < in.size(); ++i)
    {
        in[i] = 0.5f * std::sin(0.02f * static_cast<float>(i));
    }
    float* ins[2] = {in.data(), in.data()};
    float* outs[2] = {outL.data(), outR.data()};
    plugin.process(ins, outs, 4096, false);
    bool changed = false;
    for (std::size_t i = 0; i < in.size(); ++i)
    {
        ASSERT_TRUE(std::isfinite(outL[i]) && std::isfinite(outR[i])) << i;
        changed = changed || outL[i] != in[i];
    }
    EXPECT_TRUE(changed);
}

} // namespace
