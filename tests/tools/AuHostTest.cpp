// au-host against the tests' own gain unit (tests/hosts/TestGainUnit.cpp in TestGain.component):
// what `validate` prints, what `render` writes and in which order it talks to the unit, the states
// `state` writes as read by Python's plistlib, and how it refuses bad input.

#include "tests/hosts/TestGainKernel.h"
#include "tests/support/ToolTestSupport.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace
{

namespace fs = std::filesystem;
using tooltest::ErrorCase;
using tooltest::GainRenderCase;
using tooltest::joined;
using tooltest::readSound;
using tooltest::runProgram;
using tooltest::Sound;
using tooltest::writeText;

const std::string kHost = AU_HOST_PATH;
const std::string kBundle = TEST_GAIN_BUNDLE_PATH;
// Each test that calls `python` checks this for emptiness first and skips itself.
const std::string kPython = PYTHON3_PATH; // empty when the build found no Python

/** Runs a Python script with `args`; skips the test when the build found no Python. */
tooltest::RunResult python(const std::string& script, const std::vector<std::string>& args)
{
    return runProgram(kPython, joined({"-c", script}, args));
}

TEST(AuHostValidate, TestUnitPassesEveryCheck)
{
    // The whole of stdout is compared, so the names, their order and the closing count are all
    // fixed here. A check added to `validate` needs a new entry in `lines` and a new total, both
    // here and in the faulty-unit test below.
    const auto r = runProgram(kHost, {"validate", kBundle});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    const char* lines[] = {"PASS open-close\n", "PASS properties\n",       "PASS channels\n",
                           "PASS formats\n",    "PASS render\n",           "PASS bypass\n",
                           "PASS parameters\n", "PASS factory-presets\n",  "PASS state\n",
                           "PASS reset\n",      "PASS initialize-cycles\n"};
    std::string expected;
    for (const char* line : lines)
        expected += line;
    EXPECT_EQ(r.out, expected + "11 checks, 0 failed\n");
}

TEST(AuHostValidate, AFaultyUnitFailsItsCheckAndExitsWithOne)
{
    const std::string dir = tooltest::testDirectory();
    // The faulty module takes the place of the good one under the same file name, so the copied
    // Info.plist still leads to it. The shared bundle stays as it was for the other tests.
    const std::string copy = dir + "/Faulty.component";
    fs::copy(kBundle, copy, fs::copy_options::recursive);
    // This build of the unit writes a NaN at the start of every processed block.
    fs::copy_file(FAULTY_GAIN_UNIT_2_PATH, copy + "/Contents/MacOS/TestGain.so",
                  fs::copy_options::overwrite_existing);
    const auto r = runProgram(kHost, {"validate", copy});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.out.find("PASS open-close\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("FAIL render: "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("non-finite output"), std::string::npos) << r.out;
    // Exactly one failure out of 11 shows that the run goes on after a failed check and that the
    // NaN does not make other checks fail. The leading newline ties the match to the start of a
    // line.
    EXPECT_NE(r.out.find("\n11 checks, 1 failed\n"), std::string::npos) << r.out;
}

TEST(AuHostValidate, ABundleThatDoesNotLoadFails)
{
    const std::string dir = tooltest::testDirectory();
    const std::string copy = dir + "/Broken.component";
    fs::copy(kBundle, copy, fs::copy_options::recursive);
    // The folder and its Info.plist remain and only the module is gone, so the run gets past the
    // "not a bundle folder" refusal of the error table and fails at loading.
    fs::remove(copy + "/Contents/MacOS/TestGain.so");
    const auto r = runProgram(kHost, {"validate", copy});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("cannot load"), std::string::npos) << r.err;
}

// ---------------------------------------------------------------------------------------------
// render

TEST(AuHostRenderProgress, LongFilesReportProgressOnStderr)
{
    std::string out;
    // 12 s at 1000 Hz are 12000 frames. No block option is given, so the expected line also fixes
    // the default block of 1024: eleven full blocks cover 11264 frames and a last one the other
    // 736.
    const auto r = tooltest::renderWithProgress(kHost, "au-host", kBundle, out);
    EXPECT_EQ(r.out,
              "rendered 12000 frames, 1 channel at 1000 Hz in blocks of 1024 -> " + out + "\n");
}

class AuHostRender : public testing::TestWithParam<GainRenderCase>
{
};

TEST_P(AuHostRender, WritesFloatFileOfSameShapeWithTheUnitsGain)
{
    const std::string dir = tooltest::testDirectory();
    const std::string out = dir + "/out.wav";
    // The macro is needed because a fatal failure inside a helper only returns from the helper;
    // without it the checks below would go on with a missing or wrong output.
    ASSERT_NO_FATAL_FAILURE(tooltest::expectGainRender(kHost, kBundle, dir, GetParam()));
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(dir))
        left.push_back(e.path().filename().string());
    // The two are in.wav and out.wav. new.txt must be written after this listing, or it would be
    // counted too.
    EXPECT_EQ(left.size(), 2u) << "no temporary file stays behind";
    writeText(dir + "/new.txt", "");
    // Comparing with a file made in the same folder by the same user takes the umask into account,
    // so no fixed mode is written here. An output left with the owner-only mode usual for
    // temporary files would fail.
    EXPECT_EQ(fs::status(out).permissions(), fs::status(dir + "/new.txt").permissions())
        << "the output has the permissions of any new file";
}

