// brs-host against the test plug-in (tests/tools/TestGainPlugin.cpp): what `info` prints, what
// `render` writes and in which order it talks to the plug-in, and how it refuses bad input.

#include "tests/support/ToolTestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace
{

using tooltest::ErrorCase;
using tooltest::GainRenderCase;
using tooltest::joined;
using tooltest::readSound;
using tooltest::runProgram;
using tooltest::Sound;

const std::string kHost = BRS_HOST_PATH;
const std::string kPlugin = TEST_PLUGIN_PATH;

TEST(BrsHostInfo, PrintsIdentityCapabilitiesParametersAndPrograms)
{
    const auto r = runProgram(kHost, {"info", kPlugin});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Without --verbose a successful info leaves stderr empty; the next test relies on the option
    // to fill it.
    EXPECT_EQ(r.err, "");
    // Expected lines follow from the test plug-in's own answers.
    const char* expected[] = {
        "effect: Test Gain\n",
        "vendor: Quillfen Tests\n",
        "product: Test Gain Product\n",
        "vendor version: 7\n",
        "unique id: TgAn (0x5467416e)\n",
        "version: 3\n",
        "vst version: 2400\n",
        "category: 1 (effect)\n",
        "flags: 25 (has-editor can-mono can-replacing)\n",
        "inputs: 2\n",
        "outputs: 2\n",
        "  bypass: yes\n",
        "  2in2out: yes\n",
        "  receiveVstMidiEvent: no\n",
        "  1in1out: no answer\n",
        "parameters: 2\n",
        "  0 Gain = 0.500000 [1.000 x]\n",
        "  1 Invert = 0.000000 [off]\n",
        "programs: 3 (current 0)\n",
        "  0 Unity\n  1 Half\n  2 Inverted\n",
    };
    // The line ends matter: "receiveVstMidiEvent: no" without its newline would also match "no
    // answer". The three programs form one text, so their order and adjacency are checked too,
    // unlike that of the other entries.
    for (const char* line : expected)
        EXPECT_NE(r.out.find(line), std::string::npos) << "missing: " << line << "in\n" << r.out;
}

// Only the start of stderr is fixed. A search with rfind from position 0 can match nowhere but at
// index 0, so this callback has to be the first thing logged, while later ones may follow it.
TEST(BrsHostInfo, VerboseLogsTheCallbacksOnStderr)
{
    const auto r = runProgram(kHost, {"--verbose", "info", kPlugin});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The test plug-in asks for the host's version before it makes its record.
    EXPECT_EQ(r.err.rfind("brs-host: callback opcode 1 index 0 value 0 opt 0\n", 0), 0u) << r.err;
}

// The same effect name as in the first info test shows that the library was loaded and its record
// read through the entry point it offers.
TEST(BrsHostInfo, FallsBackToTheLegacyEntryName)
{
    const auto r = runProgram(kHost, {"info", LEGACY_PLUGIN_PATH});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("effect: Test Gain\n"), std::string::npos) << r.out;
}

// 12000 frames at 1000 Hz last 12 s, which makes a long file out of few samples. The check below
// covers just the summary on stdout, where a single channel is written in the singular.
TEST(BrsHostRenderProgress, LongFilesReportProgressOnStderr)
{
    std::string out;
    const auto r = tooltest::renderWithProgress(kHost, "brs-host", kPlugin, out);
    EXPECT_NE(r.out.find("rendered 12000 frames, 1 channel at 1000 Hz in blocks of 1024"),
              std::string::npos)
        << r.out;
}

// The plug-in's gain is 2 x Gain, times -1 when inverted.
class BrsHostRender : public testing::TestWithParam<GainRenderCase>
{
};

TEST_P(BrsHostRender, WritesFloatFileOfSameShapeWithThePluginsGain)
{
    tooltest::expectGainRender(kHost, kPlugin, tooltest::testDirectory(), GetParam());
}

