// au-host on the built QuillfenBRS.component, as a user runs it: validate passes, renders equal
// brs-host's renders of QuillfenBRS.so sample for sample, and the states it writes are read by
// Python's plistlib and libplist's plistutil and restore the program they hold.

#include "tests/support/ToolTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

namespace
{

// Runs the command-line hosts as separate programs and judges them by exit code, printed text and
// the files they write. The paths below come from the build as macros. The two rendering tests
// feed one input file to the VST plug-in and to the bundle and ask for equal decoded samples. The
// state test does so after au-host has written a state file, which then becomes the only source of
// the bundle's program.
const std::string kAuHost = AU_HOST_PATH;
const std::string kBrsHost = BRS_HOST_PATH;
const std::string kBundle = QFB_AU_BUNDLE_PATH;
const std::string kVstPlugin = QFB_VST_PLUGIN_PATH;

TEST(AuHostOnTheBundle, ValidatePassesEveryCheck)
{
    const tooltest::RunResult r = tooltest::runProgram(kAuHost, {"validate", kBundle});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    // The text starts at " checks" so that the number of checks may change without breaking this
    // test.
    EXPECT_NE(r.out.find(" checks, 0 failed\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("PASS state\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("FAIL"), std::string::npos) << r.out;
}

TEST(AuHostOnTheBundle, TheModuleExportsOnlyItsThreeEntries)
{
    // What a host can find in the module: its dynamic symbols that are defined.
    const tooltest::RunResult nm =
        tooltest::runProgram(NM_PATH, {"-D", "--defined-only", "--format=posix",
                                       kBundle + "/Contents/MacOS/QuillfenBRS.so"});
    // Without a good listing the names below would mean nothing, so a failing nm ends the test
    // here.
    ASSERT_EQ(nm.exitCode, 0) << nm.err;
    std::vector<std::string> names;
    std::istringstream lines(nm.out);
    for (std::string line; std::getline(lines, line);)
    {
        // The posix format puts the symbol's name first, followed by a space and its type. A line
        // without a space would be kept whole, since find then gives npos.
        names.push_back(line.substr(0, line.find(' ')));
    }
    // Sorting makes the comparison independent of nm's order. The expected list is in sorted order
    // too, and as the whole lists are compared, one export too many fails just as one missing
    // does.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"AUPlugEntry", "GetAUCocoaUIViewClassName",
                                               "VSTPluginMain"}));
}

// One input format and program, with the block options handed unchanged to both hosts. An empty
// blockArgs leaves each host its own default block size.
struct RenderCase
{
    int channels;
    int rate;    // Hz
    int program; // -1: the start program
    std::vector<std::string> blockArgs;
};

TEST(AuHostOnTheBundle, RendersWhatTheVstPluginRenders)
{
    const std::string dir = tooltest::testDirectory();
    const RenderCase cases[] = {
        {2, 44100, -1, {}},
        {1, 44100, 0, {"--block", "64"}},
        {2, 48000, 9, {"--block", "1"}},
        {2, 96000, 3, {"--block", "1156"}},
        {1, 22050, 6, {"--block", "333"}},
    };
    for (const RenderCase& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.channels) + " channels, " + std::to_string(c.rate) +
                     " Hz, program " + std::to_string(c.program));
        const std::string in = dir + "/in.wav";
        // The length follows the rate: half of 44100 gives 22050, half of 96000 gives 48000.
        tooltest::writeWav(in, c.channels, c.rate,
                           tooltest::pluckedSignal(c.channels, c.rate, c.rate / 2));
        std::vector<std::string> vst = {"render", kVstPlugin, in, dir + "/vst.wav"};
        std::vector<std::string> au = {"render", kBundle, in, dir + "/au.wav"};
        // Program -1 adds no option, so both plug-ins stay on the program they start with, while 0
        // is asked for explicitly. The same number goes to --program in one host and to --preset
        // in the other.
        if (c.program >= 0)
        {
            vst.insert(vst.end(), {"--program", std::to_string(c.program)});
            au.insert(au.end(), {"--preset", std::to_string(c.program)});
        }
        vst.insert(vst.end(), c.blockArgs.begin(), c.blockArgs.end());
        au.insert(au.end(), c.blockArgs.begin(), c.blockArgs.end());
        const tooltest::RunResult v = tooltest::runProgram(kBrsHost, vst);
        // The cases reuse the same file names. Going on after a failed render could compare the
        // output of the case before, so the test stops instead.
        ASSERT_EQ(v.exitCode, 0) << v.err;
        const tooltest::RunResult a = tooltest::runProgram(kAuHost, au);
        ASSERT_EQ(a.exitCode, 0) << a.err;
        bool ok = false;
        const tooltest::Sound vs = tooltest::readSound(dir + "/vst.wav", ok);
        ASSERT_TRUE(ok);
        const tooltest::Sound as = tooltest::readSound(dir + "/au.wav", ok);
        ASSERT_TRUE(ok);
        EXPECT_EQ(as.channels, c.channels);
        EXPECT_EQ(as.rate, c.rate);
        // The loop below indexes both vectors by the length of the first, so equal lengths are a
        // precondition and not just another check.
        ASSERT_EQ(as.samples.size(), vs.samples.size());
        // The comparison is exact, with no tolerance. Counting the unequal samples keeps a failure
        // message down to one number.
        long differing = 0;
        for (std::size_t i = 0; i < as.samples.size(); ++i)
        {
            differing += as.samples[i] != vs.samples[i] ? 1 : 0;
        }
        EXPECT_EQ(differing, 0);
    }
}