// The block sizes are chosen for their remainders over 5000 frames: 7 leaves a last block of 2
// frames, 4999 leaves one of a single frame, and 1 leaves none. `--preset 1` and `--preset=2`
// cover both ways to give a value. With `--rate 48000` the samples still equal the input, so the
// option relabels the sound and does not resample it.
INSTANTIATE_TEST_SUITE_P(
    Cases, AuHostRender,
    testing::Values(
        GainRenderCase{"StereoDefaults", 2, {}, 1.0f, 22050},
        GainRenderCase{"MonoDefaults", 1, {}, 1.0f, 22050},
        GainRenderCase{"PresetHalf", 2, {"--preset", "1"}, 0.5f, 22050},
        GainRenderCase{"PresetInvertedMono", 1, {"--preset=2"}, -1.0f, 22050},
        GainRenderCase{"SmallBlocks", 2, {"--block", "7", "--preset", "1"}, 0.5f, 22050},
        GainRenderCase{"SingleFrameBlocks", 1, {"--block", "1"}, 1.0f, 22050},
        // Above the unit's maximum slice: the slice is raised before initialising.
        GainRenderCase{"BlockAboveTheMaximumSlice", 2, {"--block", "4999"}, 1.0f, 22050},
        GainRenderCase{"RateOption", 2, {"--rate", "48000"}, 1.0f, 48000}),
    tooltest::ByLabel());

struct SequenceCase
{
    const char* label;
    int channels;
    int rate; // Hz, of the input file
    std::vector<std::string> options;
    // Compared as a whole text, so an extra, missing or reordered call fails the case.
    std::string log; // what the test unit records, in order
};

void PrintTo(const SequenceCase& c, std::ostream* os)
{
    *os << c.label;
}

class AuHostSequence : public testing::TestWithParam<SequenceCase>
{
};

TEST_P(AuHostSequence, TalksToTheUnitInHostOrder)
{
    const SequenceCase& c = GetParam();
    const std::string dir = tooltest::testDirectory();
    const std::string in = dir + "/in.wav";
    const std::string log = dir + "/unit.log";
    const std::string state = dir + "/half.aupreset";
    tooltest::writeWav(in, c.channels, c.rate, tooltest::pluckedSignal(c.channels, c.rate, 150));
    // The host itself writes the state, from preset 1. This run does not get the log variable, so
    // its calls to the unit stay out of the log that is compared below.
    ASSERT_EQ(runProgram(kHost, {"state", kBundle, state, "--preset", "1"}).exitCode, 0);
    std::vector<std::string> args{"render", kBundle, in, dir + "/out.wav"};
    // The state's path is known only once the test directory exists, so the table holds "@STATE"
    // and the path replaces it here.
    for (const std::string& o : c.options)
        args.push_back(o == "@STATE" ? state : o);
    const auto r = runProgram(kHost, args, {{"QFB_TEST_UNIT_LOG", log}});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(tooltest::readText(log), c.log);
}

