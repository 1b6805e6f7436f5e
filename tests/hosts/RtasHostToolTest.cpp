// rtas-host as a separate program against the stub module (a gain of 0..2, default 1, and a
// master bypass): what info lists, render's files and blocks, chunk files both ways, and the
// errors of the command line, and outputs that would overwrite what the run reads.

#include "tests/support/ToolTestSupport.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <unistd.h>

#include <cmath>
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
using tooltest::writeBytes;
using tooltest::writeWav;

// Runs rtas-host as a process of its own, so a test sees only what a user sees: the exit code, the
// two text streams and the files left behind.
RunResult host(const std::vector<std::string>& args)
{
    return runProgram(QFB_RTAS_HOST_PATH, args);
}

TEST(RtasHostTool, InfoListsNamesForEveryLimitTypesControlsAndChunks)
{
    const RunResult r = host({"info", QFB_STUB_MODULE_PATH});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Each text ends with its newline, so anything added at the end of a line fails the search,
    // while other lines and their order are left open. Neighbouring literals join into one line.
    // The ranges of limits follow from the lengths of the names: "Test Gain" needs 9 characters,
    // so "TG" covers 2 to 8.
    for (const char* line : {
             "manufacturer: \"Test Module Maker\" 'Tstm' (0x5473746d)\n",
             "  names by limit: 0 \"\", 1 \"T\", 2-8 \"TG\", 9-15 \"Test Gain\", 16-255 \"Test "
             "Gain "
             "Module\"\n",
             "types: 2\n",
             "  stems stereo stereo mono, 2 in 2 out, bypassable by categories 0x2\n",
             "  gestalts: 7=1 8=1 14=1 21=2 29=1 32=6 48=1\n",
             "  2 'bypa' (0x62797061) \"Master Bypass\": discrete, 2 positions, default 0, value 0 "
             "\"Off\", automatable\n",
             "  1 'elck' (0x656c636b) \"Complete Controls State\": 60 bytes\n",
         })
    {
        EXPECT_NE(r.out.find(line), std::string::npos) << line << "in:\n" << r.out;
    }
}

// One run of render: the options put after the file names and what must come of them. `gain` is
// the factor expected in the output, whatever option or bypass brings it about.
struct RenderCase
{
    int channels;
    std::vector<std::string> options;
    float gain;
    int rate;  // Hz written into the output
    int block; // frames, as reported
};

