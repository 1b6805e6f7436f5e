// brs-host against the built QuillfenBRS.so: the identity it reports, renders of the same shape
// as the input, and the same samples whatever the block size (the engine applies parameters only
// at block starts and every block of 64 frames or more updates, so with fixed parameters the
// output does not depend on how the file is cut into blocks).

#include "tests/support/ToolTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

namespace
{

using tooltest::readSound;
using tooltest::runProgram;
using tooltest::Sound;

// The path comes from a macro that the build must define as a string. The host is run as a
// separate program, so a crash inside the plug-in shows up as a failed run and does not take the
// test process down.
const std::string kHost = BRS_HOST_PATH;
const std::string kPlugin = QUILLFEN_PLUGIN_PATH;

TEST(BrsHostQuillfen, InfoShowsIdentityParametersProgramsAndCapabilities)
{
    const auto r = runProgram(kHost, {"info", kPlugin});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The product's published identity, parameter table and factory programs.
    const char* expected[] = {
        "effect: Quillfen BRS\n",
        "vendor: Quillfen\n",
        "product: Quillfen BRS\n",
        "vendor version: 1000\n",
        "unique id: QFBS (0x51464253)\n",
        "version: 1\n",
        "vst version: 2400\n",
        "category: 1 (effect)\n",
        "inputs: 2\n",
        "outputs: 2\n",
        "  bypass: yes\n",
        "  plugAsChannelInsert: yes\n",
        "  1in2out: yes\n",
        "  receiveVstMidiEvent: no answer\n",
        "parameters: 7\n",
        "  0 Gain = 0.505000 [50.50000 %]\n",
        "  1 Level = 0.145000 [",
        "  4 Boost = 0.000000 [off]\n",
        "  6 Quality = 1.000000 [high]\n",
        "programs: 10 (current 4)\n",
        "  0 Tube Warmer\n",
        "  4 Tube Maximizer\n",
        "  9 Tube Gritifier\n",
    };
    // Each text is searched for on its own, so neither the order nor the presence of other lines
    // is checked. The Level entry stops at the bracket, which leaves its display text open.
    for (const char* line : expected)
        EXPECT_NE(r.out.find(line), std::string::npos) << "missing: " << line << "in\n" << r.out;
    // 25 is 16 + 8 + 1, one bit for each of the three names, so the number and the names have to
    // agree.
    EXPECT_NE(r.out.find("flags: 25 (has-editor can-mono can-replacing)\n"), std::string::npos)
        << r.out;
}

struct BlockCase
{
    const char* label;
    int channels;
    std::vector<std::string> options; // program and parameters
};

// GoogleTest finds this by argument-dependent lookup and prints the label in failure messages;
// without it a case would appear as raw bytes.
void PrintTo(const BlockCase& c, std::ostream* os)
{
    *os << c.label;
}

class BrsHostQuillfenRender : public testing::TestWithParam<BlockCase>
{
};

// Renders one input three times with different block sizes. The first render is checked against
// the input for shape, finite values and a real change, then serves as the reference for the other
// two.
TEST_P(BrsHostQuillfenRender, SameShapeFiniteAndIndependentOfBlockSize)
{
    const BlockCase& c = GetParam();
    const std::string dir = tooltest::testDirectory();
    const std::string in = dir + "/in.wav";
    const int rate = 44100;    // Hz
    const long frames = 20000; // about 0.45 s
    const std::vector<float> input = tooltest::pluckedSignal(c.channels, rate, frames);
    tooltest::writeWav(in, c.channels, rate, input);

    std::vector<Sound> renders;
    // 20000 frames are not a multiple of 1024 or 64, so those renders end in short blocks of 544
    // and 32 frames, while 100 divides the file evenly into 200 blocks.
    for (const char* block : {"1024", "64", "100"})
    {
        const std::string out = dir + "/out-" + block + ".wav";
        const auto r = runProgram(
            kHost, tooltest::joined({"render", kPlugin, in, out, "--block", block}, c.options));
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.err, "");
        bool ok = false;
        renders.push_back(readSound(out, ok));
        ASSERT_TRUE(ok);
    }
    // The vector no longer grows from here on, so the reference stays valid.
    const Sound& s = renders[0];
    EXPECT_EQ(s.channels, c.channels);
    EXPECT_EQ(s.frames, frames);
    EXPECT_EQ(s.rate, rate);
    bool changed = false;
    for (std::size_t i = 0; i < s.samples.size(); ++i)
    {
        ASSERT_TRUE(std::isfinite(s.samples[i])) << "sample " << i;
        changed = changed || s.samples[i] != input[i];
    }
    EXPECT_TRUE(changed) << "the effect left the input untouched";
    // Samples must be exactly equal, with no tolerance. The sizes are compared first because the
    // inner loop indexes both renders by the reference's length.
    for (std::size_t k = 1; k < renders.size(); ++k)
    {
        ASSERT_EQ(renders[k].samples.size(), s.samples.size());
        for (std::size_t i = 0; i < s.samples.size(); ++i)
            ASSERT_EQ(renders[k].samples[i], s.samples[i]) << "render " << k << " sample " << i;
    }
}

// The cases cover both channel counts and both ways to name a parameter: 6 is the index that info
// lists as Quality, and Invert is a name.
INSTANTIATE_TEST_SUITE_P(
    Cases, BrsHostQuillfenRender,
    testing::Values(BlockCase{"StereoStartProgram", 2, {}}, BlockCase{"MonoStartProgram", 1, {}},
                    BlockCase{"StereoHasherLowQuality", 2, {"--program", "8", "--param", "6=0"}},
                    BlockCase{
                        "MonoGritifierInverted", 1, {"--program", "9", "--param", "Invert=1"}}),
    tooltest::ByLabel());

} // namespace