// The 150 input frames give the render lines: blocks of 64 make 64, 64 and 22, and blocks of 100
// make 100 and 50. The preset is chosen before the state is restored, so the state has the last
// word, and both come before initialising. The slice stays at 1156 for blocks of 64 and 100 and
// rises to 2000 for the larger block. Stereo at 44100 Hz logs no format line, while a different
// rate or channel count logs two.
INSTANTIATE_TEST_SUITE_P(
    Cases, AuHostSequence,
    testing::Values(SequenceCase{"StereoWithEveryOption",
                                 2,
                                 44100,
                                 {"--rate", "48000", "--block", "64", "--preset", "2", "--state",
                                  "@STATE"},
                                 "open\nformat 1 48000 2\nformat 2 48000 2\npreset 2\nrestore\n"
                                 "initialize 48000 1156\nrender 64\nrender 64\nrender 22\nclose\n"},
                    SequenceCase{"MonoAtFileRate",
                                 1,
                                 32000,
                                 {"--block", "100"},
                                 "open\nformat 1 32000 1\nformat 2 32000 1\ninitialize 32000 1156\n"
                                 "render 100\nrender 50\nclose\n"},
                    SequenceCase{"BlockAboveTheMaximumSlice",
                                 2,
                                 44100,
                                 {"--block", "2000"},
                                 "open\ninitialize 44100 2000\nrender 150\nclose\n"}),
    tooltest::ByLabel());

// State files are untrusted input. One that is not a property list stops au-host before it
// renders; one that is, whatever it holds, gets the unit's answer printed and the render made
// (exit 1 unless the answer is 0), with a whole and finite output.
struct HostileStateCase
{
    const char* label;
    // "@TRUNCATED" is a marker and not file content, because the valid binary state has to be made
    // by the host at run time.
    std::string text;   // the file; "@TRUNCATED": the first 40 bytes of a valid binary state
    bool propertyList;  // whether it is one
    const char* answer; // the restore line when it is, "" for any answer
};

void PrintTo(const HostileStateCase& c, std::ostream* os)
{
    *os << c.label;
}

class AuHostHostileState : public testing::TestWithParam<HostileStateCase>
{
};

// `body` goes in unescaped, so it must be XML already; a case can thus place any element at the
// root, not just a dictionary.
std::string plistText(const std::string& body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">" + body +
           "</plist>\n";
}

// `manufacturer` and `data` are whole XML elements and not bare values, so a case can give the
// wrong type as well as the wrong value. The type and subtype are the test unit's own, which
// leaves these two fields as the only possible reason for a refusal.
std::string stateText(const std::string& manufacturer, const std::string& data)
{
    return plistText("<dict><key>version</key><integer>0</integer><key>type</key><integer>"
                     "1635083896</integer><key>subtype</key><integer>1413964142</integer>"
                     "<key>manufacturer</key>" +
                     manufacturer + "<key>data</key>" + data +
                     "<key>name</key><string>x</string></dict>");
}

// The manufacturer code of the test unit, 'Qfbt' as a number. Cases that aim at the data field use
// it so that the unit does not refuse them for their manufacturer.
const std::string kQfbt = "<integer>1365664372</integer>";

// The tags are balanced at any depth: 2 gives "<array><array></array></array>". The XML is
// therefore well formed, and the deep case is refused for its nesting alone.
std::string nestedArrays(int depth)
{
    std::string text;
    for (int i = 0; i < depth; ++i)
        text += "<array>";
    for (int i = 0; i < depth; ++i)
        text += "</array>";
    return text;
}

