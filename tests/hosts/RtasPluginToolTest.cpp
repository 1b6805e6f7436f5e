// rtas-host as a separate program against the RTAS plug-in, beside brs-host against the VST
// plug-in: the same input, block length and rate give the same samples; info, chunk files and the
// restore of a stored chunk.

#include "tests/support/ToolTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace
{

using tooltest::expectSameSamples;
using tooltest::joined;
using tooltest::pluckedSignal;
using tooltest::readBytes;
using tooltest::readSound;
using tooltest::runProgram;
using tooltest::RunResult;
using tooltest::Sound;
using tooltest::testDirectory;
using tooltest::writeWav;

// One row of the comparison. The two option lists must name the same settings in each program's
// own terms: brs-host takes parameter names, rtas-host control numbers, so Gain=0.25 pairs with
// 1=0.25 and Boost=1 with 5=1.
struct RenderCase
{
    int channels;
    const char* block;
    const char* rate;
    std::vector<std::string> vstOptions;  // brs-host's settings
    std::vector<std::string> rtasOptions; // the same settings for rtas-host
};

TEST(RtasPluginTool, RendersWhatTheVstPluginRenders)
{
    const std::string dir = testDirectory();
    const RenderCase cases[] = {
        {2, "1024", "44100", {}, {}},
        {1, "1024", "44100", {}, {}},
        {2, "1", "48000", {}, {}},
        {1, "1500", "96000", {}, {}},
        {2, "31", "22050", {"--param", "Gain=0.25"}, {"--control", "1=0.25"}},
        {2,
         "512",
         "44100",
         {"--param", "Quality=0", "--param", "Boost=1"},
         {"--control", "7=0", "--control", "5=1"}},
    };
    for (const RenderCase& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.channels) + " channels, blocks of " + c.block + " at " +
                     c.rate);
        // Apart from the block of 1, no block length in the table divides 4001 (3 x 1024 + 929,
        // 129 x 31 + 2), so the input does not end on a block boundary.
        const long frames = 4001;
        // The input file stays at 44100 in each case; only the --rate option changes.
        writeWav(dir + "/in.wav", c.channels, 44100, pluckedSignal(c.channels, 44100, frames));
        const RunResult v = runProgram(
            BRS_HOST_PATH, joined({"render", QFB_VST_PLUGIN_PATH, dir + "/in.wav", dir + "/vst.wav",
                                   "--block", c.block, "--rate", c.rate},
                                  c.vstOptions));
        // The cases reuse the same three file names. Ending the test on a failed run keeps an
        // output left by the preceding case from being compared.
        ASSERT_EQ(v.exitCode, 0) << v.err;
        const RunResult r = runProgram(
            QFB_RTAS_HOST_PATH, joined({"render", QFB_RTAS_PLUGIN_PATH, dir + "/in.wav",
                                        dir + "/rtas.wav", "--block", c.block, "--rate", c.rate},
                                       c.rtasOptions));
        ASSERT_EQ(r.exitCode, 0) << r.err;
        bool okVst = false;
        bool okRtas = false;
        const Sound a = readSound(dir + "/vst.wav", okVst);
        const Sound b = readSound(dir + "/rtas.wav", okRtas);
        ASSERT_TRUE(okVst && okRtas);
        // A fatal failure inside a helper only leaves the helper; this wrapper ends the test as
        // well, so later cases do not run on.
        ASSERT_NO_FATAL_FAILURE(expectSameSamples(b, a));
    }
}

TEST(RtasPluginTool, InfoAndChunkFiles)
{
    const std::string dir = testDirectory();
    const RunResult info = runProgram(QFB_RTAS_HOST_PATH, {"info", QFB_RTAS_PLUGIN_PATH});
    ASSERT_EQ(info.exitCode, 0) << info.err;
    for (const char* line :
         {"manufacturer: \"Quillfen\" 'Qlfn'", "plug-in: \"Quillfen BRS\" version 1", "types: 2",
          "\"Master Bypass\": discrete",
          "'elck' (0x656c636b) \"Complete Controls State\": 172 bytes"})
        EXPECT_NE(info.out.find(line), std::string::npos) << line << "\n" << info.out;

    const RunResult saved =
        runProgram(QFB_RTAS_HOST_PATH, {"chunk", QFB_RTAS_PLUGIN_PATH, dir + "/set.chunk", "--type",
                                        "mono", "--control", "2=0.25", "--control", "8=1"});
    ASSERT_EQ(saved.exitCode, 0) << saved.err;
    const std::vector<std::uint8_t> chunk = readBytes(dir + "/set.chunk");
    // 172 bytes are a 56-byte header and 116 bytes of control data. The later memcmp calls rely on
    // this size check to stay inside the buffer.
    ASSERT_EQ(chunk.size(), 172U);
    // Restored into the stereo type and saved again: the same data (the type ID differs).
    const RunResult restored =
        runProgram(QFB_RTAS_HOST_PATH, {"chunk", QFB_RTAS_PLUGIN_PATH, dir + "/again.chunk",
                                        "--type", "stereo", "--chunk", dir + "/set.chunk"});
    ASSERT_EQ(restored.exitCode, 0) << restored.err;
    // rfind with position 0 can match only at the start of the text, so this asks whether the
    // output begins with the line.
    EXPECT_EQ(restored.out.rfind("restore: 0\n", 0), 0U) << restored.out;
    const std::vector<std::uint8_t> again = readBytes(dir + "/again.chunk");
    ASSERT_EQ(again.size(), 172U);
    // Compares the control data from byte 56 to the end (56 + 116 = 172). Of the header, only
    // bytes 8 to 15 are compared below, because the type ID after them differs between mono and
    // stereo.
    EXPECT_EQ(std::memcmp(again.data() + 56, chunk.data() + 56, 116), 0);
    EXPECT_EQ(std::memcmp(again.data() + 8, chunk.data() + 8, 8), 0) << "manufacturer, product";
}

} // namespace