TEST(RtasHostTool, RenderKeepsChannelsFramesAndTheRateItWasTold)
{
    const std::string dir = testDirectory();
    // `--control=1=2` must be split at its first equals sign, leaving "1=2" as the value. The rate
    // option changes only the rate written, since the frame count is compared with the input's. In
    // the last row the bypass wins over a gain of 0: without it the output would be silent instead
    // of equal to the input.
    const RenderCase cases[] = {
        {1, {}, 1.0f, 44100, 1024},
        {2, {"--control", "1=0.5", "--block", "100"}, 0.5f, 44100, 100},
        {2, {"--rate", "96000", "--control=1=2"}, 2.0f, 96000, 1024},
        {1, {"--fixed-blocks", "--control", "1=0.25"}, 0.25f, 44100, 32},
        {2, {"--type", "mono"}, 1.0f, 44100, 1024},
        {2, {"--control", "2=1", "--control", "1=0"}, 1.0f, 44100, 1024},
    };
    for (const RenderCase& c : cases)
    {
        // Fixed blocks take 31 times 32 = 992 frames and leave 8, so the last block carries 24
        // frames of padding. They must not reach the file, or it would hold 1024 frames.
        const long frames = 1000; // not a multiple of 32: the last fixed block is padded
        std::vector<float> in(static_cast<std::size_t>(frames * c.channels));
        // A ramp from -0.3 to 0.399 that starts again after 700 samples. Doubled by the largest
        // gain it stays below 1, and neighbouring samples differ by at least 0.001, far more than
        // the tolerance, so swapped channels show.
        for (std::size_t i = 0; i < in.size(); ++i)
            in[i] = 0.001f * static_cast<float>(i % 700) - 0.3f;
        writeWav(dir + "/in.wav", c.channels, 44100, in);
        const RunResult r = host(
            joined({"render", QFB_STUB_MODULE_PATH, dir + "/in.wav", dir + "/out.wav"}, c.options));
        ASSERT_EQ(r.exitCode, 0) << r.err;
        // The space after the number keeps a longer one from matching, e.g. 1000 where 100 is
        // expected.
        EXPECT_NE(r.out.find("in blocks of " + std::to_string(c.block) + " "), std::string::npos)
            << r.out;
        bool ok = false;
        const Sound out = readSound(dir + "/out.wav", ok);
        ASSERT_TRUE(ok);
        EXPECT_EQ(out.channels, c.channels);
        EXPECT_EQ(out.frames, frames);
        EXPECT_EQ(out.rate, c.rate);
        ASSERT_EQ(out.samples.size(), in.size());
        // Recognises the mono row by its options; the size test comes first because some rows have
        // none. A new row that combines the mono type with further options would not be recognised
        // here.
        const bool monoOnStereo = c.options.size() == 2 && c.options[1] == "mono";
        // For that row `i - i % 2` steps back to the left sample of the same frame: samples 6 and
        // 7 are both compared with `in[6]`.
        for (std::size_t i = 0; i < in.size(); ++i)
        {
            // A mono type on a stereo file reads the left channel and feeds both outputs.
            const float source = monoOnStereo ? in[i - i % 2] : in[i];
            ASSERT_NEAR(out.samples[i], c.gain * source, 1e-6f) << "sample " << i;
        }
    }
}

TEST(RtasHostTool, ChunkFilesAreWrittenAndRestored)
{
    const std::string dir = testDirectory();
    const RunResult saved =
        host({"chunk", QFB_STUB_MODULE_PATH, dir + "/gain.chunk", "--control", "1=2"});
    ASSERT_EQ(saved.exitCode, 0) << saved.err;
    std::vector<std::uint8_t> chunk = readBytes(dir + "/gain.chunk");
    ASSERT_EQ(chunk.size(), 60U);
    std::int32_t size = 0;
    // The size field is read in the machine's own byte order, unlike the control value checked
    // next, which is stored with its high byte first: 7f ff ff ff is the largest position, a gain
    // of 2.
    std::memcpy(&size, chunk.data(), sizeof size);
    EXPECT_EQ(size, 60);
    EXPECT_EQ(std::vector<std::uint8_t>(chunk.begin() + 56, chunk.end()),
              (std::vector<std::uint8_t>{0x7f, 0xff, 0xff, 0xff})); // the top control value

    // No control option is given in this run, so the gain of 2 can come only from the chunk file:
    // 0.25 turns into 0.5.
    writeWav(dir + "/in.wav", 1, 44100, std::vector<float>(64, 0.25f));
    const RunResult restored = host({"render", QFB_STUB_MODULE_PATH, dir + "/in.wav",
                                     dir + "/out.wav", "--chunk", dir + "/gain.chunk"});
    ASSERT_EQ(restored.exitCode, 0) << restored.err;
    // `rfind` with position 0 matches only at the very start, so the restore status must be the
    // first thing printed.
    EXPECT_EQ(restored.out.rfind("restore: 0\n", 0), 0U) << restored.out;
    bool ok = false;
    const Sound out = readSound(dir + "/out.wav", ok);
    ASSERT_TRUE(ok);
    EXPECT_FLOAT_EQ(out.samples.front(), 0.5f);

    // A restore the module refuses (another maker's chunk) is printed; the command still runs
    // and exits with 1.
    chunk[8] ^= 1U;
    writeBytes(dir + "/bad.chunk", chunk);
    const RunResult refused =
        host({"chunk", QFB_STUB_MODULE_PATH, dir + "/again.chunk", "--chunk", dir + "/bad.chunk"});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.out.rfind("restore: -7157\n", 0), 0U) << refused.out;
    // The refused restore does not end the run: the process goes on with the state it has and
    // saves a complete record.
    EXPECT_EQ(readBytes(dir + "/again.chunk").size(), 60U);
}