TEST_P(AuHostHostileState, IsAnsweredWithoutHarm)
{
    const HostileStateCase& c = GetParam();
    const std::string dir = tooltest::testDirectory();
    const std::string in = dir + "/in.wav";
    const std::string out = dir + "/out.wav";
    const std::string state = dir + "/state.plist";
    tooltest::writeWav(in, 2, 44100, tooltest::pluckedSignal(2, 44100, 300));
    if (c.text == "@TRUNCATED")
    {
        // 40 bytes keep the "bplist00" at the start but cut off the trailer at the end of the
        // file, which a reader needs to find the objects. The file looks like a binary property
        // list until it is parsed.
        ASSERT_EQ(runProgram(kHost, {"state", kBundle, state, "--binary"}).exitCode, 0);
        writeText(state, tooltest::readText(state).substr(0, 40));
    }
    else
    {
        writeText(state, c.text);
    }
    const auto r = runProgram(kHost, {"render", kBundle, in, out, "--state", state});
    bool ok = false;
    // Read before the branch because both outcomes use `ok`: a refused file must leave no readable
    // output, an accepted one must leave a whole one.
    const Sound s = readSound(out, ok);
    if (!c.propertyList)
    {
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.err.find("is not a property list"), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_FALSE(ok) << "nothing rendered";
        return;
    }
    // rfind with position 0 can match only at the start of the text, so this tests for a prefix.
    // The restore line has to be the first thing printed.
    ASSERT_EQ(r.out.rfind("restore: ", 0), 0u) << r.out << r.err;
    if (*c.answer)
    {
        EXPECT_EQ(r.out.rfind(c.answer, 0), 0u) << r.out;
    }
    // The exit code is tied to the answer actually printed, so cases that accept any answer are
    // still checked for agreement between the two.
    EXPECT_EQ(r.exitCode, r.out.rfind("restore: 0\n", 0) == 0 ? 0 : 1) << r.err;
    ASSERT_TRUE(ok);
    // All 300 frames are expected even when the unit refused the state, because the render goes on
    // after a failed restore.
    EXPECT_EQ(s.frames, 300);
    for (const float v : s.samples)
        ASSERT_TRUE(std::isfinite(v));
}

// The first five files must be refused by the property-list reader, the rest must reach the unit.
// Number, ForeignManufacturer, ManufacturerAsText and DataAsText pin the answer -10851; the
// malformed records leave it open and ask only for a finite render. In HugeCount the 20 bytes are
// a 12-byte header and one 8-byte entry, while the count claims about 34 GB of entries, so a
// reader that relied on the count would run far past the end.
INSTANTIATE_TEST_SUITE_P(
    Cases, AuHostHostileState,
    testing::Values(
        HostileStateCase{"Empty", "", false, ""}, HostileStateCase{"Text", "hello", false, ""},
        HostileStateCase{"TruncatedBinary", "@TRUNCATED", false, ""},
        HostileStateCase{"BadBase64", stateText(kQfbt, "<data>!!!!</data>"), false, ""},
        HostileStateCase{"DeepNesting", plistText(nestedArrays(2000)), false, ""},
        HostileStateCase{"Number", plistText("<integer>7</integer>"), true, "restore: -10851\n"},
        HostileStateCase{"ForeignManufacturer",
                         stateText("<integer>1</integer>", "<data>AAAAAA==</data>"), true,
                         "restore: -10851\n"},
        HostileStateCase{"ManufacturerAsText", stateText("<string>Qfbt</string>", "<data></data>"),
                         true, "restore: -10851\n"},
        HostileStateCase{"DataAsText", stateText(kQfbt, "<string>data</string>"), true,
                         "restore: -10851\n"},
        // Five bytes: less than one block header.
        HostileStateCase{"ShortData", stateText(kQfbt, "<data>AAAAAAA=</data>"), true, ""},
        // Scope 0, element 0, a count of 2^32 - 1, then one whole entry (ID 0, 0.25).
        HostileStateCase{"HugeCount", stateText(kQfbt, "<data>AAAAAAAAAAD/////AAAAAD6AAAA=</data>"),
                         true, ""},
        // A block for element 5 of the global scope, which the unit lacks.
        HostileStateCase{"MissingElement",
                         stateText(kQfbt, "<data>AAAAAAAAAAUAAAABAAAAAD6AAAA=</data>"), true, ""}),
    tooltest::ByLabel());

