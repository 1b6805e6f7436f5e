/*
 * Helpers for tests that run a command-line program and judge its exit code, its printed text and
 * the files it leaves. A test usually gets a fresh directory, writes a repeatable signal there as
 * a float WAV, runs the program in a child process and reads the result back for comparison.
 * Directories are handed to a test listener that deletes them when the test ends, unless it
 * failed. Failures are reported through googletest, so the checking functions belong inside a
 * running test.
 */
#include "tests/support/ToolTestSupport.h"

#include <cairo.h>
#include <gtest/gtest.h>
#include <sndfile.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>

namespace tooltest
{
namespace
{

// Reads the whole file from its start. The rewind is needed because the child wrote through a
// duplicate of this descriptor, which shares its file offset and leaves it at the end.
std::string slurp(int fd)
{
    std::string text;
    lseek(fd, 0, SEEK_SET);
    char buffer[4096];
    for (;;)
    {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
}

/**
 * Removes the directories made for a test when it ends; a failed test's are kept for a look and
 * named on the output.
 */
class DirectoryCleaner : public testing::EmptyTestEventListener
{
public:
    void add(const std::string& dir) { dirs.push_back(dir); }

    void OnTestEnd(const testing::TestInfo& info) override
    {
        // A directory registered twice in one test is harmless: the second removal finds nothing
        // to delete.
        for (const std::string& dir : dirs)
        {
            if (info.result()->Failed())
            {
                std::printf("kept %s\n", dir.c_str());
                continue;
            }
            std::error_code ignored;
            std::filesystem::remove_all(dir, ignored);
        }
        dirs.clear();
    }

private:
    std::vector<std::string> dirs;
};

// Registers the listener on the first call, which happens inside a test through testDirectory, in
// time for that test's own end event.
DirectoryCleaner& directoryCleaner()
{
    // The listener list owns the cleaner once it is appended.
    static DirectoryCleaner* const cleaner = []
    {
        auto* made = new DirectoryCleaner;
        testing::UnitTest::GetInstance()->listeners().Append(made);
        return made;
    }();
    return *cleaner;
}

// Returns a descriptor to a file that no longer has a name: the data lives until the last
// descriptor closes, so nothing stays on disk even if the test crashes. Returns a negative value
// on failure.
int tempFile()
{
    char name[] = "/tmp/brs-host-test.XXXXXX";
    const int fd = mkstemp(name);
    if (fd >= 0)
        unlink(name);
    return fd;
}

} // namespace

// Runs the program to its end and collects exit code, standard output and standard error. Output
// goes to files and not to pipes, so a child that prints a lot cannot block on a full pipe while
// the parent waits. The program is given as a path, since execv does not search PATH.
RunResult runProgram(const std::string& program, const std::vector<std::string>& args,
                     const std::map<std::string, std::string>& env)
{
    RunResult result;
    const int outFd = tempFile();
    const int errFd = tempFile();
    if (outFd < 0 || errFd < 0)
    {
        ADD_FAILURE() << "cannot create temporary files";
        return result;
    }
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), args.begin(), args.end());
    // These pointers lead into the strings of argv, so argv must be complete before this loop and
    // stay unchanged until execv.
    std::vector<char*> cargv;
    for (std::string& a : argv)
        cargv.push_back(a.data());
    cargv.push_back(nullptr);

    const pid_t pid = fork();
    if (pid == 0)
    {
        dup2(outFd, 1);
        dup2(errFd, 2);
        // Changes only the child's environment; the test program keeps its own. An empty value
        // removes the variable.
        for (const auto& [name, value] : env)
        {
            if (value.empty())
                unsetenv(name.c_str());
            else
                setenv(name.c_str(), value.c_str(), 1);
        }
        execv(program.c_str(), cargv.data());
        // Reached only when execv fails. _exit keeps the child from running the test program's
        // exit handlers and from flushing its copied output buffers a second time.
        _exit(127);
    }
    int status = 0;
    if (pid > 0)
        waitpid(pid, &status, 0);
    // A child ended by a signal, or a failed fork, counts as -1, which no normal exit can return.
    result.exitCode = pid > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = slurp(outFd);
    result.err = slurp(errFd);
    close(outFd);
    close(errFd);
    return result;
}