// Worked gains: Gain=0.25 gives 2 x 0.25 = 0.5, and index 0 set to 0.125 gives 0.25. In
// --param=0=0.125 the first equals sign ends the option name and the second separates index and
// value. ParamsOverrideProgram expects -0.5, the halved gain of program 1 inverted by the
// parameter; if the program were loaded after the parameters, it could undo Invert=1.
INSTANTIATE_TEST_SUITE_P(
    Cases, BrsHostRender,
    testing::Values(GainRenderCase{"StereoDefaults", 2, {}, 1.0f},
                    GainRenderCase{"MonoDefaults", 1, {}, 1.0f},
                    GainRenderCase{"ParamByName", 2, {"--param", "Gain=0.25"}, 0.5f},
                    GainRenderCase{"ParamByNameIgnoringCase", 1, {"--param", "gain=0.25"}, 0.5f},
                    GainRenderCase{"ParamByIndex", 2, {"--param=0=0.125"}, 0.25f},
                    GainRenderCase{"Program", 2, {"--program", "2"}, -1.0f},
                    GainRenderCase{"ParamsOverrideProgram",
                                   2,
                                   {"--program", "1", "--param", "Invert=1", "--block", "7"},
                                   -0.5f},
                    GainRenderCase{"SingleFrameBlocks", 1, {"--block", "1"}, 1.0f}),
    tooltest::ByLabel());

// One render and the exact conversation it must cause. The log is compared as a whole, so a change
// in what the test plug-in records means updating these texts.
struct SequenceCase
{
    const char* label;
    int channels;
    std::vector<std::string> options;
    std::string log; // what the test plug-in records, in order
    int rate;        // Hz, of the output file
};

// Has to stay in the namespace of SequenceCase, or argument-dependent lookup would not find it.
void PrintTo(const SequenceCase& c, std::ostream* os)
{
    *os << c.label;
}

class BrsHostSequence : public testing::TestWithParam<SequenceCase>
{
};

// The plug-in itself is the witness: it writes down the calls it receives in the file named by the
// environment variable, and the test compares that file with the expected text.
TEST_P(BrsHostSequence, TalksToThePluginInHostOrder)
{
    const SequenceCase& c = GetParam();
    const std::string dir = tooltest::testDirectory();
    const std::string in = dir + "/in.wav";
    const std::string log = dir + "/plugin.log";
    // The input is at 44100 Hz in each case, so an output at 48000 Hz can come only from --rate.
    // Its 150 frames do not divide evenly by the block sizes used, which forces a short last
    // block.
    tooltest::writeWav(in, c.channels, 44100, tooltest::pluckedSignal(c.channels, 44100, 150));
    const auto r = runProgram(kHost, joined({"render", kPlugin, in, dir + "/out.wav"}, c.options),
                              {{"QFB_TEST_PLUGIN_LOG", log}});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Full equality, so an extra, missing or reordered call fails as well as a wrong value.
    EXPECT_EQ(tooltest::readText(log), c.log);
    bool ok = false;
    const Sound s = readSound(dir + "/out.wav", ok);
    EXPECT_EQ(s.rate, c.rate) << "the output carries the rate the plug-in ran at";
}

// 150 frames in blocks of 64 are 64 + 64 + 22, and in blocks of 100 they are 100 + 50: the last
// block is passed at its real length, not padded. Rate, block size and program are set before
// mains 1, and mains 0 precedes close. The second case gives no --program, so its log has no
// program line.
INSTANTIATE_TEST_SUITE_P(
    Cases, BrsHostSequence,
    testing::Values(SequenceCase{"StereoAtGivenRateAndBlock",
                                 2,
                                 {"--rate", "48000", "--block", "64", "--program", "1"},
                                 "open\nrate 48000\nblock 64\nprogram 1\nmains 1\n"
                                 "process 64\nprocess 64\nprocess 22\nmains 0\nclose\n",
                                 48000},
                    // Mono files take the mono road: no second input or output pointer.
                    SequenceCase{
                        "MonoAtFileRate",
                        1,
                        {"--block", "100"},
                        "open\nrate 44100\nblock 100\nmains 1\nprocess 100 mono\nprocess 50 mono\n"
                        "mains 0\nclose\n",
                        44100}),
    tooltest::ByLabel());

class BrsHostErrors : public testing::TestWithParam<ErrorCase>
{
};

// Writes the input files, replaces the tokens in the case's arguments, runs the host and leaves
// the verdict on exit code, message and output to the shared helper.
TEST_P(BrsHostErrors, FailsClearlyWithoutWritingOutput)
{
    const ErrorCase& c = GetParam();
    const std::string dir = tooltest::testDirectory();
    const std::string in = dir + "/in.wav";
    // Nothing here creates this file, so if it exists after the run, the host made it.
    const std::string out = dir + "/out.wav";
    tooltest::writeErrorInputs(dir);
    // @P: test plug-in, @IN: a stereo file, @OUT: output, @D/: a file in the test directory.
    const std::map<std::string, std::string> tokens = {{"@P", kPlugin},
                                                       {"@IN", in},
                                                       {"@OUT", out},
                                                       {"@BAD1", BAD_PLUGIN_1_PATH},
                                                       {"@BAD2", BAD_PLUGIN_2_PATH},
                                                       {"@BAD3", BAD_PLUGIN_3_PATH},
                                                       {"@BAD4", BAD_PLUGIN_4_PATH},
                                                       {"@BAD5", BAD_PLUGIN_5_PATH}};
    // The directory is passed beside the map because @D/ is a prefix of a longer path, whereas the
    // tokens in the map stand for whole arguments.
    const auto r = runProgram(kHost, tooltest::expandArgs(c.args, tokens, dir));
    tooltest::expectRefusedWithoutOutput(r, c.exitCode, c.message, out, in, 100);
}

