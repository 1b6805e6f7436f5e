/*
 * Runs a series of conformance checks against one loaded Audio Unit bundle and gathers a pass or
 * fail with details for each. Validator::run loads the bundle, then calls the check functions one
 * after another, each with its own Check to record failures in. Each check opens its own
 * instances, so unit state does not carry over from one check to the next. Render checks feed a
 * reproducible signal through a UnitRenderer by way of Block. An optional property that the unit
 * answers as invalid is skipped, while other unexpected answers are recorded and the check goes on
 * where it still can.
 */
#include "tests/hosts/au/Validator.h"

#include "tests/hosts/au/EventRecorder.h"
#include "tests/hosts/au/HostedUnit.h"
#include "tests/hosts/au/LoadedBundle.h"
#include "tests/hosts/au/UnitRenderer.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <utility>

namespace auhost
{
namespace
{

constexpr std::size_t kMaxDetail = 600;    // characters of failure text kept per check
// checkRender allocates buffers of one frame more than the unit's claimed maximum, so this limit
// of 1048576 frames also bounds memory and keeps that addition from overflowing.
constexpr UInt32 kLargestSlice = 1U << 20; // frames; a unit claiming more is refused
constexpr Float64 kRate = 44100.0;         // Hz, where a check needs one

/** Collects the failures of one check. */
class Check
{
public:
    explicit Check(std::string checkName) : name(std::move(checkName)) {}

    // The flag is set before the length test, so a failure counts even when its text no longer
    // fits. With 590 characters held, a 30-character message makes 590 + 2 + 30 = 622, which is
    // cut to 600; later messages are dropped.
    void fail(const std::string& what)
    {
        failed = true;
        if (detail.size() >= kMaxDetail)
            return;
        detail += (detail.empty() ? "" : "; ") + what;
        if (detail.size() > kMaxDetail)
            detail.resize(kMaxDetail);
    }

    // Hands the condition back so a caller can record a failure and branch on it in one
    // expression, as in `if (!check.expect(...)) return;`. The message is built by the caller even
    // when the condition holds.
    bool expect(bool condition, const std::string& what)
    {
        if (!condition)
            fail(what);
        return condition;
    }

    /** True when `status` is `wanted`; otherwise records "`what`: got status". */
    bool status(OSStatus got, OSStatus wanted, const std::string& what)
    {
        if (got == wanted)
            return true;
        // The expected value is named only when it is not 0: a plain failure reads "reset answered
        // -50", while a refusal test adds ", expected" and the wanted code.
        fail(what + " answered " + std::to_string(got) +
             (wanted == 0 ? "" : ", expected " + std::to_string(wanted)));
        return false;
    }

    CheckResult result() const { return {name, !failed, detail}; }

private:
    std::string name;
    std::string detail;
    bool failed = false;
};

/** A deterministic signal in -0.9..0.9, different on every channel. */
float signal(UInt32 channel, std::uint64_t frame)
{
    // Hashes the absolute frame position and the channel, so the same position gives the same
    // sample and a block can be rebuilt or continued from `start` alone. The additions of 1 keep
    // frame 0 and channel 0 from dropping out of the products; the unsigned arithmetic wraps by
    // definition.
    std::uint64_t x = (frame + 1) * 0x9E3779B97F4A7C15ULL + (channel + 1) * 0xD1B54A32D192ED03ULL;
    x ^= x >> 29;
    x *= 0xBF58476D1CE4E5B9ULL;
    x ^= x >> 32;
    // The shift keeps the top 53 bits, which a double holds exactly. Scaling by 2^-53 gives a
    // value from 0 up to but not including 1, and then 0 maps to -0.9, 0.5 to 0.0, and values near
    // 1 to almost 0.9.
    return static_cast<float>(static_cast<double>(x >> 11) * 0x1.0p-53 * 1.8 - 0.9);
}

struct ChannelPair
{
    UInt32 in;
    UInt32 out;
};

std::string pairText(ChannelPair p)
{
    return std::to_string(p.in) + "/" + std::to_string(p.out);
}

/** Whether a SupportedNumChannels table admits the pair (negative counts are wildcards). */
bool admits(const std::vector<AUChannelInfo>& table, ChannelPair p)
{
    const auto in = static_cast<int>(p.in);
    const auto out = static_cast<int>(p.out);
    for (const AUChannelInfo& e : table)
    {
        // An entry of -1/-1 means any count as long as both sides are equal, so it admits 2/2 but
        // not 1/2. It needs its own branch because the general test below would take both sides as
        // free. An entry of -1/-2 goes to that test and admits 1/2, while 1/2 admits just itself.
        if (e.inChannels == -1 && e.outChannels == -1)
        {
            if (in == out)
                return true;
            continue;
        }
        if ((e.inChannels < 0 || e.inChannels == in) && (e.outChannels < 0 || e.outChannels == out))
            return true;
    }
    return false;
}

OSStatus channelTable(const HostedUnit& unit, std::vector<AUChannelInfo>& table)
{
    return unit.getList(kAudioUnitProperty_SupportedNumChannels, kAudioUnitScope_Global, table);
}

/** The symmetric pairs the unit admits, of 1/1 and 2/2. */
std::vector<UInt32> symmetricPairs(const HostedUnit& unit)
{
    std::vector<AUChannelInfo> table;
    std::vector<UInt32> counts;
    // A failed read of the table gives an empty result, the same as a table that lists neither
    // pair; checkChannels is where the read's status gets recorded.
    if (channelTable(unit, table) != 0)
        return counts;
    // Counts are tried in ascending order, and callers rely on it: front() is the smaller admitted
    // count and back() the larger.
    for (const UInt32 n : {1U, 2U})
    {
        if (admits(table, {n, n}))
            counts.push_back(n);
    }
    return counts;
}

/** One block of signal starting at `start`, rendered; compares with the input when asked. */
struct Block
{
    std::vector<std::vector<float>> in;
    std::vector<std::vector<float>> out;
    std::vector<const float*> inPtr;
    std::vector<float*> outPtr;
    UInt32 frames;