// au-host reads its input exactly as brs-host does: a 16-bit file rendered at unity through the
// AU test unit and through brs-host's VST test plug-in gives the same samples.
TEST(AuHostRenderInput, ReadsTheInputAsBrsHostDoes)
{
    const std::string dir = tooltest::testDirectory();
    const std::string in = dir + "/in16.wav";
    {
        SF_INFO info{};
        info.channels = 2;
        info.samplerate = 44100;
        // Written through libsndfile directly, since `writeWav` makes only float files and the
        // point here is how each host turns 16-bit samples into floats.
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        SNDFILE* file = sf_open(in.c_str(), SFM_WRITE, &info);
        ASSERT_NE(file, nullptr);
        const std::vector<float> samples = tooltest::pluckedSignal(2, 44100, 3000);
        ASSERT_EQ(sf_writef_float(file, samples.data(), 3000), 3000);
        // Closing completes the header and flushes the data, so it has to happen before the hosts
        // open the file.
        sf_close(file);
    }
    // The block of 333 differs from what the other host is given, so equal samples also show that
    // the block size leaves no trace in the output.
    const auto au = runProgram(kHost, {"render", kBundle, in, dir + "/au.wav", "--block", "333"});
    ASSERT_EQ(au.exitCode, 0) << au.err;
    const auto vst = runProgram(BRS_HOST_PATH, {"render", TEST_PLUGIN_PATH, in, dir + "/vst.wav"});
    ASSERT_EQ(vst.exitCode, 0) << vst.err;
    bool ok = false;
    const Sound a = readSound(dir + "/au.wav", ok);
    ASSERT_TRUE(ok);
    const Sound v = readSound(dir + "/vst.wav", ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(a.frames, 3000);
    EXPECT_EQ(a.samples, v.samples);
}

// ---------------------------------------------------------------------------------------------
// state, read and written by Python's plistlib: an independent property-list reader and writer

const char* const kDumpState = R"(
import plistlib, sys
sys.stdout.reconfigure(encoding='utf-8')
with open(sys.argv[1], 'rb') as f:
    d = plistlib.load(f)
print(sorted(d.keys()))
print(d['version'], d['type'], d['subtype'], d['manufacturer'], len(d['data']))
print(d['name'])
print(d['data'].hex())
)";

struct StateCase
{
    const char* label;
    std::vector<std::string> options;
    const char* magic; // how the file starts
    // "Untitled" until a preset is chosen, then the preset's name.
    const char* name;  // the state's "name"
    float gain;        // the parameter values in "data"
    float invert;
};

void PrintTo(const StateCase& c, std::ostream* os)
{
    *os << c.label;
}

class AuHostState : public testing::TestWithParam<StateCase>
{
};

/** The "data" record of the unit's global element: scope, element, count, then ID and value
    pairs, every field big-endian. */
std::string dataRecordHex(float gain, float invert)
{
    auto word = [](std::uint32_t v)
    {
        // Eight hexadecimal digits and the terminating zero.
        char text[9];
        // Printing the number puts its highest digit first on any machine, which is what the hex
        // dump of a big-endian field looks like.
        std::snprintf(text, sizeof text, "%08x", v);
        return std::string(text);
    };
    auto bits = [](float f)
    {
        std::uint32_t v = 0;
        // Copies the bit pattern instead of converting the value: 0.5f becomes 3f000000, where a
        // cast would give 0.
        std::memcpy(&v, &f, sizeof v);
        return v;
    };
    // Seven words of 4 bytes make the 28 bytes that the dump reports as the length of "data". The
    // count of 2 stands for the two ID and value pairs, with the gain first; the comparison is
    // textual, so this order matters.
    return word(0) + word(0) + word(2) + word(testgain::kGain) + word(bits(gain)) +
           word(testgain::kInvert) + word(bits(invert));
}

TEST_P(AuHostState, WritesTheClassInfoDictionaryThatPlistlibReads)
{
    const StateCase& c = GetParam();
    if (kPython.empty())
        GTEST_SKIP() << "no Python";
    const std::string dir = tooltest::testDirectory();
    const std::string out = dir + "/state.aupreset";
    const auto r = runProgram(kHost, joined({"state", kBundle, out}, c.options));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The magic is checked on the raw file because plistlib detects the format by itself and would
    // read either one, hiding a `--binary` that had no effect.
    EXPECT_EQ(tooltest::readText(out).rfind(c.magic, 0), 0u);
    const auto p = python(kDumpState, {out});
    ASSERT_EQ(p.exitCode, 0) << p.err;
    // 'aufx', 'TGan' and 'Qfbt' as 32-bit numbers.
    EXPECT_EQ(p.out, std::string("['data', 'manufacturer', 'name', 'subtype', 'type', 'version']\n"
                                 "0 1635083896 1413964142 1365664372 28\n") +
                         c.name + "\n" + dataRecordHex(c.gain, c.invert) + "\n");
}

