// What a hostile host gets back: no sample it receives is infinite or not a number, processed,
// bypassed or accumulated; a non-finite parameter value changes nothing; out-of-range name
// requests leave an empty text; the record's deprecated process entry accumulates.

#include "plugin/Effect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace
{

// Gives an Effect samples and parameter values that are infinite, not a number or at the edge of
// the float range, and checks what the host gets back. The bypassed runs compare with tables of
// exact results, because there the input reaches the output without the engine. The processed runs
// can only demand finite samples. Where a whole state or sound must be unaffected, a second Effect
// that gets no bad values, or is called by another route, serves as the yardstick. Each test
// builds its own effects, so nothing carries over.
constexpr float kMax = std::numeric_limits<float>::max();
constexpr float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();

VstIntPtr silentHost(AEffect* /*e*/, VstInt32 /*opcode*/, VstInt32 /*index*/, VstIntPtr /*value*/,
                     void* /*ptr*/, float /*opt*/)
{
    return 0;
}

std::uint32_t bits(float x)
{
    std::uint32_t b = 0;
    // Comparing the copied bit patterns separates -0.0f from 0.0f, which == does not, and memcpy
    // is a well-defined way to reach them.
    std::memcpy(&b, &x, sizeof b);
    return b;
}

std::vector<float> tone(int frames, float amplitude)
{
    std::vector<float> s(static_cast<std::size_t>(frames));
    for (int i = 0; i < frames; ++i)
    {
        s[static_cast<std::size_t>(i)] = amplitude * std::sin(0.03f * static_cast<float>(i));
    }
    return s;
}

/** An editor that records the effect's notices. */
class NoticeEditor : public AEffEditor
{
public:
    // Only the index is kept, since the tests here ask whether a notice came and for which
    // parameter.
    void setParameter(VstInt32 index, float /*value*/) override { notices.push_back(index); }
    std::vector<VstInt32> notices;
};

TEST(EffectHostileInput, BypassedFiniteSamplesPassBitForBitAndTheOthersComeOutAsZero)
{
    struct Case
    {
        float in;
        float out;
    };
    const Case cases[] = {
        {0.0f, 0.0f},
        {-0.0f, -0.0f},
        {0.5f, 0.5f},
        {-1.0f, -1.0f},
        {1e30f, 1e30f},
        {kMax, kMax},
        {-kMax, -kMax},
        {std::numeric_limits<float>::denorm_min(), std::numeric_limits<float>::denorm_min()},
        {kNaN, 0.0f},
        {-kNaN, 0.0f},
        {kInf, 0.0f},
        {-kInf, 0.0f},
    };
    const auto frames = static_cast<VstInt32>(std::size(cases));
    std::vector<float> in;
    for (const Case& c : cases)
    {
        in.push_back(c.in);
    }
    Effect effect(&silentHost);
    effect.setBypass(true);
    // Stereo, then mono input on both outputs, then mono input on one output.
    const bool routes[][2] = {{true, true}, {false, true}, {false, false}};
    // The first flag supplies the second input and the second flag the second output. With {false,
    // false} the effect gets no pointer to outR, so its samples must still be 7 afterwards.
    for (const auto& route : routes)
    {
        std::vector<float> outL(in.size(), 7.0f), outR(in.size(), 7.0f);
        float* inputs[2] = {in.data(), route[0] ? in.data() : nullptr};
        float* outputs[2] = {outL.data(), route[1] ? outR.data() : nullptr};
        effect.processReplacing(inputs, outputs, frames);
        for (std::size_t i = 0; i < in.size(); ++i)
        {
            EXPECT_EQ(bits(outL[i]), bits(cases[i].out)) << i;
            EXPECT_EQ(bits(outR[i]), bits(route[1] ? cases[i].out : 7.0f)) << i;
        }
    }
}

TEST(EffectHostileInput, AccumulatedSumsStayFinite)
{
    // Host output before the block, input, output after it (bypassed, so the input is added).
    struct Case
    {
        float before;
        float in;
        float after;
    };
    // 0.25 + 0.5 is an ordinary sum. kMax + kMax overflows and is held at kMax. A host sample that
    // is not finite gives 0 whatever is added, while a non-finite input counts as 0 and leaves
    // 0.25 standing. In the last row 1e30 is less than half the spacing between floats near kMax,
    // so the sum rounds back to kMax.
    const Case cases[] = {
        {0.25f, 0.5f, 0.75f},  {kMax, kMax, kMax},  {-kMax, -kMax, -kMax}, {kMax, -kMax, 0.0f},
        {kNaN, 0.5f, 0.0f},    {kInf, 0.5f, 0.0f},  {-kInf, -0.5f, 0.0f},  {0.25f, kNaN, 0.25f},
        {0.25f, -kInf, 0.25f}, {kMax, 1e30f, kMax},
    };
    const auto frames = static_cast<VstInt32>(std::size(cases));
    std::vector<float> in, outL, outR;
    for (const Case& c : cases)
    {
        in.push_back(c.in);
        outL.push_back(c.before);
        outR.push_back(c.before);
    }
    Effect effect(&silentHost);
    effect.setBypass(true);
    float* inputs[2] = {in.data(), in.data()};
    float* outputs[2] = {outL.data(), outR.data()};
    effect.process(inputs, outputs, frames);
    for (std::size_t i = 0; i < in.size(); ++i)
    {
        EXPECT_EQ(outL[i], cases[i].after) << i;
        EXPECT_EQ(outR[i], cases[i].after) << i;
    }
}

TEST(EffectHostileInput, HugeFiniteInputSamplesNeverGiveANonFiniteHostSample)
{
    const int frames = 512;
    // Each combination of spike, route and form gets a new effect, so the state left by one spike
    // cannot influence the next combination.
    for (float spike : {1e25f, 1e30f, kMax, -kMax})
    {
        for (bool stereo : {true, false})
        {
            for (bool accumulate : {false, true})
            {
                Effect effect(&silentHost);
                // Block 0 is ordinary, block 1 carries the spike, and blocks 2 to 7 are ordinary
                // again. They are there to catch an engine whose state was spoiled by the spike
                // and that gives bad samples later.
                for (int block = 0; block < 8; ++block)
                {
                    std::vector<float> inL = tone(frames, 0.5f), inR = tone(frames, 0.25f);
                    if (block == 1)
                    {
                        inL[100] = spike;
                        // The right spike comes one frame after the left, so the channels meet the
                        // huge value at different moments.
                        inR[101] = spike;
                    }
                    // The outputs start from zero in each block, so a non-finite sum in the
                    // accumulating form can only come from the effect.
                    std::vector<float> outL(frames, 0.0f), outR(frames, 0.0f);
                    float* inputs[2] = {inL.data(), stereo ? inR.data() : nullptr};
                    float* outputs[2] = {outL.data(), outR.data()};
                    if (accumulate)
                    {
                        effect.process(inputs, outputs, frames);
                    }
                    else
                    {
                        effect.processReplacing(inputs, outputs, frames);
                    }
                    for (int i = 0; i < frames; ++i)
                    {
                        ASSERT_TRUE(std::isfinite(outL[static_cast<std::size_t>(i)]) &&
                                    std::isfinite(outR[static_cast<std::size_t>(i)]))
                            << "spike " << spike << " stereo " << stereo << " accumulate "
                            << accumulate << " block " << block << " frame " << i;
                    }
                }
            }
        }
    }
}

TEST(EffectHostileInput, NonFiniteParameterValuesChangeNothing)
{
    Effect effect(&silentHost);
    Effect twin(&silentHost);
    AEffEditor* own = effect.getEditor();
    auto* probe = new NoticeEditor;
    effect.setEditor(probe);
    // The old editor is deleted after the probe has taken its place, so the effect does not hold a
    // dangling pointer in between. The test leaves the probe with the effect.
    delete own;

    // The loop includes kNumParameters, one past the last index, because the editor is also told
    // of finite values at indices without a parameter. A bad value must be stopped there too.
    for (VstInt32 index = 0; index <= kNumParameters; ++index)
    {
        for (float value : {kNaN, kInf, -kInf})
        {
            effect.setParameter(index, value);
            // The host's own way in, the function pointer in the record, has to refuse the value
            // like the method does.
            effect.getAeffect()->setParameter(effect.getAeffect(), index, value);
        }
    }
    EXPECT_TRUE(probe->notices.empty());
    char shown[16];
    char expected[16];
    for (VstInt32 i = 0; i < kNumParameters; ++i)
    {
        EXPECT_EQ(effect.getParameter(i), kFactoryValues[kStartProgram][i]) << i;
        effect.getParameterDisplay(i, shown);
        twin.getParameterDisplay(i, expected);
        EXPECT_STREQ(shown, expected) << i;
    }
    // The program kept its values, and the engine its setting: the sound is the twin's.
    effect.setProgram(0);
    effect.setProgram(kStartProgram);
    // The twin goes through the same program changes, so both engines have the same history of
    // settings before their sounds are compared. Leaving program 4 and returning also reloads its
    // stored values, which would bring out a bad one kept there.
    twin.setProgram(0);
    twin.setProgram(kStartProgram);
    for (VstInt32 i = 0; i < kNumParameters; ++i)
    {
        EXPECT_EQ(effect.getParameter(i), kFactoryValues[kStartProgram][i]) << i;
    }
    std::vector<float> in = tone(2048, 0.7f);
    std::vector<float> out(in.size()), twinOut(in.size());
    float* inputs[2] = {in.data(), nullptr};
    float* outputs[2] = {out.data(), nullptr};
    float* twinOutputs[2] = {twinOut.data(), nullptr};
    effect.processReplacing(inputs, outputs, 2048);
    twin.processReplacing(inputs, twinOutputs, 2048);
    EXPECT_EQ(out, twinOut);

    // A finite value outside 0..1 is still stored as it is, and told.
    probe->notices.clear();
    effect.setParameter(kGain, 1.5f);
    EXPECT_EQ(effect.getParameter(kGain), 1.5f);
    EXPECT_EQ(probe->notices, std::vector<VstInt32>{kGain});
}

TEST(EffectHostileInput, TheRecordsDeprecatedProcessEntryAccumulates)
{
    Effect effect(&silentHost);
    Effect twin(&silentHost);
    std::vector<float> inL = tone(700, 0.6f), inR = tone(700, -0.3f);
    std::vector<float> outL(700, 0.25f), outR(700, -0.5f);
    // Copied before either call, so both effects add to the same starting values.
    std::vector<float> twinL(outL), twinR(outR);
    float* inputs[2] = {inL.data(), inR.data()};
    float* outputs[2] = {outL.data(), outR.data()};
    float* twinOutputs[2] = {twinL.data(), twinR.data()};
    AEffect* record = effect.getAeffect();
    record->process(record, inputs, outputs, 700);
    twin.process(inputs, twinOutputs, 700);
    EXPECT_EQ(outL, twinL);
    EXPECT_EQ(outR, twinR);
    // Guards against an empty success: if neither route did anything, the two comparisons above
    // would hold as well.
    EXPECT_NE(outL, std::vector<float>(700, 0.25f));
}

} // namespace