// Exit code 2 marks a bad command line, including a parameter or program the plug-in lacks; 1
// marks a plug-in or file that cannot be used. The range cases sit just past the end: parameters
// are 0 and 1, so 2 is refused, and programs are 0 to 2, so 3 is refused. UnknownOptionLast
// requires the name to be checked before the missing value. NaN needs its own case because it
// compares false with both range limits.
INSTANTIATE_TEST_SUITE_P(
    Cases, BrsHostErrors,
    testing::Values(
        ErrorCase{"NoCommand", {}, 2, "no command"},
        ErrorCase{"UnknownCommand", {"play", "@P"}, 2, "unknown command"},
        ErrorCase{"MissingArguments", {"render", "@P", "@IN"}, 2, "takes PLUGIN.so IN.wav"},
        ErrorCase{"UnknownOption",
                  {"render", "@P", "@IN", "@OUT", "--gain", "1"},
                  2,
                  "unknown option --gain"},
        ErrorCase{
            "OptionOfAnotherCommand", {"info", "@P", "--block", "64"}, 2, "unknown option --block"},
        ErrorCase{
            "OptionWithoutValue", {"render", "@P", "@IN", "@OUT", "--block"}, 2, "needs a value"},
        ErrorCase{"UnknownOptionLast",
                  {"render", "@P", "@IN", "@OUT", "--gain"},
                  2,
                  "unknown option --gain"},
        ErrorCase{"ZeroBlock", {"render", "@P", "@IN", "@OUT", "--block", "0"}, 2, "--block"},
        ErrorCase{"TextRate", {"render", "@P", "@IN", "@OUT", "--rate", "fast"}, 2, "--rate"},
        ErrorCase{
            "ParamAboveOne", {"render", "@P", "@IN", "@OUT", "--param", "Gain=2"}, 2, "--param"},
        ErrorCase{"ParamNotANumber",
                  {"render", "@P", "@IN", "@OUT", "--param", "Gain=nan"},
                  2,
                  "--param"},
        ErrorCase{"UnknownParam",
                  {"render", "@P", "@IN", "@OUT", "--param", "Drive=0.5"},
                  2,
                  "no parameter 'Drive'"},
        ErrorCase{"ParamIndexOutOfRange",
                  {"render", "@P", "@IN", "@OUT", "--param", "2=0.5"},
                  2,
                  "no parameter '2'"},
        ErrorCase{"ProgramOutOfRange",
                  {"render", "@P", "@IN", "@OUT", "--program", "3"},
                  2,
                  "has 3 programs"},
        ErrorCase{"MissingPlugin", {"info", "@D/none.so"}, 1, "cannot load"},
        ErrorCase{"NotALibrary", {"info", "@IN"}, 1, "cannot load"},
        ErrorCase{"NoEntryPoint", {"info", "@BAD1"}, 1, "exports neither VSTPluginMain nor main"},
        ErrorCase{"NoEffect", {"render", "@BAD2", "@IN", "@OUT"}, 1, "returned no effect"},
        ErrorCase{"NoMagic", {"info", "@BAD3"}, 1, "without the VST magic"},
        ErrorCase{"NoDispatcher", {"info", "@BAD4"}, 1, "has no dispatcher"},
        ErrorCase{"AbsurdChannelCounts",
                  {"render", "@BAD5", "@IN", "@OUT"},
                  1,
                  "reports 1000000000 inputs"},
        ErrorCase{"MissingInput", {"render", "@P", "@D/none.wav", "@OUT"}, 1, "cannot read"},
        ErrorCase{"ThreeChannels", {"render", "@P", "@D/three.wav", "@OUT"}, 1, "3 channels"},
        ErrorCase{"OutputOverInput", {"render", "@P", "@IN", "@IN"}, 1, "would overwrite"},
        ErrorCase{
            "OutputInMissingFolder", {"render", "@P", "@IN", "@D/no/out.wav"}, 1, "cannot write"}),
    tooltest::ByLabel());

} // namespace