    // The pointer arrays refer to the sample storage of this very object, so the sample vectors
    // must not be resized after construction, and a copied Block would still point at the
    // original's samples. Both outer vectors have their full size before the first pointer is
    // taken.
    Block(UInt32 channels, UInt32 blockFrames, std::uint64_t start)
        : in(channels, std::vector<float>(blockFrames)),
          out(channels, std::vector<float>(blockFrames)), frames(blockFrames)
    {
        for (UInt32 c = 0; c < channels; ++c)
        {
            // The signal position is `start + f`, so a block at start 256 continues exactly where
            // a block of 256 frames at start 0 ended.
            for (UInt32 f = 0; f < frames; ++f)
                in[c][f] = signal(c, start + f);
            inPtr.push_back(in[c].data());
            outPtr.push_back(out[c].data());
        }
    }

    /** The unit's status for rendering this block through `renderer`. */
    OSStatus render(UnitRenderer& renderer,
                    UnitRenderer::Output where = UnitRenderer::Output::HostBuffers)
    {
        return renderer.render(inPtr.data(), outPtr.data(), frames, where);
    }

    bool finite() const
    {
        for (const auto& channel : out)
        {
            for (const float v : channel)
            {
                if (!std::isfinite(v))
                    return false;
            }
        }
        return true;
    }

    // Compares bit patterns and allows no tolerance: a change in the last bit counts as a
    // difference, and so does 0.0 against -0.0.
    bool outputEqualsInput() const
    {
        for (std::size_t c = 0; c < in.size(); ++c)
        {
            if (std::memcmp(in[c].data(), out[c].data(), in[c].size() * sizeof(float)) != 0)
                return false;
        }
        return true;
    }
};

/** Opens an instance for a check; false (with the failure recorded) when it cannot. */
bool openUnit(const LoadedBundle& bundle, HostedUnit& unit, Check& check)
{
    std::string error;
    return check.expect(unit.open(bundle.component(), error), "open: " + error);
}

/** Sets formats for `channels` at kRate and initialises. */
bool prepare(const HostedUnit& unit, UInt32 channels, Check& check)
{
    const std::string pair = pairText({channels, channels});
    // Formats go in before initialising, because checkFormats expects an initialised unit to
    // refuse a format change. If the formats are refused, the unit is not initialised and only the
    // first failure is recorded.
    return check.status(unit.setFormats(kRate, channels), 0, "formats " + pair) &&
           check.status(unit.initialize(), 0, "initialise " + pair);
}

/** An instance for a render check on the larger symmetric pair: input served by `renderer`,
 * formats set at kRate, initialised. */
struct RenderSetup
{
    // `renderer` keeps a reference to this member. It is declared later and so destroyed first,
    // and the setup has to stay at one address while the renderer is in use.
    HostedUnit unit;
    UInt32 channels = 0;
    std::optional<UnitRenderer> renderer;