// One input and the options both hosts are given alike. `block` and `rate` are kept as text
// because they go onto the command lines unchanged.
struct SameAsBrsHostCase
{
    int channels;
    int format; // libsndfile subtype of the input
    const char* block;
    std::vector<std::string> rate; // empty, or the --rate option with its value
};

// The same gain (0.5) through brs-host and the VST test plug-in and through rtas-host and the stub
// module: the two hosts read an input alike and write the same file, sample for sample.
TEST(RtasHostTool, RendersWhatBrsHostRendersForTheSameGain)
{
    const std::string dir = testDirectory();
    const SameAsBrsHostCase cases[] = {
        {1, SF_FORMAT_PCM_16, "64", {}},
        {2, SF_FORMAT_PCM_24, "1024", {"--rate", "48000"}},
        {2, SF_FORMAT_FLOAT, "1500", {}},
    };
    for (const SameAsBrsHostCase& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.channels) + " channels, blocks of " + c.block);
        // No block length here divides 3001, so each run ends in a short block: 57 frames after 46
        // blocks of 64, 953 after two of 1024, and a single frame after two of 1500.
        const long frames = 3001;
        const std::vector<float> signal = pluckedSignal(c.channels, 44100, frames);
        // Written with libsndfile directly because the sample format changes from row to row. For
        // a new file the library needs channels, rate and format set before it opens.
        SF_INFO info{};
        info.channels = c.channels;
        info.samplerate = 44100;
        info.format = SF_FORMAT_WAV | c.format;
        SNDFILE* file = sf_open((dir + "/in.wav").c_str(), SFM_WRITE, &info);
        ASSERT_NE(file, nullptr);
        // Counts frames, not samples: the result is 3001 for mono and stereo alike.
        ASSERT_EQ(sf_writef_float(file, signal.data(), frames), frames);
        // Must come before the hosts run, since closing completes the file they are going to read.
        ASSERT_EQ(sf_close(file), 0);

        // VST parameters run from 0 to 1, so this host is told 0.25 where rtas-host is told the
        // gain itself, 0.5. The comparison holds only while both stand for the same factor.
        const RunResult v = runProgram(
            BRS_HOST_PATH, joined({"render", TEST_PLUGIN_PATH, dir + "/in.wav", dir + "/vst.wav",
                                   "--param", "Gain=0.25", "--block", c.block},
                                  c.rate));
        ASSERT_EQ(v.exitCode, 0) << v.err;
        const RunResult r =
            host(joined({"render", QFB_STUB_MODULE_PATH, dir + "/in.wav", dir + "/rtas.wav",
                         "--control", "1=0.5", "--block", c.block},
                        c.rate));
        ASSERT_EQ(r.exitCode, 0) << r.err;

        bool okVst = false;
        bool okRtas = false;
        const Sound a = readSound(dir + "/vst.wav", okVst);
        const Sound b = readSound(dir + "/rtas.wav", okRtas);
        ASSERT_TRUE(okVst && okRtas);
        // The two outputs are compared with each other, not with a fixed format, so a change in
        // what one host writes has to be made in the other as well.
        EXPECT_EQ(b.format, a.format);
        // A fatal assertion inside the helper returns only from the helper; the wrapper makes it
        // end this test too.
        ASSERT_NO_FATAL_FAILURE(expectSameSamples(b, a));
    }
}