// The values agree with the render table: preset 1 has a gain of 0.5 and scales by 0.5, preset 2
// has a gain of 1 with invert on and scales by -1. Each format is written both with and without a
// preset.
INSTANTIATE_TEST_SUITE_P(
    Cases, AuHostState,
    testing::Values(
        StateCase{"XmlAtOpen", {}, "<?xml", "Untitled", 1.0f, 0.0f},
        StateCase{"BinaryAtOpen", {"--binary"}, "bplist00", "Untitled", 1.0f, 0.0f},
        StateCase{"XmlOfAPreset", {"--preset", "2"}, "<?xml", "Inverted", 1.0f, 1.0f},
        StateCase{
            "BinaryOfAPreset", {"--preset", "1", "--binary"}, "bplist00", "Half", 0.5f, 0.0f}),
    tooltest::ByLabel());

// A state that plistlib writes (values and a non-ASCII name of the test's choosing) restores
// exactly: the render takes its gain, and the state written back carries its values and name.
TEST(AuHostState, RestoresAStateThatPlistlibWrote)
{
    if (kPython.empty())
        GTEST_SKIP() << "no Python";
    const std::string dir = tooltest::testDirectory();
    const char* const script = R"(
import plistlib, struct, sys
data = struct.pack('>IIIIfIf', 0, 0, 2, 0, 0.25, 1, 1.0)
state = {'version': 0, 'type': 0x61756678, 'subtype': 0x5447616e, 'manufacturer': 0x51666274,
         'data': data, 'name': 'Gr\u00fcn \u266a'}
fmt = plistlib.FMT_BINARY if sys.argv[2] == 'binary' else plistlib.FMT_XML
with open(sys.argv[1], 'wb') as f:
    plistlib.dump(state, f, fmt=fmt)
)";
    // Both passes use the same in.wav, out.wav and back.aupreset; only the state file has a name
    // of its own for each format.
    for (const char* format : {"xml", "binary"})
    {
        const std::string state = dir + "/" + format + ".plist";
        const auto w = python(script, {state, format});
        ASSERT_EQ(w.exitCode, 0) << w.err;
        const std::string in = dir + "/in.wav";
        const std::vector<float> input = tooltest::pluckedSignal(1, 8000, 500);
        tooltest::writeWav(in, 1, 8000, input);
        const std::string out = dir + "/out.wav";
        const auto r = runProgram(kHost, {"render", kBundle, in, out, "--state", state});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_NE(r.out.find("restore: 0\n"), std::string::npos) << r.out;
        bool ok = false;
        const Sound s = readSound(out, ok);
        ASSERT_TRUE(ok);
        ASSERT_EQ(s.samples.size(), input.size());
        // A gain of 0.25 with invert on gives -0.25. Scaling by a power of two only changes the
        // exponent of such samples, so exact equality can be asked for.
        for (std::size_t i = 0; i < input.size(); ++i)
            ASSERT_EQ(s.samples[i], input[i] * -0.25f) << format << " sample " << i;

        const std::string back = dir + "/back.aupreset";
        // Without `--binary` the state is written back as XML in both passes, so the binary pass
        // also crosses from one format to the other.
        ASSERT_EQ(runProgram(kHost, {"state", kBundle, back, "--state", state}).exitCode, 0);
        const auto p = python(kDumpState, {back});
        ASSERT_EQ(p.exitCode, 0) << p.err;
        // The bytes are the name in UTF-8; kDumpState sets its stdout to UTF-8 so that the locale
        // cannot change them. Name and data are searched as neighbouring lines, which ties both to
        // the one dump.
        EXPECT_NE(p.out.find("\nGr\xc3\xbcn \xe2\x99\xaa\n" + dataRecordHex(0.25f, 1.0f) + "\n"),
                  std::string::npos)
            << p.out;
    }
}

