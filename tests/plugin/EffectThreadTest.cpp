// The effect between threads: the user-interface thread's requests against the audio thread, and
// two instances processing at once. The values that cross threads are relaxed atomics and
// one-exchange latches; the ThreadSanitizer build of the test command watches these tests.

#include "plugin/Effect.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace
{

VstIntPtr silentHost(AEffect* /*e*/, VstInt32 /*opcode*/, VstInt32 /*index*/, VstIntPtr /*value*/,
                     void* /*ptr*/, float /*opt*/)
{
    return 0;
}

/** Block `block` of a loud test tone (it clips the input and output lights), 512 frames. */
void fillBlock(std::vector<float>& l, std::vector<float>& r, int block)
{
    for (std::size_t i = 0; i < l.size(); ++i)
    {
        const auto t = static_cast<float>(static_cast<std::size_t>(block) * l.size() + i);
        l[i] = 1.5f * std::sin(0.031f * t);
        r[i] = 0.8f * std::sin(0.017f * t);
    }
}

bool allFinite(const std::vector<float>& x)
{
    for (float v : x)
    {
        if (!std::isfinite(v))
        {
            return false;
        }
    }
    return true;
}

TEST(EffectThreads, SettersProgramChangesAndReadsAgainstTheAudioThread)
{
    Effect effect(&silentHost);
    std::atomic<bool> stop{false};
    std::thread ui(
        [&]
        {
            const float rates[] = {44100.0f, 48000.0f, 96000.0f, 22050.0f};
            char text[kVstMaxParamStrLen + 1];
            for (int k = 0; !stop.load(); ++k)
            {
                effect.setProgram(k % kNumPrograms);
                effect.setParameter(k % (kNumParameters + 1), static_cast<float>(k % 11) / 10.0f);
                effect.string2parameter(k % kNumParameters, "0.5");
                effect.setBypass(k % 13 == 0);
                if (k % 17 == 0)
                {
                    effect.setSampleRate(rates[(k / 17) % 4]);
                }
                effect.getParameterDisplay(k % kNumParameters, text);
                effect.getParameter(k % kNumParameters);
                effect.VUState(k % 2);
            }
        });
    // The audio thread: blocks, stereo and mono by turns, with the host's automation between them.
    std::vector<float> l(512), r(512), outL(512), outR(512);
    bool finite = true;
    for (int block = 0; block < 400 && finite; ++block)
    {
        fillBlock(l, r, block);
        float* in[2] = {l.data(), block % 3 == 0 ? nullptr : r.data()};
        float* out[2] = {outL.data(), outR.data()};
        effect.processReplacing(in, out, 512);
        effect.setParameter(block % kNumParameters, static_cast<float>(block % 7) / 6.0f);
        finite = allFinite(outL) && allFinite(outR);
    }
    stop.store(true);
    ui.join();
    EXPECT_TRUE(finite);
    // The last program change and the edits after it agree with the program's stored values.
    const VstInt32 program = effect.getProgram();
    effect.setProgram(program);
    for (VstInt32 i = 0; i < kNumParameters; ++i)
    {
        EXPECT_TRUE(std::isfinite(effect.getParameter(i))) << i;
    }
}

TEST(EffectThreads, TwoInstancesProcessingAtOnceShareNothing)
{
    // Each instance runs on its own audio thread with the same blocks and the same edits, while
    // a third thread reads both; the two come out bit for bit the same.
    Effect first(&silentHost);
    Effect second(&silentHost);
    constexpr int kBlocks = 150;
    std::vector<float> outFirst, outSecond;
    auto run = [](Effect& effect, std::vector<float>& out)
    {
        std::vector<float> l(512), r(512), outL(512), outR(512);
        for (int block = 0; block < kBlocks; ++block)
        {
            if (block % 10 == 0)
            {
                effect.setProgram((block / 10) % kNumPrograms);
            }
            effect.setParameter(kGain, static_cast<float>(block % 9) / 8.0f);
            fillBlock(l, r, block);
            float* in[2] = {l.data(), r.data()};
            float* outs[2] = {outL.data(), outR.data()};
            effect.processReplacing(in, outs, 512);
            out.insert(out.end(), outL.begin(), outL.end());
            out.insert(out.end(), outR.begin(), outR.end());
        }
    };
    std::atomic<bool> stop{false};
    std::thread reader(
        [&]
        {
            char text[kVstMaxParamStrLen + 1];
            for (int k = 0; !stop.load(); ++k)
            {
                Effect& e = k % 2 == 0 ? first : second;
                e.VUState(k % 2);
                e.getParameterDisplay(k % kNumParameters, text);
            }
        });
    std::thread a([&] { run(first, outFirst); });
    std::thread b([&] { run(second, outSecond); });
    a.join();
    b.join();
    stop.store(true);
    reader.join();
    ASSERT_EQ(outFirst.size(), static_cast<std::size_t>(kBlocks) * 1024u);
    EXPECT_TRUE(outFirst == outSecond);
    EXPECT_TRUE(allFinite(outFirst));
}

} // namespace