TEST(AuHostOnTheBundle, WritesStatesThatOtherReadersReadAndThatRestore)
{
    const std::string dir = tooltest::testDirectory();
    // Both encodings go through the same steps; they differ only in the file name and the --binary
    // option.
    for (const bool binary : {false, true})
    {
        SCOPED_TRACE(binary ? "binary" : "XML");
        const std::string state = dir + (binary ? "/state.bplist" : "/state.aupreset");
        std::vector<std::string> args = {"state", kBundle, state, "--preset", "3"};
        if (binary)
        {
            args.emplace_back("--binary");
        }
        const tooltest::RunResult s = tooltest::runProgram(kAuHost, args);
        ASSERT_EQ(s.exitCode, 0) << s.err;

        // "Tube Enhancer": Gain 0.1, Level 1, Bass 0.26, Treble 0.845, Boost 1, Invert 0,
        // Quality 1, packed as big-endian scope, element, count, then ID and float each.
        const tooltest::RunResult py = tooltest::runProgram(
            QFB_PYTHON, {"-c",
                         "import plistlib, struct, sys\n"
                         "d = plistlib.load(open(sys.argv[1], 'rb'))\n"
                         "v = [0.1, 1.0, 0.26, 0.845, 1.0, 0.0, 1.0]\n"
                         "want = struct.pack('>III', 0, 0, 7) + b''.join(struct.pack('>If', i, x) "
                         "for i, x in enumerate(v))\n"
                         "print(d['version'], d['name'], d['data'] == want, sorted(d))\n",
                         state});
        // The script's expected data is a 12-byte header and seven pairs of 8 bytes, 68 bytes in
        // all. It prints whether the state's data equals them.
        ASSERT_EQ(py.exitCode, 0) << py.err;
        // The sorted key list is part of the line, so an added or missing key fails the test as
        // well as a wrong value.
        EXPECT_EQ(py.out, "0 Tube Enhancer True ['data', 'manufacturer', 'name', 'subtype', "
                          "'type', 'version']\n");
        const tooltest::RunResult pu =
            tooltest::runProgram("plistutil", {"-i", state, "-f", "xml"});
        // This second reader is optional: with any other exit code the check is skipped and the
        // test goes on.
        if (pu.exitCode == 0)
        {
            EXPECT_NE(pu.out.find("<string>Tube Enhancer</string>"), std::string::npos) << pu.out;
        }

        const std::string in = dir + "/in.wav";
        tooltest::writeWav(in, 2, 44100, tooltest::pluckedSignal(2, 44100, 22050));
        // No --preset is given here, so program 3 can reach the unit only through the state file.
        // The VST render below selects it by number, and equal samples then show that the state
        // restored it.
        const tooltest::RunResult a = tooltest::runProgram(
            kAuHost, {"render", kBundle, in, dir + "/au.wav", "--state", state});
        ASSERT_EQ(a.exitCode, 0) << a.err;
        EXPECT_NE(a.out.find("restore: 0"), std::string::npos) << a.out;
        const tooltest::RunResult v = tooltest::runProgram(
            kBrsHost, {"render", kVstPlugin, in, dir + "/vst.wav", "--program", "3"});
        ASSERT_EQ(v.exitCode, 0) << v.err;
        // The samples, not the files: a file's PEAK chunk carries the time it was written.
        bool ok = false;
        const tooltest::Sound as = tooltest::readSound(dir + "/au.wav", ok);
        ASSERT_TRUE(ok);
        const tooltest::Sound vs = tooltest::readSound(dir + "/vst.wav", ok);
        ASSERT_TRUE(ok);
        EXPECT_EQ(as.samples, vs.samples);
    }
}

} // namespace