// The bundle function's Info.plist as an independent reader sees it.
TEST(AuHostBundleInfo, PlistlibReadsTheRegistration)
{
    if (kPython.empty())
        GTEST_SKIP() << "no Python";
    const char* const script = R"(
import plistlib, sys
with open(sys.argv[1], 'rb') as f:
    d = plistlib.load(f)
c = d['AudioComponents'][0]
print(d['CFBundleExecutable'], d['CFBundlePackageType'], d['CFBundleIdentifier'])
print(c['type'], c['subtype'], c['manufacturer'], c['version'], c['entry'])
print(c['name'])
)";
    const auto p = python(script, {kBundle + "/Contents/Info.plist"});
    ASSERT_EQ(p.exitCode, 0) << p.err;
    // The codes are four-letter strings here, whereas a state file holds them as integers.
    // "TestGainEntry" is also the text that the error tests replace to make a bundle that does not
    // register, so a new entry name has to be changed there too.
    EXPECT_EQ(p.out, "TestGain.so BNDL com.quillfen.tests.TestGain\n"
                     "aufx TGan Qfbt 3 TestGainEntry\n"
                     "Quillfen Tests: Test Gain\n");
}

// ---------------------------------------------------------------------------------------------
// errors

class AuHostErrors : public testing::TestWithParam<ErrorCase>
{
};

TEST_P(AuHostErrors, FailsClearlyWithoutWritingOutput)
{
    const ErrorCase& c = GetParam();
    const std::string dir = tooltest::testDirectory();
    const std::string in = dir + "/in.wav";
    const std::string out = dir + "/out.wav";
    tooltest::writeErrorInputs(dir);
    // A rate of 2000000 Hz lets the file be written and read as a sound but lies beyond what the
    // host accepts.
    tooltest::writeWav(dir + "/fast.wav", 1, 2000000, tooltest::pluckedSignal(1, 2000000, 100));
    writeText(dir + "/text.plist", "not a property list");
    // A bundle that does not register: its entry is not exported by the module.
    const std::string bad = dir + "/Bad.component";
    fs::copy(kBundle, bad, fs::copy_options::recursive);
    std::string info = tooltest::readText(bad + "/Contents/Info.plist");
    const std::string entry = "<string>TestGainEntry</string>";
    // Needed before the replacement: if the text were absent, find would return npos and replace
    // would throw instead of failing with a clear check.
    ASSERT_NE(info.find(entry), std::string::npos);
    info.replace(info.find(entry), entry.size(), "<string>NoSuchEntry</string>");
    writeText(bad + "/Contents/Info.plist", info);
    const std::string module = kBundle + "/Contents/MacOS/TestGain.so";
    // Taken before the run, because some cases name the module itself as the output. It belongs to
    // the shared bundle, so damage to it would break the other tests as well.
    const auto moduleSize = fs::file_size(module);

    // @B: the bundle, @IN: a stereo file, @OUT: output, @D/: a file in the test directory.
    const std::map<std::string, std::string> tokens = {
        {"@B", kBundle}, {"@IN", in}, {"@OUT", out}, {"@BAD", bad}, {"@MODULE", module}};
    const auto r = runProgram(kHost, tooltest::expandArgs(c.args, tokens, dir));
    // `out` is checked even in cases that write elsewhere or name no output, and in.wav must still
    // hold its 100 frames, which is what catches a host that truncates its input in
    // OutputOverInput.
    tooltest::expectRefusedWithoutOutput(r, c.exitCode, c.message, out, in, 100);
    EXPECT_EQ(fs::file_size(module), moduleSize) << "the module must survive";
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(dir))
        left.push_back(e.path().filename().string());
    // The five are in.wav, three.wav, fast.wav, text.plist and Bad.component; the listing does not
    // descend into the bundle. An input added above changes this number.
    EXPECT_EQ(left.size(), 5u) << "no temporary file stays behind";
}

