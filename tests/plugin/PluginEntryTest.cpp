// The exported entry point: what it asks the host, and that no exception crosses it.

#include "platform/vst/Vst24Abi.h"
#include "tests/support/Allocator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

extern "C" AEffect* VSTPluginMain(audioMasterCallback audioMaster);

namespace
{

std::vector<VstInt32> opcodes;
VstIntPtr versionAnswer = kVstVersion;

VstIntPtr host(AEffect* /*e*/, VstInt32 opcode, VstInt32 /*index*/, VstIntPtr /*value*/,
               void* /*ptr*/, float /*opt*/)
{
    opcodes.push_back(opcode);
    return opcode == audioMasterVersion ? versionAnswer : 0;
}

TEST(PluginEntry, AsksForTheHostVersionAndMakesNothingForZero)
{
    opcodes.clear();
    opcodes.reserve(16);
    versionAnswer = 0;
    EXPECT_EQ(VSTPluginMain(&host), nullptr);
    EXPECT_EQ(opcodes, std::vector<VstInt32>{audioMasterVersion});
    EXPECT_EQ(VSTPluginMain(nullptr), nullptr);

    versionAnswer = kVstVersion;
    opcodes.clear();
    AEffect* effect = VSTPluginMain(&host);
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(opcodes, std::vector<VstInt32>{audioMasterVersion});
    EXPECT_EQ(effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f), 1);
}

TEST(PluginEntry, AFailedConstructionAnswersNullAndReleasesWhatWasMade)
{
    // Every allocation of the construction fails once in turn; under the leak checker this also
    // shows that a partial construction releases everything it made.
    versionAnswer = kVstVersion;
    opcodes.reserve(16);
    bool built = false;
    for (long n = 0; n < 100000 && !built; ++n)
    {
        opcodes.clear();
        testalloc::allocationsLeft = n;
        AEffect* effect = VSTPluginMain(&host);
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
