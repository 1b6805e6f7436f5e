// The hosts' shared render of a sound file: the blocks handed to the host's code, the output
// committed only after the whole input was rendered, the messages on stdout and stderr.

#include "tools/common/FileRender.h"

#include "tests/support/ToolTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <filesystem>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace
{

using qfbtools::FileRender;
using qfbtools::PendingOutput;

const qfbtools::ToolName kTool{"some-host", "usage:\n  some-host render IN OUT\n"};
const PendingOutput::Rule kRule{"some-host", false, false};

/** The samples 1, 2, 3, ... of a file of `channels` channels, interleaved. */
std::vector<float> countingSamples(int channels, long frames)
{
    // Each sample has its own value, so a lost, repeated or swapped one shows up in a comparison.
    // Two channels of 10 frames give 1 to 20, with frame 0 holding 1 and 2.
    std::vector<float> samples(static_cast<std::size_t>(channels * frames));
    for (std::size_t s = 0; s < samples.size(); ++s)
        samples[s] = static_cast<float>(s + 1);
    return samples;
}

/** A block that negates every sample and notes the first frame and length it was given. */
FileRender::Block negating(std::vector<std::pair<long, std::size_t>>& blocks, int channels)
{
    // The lambda keeps a reference to the caller's list, which must outlive the render; the
    // channel count is copied, as the parameter is gone once this function returns.
    return
        [&blocks, channels](float* interleaved, std::size_t frames, sf_count_t first, std::string&)
    {
        blocks.emplace_back(static_cast<long>(first), frames);
        // The length is in frames, so the buffer holds frames times channels samples: 4 stereo
        // frames are 8 values.
        for (std::size_t s = 0; s < frames * static_cast<std::size_t>(channels); ++s)
            interleaved[s] = -interleaved[s];
        return true;
    };
}

/** Opens `in` and the output `out` at `rate` Hz. */
testing::AssertionResult openFiles(FileRender& render, const std::string& in,
                                   const std::string& out, int rate)
{
    std::string error;
    // The output is not opened if the input fails, and the error text becomes the assertion's
    // message.
    if (!render.openInput(in, error) || !render.openOutput(out, rate, error))
        return testing::AssertionFailure() << error;
    return testing::AssertionSuccess();
}

TEST(FileRender, RendersEveryFrameInBlocksAndWritesTheOutputAtTheGivenRate)
{
    const std::string dir = tooltest::testDirectory();
    const std::vector<float> input = countingSamples(2, 10);
    tooltest::writeWav(dir + "/in.wav", 2, 44100, input);

    FileRender render(kTool, kRule);
    std::string error;
    ASSERT_TRUE(render.openInput(dir + "/in.wav", error)) << error;
    EXPECT_EQ(render.input().channels(), 2);
    EXPECT_EQ(render.input().rate(), 44100);
    // The output rate differs from the input's on purpose. The render does not resample: it passes
    // the same 10 frames on and labels them 48000 Hz, the rate that the summary names as well.
    ASSERT_TRUE(render.openOutput(dir + "/out.wav", 48000, error)) << error;
    std::vector<std::pair<long, std::size_t>> blocks;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // Progress is asked for, yet the stderr check below expects nothing, because the input is far
    // shorter than ten seconds.
    ASSERT_TRUE(render.run(4, true, negating(blocks, 2), error)) << error;
    EXPECT_EQ(render.finish("the test"), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "rendered 10 frames, 2 channels at 48000 Hz in blocks of 4 -> " + dir + "/out.wav\n");

    // Ten frames in blocks of 4 leave a short last block, which is passed with its true length of
    // 2 and not padded.
    const std::vector<std::pair<long, std::size_t>> expected{{0, 4}, {4, 4}, {8, 2}};
    EXPECT_EQ(blocks, expected);
    bool ok = false;
    const tooltest::Sound out = tooltest::readSound(dir + "/out.wav", ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(out.channels, 2);
    EXPECT_EQ(out.rate, 48000);
    ASSERT_EQ(out.samples.size(), input.size());
    // An exact comparison: the samples go up to 20 in size, so the files must hold values beyond 1
    // without clipping or rounding.
    for (std::size_t s = 0; s < input.size(); ++s)
        EXPECT_EQ(out.samples[s], -input[s]) << "sample " << s;
}

TEST(FileRender, AMonoSummaryNamesOneChannel)
{
    const std::string dir = tooltest::testDirectory();
    tooltest::writeWav(dir + "/in.wav", 1, 8000, countingSamples(1, 3));
    FileRender render(kTool, kRule);
    std::string error;
    ASSERT_TRUE(openFiles(render, dir + "/in.wav", dir + "/out.wav", 8000));
    std::vector<std::pair<long, std::size_t>> blocks;
    testing::internal::CaptureStdout();
    // The block is larger than the file. The summary still names the size asked for, 1024, not the
    // 3 frames handed over.
    ASSERT_TRUE(render.run(1024, false, negating(blocks, 1), error)) << error;
    EXPECT_EQ(render.finish("the test"), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "rendered 3 frames, 1 channel at 8000 Hz in blocks of 1024 -> " + dir + "/out.wav\n");
}

TEST(FileRender, TakesMonoAndStereoInputsOnly)
{
    const std::string dir = tooltest::testDirectory();
    tooltest::writeWav(dir + "/three.wav", 3, 44100, countingSamples(3, 4));
    FileRender render(kTool, kRule);
    std::string error;
    // The channel count is checked when the input is opened, before an output exists.
    EXPECT_FALSE(render.openInput(dir + "/three.wav", error));
    EXPECT_EQ(error, dir + "/three.wav has 3 channels; some-host renders mono and stereo files");
    FileRender missing(kTool, kRule);
    EXPECT_FALSE(missing.openInput(dir + "/none.wav", error));
    // rfind from position 0 tests for a prefix. The reason after the colon is left open, as its
    // wording may vary by system.
    EXPECT_EQ(error.rfind("cannot read " + dir + "/none.wav: ", 0), 0U) << error;
}

TEST(FileRender, AFailedBlockStopsTheRenderAndLeavesTheOutputAsItWas)
{
    const std::string dir = tooltest::testDirectory();
    tooltest::writeWav(dir + "/in.wav", 2, 44100, countingSamples(2, 10));
    // The target already has content, and not even valid sound data, so any write to it before the
    // commit would be noticed.
    tooltest::writeText(dir + "/out.wav", "earlier output");
    {
        FileRender render(kTool, kRule);
        std::string error;
        ASSERT_TRUE(openFiles(render, dir + "/in.wav", dir + "/out.wav", 44100));
        int calls = 0;
        EXPECT_FALSE(render.run(
            4, true,
            [&calls](float*, std::size_t, sf_count_t first, std::string& why)
            {
                ++calls;
                // The first block, at frame 0, passes and the second, at frame 4, fails. By then
                // some output has been rendered, which makes this a stop midway and not at the
                // start.
                if (first < 4)
                    return true;
                why = "refused at " + std::to_string(first);
                return false;
            },
            error));
        EXPECT_EQ(error, "refused at 4");
        // A third call, for frames 8 and 9, would make this 3: nothing is rendered after a
        // refusal.
        EXPECT_EQ(calls, 2);
    }
    EXPECT_EQ(tooltest::readText(dir + "/out.wav"), "earlier output");
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir))
        ++files;
    // The count holds because the test's directory starts out empty; a leftover temporary file
    // would make it 3.
    EXPECT_EQ(files, 2U); // in.wav and out.wav: the temporary file is gone
}

