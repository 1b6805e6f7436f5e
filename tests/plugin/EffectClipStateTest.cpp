// The two clip states of the effect: index 0 is the input latch and index 1 the output latch,
// each told apart from the other by a block that sets only one of them.

#include "plugin/Effect.h"
#include "tests/support/ClipBlocks.h"
#include "tests/support/RecordingHost.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{

TEST(EffectClipState, InputAndOutputLatchesAreReadAtTheirOwnIndices)
{
    for (const clipblocks::ClipCase& c : clipblocks::kClipCases)
    {
        SCOPED_TRACE(c.name);
        std::unique_ptr<Effect> effect(new Effect(&testhost::recordingHost));
        clipblocks::runClipBlock(*effect, c);
        EXPECT_EQ(effect->VUState(0), c.input ? 1.0f : 0.0f);
        EXPECT_EQ(effect->VUState(1), c.output ? 1.0f : 0.0f);
        // Each read cleared its own latch only.
        EXPECT_EQ(effect->VUState(0), 0.0f);
        EXPECT_EQ(effect->VUState(1), 0.0f);
    }
}

} // namespace
