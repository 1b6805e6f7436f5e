// Renders through the unit, compared bit for bit with an Effect made directly in the test and
// driven with the same calls: the adapter's rate and reset requests and every block it hands the
// effect are mirrored onto the test's own effect, whose outputs make the expected samples.

#include "plugin/Effect.h"
#include "tests/au/Allocations.h"
#include "tests/au/AuPlugHarness.h"
#include "tests/hosts/au/UnitRenderer.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <random>

namespace
{

using auplug::AuPlugTest;
using auplug::Request;

// The mirror's scratch buffers and the renderers are sized by this, so no block in these tests may
// be longer.
constexpr UInt32 kMaxSlice = 1156; // frames, the unit's maximum slice at open

VstIntPtr quietHost(AEffect* /*effect*/, VstInt32 opcode, VstInt32 /*index*/, VstIntPtr /*value*/,
                    void* /*ptr*/, float /*opt*/)
{
    // Answers the version request with 2, as the unit's adapter does, so both effects meet the
    // same host version; other requests get 0.
    return opcode == audioMasterVersion ? 2 : 0;
}

/**
 * Wraps the unit's effect record: every dispatcher request is recorded and the rate, reset and
 * program requests go to a directly made reference effect as well; every processReplacing call
 * runs the reference on a copy of the same input and appends its output. Restores the record's
 * entries when it goes.
 */
class Mirror
{
public:
    // The reference is made and opened before the record's entries are replaced, so none of that
    // is recorded. `current` is set before the wrappers go in because they use it without a null
    // check.
    explicit Mirror(AEffect* unitRecord) : target(unitRecord)
    {
        reference = createEffectInstance(&quietHost)->getAeffect();
        reference->dispatcher(reference, effOpen, 0, 0, nullptr, 0.0f);
        dispatcher = target->dispatcher;
        process = target->processReplacing;
        setter = target->setParameter;
        current = this;
        target->dispatcher = &wrappedDispatcher;
        target->processReplacing = &wrappedProcess;
        target->setParameter = &wrappedSet;
        // Sized once for the longest block, so copying a block never has to grow them.
        for (auto& c : scratchIn)
        {
            c.resize(kMaxSlice);
        }
        for (auto& c : scratchOut)
        {
            c.resize(kMaxSlice);
        }
    }

    ~Mirror()
    {
        target->dispatcher = dispatcher;
        target->processReplacing = process;
        target->setParameter = setter;
        current = nullptr;
        // In the VST SDK, effClose also deletes the effect, so no separate delete follows and
        // `reference` must not be used after this.
        reference->dispatcher(reference, effClose, 0, 0, nullptr, 0.0f);
    }

    // A copy would put back the entries and close the reference a second time.
    Mirror(const Mirror&) = delete;
    Mirror& operator=(const Mirror&) = delete;

    std::vector<Request> requests;
    std::vector<VstInt32> slices;                    // frames of each processReplacing call
    std::vector<bool> stereoSlices;                  // whether each call had a second input
    std::vector<std::vector<float>> referenceOut{2}; // per channel, every call appended
    AEffect* reference = nullptr;

private:
    static VstIntPtr wrappedDispatcher(AEffect* e, VstInt32 opcode, VstInt32 index, VstIntPtr value,
                                       void* ptr, float opt)
    {
        Mirror& m = *current;
        m.requests.push_back({opcode, index, value, opt});
        if (opcode == effSetSampleRate || opcode == effMainsChanged || opcode == effSetProgram)
        {
            m.reference->dispatcher(m.reference, opcode, index, value, ptr, opt);
        }
        return m.dispatcher(e, opcode, index, value, ptr, opt);
    }

    // Both effects get the value, so their parameters stay equal. Sets have their own entry in the
    // record and do not appear in `requests`.
    static void wrappedSet(AEffect* e, VstInt32 index, float value)
    {
        Mirror& m = *current;
        m.reference->setParameter(m.reference, index, value);
        m.setter(e, index, value);
    }