#ifdef QFB_RTAS_TEST_MODULE_PATH
// Through the test module on our RTAS library (gain 0.5 by default): the library's own block
// modes, and the chunk file as the library hands the chunk over.
TEST(RtasHostTool, RendersAndSavesThroughTheLibrarysTestModule)
{
    const std::string dir = testDirectory();
    // Both modes end in a partial block: 3001 frames are 93 blocks of 32 and 25 frames more, or
    // two blocks of 1500 and one frame more.
    for (const char* blocks : {"--fixed-blocks", "--block=1500"})
    {
        SCOPED_TRACE(blocks);
        const long frames = 3001;
        const std::vector<float> in = pluckedSignal(2, 44100, frames);
        writeWav(dir + "/in.wav", 2, 44100, in);
        const RunResult r =
            host({"render", QFB_RTAS_TEST_MODULE_PATH, dir + "/in.wav", dir + "/out.wav", blocks});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        bool ok = false;
        const Sound out = readSound(dir + "/out.wav", ok);
        ASSERT_TRUE(ok);
        ASSERT_EQ(out.frames, frames);
        // Compared for equality, without a tolerance: halving a float of ordinary size loses no
        // bits. No control option is passed, so the factor is the module's own default.
        for (std::size_t i = 0; i < in.size(); ++i)
            ASSERT_EQ(out.samples[i], 0.5f * in[i]) << "sample " << i;
    }
    const RunResult saved = host({"chunk", QFB_RTAS_TEST_MODULE_PATH, dir + "/fresh.chunk"});
    ASSERT_EQ(saved.exitCode, 0) << saved.err;
    const std::vector<std::uint8_t> chunk = readBytes(dir + "/fresh.chunk");
    ASSERT_EQ(chunk.size(), 104U);
    std::int32_t size = 0;
    std::memcpy(&size, chunk.data(), sizeof size);
    EXPECT_EQ(size, 104);
    const RunResult restored = host({"chunk", QFB_RTAS_TEST_MODULE_PATH, dir + "/again.chunk",
                                     "--chunk", dir + "/fresh.chunk"});
    ASSERT_EQ(restored.exitCode, 0) << restored.err;
    EXPECT_EQ(restored.out.rfind("restore: 0\n", 0), 0U) << restored.out;
    // A round trip: the state restored into a new process must be saved again as the same 104
    // bytes, header included.
    EXPECT_EQ(readBytes(dir + "/again.chunk"), chunk);
}
#endif

// A command line that must fail. `message` is a piece of the error text, so a run that fails with
// the right code for another reason is still caught.
struct ErrorCase
{
    std::vector<std::string> args;
    int exitCode;
    const char* message;
};