std::vector<std::string> joined(std::vector<std::string> head, const std::vector<std::string>& tail)
{
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

// Replaces an argument that equals a token as a whole, and otherwise puts `dir` in place of a
// leading "@D". With dir "/tmp/t", "@D/in.wav" becomes "/tmp/t/in.wav", as substr(2) keeps the
// slash. Tokens inside a longer argument stay as they are.
std::vector<std::string> expandArgs(const std::vector<std::string>& args,
                                    const std::map<std::string, std::string>& tokens,
                                    const std::string& dir)
{
    std::vector<std::string> expanded;
    for (const std::string& a : args)
    {
        const auto token = tokens.find(a);
        if (token != tokens.end())
            expanded.push_back(token->second);
        else if (a.rfind("@D/", 0) == 0)
            expanded.push_back(dir + a.substr(2));
        else
            expanded.push_back(a);
    }
    return expanded;
}

// Googletest finds this by argument-dependent lookup and shows the label as the parameter's value
// in place of a byte dump.
void PrintTo(const ErrorCase& c, std::ostream* os)
{
    *os << c.label;
}

void writeErrorInputs(const std::string& dir)
{
    writeWav(dir + "/in.wav", 2, 44100, pluckedSignal(2, 44100, 100));
    writeWav(dir + "/three.wav", 3, 44100, pluckedSignal(3, 44100, 100));
}

// Checks a refused run: the exit code, the message somewhere in standard error, silence on
// standard output, no output file, and an input file that still has its frames.
void expectRefusedWithoutOutput(const RunResult& r, int exitCode, const std::string& message,
                                const std::string& out, const std::string& in, long inputFrames)
{
    EXPECT_EQ(r.exitCode, exitCode) << r.err;
    EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(exists(out));
    bool ok = false;
    EXPECT_EQ(readSound(in, ok).frames, inputFrames) << "the input must survive";
}

// Takes interleaved samples: 200 values with 2 channels make 100 frames. Float format stores them
// unchanged, which the exact comparisons rely on. A failed ASSERT leaves only this function, so
// the caller carries on.
void writeWav(const std::string& path, int channels, int rate, const std::vector<float>& samples)
{
    SF_INFO info{};
    info.channels = channels;
    info.samplerate = rate;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    // There is no handle to ask after a failed open, so libsndfile is asked with null for its last
    // error.
    ASSERT_NE(file, nullptr) << path << ": " << sf_strerror(nullptr);
    const auto frames = static_cast<sf_count_t>(samples.size()) / channels;
    EXPECT_EQ(sf_writef_float(file, samples.data(), frames), frames);
    EXPECT_EQ(sf_close(file), 0);
}

// `ok` turns true only when the file opens and every frame is read. After a short read the header
// fields are filled in although `ok` is false.
Sound readSound(const std::string& path, bool& ok)
{
    Sound sound;
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    ok = file != nullptr;
    if (!ok)
        return sound;
    sound.channels = info.channels;
    sound.rate = info.samplerate;
    sound.frames = static_cast<long>(info.frames);
    sound.format = info.format;
    sound.samples.resize(static_cast<std::size_t>(info.frames * info.channels));
    ok = sf_readf_float(file, sound.samples.data(), info.frames) == info.frames;
    sf_close(file);
    return sound;
}

void expectScaledFloatWav(const std::string& path, int channels, long frames, int rate,
                          const std::vector<float>& input, float factor)
{
    bool ok = false;
    const Sound s = readSound(path, ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(s.channels, channels);
    EXPECT_EQ(s.frames, frames);
    EXPECT_EQ(s.rate, rate);
    EXPECT_EQ(s.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    // Must be fatal, as the loop below indexes both vectors by the input's size.
    ASSERT_EQ(s.samples.size(), input.size());
    for (std::size_t i = 0; i < input.size(); ++i)
        ASSERT_EQ(s.samples[i], factor * input[i]) << "sample " << i;
}

void PrintTo(const GainRenderCase& c, std::ostream* os)
{
    *os << c.label;
}

// Renders 5000 frames through the host with the case's options and expects the input times the
// factor. The frame count must stay 5000 even where the case expects another rate than 22050 in
// the output.
void expectGainRender(const std::string& host, const std::string& module, const std::string& dir,
                      const GainRenderCase& c)
{
    const std::string in = dir + "/in.wav";
    const std::string out = dir + "/out.wav";
    const int rate = 22050;   // Hz
    const long frames = 5000; // not a multiple of the block size: the last block is short
    const std::vector<float> input = pluckedSignal(c.channels, rate, frames);
    writeWav(in, c.channels, rate, input);
    const RunResult r = runProgram(host, joined({"render", module, in, out}, c.options));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    expectScaledFloatWav(out, c.channels, frames, c.rate, input, c.factor);
}

void expectSameSamples(const Sound& actual, const Sound& expected)
{
    EXPECT_EQ(actual.channels, expected.channels);
    EXPECT_EQ(actual.rate, expected.rate);
    EXPECT_EQ(actual.frames, expected.frames);
    ASSERT_EQ(actual.samples.size(), expected.samples.size());
    // Compares bits and not values, so 0.0 and -0.0 differ while identical NaNs match.
    EXPECT_EQ(std::memcmp(actual.samples.data(), expected.samples.data(),
                          expected.samples.size() * sizeof(float)),
              0);
}

// Creates an empty directory named after the process and the running test. It needs a running
// test, since current_test_info is null outside one. A second call in the same test returns the
// same path and wipes what the first call's user put there.
std::string testDirectory()
{
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(test->test_suite_name()) + "." + test->name();
    // Names of parameterised tests contain slashes, which would otherwise ask for nested
    // directories that mkdir does not create.
    for (char& c : name)
    {
        if (c == '/')
            c = '_';
    }
    const std::string dir =
        testing::TempDir() + "brs-host-" + std::to_string(getpid()) + "-" + name;
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    if (mkdir(dir.c_str(), 0755) != 0)
        ADD_FAILURE() << "cannot create " << dir;
    directoryCleaner().add(dir);
    return dir;
}

// Renders 12000 mono frames at 1000 Hz, 12 seconds of sound, and expects the 50% and 100% progress
// lines under the tool's name. It calls testDirectory itself, so files the same test placed there
// earlier are gone. The path of the rendered file comes back in `out`.
RunResult renderWithProgress(const std::string& host, const std::string& tool,
                             const std::string& module, std::string& out)
{
    const std::string dir = testDirectory();
    const std::string in = dir + "/in.wav";
    out = dir + "/out.wav";
    writeWav(in, 1, 1000, pluckedSignal(1, 1000, 12000));
    RunResult r = runProgram(host, {"render", module, in, out});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find(tool + ": rendered 50%\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(tool + ": rendered 100%\n"), std::string::npos) << r.err;
    return r;
}

// Interleaved test signal: three decaying harmonics plus steady noise. The harmonic amplitudes sum
// to 0.87 and the noise stays within 0.01, so the peak remains below full scale.
std::vector<float> pluckedSignal(int channels, int rate, long frames)
{
    std::vector<float> samples(static_cast<std::size_t>(frames * channels));
    unsigned state = 12345u; // fixed seed: every run renders the same input
    const double pi = 3.14159265358979323846;
    for (long f = 0; f < frames; ++f)
    {
        const double t = static_cast<double>(f) / rate;
        const double decay = std::exp(-3.0 * t);
        for (int c = 0; c < channels; ++c)
        {
            // Relies on unsigned wrap-around. The state advances once per sample and channel, so
            // channels get different noise, and changing the loop order would change the signal.
            state = state * 1664525u + 1013904223u;
            // The upper 24 bits divided by 2^24 lie in [0, 1); shifting and scaling gives -0.01 up
            // to just below 0.01.
            const double noise = (static_cast<double>(state >> 8) / 16777216.0 - 0.5) * 0.02;
            const double f0 = c == 0 ? 196.0 : 246.94; // Hz, open G and B strings
            const double tone = 0.5 * std::sin(2.0 * pi * f0 * t) +
                                0.25 * std::sin(4.0 * pi * f0 * t) +
                                0.12 * std::sin(6.0 * pi * f0 * t);
            samples[static_cast<std::size_t>(f * channels + c)] =
                static_cast<float>(decay * tone + noise);
        }
    }
    return samples;
}

// A file that cannot be opened gives empty text, the same as an empty file.
std::string readText(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeText(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// As with readText, an empty result can also mean that the file could not be opened.
std::vector<std::uint8_t> readBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeBytes(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// True for directories as well as files.
bool exists(const std::string& path)
{
    return access(path.c_str(), F_OK) == 0;
}

// Returns the pixels row by row as 0xRRGGBB. If the file cannot be decoded, the picture is
// returned as it was constructed.
Picture readPng(const std::string& path)
{
    Picture picture;
    cairo_surface_t* surface = cairo_image_surface_create_from_png(path.c_str());
    if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS)
    {
        // Cairo requires a flush before its pixel memory is read directly.
        cairo_surface_flush(surface);
        picture.width = cairo_image_surface_get_width(surface);
        picture.height = cairo_image_surface_get_height(surface);
        const int stride = cairo_image_surface_get_stride(surface);
        const unsigned char* data = cairo_image_surface_get_data(surface);
        picture.rgb.reserve(static_cast<std::size_t>(picture.width) *
                            static_cast<std::size_t>(picture.height));
        for (int y = 0; y < picture.height; ++y)
        {
            // Rows are found by the stride, which may be larger than four bytes times the width.
            const auto* row = reinterpret_cast<const std::uint32_t*>(
                data + static_cast<std::ptrdiff_t>(y) * stride);
            for (int x = 0; x < picture.width; ++x)
                picture.rgb.push_back(row[x] & 0xFFFFFFu);
        }
    }
    // Needed on failure too, because cairo returns an error surface and not null.
    cairo_surface_destroy(surface);
    return picture;
}

} // namespace tooltest