    static void wrappedProcess(AEffect* e, float** in, float** out, VstInt32 frames)
    {
        Mirror& m = *current;
        // A null second input marks a mono call.
        const int channels = in[1] != nullptr ? 2 : 1;
        // The input must be copied before the unit's effect runs: when rendering in place, `out`
        // may be the same memory as `in`, and the reference would then be fed processed samples.
        for (int c = 0; c < channels; ++c)
            std::memcpy(m.scratchIn[c].data(), in[c], sizeof(float) * frames);
        m.process(e, in, out, frames);
        // The reference gets the same null second pointers in mono, so it takes the same path as
        // the unit's effect.
        float* rin[2] = {m.scratchIn[0].data(), channels == 2 ? m.scratchIn[1].data() : nullptr};
        float* rout[2] = {m.scratchOut[0].data(), channels == 2 ? m.scratchOut[1].data() : nullptr};
        m.reference->processReplacing(m.reference, rin, rout, frames);
        for (int c = 0; c < channels; ++c)
            m.referenceOut[c].insert(m.referenceOut[c].end(), rout[c], rout[c] + frames);
        m.slices.push_back(frames);
        m.stereoSlices.push_back(channels == 2);
    }

    // The record's entries are plain function pointers with no room for a context, so the wrappers
    // find their mirror here. Only one Mirror can exist at a time.
    static inline Mirror* current = nullptr;
    // Borrowed from the unit, which has to stay open until the mirror has restored the entries.
    AEffect* target;
    AEffectDispatcherProc dispatcher;
    AEffectProcessProc process;
    AEffectSetParameterProc setter;
    std::vector<float> scratchIn[2];
    std::vector<float> scratchOut[2];
};

/** Distinct left and right signals: two tones with seeded noise, loud enough to clip. */
std::vector<std::vector<float>> testSignal(UInt32 frames, double rate)
{
    // The fixed seed gives the same signal on every run, so a failing frame can be reproduced.
    std::mt19937 noise(7);
    std::uniform_real_distribution<float> spread(-0.05f, 0.05f);
    std::vector<std::vector<float>> out(2, std::vector<float>(frames));
    for (UInt32 i = 0; i < frames; ++i)
    {
        const double t = i / rate;
        // The left channel peaks near 1.25, a tone of 1.2 plus noise of up to 0.05, and so goes
        // past full scale; the right stays below about 0.45.
        out[0][i] = static_cast<float>(1.2 * std::sin(2 * M_PI * 110.0 * t)) + spread(noise);
        out[1][i] = static_cast<float>(0.4 * std::sin(2 * M_PI * 1375.0 * t)) + spread(noise);
    }
    return out;
}

struct RenderCase
{
    UInt32 channels;
    bool inPlace;
    double rate; // Hz
    auhost::UnitRenderer::Output where;
};

class AuPlugRender : public AuPlugTest, public ::testing::WithParamInterface<RenderCase>
{
};

TEST_P(AuPlugRender, EqualsTheEffectDrivenDirectlyAcrossBlocksBypassAndReset)
{
    const RenderCase c = GetParam();
    // Created before the formats are set, so the rate the unit sends reaches the reference too.
    Mirror mirror(record());
    ASSERT_EQ(unit.setFormats(c.rate, c.channels), 0);
    const UInt32 inPlace = c.inPlace ? 1 : 0;
    ASSERT_EQ(unit.set(kAudioUnitProperty_InPlaceProcessing, kAudioUnitScope_Global, 0, inPlace),
              0);
    auhost::UnitRenderer renderer(unit, c.channels, kMaxSlice);
    ASSERT_EQ(renderer.connect(), 0);
    ASSERT_EQ(unit.initialize(), 0);

    // Block sizes from 1 to the maximum slice; blocks 6 and 7 bypassed, then the bypass is
    // switched off, which resets the unit.
    const UInt32 blocks[] = {1, 7, 64, 512, kMaxSlice, 333, 100, 100, 2, kMaxSlice, 999};
    // The blocks add up to 4430 frames, rendered one after another from a single signal.
    UInt32 total = 0;
    for (UInt32 b : blocks)
        total += b;
    const auto signal = testSignal(total, c.rate);
    std::vector<std::vector<float>> got(c.channels, std::vector<float>(total));
    std::vector<std::vector<float>> want(c.channels, std::vector<float>(total));

    UInt32 at = 0;
    for (std::size_t k = 0; k < std::size(blocks); ++k)
    {
        const bool bypassed = k == 6 || k == 7;
        if (k == 6)
        {
            ASSERT_EQ(unit.setBypass(true), 0);
        }
        if (k == 8)
        {
            ASSERT_EQ(unit.setBypass(false), 0);
        }
        const UInt32 n = blocks[k];
        const float* in[2] = {signal[0].data() + at, signal[1].data() + at};
        float* out[2] = {got[0].data() + at, c.channels == 2 ? got[1].data() + at : nullptr};
        // Kept as an index and not as a pointer, because appending the next block may move the
        // vector's storage.
        const std::size_t before = mirror.referenceOut[0].size();
        ASSERT_EQ(renderer.render(in, out, n, c.where), 0) << "block " << k;
        const std::size_t made = mirror.referenceOut[0].size() - before;
        // The reference grows by exactly n frames when the effect ran and by none when it was
        // bypassed, so this also proves that bypass does not call the effect.
        ASSERT_EQ(made, bypassed ? 0u : n) << "block " << k;
        for (UInt32 ch = 0; ch < c.channels; ++ch)
        {
            // A bypassed block must come out as its own input, unchanged to the bit.
            const float* source = bypassed ? in[ch] : mirror.referenceOut[ch].data() + before;
            std::copy(source, source + n, want[ch].begin() + at);
        }
        at += n;
    }
    for (UInt32 ch = 0; ch < c.channels; ++ch)
    {
        for (UInt32 i = 0; i < total; ++i)
        {
            // Comparing bytes is stricter than ==: it tells 0.0 from -0.0 and accepts a NaN only
            // with the same bits.
            ASSERT_EQ(std::memcmp(&got[ch][i], &want[ch][i], sizeof(float)), 0)
                << "channel " << ch << " frame " << i << ": " << got[ch][i] << " vs "
                << want[ch][i];
        }
    }
    for (bool stereo : mirror.stereoSlices)
        EXPECT_EQ(stereo, c.channels == 2);
    // The un-bypass reset reached the effect: suspend, rate, resume.
    const Request reset[] = {{effMainsChanged, 0, 0, 0.0f},
                             {effSetSampleRate, 0, 0, static_cast<float>(c.rate)},
                             {effMainsChanged, 0, 1, 0.0f}};
    // The three requests must follow one another directly. A rate request alone, as initialising
    // sends, does not match.
    EXPECT_NE(std::search(mirror.requests.begin(), mirror.requests.end(), std::begin(reset),
                          std::end(reset)),
              mirror.requests.end());
}

INSTANTIATE_TEST_SUITE_P(
    ChannelsPlacesRates, AuPlugRender,
    ::testing::Values(RenderCase{1, false, 44100.0, auhost::UnitRenderer::Output::HostBuffers},
                      RenderCase{2, false, 44100.0, auhost::UnitRenderer::Output::HostBuffers},
                      RenderCase{2, true, 44100.0, auhost::UnitRenderer::Output::HostBuffers},
                      RenderCase{1, true, 48000.0, auhost::UnitRenderer::Output::UnitBuffers},
                      RenderCase{2, false, 96000.0, auhost::UnitRenderer::Output::UnitBuffers},
                      RenderCase{2, true, 22050.0, auhost::UnitRenderer::Output::HostBuffers},
                      RenderCase{1, false, 192000.0, auhost::UnitRenderer::Output::HostBuffers}));

TEST_F(AuPlugTest, ScheduledEventsSliceTheBlockAndChangeOnlyTheStore)
{
    Mirror mirror(record());
    ASSERT_EQ(unit.setFormats(44100.0, 2), 0);
    auhost::UnitRenderer renderer(unit, 2, kMaxSlice);
    ASSERT_EQ(renderer.connect(), 0);
    ASSERT_EQ(unit.initialize(), 0);
    const float gainBefore = record()->getParameter(record(), 0);

    AudioUnitParameterEvent first{};
    first.scope = kAudioUnitScope_Global;
    first.element = 0;
    first.parameter = 0;
    first.eventType = kParameterEvent_Immediate;
    first.eventValues.immediate.bufferOffset = 100;
    first.eventValues.immediate.value = 0.9f;
    // Copied so that scope, element and event type stay the same; only the parameter, offset and
    // value differ.
    AudioUnitParameterEvent second = first;
    second.parameter = 3;
    second.eventValues.immediate.bufferOffset = 300;
    second.eventValues.immediate.value = 0.1f;
    ASSERT_EQ(unit.scheduleParameters({first, second}), 0);

    const auto signal = testSignal(512, 44100.0);
    std::vector<std::vector<float>> got(2, std::vector<float>(512));
    const float* in[2] = {signal[0].data(), signal[1].data()};
    float* out[2] = {got[0].data(), got[1].data()};
    ASSERT_EQ(renderer.render(in, out, 512), 0);

    // Events at frames 100 and 300 cut the 512 frames into 0 to 100, 100 to 300 and 300 to 512,
    // hence 100, 200 and 212.
    EXPECT_EQ(mirror.slices, (std::vector<VstInt32>{100, 200, 212}));
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_EQ(got[ch], mirror.referenceOut[ch]);
    // The scheduled 0.9 must not reach the effect, whose own parameter 0 still reads as it did
    // before the render.
    EXPECT_EQ(record()->getParameter(record(), 0), gainBefore);
}

TEST_F(AuPlugTest, SteadyBlocksAllocateNothing)
{
    ASSERT_EQ(unit.setFormats(48000.0, 2), 0);
    auhost::UnitRenderer renderer(unit, 2, kMaxSlice);
    ASSERT_EQ(renderer.connect(), 0);
    ASSERT_EQ(unit.initialize(), 0);
    const auto signal = testSignal(kMaxSlice, 48000.0);
    std::vector<std::vector<float>> got(2, std::vector<float>(kMaxSlice));
    const float* in[2] = {signal[0].data(), signal[1].data()};
    float* out[2] = {got[0].data(), got[1].data()};
    // Two lengths are tried, each warmed up by one block. No Mirror is used here, as it appends to
    // vectors for each block and would be counted itself.
    for (UInt32 frames : {256u, kMaxSlice})
    {
        ASSERT_EQ(renderer.render(in, out, frames), 0); // the first block of a length may allocate
        auplug::allocations = 0;
        auplug::counting = true;
        for (int k = 0; k < 50; ++k)
            renderer.render(in, out, frames);
        auplug::counting = false;
        EXPECT_EQ(auplug::allocations.load(), 0) << frames << " frames";
    }
}

TEST_F(AuPlugTest, ChannelMessagesAllocateNothing)
{
    ASSERT_EQ(unit.initialize(), 0);
    ASSERT_EQ(MusicDeviceMIDIEvent(unit.handle(), 0x90, 60, 100, 0), 0); // any first-use setup
    auplug::allocations = 0;
    auplug::counting = true;
    for (UInt32 k = 0; k < 50; ++k)
    {
        // The low four bits run through all 16 channels and the notes from 60 to 71; the offset
        // grows with each step, so no two messages are the same.
        MusicDeviceMIDIEvent(unit.handle(), 0x90 | (k & 15), 60 + k % 12, 100, k);
        MusicDeviceMIDIEvent(unit.handle(), 0xB0, 7, k, k);
    }
    auplug::counting = false;
    EXPECT_EQ(auplug::allocations.load(), 0);
}

} // namespace