TEST(RtasHostTool, ErrorsAreClearAndNonZero)
{
    const std::string dir = testDirectory();
    writeWav(dir + "/in.wav", 1, 44100, std::vector<float>(64, 0.25f));
    writeBytes(dir + "/empty.chunk", {});
    const std::string in = dir + "/in.wav";
    const std::string out = dir + "/out.wav";
    // Exit code 2 stands for a command line that cannot be carried out as given, 1 for a file or
    // module that fails during the run. Some of the 2s depend on the module's controls: 2.5 is
    // past the gain's range, 0.5 is no position of the bypass, and control 3 does not exist. Each
    // row has one fault, with the rest of its arguments usable, so the message points to that
    // fault.
    const ErrorCase cases[] = {
        {{}, 2, "no command given"},
        {{"play", QFB_STUB_MODULE_PATH}, 2, "unknown command 'play'"},
        {{"info", dir + "/none.so"}, 1, "cannot load"},
        {{"info", QFB_STUB_NO_GROUP_MODULE_PATH}, 1, "NewMachOPlugIn answered -7003"},
        {{"info", QFB_STUB_MODULE_PATH, "--block", "4"}, 2, "unknown option --block for info"},
        {{"render", QFB_STUB_MODULE_PATH, in}, 2, "render takes MODULE IN.wav OUT.wav"},
        {{"render", QFB_STUB_MODULE_PATH, in, out, "--type", "quad"}, 2, "--type takes mono"},
        {{"render", QFB_STUB_MODULE_PATH, in, out, "--block", "0"}, 2, "--block takes"},
        {{"render", QFB_STUB_MODULE_PATH, in, out, "--control", "1"}, 2, "--control takes"},
        {{"render", QFB_STUB_MODULE_PATH, in, out, "--control", "1=nan"}, 2, "--control takes"},
        {{"render", QFB_STUB_MODULE_PATH, in, out, "--control", "1=2.5"}, 2, "value in 0..2"},
        {{"render", QFB_STUB_MODULE_PATH, in, out, "--control", "2=0.5"}, 2, "master bypass"},
        {{"render", QFB_STUB_MODULE_PATH, in, out, "--control", "3=0"}, 2, "has 2 controls"},
        {{"render", QFB_STUB_MODULE_PATH, in, in}, 1, "would overwrite the input"},
        {{"render", QFB_STUB_MODULE_PATH, dir + "/none.wav", out}, 1, "cannot read"},
        {{"chunk", QFB_STUB_MODULE_PATH, out, "--chunk", dir + "/none.chunk"},
         1,
         "cannot read chunk file"},
        {{"chunk", QFB_STUB_MODULE_PATH, dir + "/no/such/dir/x.chunk"}, 1, "cannot write"},
        {{"render", QFB_STUB_NO_PROCESS_MODULE_PATH, in, out}, 1, "newProcess answered -7053"},
    };
    for (const ErrorCase& c : cases)
    {
        const RunResult r = host(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.message << "\n" << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.message << " in: " << r.err;
    }
    // A chunk file too short for a header reaches the module as it is; the module restores
    // nothing from it.
    const RunResult shortChunk =
        host({"chunk", QFB_STUB_MODULE_PATH, out, "--chunk", dir + "/empty.chunk"});
    // The module's answer to an empty record is OK, as for a shortened one, and the exit code
    // follows that answer.
    EXPECT_EQ(shortChunk.exitCode, 0) << shortChunk.err;
    EXPECT_EQ(shortChunk.out.rfind("restore: 0\n", 0), 0U) << shortChunk.out;
}

TEST(RtasHostTool, AnOutputThatIsTheModuleOrTheChunkFileIsRefusedAndLeftAsItWas)
{
    const std::string dir = testDirectory();
    writeWav(dir + "/in.wav", 1, 44100, std::vector<float>(64, 0.25f));
    // A copy of the module, also reached through a symbolic link, and a stored chunk.
    const std::string module = dir + "/module.so";
    // Works on a copy, so a run that did write over its module would spoil only this test's file
    // and not the stub the other tests load.
    writeBytes(module, readBytes(QFB_STUB_MODULE_PATH));
    const std::string link = dir + "/link.so";
    // The link has another name but leads to the same file, so comparing the paths as text would
    // not notice that output and module are one.
    ASSERT_EQ(symlink(module.c_str(), link.c_str()), 0);
    const std::string chunk = dir + "/saved.chunk";
    ASSERT_EQ(host({"chunk", module, chunk}).exitCode, 0);
    // Taken before the runs, to be compared when all of them are over.
    const std::vector<std::uint8_t> moduleBytes = readBytes(module);
    const std::vector<std::uint8_t> chunkBytes = readBytes(chunk);

    // The output is in turn the module by name, the module through the link, the module's target
    // when the link is what was loaded, and the chunk file being restored. Both commands that
    // write a file are covered.
    const std::vector<std::vector<std::string>> cases = {
        {"render", module, dir + "/in.wav", module},
        {"render", module, dir + "/in.wav", link},
        {"render", link, dir + "/in.wav", module},
        {"render", module, dir + "/in.wav", chunk, "--chunk", chunk},
        {"chunk", module, module},
        {"chunk", module, link},
        {"chunk", module, chunk, "--chunk", chunk},
    };
    for (const std::vector<std::string>& args : cases)
    {
        const RunResult r = host(args);
        EXPECT_EQ(r.exitCode, 1) << args[0] << " " << args[3] << "\n" << r.err;
        EXPECT_NE(r.err.find("would overwrite"), std::string::npos) << r.err;
    }
    // The message alone would not prove the files intact: opening an output for writing can empty
    // it before the refusal is printed.
    EXPECT_EQ(readBytes(module), moduleBytes);
    EXPECT_EQ(readBytes(chunk), chunkBytes);
}

} // namespace
