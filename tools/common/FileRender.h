#pragma once

#include "tools/common/CommandLine.h"
#include "tools/common/SafeOutput.h"
#include "tools/common/SoundFile.h"

#include <cstddef>
#include <functional>
#include <string>

namespace qfbtools
{

constexpr double kProgressAfterSeconds = 10.0; // longer inputs may report progress on stderr

/**
 * One mono or stereo sound file rendered block by block into a new file of the same channels and
 * frames, as every host renders: read in blocks, rendered in place by the host's own code, written
 * into a PendingOutput (a 32-bit float WAV file) that is committed only when every frame of the
 * input was rendered and written. Owns the input, the output and the pending output; a render not
 * finished leaves no output behind. Single-threaded.
 */
class FileRender
{
public:
    /**
     * Renders one block in place: `interleaved` holds `frames` frames of the input's channels,
     * starting at frame `first` of the file, and receives the output frames. False with a reason
     * in `error` stops the render.
     */
    using Block = std::function<bool(float* interleaved, std::size_t frames, sf_count_t first,
                                     std::string& error)>;

    /** `tool` prefixes the messages; `outputRule` says how the output is written. */
    FileRender(const ToolName& tool, const PendingOutput::Rule& outputRule);

    /** Opens the input; false with a reason when it is unreadable or neither mono nor stereo. */
    bool openInput(const std::string& path, std::string& error);

    /** The input after openInput(). */
    const SoundFile& input() const { return in; }

    /** Creates the pending output for `path` with the input's channels at `rate` Hz. */
    bool openOutput(const std::string& path, int rate, std::string& error);

    /**
     * Reads, renders and writes blocks of up to `block` frames (1..kMaxBlock) until the input
     * ends. With `reportProgress`, an input longer than kProgressAfterSeconds prints
     * "NAME: rendered N%" on stderr each time a tenth of it is done. False with a reason when
     * `render` or a write failed.
     */
    bool run(int block, bool reportProgress, const Block& render, std::string& error);

    /**
     * Ends a render that ran to the end of the input: closes the output, requires every frame of
     * the input to have been read, commits the output, warns on stderr when `renderer` ("the unit")
     * wrote non-finite samples and prints the summary line on stdout. Answers 0, or kExitFailure
     * after printing the reason.
     */
    int finish(const char* renderer);

private:
    ToolName tool;
    PendingOutput pending;
    SoundFile in;
    SoundFile out;
    std::string inPath;
    std::string outPath;
    int outRate = 0;         // Hz
    int blockFrames = 0;     // frames, as run() was given
    sf_count_t done = 0;     // frames rendered and written
    long long nonFinite = 0; // output samples that were NaN or infinite
};

} // namespace qfbtools
