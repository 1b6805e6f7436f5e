// The exported entry point: what it asks the host, and that no exception crosses it.

#include "platform/vst/Vst24Abi.h"
#include "tests/support/Allocator.h"
#include "tests/support/RecordingHost.h"

#include <gtest/gtest.h>

#include <vector>

extern "C" AEffect* VSTPluginMain(audioMasterCallback audioMaster);

namespace
{

/** The opcodes of the recorded host calls. */
std::vector<VstInt32> opcodes()
{
    std::vector<VstInt32> out;
    for (const testhost::HostCall& call : testhost::hostCalls())
    {
        out.push_back(call.opcode);
    }
    return out;
}

TEST(PluginEntry, AsksForTheHostVersionAndMakesNothingForZero)
{
    testhost::resetHost();
    testhost::hostAnswers().version = 0;
    EXPECT_EQ(VSTPluginMain(&testhost::recordingHost), nullptr);
    EXPECT_EQ(opcodes(), std::vector<VstInt32>{audioMasterVersion});
    EXPECT_EQ(VSTPluginMain(nullptr), nullptr);

    testhost::resetHost();
    AEffect* effect = VSTPluginMain(&testhost::recordingHost);
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(opcodes(), std::vector<VstInt32>{audioMasterVersion});
    EXPECT_EQ(effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f), 1);
}

TEST(PluginEntry, AFailedConstructionAnswersNullAndReleasesWhatWasMade)
{
    // Every allocation of the construction fails once in turn; under the leak checker this also
    // shows that a partial construction releases everything it made.
    testhost::resetHost();
    // The record of the host calls must not allocate while allocations fail.
    testhost::hostCalls().reserve(16);
    bool built = false;
    for (long n = 0; n < 100000 && !built; ++n)
    {
        testhost::hostCalls().clear();
        testalloc::allocationsLeft = n;
        AEffect* effect = VSTPluginMain(&testhost::recordingHost);
        testalloc::allocationsLeft = -1;
        if (effect != nullptr)
        {
            built = true;
            EXPECT_GT(n, 0);
            EXPECT_EQ(effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f), 1);
        }
    }
    EXPECT_TRUE(built);
}

} // namespace
