#pragma once

// Helpers for the tests that drive the command-line hosts as separate processes: running a
// program and checking how it failed, reading, writing and comparing sound files, reading
// screenshots.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace tooltest
{

/** What a finished program left behind. */
struct RunResult
{
    int exitCode = -1; // exit status, or -1 when it did not exit normally (signal)
    std::string out;   // standard output
    std::string err;   // standard error
};

/**
 * Runs `program` with `args`, waits for it and returns its exit code and output. `env` adds or
 * replaces environment variables for the child; an empty value removes the variable.
 */
RunResult runProgram(const std::string& program, const std::vector<std::string>& args,
                     const std::map<std::string, std::string>& env = {});

/** `head` followed by `tail`: a command line and the options of one case. */
std::vector<std::string> joined(std::vector<std::string> head,
                                const std::vector<std::string>& tail);

/**
 * A case's command line with its placeholders filled in: an argument that is a key of `tokens`
 * becomes its value, one that starts with "@D/" names that file in `dir`, any other stays.
 */
std::vector<std::string> expandArgs(const std::vector<std::string>& args,
                                    const std::map<std::string, std::string>& tokens,
                                    const std::string& dir);

/**
 * One command line a host must refuse. Its arguments may hold placeholders that the test's
 * tokens fill in (see `expandArgs`).
 */
struct ErrorCase
{
    const char* label;
    std::vector<std::string> args;
    int exitCode;
    const char* message; // part of the text on stderr
};

/** The case's label, as a failure shows the case. */
void PrintTo(const ErrorCase& c, std::ostream* os);

/**
 * Writes the inputs the error cases name: `dir`/in.wav (stereo) and `dir`/three.wav (three
 * channels), each 100 frames at 44100 Hz.
 */
void writeErrorInputs(const std::string& dir);

/**
 * Checks a run that must fail without writing: exit code `exitCode`, `message` somewhere on
 * stderr, nothing on stdout, no file at `out`, and the `inputFrames` frames of the file at `in`
 * still readable.
 */
void expectRefusedWithoutOutput(const RunResult& r, int exitCode, const std::string& message,
                                const std::string& out, const std::string& in, long inputFrames);

/** Names each test of a table after its case's `label`: the name generator of the tables. */
struct ByLabel
{
    template <class Case> std::string operator()(const testing::TestParamInfo<Case>& info) const
    {
        return info.param.label;
    }
};

/** A sound file as read back: interleaved 32-bit float samples. */
struct Sound
{
    int channels = 0;
    int rate = 0; // Hz
    long frames = 0;
    int format = 0;             // libsndfile format word
    std::vector<float> samples; // frames x channels, interleaved
};

/** Writes a 32-bit float WAV file; fails the current test when it cannot. */
void writeWav(const std::string& path, int channels, int rate, const std::vector<float>& samples);

/** Reads any sound file; `ok` is false (and the sound empty) when it cannot. */
Sound readSound(const std::string& path, bool& ok);

/**
 * Checks that `path` is a 32-bit float WAV file of `channels` x `frames` at `rate` Hz whose every
 * sample is `factor` times the sample of `input` (interleaved) exactly. A file that cannot be read,
 * a wrong sample count and the first wrong sample are fatal failures.
 */
void expectScaledFloatWav(const std::string& path, int channels, long frames, int rate,
                          const std::vector<float>& input, float factor);

/** One render of the gain test plug-ins: the input file, the host's options and what comes out. */
struct GainRenderCase
{
    const char* label;
    int channels;
    std::vector<std::string> options;
    float factor;     // output = factor x input, exactly
    int rate = 22050; // Hz, of the output file
};

/** The case's label, as a failure shows the case. */
void PrintTo(const GainRenderCase& c, std::ostream* os);

/**
 * Renders 5000 frames of `pluckedSignal` (`c.channels` at 22050 Hz; not a multiple of the block
 * size, so the last block is short) from `dir`/in.wav to `dir`/out.wav with `host render module`
 * and the case's options, and checks the output as `expectScaledFloatWav` does. Failures are
 * fatal.
 */
void expectGainRender(const std::string& host, const std::string& module, const std::string& dir,
                      const GainRenderCase& c);

/**
 * Checks that `actual` has the channels, rate and frames of `expected` and the same samples bit
 * for bit; a different sample count is a fatal failure.
 */
void expectSameSamples(const Sound& actual, const Sound& expected);

/**
 * A fresh, empty directory for one test, named after the running test; removed when the test
 * ends, unless it failed.
 */
std::string testDirectory();

/**
 * Renders 12 s of a mono signal at 1000 Hz (long by its duration, small on disk) with
 * `host render MODULE IN OUT` in the test's directory, expects a clean exit and the tool's 50 %
 * and 100 % progress lines on stderr (`tool: rendered N%`), and returns the run; `out` receives
 * the output's path.
 */
RunResult renderWithProgress(const std::string& host, const std::string& tool,
                             const std::string& module, std::string& out);

/** A deterministic test signal: a decaying plucked tone plus a little noise, in -0.9..0.9. */
std::vector<float> pluckedSignal(int channels, int rate, long frames);

/** The whole file, or an empty text when it cannot be read. */
std::string readText(const std::string& path);

/** Creates or truncates the file and writes `text` into it, byte for byte. */
void writeText(const std::string& path, const std::string& text);

/** The whole file as bytes, or none when it cannot be read. */
std::vector<std::uint8_t> readBytes(const std::string& path);

/** Creates or truncates the file and writes `bytes` into it. */
void writeBytes(const std::string& path, const std::vector<std::uint8_t>& bytes);

/** True when something exists at `path` (a file, a folder, a link that resolves). */
bool exists(const std::string& path);

/** A picture's pixels as 0xRRGGBB, row by row from the top left. */
struct Picture
{
    int width = 0;  // pixels
    int height = 0; // pixels
    std::vector<std::uint32_t> rgb;

    std::uint32_t at(int x, int y) const
    {
        return rgb[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                   static_cast<std::size_t>(x)];
    }
};

/** Reads a PNG file; the picture is empty (0 x 0) when it cannot be read. */
Picture readPng(const std::string& path);

} // namespace tooltest