TEST(FileRender, NonFiniteOutputSamplesAreCountedInAWarning)
{
    const std::string dir = tooltest::testDirectory();
    tooltest::writeWav(dir + "/in.wav", 2, 44100, countingSamples(2, 6));
    FileRender render(kTool, kRule);
    std::string error;
    ASSERT_TRUE(openFiles(render, dir + "/in.wav", dir + "/out.wav", 44100));
    // Six frames in blocks of 3 give two calls, at frames 0 and 3. The first plants a NaN and the
    // second a negative infinity, so the warning must count both kinds and add up over blocks.
    const auto nonFinite = [](float* interleaved, std::size_t, sf_count_t first, std::string&)
    {
        if (first == 0)
            interleaved[1] = std::numeric_limits<float>::quiet_NaN();
        else
            interleaved[0] = -std::numeric_limits<float>::infinity();
        return true;
    };
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    ASSERT_TRUE(render.run(3, true, nonFinite, error)) << error;
    // The samples cause a warning, not a failure: the status stays 0 and the output file is still
    // put in place. The argument supplies the warning's subject.
    EXPECT_EQ(render.finish("the test"), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "some-host: warning: the test wrote 2 non-finite samples\n");
    // Ends the capture and drops the summary line, which is of no interest here.
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(tooltest::exists(dir + "/out.wav"));
}

TEST(FileRender, InputsLongerThanTenSecondsReportEachTenthWhenAsked)
{
    // At 10 Hz, 110 frames are 11 s: blocks of 11 frames pass one tenth each.
    const std::string dir = tooltest::testDirectory();
    tooltest::writeWav(dir + "/long.wav", 1, 10, countingSamples(1, 110));
    // 100 frames at 10 Hz are exactly 10 s. That is not longer than ten seconds, so this file
    // marks the edge where no progress is reported.
    tooltest::writeWav(dir + "/short.wav", 1, 10, countingSamples(1, 100));
    struct Case
    {
        const char* input;
        bool reportProgress;
        std::string expected;
    };
    // Ten blocks of 11 frames make up the 110, so the n-th block ends at n x 10 percent and yields
    // one line. The other rows each drop one condition, the request or the length, and expect
    // silence.
    const Case cases[] = {
        {"long.wav", true,
         "some-host: rendered 10%\nsome-host: rendered 20%\nsome-host: rendered 30%\n"
         "some-host: rendered 40%\nsome-host: rendered 50%\nsome-host: rendered 60%\n"
         "some-host: rendered 70%\nsome-host: rendered 80%\nsome-host: rendered 90%\n"
         "some-host: rendered 100%\n"},
        {"long.wav", false, ""},
        {"short.wav", true, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.input) + (c.reportProgress ? " with progress" : ""));
        FileRender render(kTool, kRule);
        std::string error;
        ASSERT_TRUE(openFiles(render, dir + "/" + c.input, dir + "/out.wav", 10));
        std::vector<std::pair<long, std::size_t>> blocks;
        testing::internal::CaptureStderr();
        ASSERT_TRUE(render.run(11, c.reportProgress, negating(blocks, 1), error)) << error;
        // Read before finish, so the comparison covers what run itself printed.
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.expected);
        testing::internal::CaptureStdout();
        // Commits out.wav, so the next case opens its output over an existing file.
        EXPECT_EQ(render.finish("the test"), 0);
        testing::internal::GetCapturedStdout();
    }
}

} // namespace