// Code 2 stands for a command line that cannot be right, code 1 for files and bundles that cannot
// be used. A preset beyond the unit's range counts as the former, although the unit must be opened
// to know it: with 3 presets the valid numbers are 0 to 2, so 3 is the first one refused. 1048577
// is 2^20 + 1. Messages are matched in part, so the tables hold only the telling words.
INSTANTIATE_TEST_SUITE_P(
    Cases, AuHostErrors,
    testing::Values(
        ErrorCase{"NoCommand", {}, 2, "no command"},
        ErrorCase{"UnknownCommand", {"play", "@B"}, 2, "unknown command"},
        ErrorCase{"RenderMissingArguments", {"render", "@B", "@IN"}, 2, "BUNDLE IN.wav OUT.wav"},
        ErrorCase{"StateMissingArguments", {"state", "@B"}, 2, "takes BUNDLE OUT"},
        ErrorCase{"ValidateExtraArgument", {"validate", "@B", "@IN"}, 2, "takes BUNDLE"},
        ErrorCase{"UnknownOption",
                  {"render", "@B", "@IN", "@OUT", "--gain", "1"},
                  2,
                  "unknown option --gain"},
        ErrorCase{"BinaryIsNotARenderOption",
                  {"render", "@B", "@IN", "@OUT", "--binary"},
                  2,
                  "unknown option --binary"},
        ErrorCase{"BlockIsNotAStateOption",
                  {"state", "@B", "@OUT", "--block", "64"},
                  2,
                  "unknown option --block"},
        ErrorCase{"BinaryWithAValue", {"state", "@B", "@OUT", "--binary=1"}, 2, "takes no value"},
        ErrorCase{
            "OptionWithoutValue", {"render", "@B", "@IN", "@OUT", "--block"}, 2, "needs a value"},
        ErrorCase{"ZeroBlock", {"render", "@B", "@IN", "@OUT", "--block", "0"}, 2, "--block"},
        ErrorCase{"HugeBlock", {"render", "@B", "@IN", "@OUT", "--block", "1048577"}, 2, "--block"},
        ErrorCase{"TextRate", {"render", "@B", "@IN", "@OUT", "--rate", "fast"}, 2, "--rate"},
        ErrorCase{
            "NegativePreset", {"render", "@B", "@IN", "@OUT", "--preset", "-1"}, 2, "--preset"},
        ErrorCase{"PresetOutOfRange",
                  {"render", "@B", "@IN", "@OUT", "--preset", "3"},
                  2,
                  "the unit has 3 factory presets"},
        ErrorCase{"StatePresetOutOfRange",
                  {"state", "@B", "@OUT", "--preset", "9"},
                  2,
                  "the unit has 3 factory presets"},
        ErrorCase{"MissingBundle", {"validate", "@D/none.component"}, 1, "not a bundle folder"},
        ErrorCase{"BundleThatDoesNotRegister",
                  {"render", "@BAD", "@IN", "@OUT"},
                  1,
                  "exports no 'NoSuchEntry'"},
        ErrorCase{"MissingStateFile",
                  {"render", "@B", "@IN", "@OUT", "--state", "@D/none.aupreset"},
                  1,
                  "cannot read"},
        ErrorCase{"StateFileNotAPropertyList",
                  {"state", "@B", "@OUT", "--state", "@D/text.plist"},
                  1,
                  "is not a property list"},
        ErrorCase{"MissingInput", {"render", "@B", "@D/none.wav", "@OUT"}, 1, "cannot read"},
        ErrorCase{"ThreeChannels", {"render", "@B", "@D/three.wav", "@OUT"}, 1, "3 channels"},
        ErrorCase{"InputRateOutOfRange",
                  {"render", "@B", "@D/fast.wav", "@OUT"},
                  1,
                  "has a rate of 2000000 Hz"},
        ErrorCase{"OutputOverInput", {"render", "@B", "@IN", "@IN"}, 1, "would overwrite"},
        ErrorCase{"OutputOverTheModule", {"render", "@B", "@IN", "@MODULE"}, 1, "would overwrite"},
        ErrorCase{"StateOverTheModule", {"state", "@B", "@MODULE"}, 1, "would overwrite"},
        ErrorCase{
            "OutputInMissingFolder", {"render", "@B", "@IN", "@D/no/out.wav"}, 1, "cannot write"}),
    tooltest::ByLabel());

} // namespace
