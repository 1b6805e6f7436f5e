// The editor's idle on the user-interface thread against the audio thread: the clip lights read
// and clear the engine's latches while blocks set them, host automation on the audio thread
// reaches the editor, and the editor opens and closes meanwhile; also two instances with open
// editors at once. The ThreadSanitizer build of the test command watches these tests.

#include "tests/editor/EditorHarness.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

namespace
{

using harness::EditorFixture;
using harness::fakeNow;

/** Runs loud blocks (they clip both lights) and automation through `effect` until `stop`. */
void audioLoop(Effect& effect, const std::atomic<bool>& stop)
{
    std::vector<float> l(256), r(256), outL(256), outR(256);
    for (int block = 0; !stop.load(); ++block)
    {
        for (std::size_t i = 0; i < l.size(); ++i)
        {
            const auto t = static_cast<float>(static_cast<std::size_t>(block) * l.size() + i);
            l[i] = 2.0f * std::sin(0.05f * t);
            r[i] = -l[i];
        }
        float* in[2] = {l.data(), r.data()};
        float* out[2] = {outL.data(), outR.data()};
        effect.processReplacing(in, out, 256);
        effect.setParameter(block % kNumParameters, static_cast<float>(block % 5) / 4.0f);
    }
}

TEST_F(EditorFixture, IdleAgainstTheAudioThread)
{
    openEditor();
    std::atomic<bool> stop{false};
    std::thread audio([&] { audioLoop(*effect, stop); });
    bool reopened = true;
    for (int round = 0; round < 300 && reopened; ++round)
    {
        // A whole second of processor time between idles: every idle refreshes the lights.
        fakeNow() += CLOCKS_PER_SEC;
        editor->idle();
        if (round % 50 == 49)
        {
            editor->close();
            reopened = editor->open(window.parentPointer());
        }
    }
    stop.store(true);
    audio.join();
    EXPECT_TRUE(reopened);
}

TEST_F(EditorFixture, TwoInstancesWithOpenEditorsAtOnce)
{
    // The second instance's editor shares the process-wide clip-light throttle with the first.
    // The window outlives its effect, whose editor may still show a frame in it.
    platform::gui::OffscreenWindow otherWindow;
    std::unique_ptr<Effect> other(
        static_cast<Effect*>(createEffectInstance(&harness::recordingHost)));
    auto* otherEditor = static_cast<EffectEditor*>(other->getEditor());
    openEditor();
    ASSERT_TRUE(otherEditor->open(otherWindow.parentPointer()));
    std::atomic<bool> stop{false};
    std::thread audioA([&] { audioLoop(*effect, stop); });
    std::thread audioB([&] { audioLoop(*other, stop); });
    for (int round = 0; round < 300; ++round)
    {
        fakeNow() += CLOCKS_PER_SEC / 40 + round % 2;
        editor->idle();
        otherEditor->idle();
    }
    stop.store(true);
    audioA.join();
    audioB.join();
    otherEditor->close();
    other.reset();
}

} // namespace
