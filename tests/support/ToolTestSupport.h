#pragma once

// Helpers for the tests that drive brs-host as a separate process: running a program, reading
// and writing sound files, reading its screenshots.

#include <cstddef>
#include <cstdint>
#include <map>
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
 * A fresh, empty directory for one test, named after the running test; removed when the test
 * ends, unless it failed.
 */
std::string testDirectory();

/** A deterministic test signal: a decaying plucked tone plus a little noise, in -0.9..0.9. */
std::vector<float> pluckedSignal(int channels, int rate, long frames);

/** The whole file, or an empty text when it cannot be read. */
std::string readText(const std::string& path);

/** Creates or truncates the file and writes `text` into it, byte for byte. */
void writeText(const std::string& path, const std::string& text);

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
