/*
 * Carries a sound file through a host's render callback and puts the result in place at the end.
 * The calls have one order: openInput(), openOutput(), which takes its channel count from the open
 * input, run() and finish(). run() reads, renders and writes in a single interleaved buffer and
 * keeps the counts that finish() checks and reports. Until finish() commits, the samples live in
 * the temporary file of `pending`, so a failure leaves the target as it was.
 */
#include "tools/common/FileRender.h"

#include <cmath>
#include <cstdio>
#include <vector>

namespace qfbtools
{

FileRender::FileRender(const ToolName& toolName, const PendingOutput::Rule& outputRule)
    : tool(toolName), pending(outputRule)
{
}

bool FileRender::openInput(const std::string& path, std::string& error)
{
    if (!in.openRead(path, error))
        return false;
    if (in.channels() != 1 && in.channels() != 2)
    {
        error = path + " has " + std::to_string(in.channels()) + " channels; " + tool.name +
                " renders mono and stereo files";
        return false;
    }
    inPath = path;
    return true;
}

bool FileRender::openOutput(const std::string& path, int rate, std::string& error)
{
    if (!pending.create(path, error) ||
        !out.openWrite(pending.temporaryPath(), in.channels(), rate, error))
        return false;
    outPath = path;
    outRate = rate;
    return true;
}

bool FileRender::run(int block, bool reportProgress, const Block& render, std::string& error)
{
    blockFrames = block;
    const auto channels = static_cast<std::size_t>(in.channels());
    std::vector<float> interleaved(static_cast<std::size_t>(block) * channels);
    const sf_count_t total = in.frames();
    const bool progress =
        reportProgress && static_cast<double>(total) > kProgressAfterSeconds * in.rate();
    int reported = 0;
    for (;;)
    {
        const sf_count_t got = in.read(interleaved.data(), block);
        // A read error also ends the loop here with true; finish() tells it from a real end by
        // comparing `done` with the input's frame count.
        if (got <= 0)
            return true;
        const auto frames = static_cast<std::size_t>(got);
        if (!render(interleaved.data(), frames, done, error))
            return false;
        // Counted after the callback, so these are output samples; they are still written as they
        // are.
        for (std::size_t s = 0; s < frames * channels; ++s)
            nonFinite += std::isfinite(interleaved[s]) ? 0 : 1;
        if (!out.write(interleaved.data(), got, error))
            return false;
        done += got;
        if (progress && total > 0)
        {
            // One line per tenth of the file, naming the tenth just passed.
            const int tenths = static_cast<int>(done * 10 / total);
            // A large block can pass several tenths at once: with 1000000 frames in blocks of
            // 250000 the lines say 20, 50, 70 and 100 percent.
            if (tenths > reported)
            {
                reported = tenths;
                std::fprintf(stderr, "%s: rendered %d%%\n", tool.name, 10 * tenths);
            }
        }
    }
}

int FileRender::finish(const char* renderer)
{
    std::string error;
    // Closing comes before the commit because libsndfile completes the file there, and an error at
    // that point must keep the target untouched.
    if (!out.close(error))
        return failure(tool, error);
    if (done != in.frames())
    {
        return failure(tool, "read " + std::to_string(done) + " of " + std::to_string(in.frames()) +
                                 " frames of " + inPath);
    }
    if (!pending.commit(error))
        return failure(tool, error);
    if (nonFinite > 0)
    {
        std::fprintf(stderr, "%s: warning: %s wrote %lld non-finite samples\n", tool.name, renderer,
                     nonFinite);
    }
    const int channels = in.channels();
    std::printf("rendered %lld frames, %d channel%s at %d Hz in blocks of %d -> %s\n",
                static_cast<long long>(done), channels, channels == 1 ? "" : "s", outRate,
                blockFrames, outPath.c_str());
    return 0;
}

} // namespace qfbtools
