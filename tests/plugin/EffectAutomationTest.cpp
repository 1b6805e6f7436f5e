// An automated set as the host sees it: a host that reads the effect back inside its automate
// callback, as hosts do to record the new value, must find the value already stored.

#include "plugin/Effect.h"
#include "tests/support/RecordingHost.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{

TEST(EffectAutomation, TheHostReadsTheNewValueInsideItsAutomateCallback)
{
    testhost::resetHost();
    std::unique_ptr<Effect> effect(new Effect(&testhost::recordingHost));
    struct Seen
    {
        VstInt32 index;
        float announced;
        float readBack;
    };
    std::vector<Seen> seen;
    testhost::duringHostCall() = [&seen](const testhost::HostCall& call)
    {
        if (call.opcode == audioMasterAutomate)
        {
            seen.push_back(
                {call.index, call.opt, call.effect->getParameter(call.effect, call.index)});
        }
    };
    const float kValues[kNumParameters] = {0.125f, 0.875f, 0.25f, 0.75f, 1.0f, 1.0f, 0.0f};
    for (VstInt32 i = 0; i < kNumParameters; ++i)
    {
        ASSERT_NE(effect->getParameter(i), kValues[i]) << "a value that changes parameter " << i;
        effect->setParameterAutomated(i, kValues[i]);
    }
    testhost::resetHost();

    ASSERT_EQ(seen.size(), static_cast<std::size_t>(kNumParameters));
    for (VstInt32 i = 0; i < kNumParameters; ++i)
    {
        EXPECT_EQ(seen[static_cast<std::size_t>(i)].index, i);
        EXPECT_EQ(seen[static_cast<std::size_t>(i)].announced, kValues[i]);
        EXPECT_EQ(seen[static_cast<std::size_t>(i)].readBack, kValues[i]) << "parameter " << i;
    }
}

} // namespace