    /** Opens and prepares the instance for blocks of up to `frames`; false when the unit lists
     * no symmetric pair or a step fails (the failure recorded). */
    bool open(const LoadedBundle& bundle, Check& check, UInt32 frames)
    {
        if (!openUnit(bundle, unit, check))
            return false;
        const std::vector<UInt32> pairs = symmetricPairs(unit);
        // Nothing is recorded here when neither pair is listed, so the bypass and MIDI checks
        // simply end; checkRender is the one that reports the lack of a symmetric pair.
        if (pairs.empty())
            return false;
        channels = pairs.back();
        // The renderer is built with exactly `frames` of capacity; a longer block would get -50
        // from the renderer itself without reaching the unit.
        renderer.emplace(unit, channels, frames);
        return check.status(renderer->connect(), 0, "input callback") &&
               prepare(unit, channels, check);
    }
};

// Compares what the Component Manager reports with the codes from Info.plist, then opens and
// closes three instances in turn and finally calls two of the closed handles to see them refused.
void checkOpenClose(const LoadedBundle& bundle, Check& check)
{
    const Registration& reg = bundle.registration();
    ComponentDescription desc{};
    check.status(GetComponentInfo(bundle.component(), &desc, nullptr, nullptr, nullptr), 0,
                 "GetComponentInfo");
    check.expect(desc.componentType == reg.type && desc.componentSubType == reg.subtype &&
                     desc.componentManufacturer == reg.manufacturer,
                 "GetComponentInfo does not report the registered codes");

    // The handles outlive their instances on purpose: `unit` closes at the end of each round, so a
    // new handle is compared with ones already closed. Round 0 compares none, round 1 one and
    // round 2 two.
    std::vector<AudioUnit> handles;
    for (int round = 0; round < 3; ++round)
    {
        HostedUnit unit;
        if (!openUnit(bundle, unit, check))
            return;
        for (const AudioUnit h : handles)
            check.expect(h != unit.handle(), "an instance handle was reused");
        handles.push_back(unit.handle());
        // ComponentResult is signed while the registered version is unsigned, hence the cast
        // before the comparison.
        const ComponentResult version = CallComponentVersion(unit.handle());
        check.expect(static_cast<UInt32>(version) == reg.version,
                     "the unit's version " + std::to_string(version) +
                         " differs from the registered " + std::to_string(reg.version));
    }
    // Every handle above is closed now: a call on one must be refused without touching anything.
    UInt32 frames = 0;
    UInt32 size = sizeof frames;
    // front() and back() are valid here, because the loop either stores a handle in each of its
    // three rounds or leaves the function.
    check.status(AudioUnitGetProperty(handles.front(), kAudioUnitProperty_MaximumFramesPerSlice,
                                      kAudioUnitScope_Global, 0, &frames, &size),
                 badComponentInstance, "a property read on a closed instance");
    check.status(AudioUnitInitialize(handles.back()), badComponentInstance,
                 "initialising a closed instance");
}

// One row of expectations for checkProperties. A fixed `size` has to match exactly; a `size` of 0
// switches to the rule for lists, which uses `unit` as the divisor.
struct PropertyCase
{
    AudioUnitPropertyID id;
    const char* name;
    AudioUnitScope scope;
    UInt32 size;   // bytes; 0: a non-empty multiple of `unit`
    UInt32 unit;   // bytes of one entry when `size` is 0
    bool optional; // a unit may lack it (answers kAudioUnitErr_InvalidProperty)
};

// The sizes are those of a 64-bit process: 8 bytes for an object pointer or a Float64, 40 for a
// stream format (one Float64 and eight UInt32), and 16 for a preset (a 4-byte number, 4 bytes of
// padding and an 8-byte name pointer). A new row for a property that hands out an object also
// needs a case in releaseValue.
const PropertyCase kProperties[] = {
    {kAudioUnitProperty_ClassInfo, "ClassInfo", kAudioUnitScope_Global, 8, 0, false},
    {kAudioUnitProperty_SampleRate, "SampleRate(input)", kAudioUnitScope_Input, 8, 0, false},
    {kAudioUnitProperty_SampleRate, "SampleRate(output)", kAudioUnitScope_Output, 8, 0, false},
    {kAudioUnitProperty_ParameterList, "ParameterList", kAudioUnitScope_Global, 0, 4, true},
    {kAudioUnitProperty_StreamFormat, "StreamFormat(input)", kAudioUnitScope_Input, 40, 0, false},
    {kAudioUnitProperty_StreamFormat, "StreamFormat(output)", kAudioUnitScope_Output, 40, 0, false},
    {kAudioUnitProperty_ElementCount, "ElementCount(input)", kAudioUnitScope_Input, 4, 0, false},
    {kAudioUnitProperty_ElementCount, "ElementCount(output)", kAudioUnitScope_Output, 4, 0, false},
    {kAudioUnitProperty_Latency, "Latency", kAudioUnitScope_Global, 8, 0, false},
    {kAudioUnitProperty_SupportedNumChannels, "SupportedNumChannels", kAudioUnitScope_Global, 0, 4,
     false},
    {kAudioUnitProperty_MaximumFramesPerSlice, "MaximumFramesPerSlice", kAudioUnitScope_Global, 4,
     0, false},
    {kAudioUnitProperty_TailTime, "TailTime", kAudioUnitScope_Global, 8, 0, true},
    {kAudioUnitProperty_BypassEffect, "BypassEffect", kAudioUnitScope_Global, 4, 0, false},
    {kAudioUnitProperty_FactoryPresets, "FactoryPresets", kAudioUnitScope_Global, 8, 0, true},
    {kAudioUnitProperty_InPlaceProcessing, "InPlaceProcessing", kAudioUnitScope_Global, 4, 0,
     false},
    {kAudioUnitProperty_PresentPreset, "PresentPreset", kAudioUnitScope_Global, 16, 0, false},
};

/** Releases what a property read handed out: CF objects and a preset's name. */
void releaseValue(AudioUnitPropertyID id, const unsigned char* data)
{
    // Copied out with memcpy because the value lies in a plain byte buffer. Other property ids
    // leave `object` null and release nothing, so the function can be called for any row of the
    // table.
    CFTypeRef object = nullptr;
    if (id == kAudioUnitProperty_ClassInfo || id == kAudioUnitProperty_FactoryPresets)
        std::memcpy(&object, data, sizeof object);
    if (id == kAudioUnitProperty_PresentPreset)
        std::memcpy(&object, data + offsetof(AUPreset, presetName), sizeof object);
    if (object)
        CFRelease(object);
}

// Walks the property table with three calls per row: the size query, a full read, and a read with
// a buffer size one byte too small. Afterwards it looks at the values a host depends on, the
// element counts and the maximum slice.
void checkProperties(const LoadedBundle& bundle, Check& check)
{
    HostedUnit unit;
    if (!openUnit(bundle, unit, check))
        return;
    constexpr UInt32 kGuard = 16; // bytes after the buffer that no read may touch
    for (const PropertyCase& p : kProperties)
    {
        UInt32 size = 0;
        Boolean writable = false;
        const OSStatus info = unit.propertyInfo(p.id, p.scope, 0, size, writable);
        // Only the invalid-property answer excuses an optional property; another error still falls
        // through to the status check and is recorded.
        if (p.optional && info == kAudioUnitErr_InvalidProperty)
            continue;
        if (!check.status(info, 0, std::string("info of ") + p.name))
            continue;
        // For a list with 4-byte entries, 12 bytes pass since 12 % 4 is 0, while 10 bytes and an
        // empty list fail. The rows with `size` 0 need a non-zero `unit`, or this would divide by
        // zero.
        const bool sizeOk = p.size != 0 ? size == p.size : size > 0 && size % p.unit == 0;
        if (!check.expect(sizeOk,
                          std::string(p.name) + " reports " + std::to_string(size) + " bytes"))
            continue;
        // Full read, then a read one byte short: the unit writes at most what was asked.
        std::vector<unsigned char> buffer(size + kGuard, 0xA5);
        // The size goes in as the buffer's capacity and comes back as the bytes written, so it is
        // a copy and `size` stays available for the comparison.
        UInt32 got = size;
        if (check.status(unit.getProperty(p.id, p.scope, 0, buffer.data(), got), 0,
                         std::string("read of ") + p.name))
        {
            check.expect(got == size, std::string(p.name) + " wrote " + std::to_string(got) +
                                          " of " + std::to_string(size) + " bytes");
            // Released only after a successful read; after a failed one the buffer may still hold
            // the fill bytes, which are no object.
            releaseValue(p.id, buffer.data());
        }
        if (size < 2)
            continue;
        std::vector<unsigned char> shortBuffer(size + kGuard, 0xA5);
        UInt32 shortSize = size - 1;
        const OSStatus shortStatus =
            unit.getProperty(p.id, p.scope, 0, shortBuffer.data(), shortSize);
        bool untouched = true;
        // Starts at the first byte the short read was not offered. For an 8-byte property that is
        // index 7, and the scan runs to 23, so the missing byte and all 16 guard bytes must still
        // hold 0xA5.
        for (UInt32 i = size - 1; i < size + kGuard; ++i)
            untouched = untouched && shortBuffer[i] == 0xA5;
        check.expect(untouched,
                     std::string("a short read of ") + p.name + " wrote past the caller's buffer");
        // The unit may either refuse the short read or answer it in part; what it may not do is
        // succeed and claim the full size.
        check.expect(shortStatus != 0 || shortSize <= size - 1,
                     std::string("a short read of ") + p.name + " reported more bytes than asked");
        // A short read hands out a whole object only when the pointer fits.
        if (shortStatus == 0 && shortSize >= sizeof(void*) &&
            (p.id == kAudioUnitProperty_ClassInfo || p.id == kAudioUnitProperty_FactoryPresets))
            releaseValue(p.id, shortBuffer.data());
    }
    UInt32 inputs = 0;
    UInt32 outputs = 0;
    // A failed read is not recorded again here, since the element counts are also rows of the
    // table above; the same holds for the maximum slice below.
    if (unit.get(kAudioUnitProperty_ElementCount, kAudioUnitScope_Input, 0, inputs) == 0 &&
        unit.get(kAudioUnitProperty_ElementCount, kAudioUnitScope_Output, 0, outputs) == 0)
    {
        check.expect(inputs == 1 && outputs == 1,
                     "an effect has one input and one output element, not " +
                         std::to_string(inputs) + " and " + std::to_string(outputs));
    }
    UInt32 maxSlice = 0;
    if (unit.maximumFramesPerSlice(maxSlice) == 0)
    {
        // The same range is demanded again in checkRender before buffers are sized from it.
        check.expect(maxSlice > 0 && maxSlice <= kLargestSlice,
                     "maximum slice of " + std::to_string(maxSlice) + " frames");
    }
    // A read without a buffer asks for the size only.
    UInt32 sizeOnly = 0;
    if (check.status(unit.getProperty(kAudioUnitProperty_MaximumFramesPerSlice,
                                      kAudioUnitScope_Global, 0, nullptr, sizeOnly),
                     0, "a read without a buffer"))
        check.expect(sizeOnly == sizeof(UInt32),
                     "a read without a buffer answers " + std::to_string(sizeOnly) + " bytes");
}

// Holds the unit to its own channel table in both directions: a listed pair must be accepted and
// initialise, and an unlisted one must be turned down at the formats or at the latest by
// initialize.
void checkChannels(const LoadedBundle& bundle, Check& check)
{
    HostedUnit unit;
    if (!openUnit(bundle, unit, check))
        return;
    std::vector<AUChannelInfo> table;
    if (!check.status(channelTable(unit, table), 0, "SupportedNumChannels"))
        return;
    check.expect(!table.empty(), "no channel pairs");
    for (const ChannelPair p :
         {ChannelPair{1, 1}, ChannelPair{2, 2}, ChannelPair{1, 2}, ChannelPair{2, 1}})
    {
        const bool admitted = admits(table, p);
        const AudioStreamBasicDescription in = canonicalFormat(kRate, p.in);
        const AudioStreamBasicDescription out = canonicalFormat(kRate, p.out);
        // Either side may refuse. For an unlisted pair that is a correct answer, and the pair
        // needs no initialising; for a listed one it is a failure.
        if (unit.set(kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, 0, in) != 0 ||
            unit.set(kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0, out) != 0)
        {
            check.expect(!admitted,
                         "the formats of the listed pair " + pairText(p) + " are refused");
            continue;
        }
        const OSStatus status = unit.initialize();
        if (admitted)
            check.status(status, 0, "initialise " + pairText(p));
        else
            check.expect(status != 0,
                         "initialise " + pairText(p) + " succeeds though the pair is not listed");
        // Called whatever initialize answered, so that the next pair's formats meet an
        // uninitialised unit.
        unit.uninitialize();
    }
}

// Sets and reads back good rates on both scopes, then offers rates that have to be refused, and
// last tries to change the format of an initialised unit.
void checkFormats(const LoadedBundle& bundle, Check& check)
{
    HostedUnit unit;
    if (!openUnit(bundle, unit, check))
        return;
    for (const Float64 rate : {8000.0, 22050.0, 44100.0, 48000.0, 96000.0, 192000.0})
    {
        for (const AudioUnitScope scope : {kAudioUnitScope_Input, kAudioUnitScope_Output})
        {
            const AudioStreamBasicDescription f = canonicalFormat(rate, 2);
            if (!check.status(unit.set(kAudioUnitProperty_StreamFormat, scope, 0, f), 0,
                              "format at " + std::to_string(rate) + " Hz"))
                continue;
            AudioStreamBasicDescription back{};
            Float64 sampleRate = 0.0;
            if (check.status(unit.get(kAudioUnitProperty_StreamFormat, scope, 0, back), 0,
                             "format read-back") &&
                check.status(unit.get(kAudioUnitProperty_SampleRate, scope, 0, sampleRate), 0,
                             "rate read-back"))
            {
                // Exact comparison is right here, as the listed rates are whole numbers that a
                // Float64 holds without rounding. The rate is read by two routes, inside the
                // format and as its own property, and both must agree.
                check.expect(back.mSampleRate == rate && sampleRate == rate &&
                                 back.mChannelsPerFrame == 2 && back.mFormatFlags == f.mFormatFlags,
                             "format at " + std::to_string(rate) + " Hz reads back changed");
            }
        }
    }
    const Float64 rateBefore = 48000.0;
    // Puts a known rate in place, since the loop above left its last accepted one, nominally
    // 192000. The status is not looked at, but a refusal would surface below as a rate other than
    // 48000.
    unit.setFormats(rateBefore, 2);
    // Covers zero, a negative rate, not-a-number, infinity, and 1e39, which is finite as a Float64
    // but beyond the range of a 32-bit float (about 3.4e38).
    const Float64 badRates[] = {0.0, -44100.0, std::nan(""), HUGE_VAL, 1e39};
    for (const Float64 bad : badRates)
    {
        const AudioStreamBasicDescription f = canonicalFormat(bad, 2);
        check.status(unit.set(kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0, f),
                     kAudioUnitErr_FormatNotSupported,
                     "a format at " + std::to_string(bad) + " Hz");
        check.status(unit.set(kAudioUnitProperty_SampleRate, kAudioUnitScope_Output, 0, bad),
                     kAudioUnitErr_FormatNotSupported,
                     "a sample rate of " + std::to_string(bad) + " Hz");
    }
    Float64 rateAfter = 0.0;
    unit.get(kAudioUnitProperty_SampleRate, kAudioUnitScope_Output, 0, rateAfter);
    // The refused values went to the output scope, so that is the scope read back. One comparison
    // after the loop covers all ten refused calls.
    check.expect(rateAfter == rateBefore, "a refused rate changed the unit's rate");

    const std::vector<UInt32> pairs = symmetricPairs(unit);
    if (pairs.empty() || !prepare(unit, pairs.front(), check))
        return;
    // prepare initialised the unit at 44100 Hz, so 96000 Hz with the same channel count is a real
    // change of format and nothing else.
    const AudioStreamBasicDescription other = canonicalFormat(96000.0, pairs.front());
    check.expect(unit.set(kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0, other) != 0,
                 "a format change while initialised was accepted");
}

// Renders each listed symmetric pair on a fresh instance, in order: a render before initialising,
// a range of block sizes into both kinds of output buffer, and one block over the limit. `probe`
// serves only to read the channel table and is closed before the others open.
void checkRender(const LoadedBundle& bundle, Check& check)
{
    HostedUnit probe;
    if (!openUnit(bundle, probe, check))
        return;
    const std::vector<UInt32> pairs = symmetricPairs(probe);
    probe.close();
    check.expect(!pairs.empty(), "neither 1/1 nor 2/2 is listed");
    for (const UInt32 channels : pairs)
    {
        HostedUnit unit;
        if (!openUnit(bundle, unit, check))
            return;
        UInt32 maxSlice = 0;
        // Has to pass before the next line sizes buffers from the value. A failure here leaves the
        // whole check, as no block size could be chosen.
        if (!check.status(unit.maximumFramesPerSlice(maxSlice), 0, "maximum slice") ||
            !check.expect(maxSlice > 0 && maxSlice <= kLargestSlice, "maximum slice out of range"))
            return;
        // One frame more than the unit allows, so that the over-long block at the end gets past
        // the renderer's own limit and it is the unit that refuses it.
        UnitRenderer renderer(unit, channels, maxSlice + 1);
        if (!check.status(renderer.connect(), 0, "input callback"))
            return;
        {
            // The callback is installed but initialize has not run, so the unit must answer with
            // the uninitialised status.
            Block early(channels, 64, 0);
            check.status(early.render(renderer), kAudioUnitErr_Uninitialized,
                         "render before initialise");
        }
        if (!prepare(unit, channels, check))
            return;
        const std::string pair = pairText({channels, channels});
        std::uint64_t start = 0;
        // Sizes above the unit's maximum are skipped and the maximum itself is rendered last. A
        // unit with a maximum of 256 gets 1, 7, 64 and 256 frames.
        for (const UInt32 frames : {1U, 7U, 64U, 512U, maxSlice})
        {
            if (frames > maxSlice)
                continue;
            for (const auto where :
                 {UnitRenderer::Output::HostBuffers, UnitRenderer::Output::UnitBuffers})
            {
                Block b(channels, frames, start);
                const UInt32 pullsBefore = renderer.pulls();
                const std::string what = "render " + pair + " of " + std::to_string(frames) +
                                         (where == UnitRenderer::Output::HostBuffers
                                              ? " frames into host buffers"
                                              : " frames into the unit's buffers");
                if (!check.status(b.render(renderer, where), 0, what))
                    continue;
                // The unit has to pull its input exactly once per render: no pull means the input
                // was ignored, and a second pull would ask for the same block again. The counter
                // runs over the renderer's life, hence the difference.
                check.expect(renderer.pulls() == pullsBefore + 1,
                             what + ": the input was pulled " +
                                 std::to_string(renderer.pulls() - pullsBefore) + " times");
                check.expect(b.finite(), what + ": non-finite output");
                // Moves on only after a successful render, so the blocks the unit accepted form
                // one continuous signal. With 1 and 7 frames in both output modes, the starts are
                // 0, 1, 2 and 9, then 16 for the next size.
                start += frames;
            }
        }
        Block tooLong(channels, maxSlice + 1, start);
        check.status(tooLong.render(renderer), kAudioUnitErr_TooManyFramesToProcess,
                     "render of the maximum slice + 1");
    }
}

// Switches bypass off, on and off again while the unit stays initialised, so both directions of
// the change are rendered. The output is compared with the input only while bypassed, since
// unbypassed processing may alter it.
void checkBypass(const LoadedBundle& bundle, Check& check)
{
    constexpr UInt32 kFrames = 256;
    RenderSetup setup;
    if (!setup.open(bundle, check, kFrames))
        return;
    std::uint64_t start = 0;
    for (const bool on : {false, true, false})
    {
        if (!check.status(setup.unit.setBypass(on), 0, on ? "bypass on" : "bypass off"))
            return;
        // Starts at 2, which is neither valid answer, so a read that succeeds without writing
        // anything is caught.
        UInt32 value = 2;
        check.status(
            setup.unit.get(kAudioUnitProperty_BypassEffect, kAudioUnitScope_Global, 0, value), 0,
            "bypass read-back");
        check.expect(value == (on ? 1U : 0U), "bypass reads back " + std::to_string(value));
        Block b(setup.channels, kFrames, start);
        // Advanced before the render, so each round has its own stretch of signal: frames 0, 256
        // and 512.
        start += kFrames;
        if (!check.status(b.render(*setup.renderer), 0, on ? "render bypassed" : "render"))
            continue;
        if (on)
            check.expect(b.outputEqualsInput(), "bypassed output differs from the input");
    }
}

std::string parameterName(const AudioUnitParameterInfo& info)
{
    // strnlen stops at the array's end, so a name that fills the whole array without a terminator
    // is still read within bounds.
    return std::string(info.name, strnlen(info.name, sizeof info.name));
}

// For each listed parameter it checks the description first, then the current value, and then
// writes and reads back the two ends and the default. Last come an id outside the list and a
// second look at the list.
void checkParameters(const LoadedBundle& bundle, Check& check)
{
    HostedUnit unit;
    if (!openUnit(bundle, unit, check))
        return;
    std::vector<AudioUnitParameterID> ids;
    const OSStatus listStatus = unit.parameterList(kAudioUnitScope_Global, ids);
    // A unit without a parameter list has nothing to check, so the check ends here as passed.
    if (listStatus == kAudioUnitErr_InvalidProperty)
        return;
    if (!check.status(listStatus, 0, "ParameterList"))
        return;
    AudioUnitParameterID unused = 0;
    for (const AudioUnitParameterID id : ids)
    {
        // Ends as one more than the largest id, which cannot be in the list: ids 0, 3 and 7 give
        // 8. An empty list leaves 0.
        unused = std::max(unused, id + 1);
        AudioUnitParameterInfo info{};
        const std::string what = "parameter " + std::to_string(id);
        if (!check.status(unit.parameterInfo(id, info), 0, what + " info"))
            continue;
        if ((info.flags & kAudioUnitParameterFlag_HasCFNameString) != 0)
        {
            check.expect(info.cfNameString != nullptr, what + " claims a name string but has none");
            // The flag says that the receiver owns the name string; without it the string stays
            // the unit's and must not be released.
            if (info.cfNameString && (info.flags & kAudioUnitParameterFlag_CFNameRelease) != 0)
                CFRelease(info.cfNameString);
        }
        const std::string named = what + " (" + parameterName(info) + ")";
        check.expect((info.flags & kAudioUnitParameterFlag_IsReadable) != 0,
                     named + " is not readable");
        // The steps below use these limits, so a parameter with a bad range goes no further. A
        // default that is not a number fails too, because comparisons with it are false; equal
        // minimum and maximum are allowed.
        if (!check.expect(std::isfinite(info.minValue) && std::isfinite(info.maxValue) &&
                              info.minValue <= info.defaultValue &&
                              info.defaultValue <= info.maxValue,
                          named + ": range and default disagree"))
            continue;
        AudioUnitParameterValue value = 0.0f;
        if (check.status(unit.parameter(id, value), 0, named + " get"))
        {
            check.expect(value >= info.minValue && value <= info.maxValue,
                         named + " holds a value outside its range");
        }
        if ((info.flags & kAudioUnitParameterFlag_IsWritable) == 0)
            continue;
        // The default comes last, so a parameter whose writes succeed is left at its default for
        // the checks that follow.
        for (const AudioUnitParameterValue v : {info.minValue, info.maxValue, info.defaultValue})
        {
            AudioUnitParameterValue back = 0.0f;
            if (check.status(unit.setParameter(id, v), 0, named + " set") &&
                check.status(unit.parameter(id, back), 0, named + " get"))
            {
                // The value must come back without rounding. A unit may quantise in between, but
                // the two ends and the default have to survive exactly.
                check.expect(back == v, named + " set to " + std::to_string(v) + " reads back " +
                                            std::to_string(back));
            }
        }
    }
    AudioUnitParameterInfo info{};
    AudioUnitParameterValue value = 0.0f;
    check.status(unit.parameterInfo(unused, info), kAudioUnitErr_InvalidParameter,
                 "info of the unlisted parameter " + std::to_string(unused));
    check.status(unit.parameter(unused, value), kAudioUnitErr_InvalidParameter,
                 "get of the unlisted parameter " + std::to_string(unused));
    std::vector<AudioUnitParameterID> after;
    unit.parameterList(kAudioUnitScope_Global, after);
    // Compares ids and their order with the first reading, so setting parameters must neither add,
    // drop nor reorder entries.
    check.expect(after == ids, "the parameter list changed");
}

std::string cfText(CFStringRef text)
{
    // Null and a name that needs more than 512 bytes with its terminator both come back as an
    // empty string.
    char buffer[512];
    if (!text || !CFStringGetCString(text, buffer, sizeof buffer, kCFStringEncodingUTF8))
        return {};
    return buffer;
}

// Selects each factory preset in turn and expects two effects: the unit reports it as the present
// preset, and a listener hears of the change. A unit that does not support the property passes at
// once.
void checkFactoryPresets(const LoadedBundle& bundle, Check& check)
{
    HostedUnit unit;
    if (!openUnit(bundle, unit, check))
        return;
    std::vector<AUPreset> presets;
    const OSStatus status = unit.factoryPresets(presets);
    if (status == kAudioUnitErr_InvalidProperty)
        return;
    if (!check.status(status, 0, "FactoryPresets"))
        return;
    check.expect(!presets.empty(), "the factory-preset list is empty");
    EventRecorder recorder;
    check.expect(recorder.valid() &&
                     recorder.watchProperty(unit.handle(), kAudioUnitProperty_PresentPreset) == 0,
                 "cannot listen to the present preset");
    for (std::size_t i = 0; i < presets.size(); ++i)
    {
        // Emptied before each selection, so an announcement found below belongs to this preset and
        // not to an earlier one.
        recorder.clear();
        const AUPreset& p = presets[i];
        const std::string what = "preset " + std::to_string(p.presetNumber);
        check.expect(p.presetNumber >= 0 && p.presetName != nullptr,
                     "preset record " + std::to_string(i) + " has no number or name");
        // Compares with the earlier entries only, so a repeated number is reported once per
        // earlier match; entries numbered 0, 1, 1 give one failure, at index 2.
        for (std::size_t j = 0; j < i; ++j)
            check.expect(presets[j].presetNumber != p.presetNumber, what + " is listed twice");
        if (!check.status(unit.setPresentPreset(p), 0, "selecting " + what))
            continue;
        AUPreset current{};
        if (check.status(unit.presentPreset(current), 0, "present preset"))
        {
            check.expect(current.presetNumber == p.presetNumber &&
                             cfText(current.presetName) == cfText(p.presetName),
                         what + " is not the present preset after selecting it");
            bool announced = false;
            for (const RecordedEvent& e : recorder.events())
            {
                // One matching event is enough, and other events in between do not matter.
                announced = announced || (e.type == kAudioUnitEvent_PropertyChange &&
                                          e.id == kAudioUnitProperty_PresentPreset);
            }
            check.expect(announced, "selecting " + what + " was not announced to listeners");
            // The name from a present-preset read belongs to the reader and is released here,
            // after the comparison. The names in `presets` are not released by this check.
            if (current.presetName)
                CFRelease(current.presetName);
        }
    }
}

/** The saved state's number under `key` as a 64-bit integer; false when missing or not one. */
bool stateNumber(CFDictionaryRef state, CFStringRef key, SInt64& out)
{
    // The dictionary keeps ownership of the value, so it is not released. Its type is checked
    // before the cast, and CFNumberGetValue answers false when the number does not fit 64 bits
    // without loss.
    const CFTypeRef v = CFDictionaryGetValue(state, key);
    return v && CFGetTypeID(v) == CFNumberGetTypeID() &&
           CFNumberGetValue(static_cast<CFNumberRef>(v), kCFNumberSInt64Type, &out);
}

// Serialises the list and parses it again, as saving and reopening a session would. Null means
// that one of the two steps failed or that the parser recognised another format than the one
// written; otherwise the caller owns the result.
CFPropertyListRef roundTrip(CFPropertyListRef plist, CFPropertyListFormat format)
{
    CFDataRef data = CFPropertyListCreateData(kCFAllocatorDefault, plist, format, 0, nullptr);
    if (!data)
        return nullptr;
    CFPropertyListFormat found = 0;
    CFPropertyListRef back = CFPropertyListCreateWithData(
        kCFAllocatorDefault, data, kCFPropertyListImmutable, &found, nullptr);
    CFRelease(data);
    if (back && found != format)
    {
        CFRelease(back);
        return nullptr;
    }
    return back;
}

// Saves the unit's state, examines its entries, sends it through both property-list formats, and
// restores it. The order matters for ownership: `saved` is needed up to the parameter test and
// released right after it. The last part offers states that must be refused.
void checkState(const LoadedBundle& bundle, Check& check)
{
    HostedUnit unit;
    if (!openUnit(bundle, unit, check))
        return;
    CFPropertyListRef saved = nullptr;
    if (!check.status(unit.saveState(saved), 0, "ClassInfo read") ||
        !check.expect(saved != nullptr, "ClassInfo gave no state"))
        return;
    if (!check.expect(CFGetTypeID(saved) == CFDictionaryGetTypeID(), "the state is no dictionary"))
    {
        CFRelease(saved);
        return;
    }
    const auto dict = static_cast<CFDictionaryRef>(saved);
    const Registration& reg = bundle.registration();
    // Starts at -1 because 0 is the wanted value here; the codes below start at 0 and are compared
    // with the registration.
    SInt64 version = -1;
    SInt64 type = 0;
    SInt64 subtype = 0;
    SInt64 manufacturer = 0;
    check.expect(stateNumber(dict, CFSTR("version"), version) && version == 0,
                 "\"version\" is not 0");
    // The cast compares the low 32 bits, so a code stored as a signed number still matches: -1 in
    // the dictionary equals the code 0xFFFFFFFF.
    check.expect(stateNumber(dict, CFSTR("type"), type) && static_cast<UInt32>(type) == reg.type,
                 "\"type\" is not the registered type");
    check.expect(stateNumber(dict, CFSTR("subtype"), subtype) &&
                     static_cast<UInt32>(subtype) == reg.subtype,
                 "\"subtype\" is not the registered subtype");
    check.expect(stateNumber(dict, CFSTR("manufacturer"), manufacturer) &&
                     static_cast<UInt32>(manufacturer) == reg.manufacturer,
                 "\"manufacturer\" is not the registered manufacturer");
    // Values looked up in the dictionary are borrowed from `saved`, so they are valid until it is
    // released and get no CFRelease of their own.
    const CFTypeRef data = CFDictionaryGetValue(dict, CFSTR("data"));
    check.expect(data && CFGetTypeID(data) == CFDataGetTypeID(), "\"data\" is missing");
    const CFTypeRef name = CFDictionaryGetValue(dict, CFSTR("name"));
    check.expect(name && CFGetTypeID(name) == CFStringGetTypeID(), "\"name\" is missing");

    for (const CFPropertyListFormat format :
         {kCFPropertyListXMLFormat_v1_0, kCFPropertyListBinaryFormat_v1_0})
    {
        const char* formatName = format == kCFPropertyListXMLFormat_v1_0 ? "XML" : "binary";
        CFPropertyListRef back = roundTrip(saved, format);
        if (!check.expect(back != nullptr, std::string("the state does not pass through a ") +
                                               formatName + " property list"))
            continue;
        // CFEqual compares the contents in depth, so a value that loses precision or changes its
        // type in one of the formats shows up here.
        check.expect(CFEqual(back, saved),
                     std::string("the state changes through a ") + formatName + " property list");
        // Restores the parsed copy and not `saved`, because a host reopening a session has only
        // the parsed one to offer.
        check.status(unit.restoreState(back), 0,
                     std::string("restoring the ") + formatName + " state");
        CFRelease(back);
    }

    // A parameter moved after the save comes back with the restore.
    std::vector<AudioUnitParameterID> ids;
    if (unit.parameterList(kAudioUnitScope_Global, ids) == 0 && !ids.empty())
    {
        AudioUnitParameterInfo info{};
        AudioUnitParameterValue before = 0.0f;
        if (unit.parameterInfo(ids.front(), info) == 0 && unit.parameter(ids.front(), before) == 0)
        {
            if ((info.flags & kAudioUnitParameterFlag_CFNameRelease) != 0 && info.cfNameString)
                CFRelease(info.cfNameString);
            // Picks a value that differs from the present one. In a range of 0 to 1, a value of 1
            // moves to 0, and 0.5 moves to 1. When both ends are equal nothing can move and the
            // comparison below holds trivially.
            const AudioUnitParameterValue moved =
                before == info.maxValue ? info.minValue : info.maxValue;
            AudioUnitParameterValue after = 0.0f;
            // The three steps build on each other, so the comparison runs only when the set, the
            // restore and the read have all succeeded.
            if (check.status(unit.setParameter(ids.front(), moved), 0, "parameter set") &&
                check.status(unit.restoreState(saved), 0, "restore") &&
                check.status(unit.parameter(ids.front(), after), 0, "parameter get"))
            {
                check.expect(after == before, "a restore did not bring back parameter " +
                                                  std::to_string(ids.front()));
            }
        }
    }
    CFRelease(saved);

    // The class info is set only in the global scope, as one pointer.
    CFPropertyListRef again = nullptr;
    if (check.status(unit.saveState(again), 0, "ClassInfo read") && again)
    {
        check.status(unit.set(kAudioUnitProperty_ClassInfo, kAudioUnitScope_Input, 0, again),
                     kAudioUnitErr_InvalidScope, "restoring in the input scope");
        // Passes the right pointer with a size of 4, half of what a 64-bit pointer takes. The unit
        // must judge by the size before it reads the pointer.
        check.status(
            unit.setProperty(kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &again, 4),
            kAudioUnitErr_InvalidPropertyValue, "restoring from 4 bytes");
        CFRelease(again);
    }

    CFNumberRef notAState = nullptr;
    const SInt32 zero = 0;
    // A number is a valid property-list object but no dictionary, so the unit has to test the type
    // of what it is given.
    notAState = CFNumberCreate(kCFAllocatorDefault, kCFNumberSInt32Type, &zero);
    check.status(unit.restoreState(notAState), kAudioUnitErr_InvalidPropertyValue,
                 "restoring a number");
    CFRelease(notAState);
}

// A reset has to succeed before the unit is initialised and, once it is, in each of the global,
// input and output scopes.
void checkReset(const LoadedBundle& bundle, Check& check)
{
    HostedUnit unit;
    if (!openUnit(bundle, unit, check))
        return;
    check.status(unit.reset(), 0, "reset while uninitialised");
    const std::vector<UInt32> pairs = symmetricPairs(unit);
    if (pairs.empty() || !prepare(unit, pairs.front(), check))
        return;
    for (const AudioUnitScope scope :
         {kAudioUnitScope_Global, kAudioUnitScope_Input, kAudioUnitScope_Output})
    {
        check.status(AudioUnitReset(unit.handle(), scope, 0), 0,
                     "reset of scope " + std::to_string(scope));
    }
}

// Takes one instance through four rounds of initialise, render and uninitialise. The input
// callback is installed once before the first round, so the unit has to keep it through every
// uninitialise.
void checkInitializeCycles(const LoadedBundle& bundle, Check& check)
{
    HostedUnit unit;
    if (!openUnit(bundle, unit, check))
        return;
    const std::vector<UInt32> pairs = symmetricPairs(unit);
    if (pairs.empty())
        return;
    const UInt32 channels = pairs.front();
    constexpr UInt32 kFrames = 128;
    UnitRenderer renderer(unit, channels, kFrames);
    if (!check.status(renderer.connect(), 0, "input callback") ||
        !check.status(unit.setFormats(kRate, channels), 0, "formats"))
        return;
    // The rate set at the end of a cycle applies to the next one: the cycles run at 44100, 48000,
    // 44100 and 48000 Hz. The change comes after uninitialize, when the unit has to accept a new
    // format.
    for (int cycle = 0; cycle < 4; ++cycle)
    {
        const std::string round = " (cycle " + std::to_string(cycle) + ")";
        if (!check.status(unit.initialize(), 0, "initialise" + round))
            return;
        // Initialising a unit that is already initialised must answer 0 as well, and the render
        // after it must still work.
        check.status(unit.initialize(), 0, "initialising twice" + round);
        Block b(channels, kFrames, static_cast<std::uint64_t>(cycle) * kFrames);
        check.status(b.render(renderer), 0, "render" + round);
        check.status(unit.uninitialize(), 0, "uninitialise" + round);
        // The rate may change between cycles, as a host's session does.
        check.status(unit.setFormats(cycle % 2 == 0 ? 48000.0 : kRate, channels), 0,
                     "formats between cycles" + round);
    }
}

// Sends all its messages between initialising and the first render, then renders one block that
// covers their offsets. Only the answers and the finiteness of the output are judged, not how the
// unit responds to a note.
void checkMidi(const LoadedBundle& bundle, Check& check)
{
    constexpr UInt32 kFrames = 256;
    RenderSetup setup;
    if (!setup.open(bundle, check, kFrames))
        return;
    struct Message
    {
        UInt32 status, data1, data2, offset; // offset in frames of the next render
    };
    // The offsets lie within the 256 frames of the next render and are deliberately not in rising
    // order: 17, 40, 0 and 0.
    const Message messages[] = {
        {0x92, 60, 100, 17}, // note on, channel 3
        {0x82, 60, 0, 40},   // note off
        {0xB0, 7, 100, 0},   // control change: volume
        {0xE0, 0, 64, 0},    // pitch bend, centre
    };
    for (const Message& m : messages)
    {
        check.status(
            MusicDeviceMIDIEvent(setup.unit.handle(), m.status, m.data1, m.data2, m.offset), 0,
            "MIDI status " + std::to_string(m.status));
    }
    const UInt8 identityRequest[] = {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7};
    check.status(MusicDeviceSysEx(setup.unit.handle(), identityRequest, sizeof identityRequest), 0,
                 "system-exclusive message");
    Block b(setup.channels, kFrames, 0);
    if (check.status(b.render(*setup.renderer), 0, "render after MIDI"))
        check.expect(b.finite(), "non-finite output after MIDI");
}

} // namespace

// Counts the recorded checks that failed. A bundle that could not be loaded has no recorded checks
// and so gives 0, which is why a caller has to look at `fatal` as well.
std::size_t ValidationReport::failures() const
{
    std::size_t n = 0;
    for (const CheckResult& c : checks)
        n += c.passed ? 0 : 1;
    return n;
}

Validator::Validator(std::string bundlePath) : path(std::move(bundlePath)) {}

ValidationReport Validator::run() const
{
    ValidationReport report;
    // Declared outside the checks so that the component stays registered until the last one has
    // returned and its instances are closed.
    LoadedBundle bundle;
    std::string error;
    if (!bundle.load(path, error))
    {
        // Without a component there is nothing to open, so the load error goes to `fatal` and the
        // list of checks stays empty.
        report.fatal = error;
        return report;
    }
    using CheckFunction = void (*)(const LoadedBundle&, Check&);
    // The results are reported in this order. A new check needs a function with the CheckFunction
    // signature and a row here; it can count on the bundle being loaded, but has to open its own
    // unit.
    const std::pair<const char*, CheckFunction> checks[] = {
        {"open-close", &checkOpenClose},
        {"properties", &checkProperties},
        {"channels", &checkChannels},
        {"formats", &checkFormats},
        {"render", &checkRender},
        {"bypass", &checkBypass},
        {"parameters", &checkParameters},
        {"factory-presets", &checkFactoryPresets},
        {"state", &checkState},
        {"reset", &checkReset},
        {"initialize-cycles", &checkInitializeCycles},
    };
    for (const auto& [name, function] : checks)
    {
        // A new Check for each function keeps the failure text apart and lets the next check run
        // after a failed one.
        Check check(name);
        function(bundle, check);
        report.checks.push_back(check.result());
    }
    // A music effect takes MIDI as well.
    if (bundle.registration().type == kAudioUnitType_MusicEffect)
    {
        // Run apart from the table because the registered type decides whether it applies; for
        // other types the report has no "midi" entry at all.
        Check check("midi");
        checkMidi(bundle, check);
        report.checks.push_back(check.result());
    }
    return report;
}

} // namespace auhost
