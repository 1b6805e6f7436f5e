// rtas-host: a small command-line RTAS host. Lists a module's group, types, controls and chunks,
// renders sound files through one of its processes and writes a process's controls chunk. Usage
// and exit codes: tools/rtas-host/README.md.

#include "tests/hosts/RtasHost.h"
#include "tools/common/CommandLine.h"
#include "tools/common/FileRender.h"
#include "tools/common/SafeOutput.h"
#include "tools/common/SoundFile.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace
{

using qfbtools::FileRender;
using qfbtools::kDefaultBlock;
using qfbtools::kExitFailure;
using qfbtools::kMaxBlock;
using qfbtools::kMaxRate;
using qfbtools::parseInt;
using qfbtools::PendingOutput;
using qfbtools::sameFile;
using qfbtools::SoundFile;
using rtashost::fourCharText;
using rtashost::HostError;
using rtashost::Module;
using rtashost::Process;

constexpr int kFixedBlock = 32;                    // frames, the library's block without 'vqta'
constexpr long kMaxChunkBytes = 16L * 1024 * 1024; // larger files are no chunk of ours
constexpr std::int32_t kMaxGestaltSelector = 63;   // info lists the answers to 0..63

const char* const kUsage =
    "usage:\n"
    "  rtas-host info MODULE\n"
    "  rtas-host render MODULE IN.wav OUT.wav [--type mono|stereo] [--block N] [--rate HZ]\n"
    "            [--fixed-blocks] [--chunk FILE] [--control N=VALUE]...\n"
    "  rtas-host chunk MODULE OUT [--type mono|stereo] [--chunk FILE] [--control N=VALUE]...\n";

// One parsed --control argument. parseControl() ensures an index of at least 1 and a finite value;
// the upper index and the control's own range need a process, so applySettings() checks them.
struct ControlSetting
{
    std::int32_t index; // from 1
    double value;       // in the control's own units; 0 or 1 for the master bypass
};

// The parsed command line, filled by parseOptions(). Zero in `channels` or `rate` and an empty
// `chunkFile` mean "not given", which works because the parser refuses a rate of 0 and an empty
// chunk name. `positional` follows the operand order in kCommands, with MODULE at index 0.
struct Options
{
    std::string command;
    std::vector<std::string> positional;
    int channels = 0; // of the type, 0: the file's (render) or the module's first type (chunk)
    int block = kDefaultBlock;
    int rate = 0; // Hz, 0: the input file's
    bool fixedBlocks = false;
    std::string chunkFile;
    std::vector<ControlSetting> controls;
};

const qfbtools::ToolName kTool{"rtas-host", kUsage};
// With both flags off, "out.wav" is first written as "out.wav.rtas-host-" plus six generated
// characters, and an output that is a symbolic link is itself replaced on commit.
const PendingOutput::Rule kOutputRule{"rtas-host", false, false};
// Each options text lists the options that take a value. --fixed-blocks takes none and is handled
// in parseOptions() before this table is consulted, so it does not appear here. The number of
// words in each operands text is the number of operands required.
const std::vector<qfbtools::CommandForm> kCommands{
    {"info", "MODULE", ""},
    {"render", "MODULE IN.wav OUT.wav", "--type --chunk --control --block --rate"},
    {"chunk", "MODULE OUT", "--type --chunk --control"},
};

// Binds the shared function to this host's name and usage. The result is the exit code, so callers
// return it directly.
int usageError(const std::string& message)
{
    return qfbtools::usageError(kTool, message);
}

int failure(const std::string& message)
{
    return qfbtools::failure(kTool, message);
}

// Splits N=VALUE at the first '=': "3=-6.5" gives index 3 and value -6.5. `out` is assigned after
// the last check, so a refused text leaves it unchanged.
bool parseControl(const std::string& text, ControlSetting& out)
{
    const std::size_t eq = text.find('=');
    if (eq == std::string::npos)
        return false;
    int index = 0;
    // The ceiling here is a coarse one, because no process exists yet; applySettings() compares
    // the index with the real control count.
    if (!parseInt(text.substr(0, eq), 1, 1 << 20, index))
        return false;
    const std::string number = text.substr(eq + 1);
    if (number.empty())
        return false;
    errno = 0;
    char* end = nullptr;
    const double v = std::strtod(number.c_str(), &end);
    // Each test catches something different: errno an overflow such as "1e999", `end` trailing
    // text such as "0.5dB", and isfinite() the words "inf" and "nan", which strtod accepts without
    // an error.
    if (errno != 0 || *end != '\0' || !std::isfinite(v))
        return false;
    out = {index, v};
    return true;
}

// Reads the command word, then sorts each further argument into operands and options. Returns 0,
// or the exit code main() should end with after the message has been printed.
int parseOptions(int argc, char** argv, Options& opt)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    std::size_t i = 0;
    const qfbtools::CommandForm* command = nullptr;
    if (const int status = qfbtools::readCommand(kTool, args, i, kCommands, command); status != 0)
        return status;
    opt.command = command->name;
    const bool render = opt.command == "render";
    for (; i < args.size(); ++i)
    {
        std::string arg = args[i];
        if (!qfbtools::isOption(arg))
        {
            opt.positional.push_back(arg);
            continue;
        }
        // Tested before the value handling below, which would demand a value. Written with "=1",
        // or given to another command, it falls through to checkOption() and is refused as
        // unknown.
        if (render && arg == "--fixed-blocks")
        {
            opt.fixedBlocks = true;
            continue;
        }
        std::string value;
        // The split takes the first '=', so "--control=3=0.5" becomes "--control" and "3=0.5", and
        // the second '=' is left for parseControl().
        const bool inlineValue = qfbtools::splitInlineValue(arg, value);
        if (const int status = qfbtools::checkOption(kTool, *command, arg); status != 0)
            return status;
        // nextValue() moves `i` onto the value and the loop's own increment then steps past it.
        // The next argument is taken whatever it starts with, so a negative number works as a
        // value.
        if (!inlineValue && !qfbtools::nextValue(args, i, value))
            return usageError("option " + arg + " needs a value");
        // From here `arg` is one of the command's listed options and `value` is set, so the tests
        // below need no final branch for an unknown name. A new option needs both an entry in
        // kCommands and a test here.
        if (arg == "--type")
        {
            if (value != "mono" && value != "stereo")
                return usageError("--type takes mono or stereo, got '" + value + "'");
            opt.channels = value == "mono" ? 1 : 2;
        }
        if (arg == "--block" && !parseInt(value, 1, kMaxBlock, opt.block))
            return usageError(qfbtools::badBlockMessage(value, "length"));
        if (arg == "--rate" && !parseInt(value, 1, kMaxRate, opt.rate))
            return usageError(qfbtools::badRateMessage(value));
        if (arg == "--chunk")
        {
            if (value.empty())
                return usageError("--chunk takes a file name");
            opt.chunkFile = value;
        }
        if (arg == "--control")
        {
            ControlSetting setting{};
            if (!parseControl(value, setting))
                return usageError("--control takes N=VALUE with N a control number from 1 and "
                                  "VALUE a finite number, got '" +
                                  value + "'");
            // Settings accumulate in command-line order, the order in which applySettings()
            // applies them.
            opt.controls.push_back(setting);
        }
    }
    // Operands are counted after the loop because they may stand before, between or after the
    // options.
    return qfbtools::checkOperands(kTool, *command, opt.positional);
}

/** Reads a whole chunk file; false with a reason on failure. */
bool readChunkFile(const std::string& path, std::vector<std::uint8_t>& bytes, std::string& error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
    {
        error = "cannot read chunk file " + path;
        return false;
    }
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    // The size is checked before any memory is reserved for it. tellg() answers -1 when it fails,
    // which gives the "unreadable size" text.
    if (size < 0 || size > kMaxChunkBytes)
    {
        error = "chunk file " + path + " is not a chunk (" +
                (size < 0 ? std::string("unreadable size") : std::to_string(size) + " bytes") + ")";
        return false;
    }
    in.seekg(0, std::ios::beg);
    bytes.resize(static_cast<std::size_t>(size));
    // An empty file succeeds with no bytes; whether that is an acceptable chunk is left to the
    // process that restores it.
    if (size > 0 && !in.read(reinterpret_cast<char*>(bytes.data()), size))
    {
        error = "cannot read chunk file " + path;
        return false;
    }
    return true;
}

/** The texts of `name` for every limit 0..255, joined into ranges of equal answers. */
std::string namesByLimit(const std::function<std::string(std::int32_t)>& name)
{
    std::string text;
    std::int32_t start = 0;
    std::string current = name(0);
    // The pass at 256 asks for no name; it exists to close the range still open after 255.
    for (std::int32_t limit = 1; limit <= 256; ++limit)
    {
        const std::string next = limit <= 255 ? name(limit) : std::string();
        // The test for 256 is needed besides the comparison: when the last range holds empty
        // names, the empty placeholder in `next` would equal `current` and the range would be
        // lost.
        if (limit == 256 || next != current)
        {
            if (!text.empty())
                text += ", ";
            // `limit` is the first value with a different answer, so the range ends one before it.
            // Answers of "" for 0, "A" for 1 and "AB" from 2 on give: 0 "", 1 "A", 2-255 "AB".
            text += std::to_string(start) +
                    (limit - 1 > start ? "-" + std::to_string(limit - 1) : "") + " \"" + current +
                    "\"";
            start = limit;
            current = next;
        }
    }
    return text;
}

const char* stemName(std::int32_t format)
{
    return format == 0 ? "mono" : (format == 1 ? "stereo" : "other");
}

// Expects a process on which nothing has been set, as its heading says, so that the values shown
// are the ones the module starts with. Controls are numbered from 1, the same numbers --control
// takes.
void printControls(const Process& process)
{
    const std::int32_t count = process.controlCount();
    const std::int32_t bypass = process.masterBypassControl();
    std::printf("controls of a new process: %d (master bypass %d)\n", count, bypass);
    for (std::int32_t c = 1; c <= count; ++c)
    {
        const QfbRtasControlInfo info = process.controlInfo(c);
        const std::int32_t value = process.controlValue(c);
        std::printf("  %d %s \"%s\": ", c, fourCharText(info.id).c_str(),
                    process.controlName(c).c_str());
        if (info.kind == QFB_RTAS_CONTROL_CONTINUOUS)
            std::printf("continuous %g..%g, ", info.minimum, info.maximum);
        else
            std::printf("discrete, ");
        std::printf("%d positions, default %d, value %d \"%s\"%s\n", info.numSteps,
                    info.defaultValue, value, process.controlValueText(c, value).c_str(),
                    info.isAutomatable != 0 ? ", automatable" : "");
    }
}

void printChunks(const Process& process)
{
    const std::vector<std::uint32_t> ids = process.chunkIDs();
    std::printf("chunks: %zu\n", ids.size());
    for (std::size_t i = 0; i < ids.size(); ++i)
    {
        // The chunk is saved just to learn its size; the bytes are dropped after the line is
        // printed.
        const std::vector<std::uint8_t> bytes = process.saveChunk(ids[i]);
        std::printf("  %zu %s \"%s\": %zu bytes\n", i + 1, fourCharText(ids[i]).c_str(),
                    process.chunkName(ids[i]).c_str(), bytes.size());
    }
}

// Asks the module for its names and version, then for each type, and lastly makes one process,
// because controls and chunks are answered by a process and not by the module.
int runInfo(Module& module)
{
    std::printf("manufacturer: \"%s\" %s\n", module.manufacturerName(255).c_str(),
                fourCharText(module.manufacturerID()).c_str());
    std::printf("  names by limit: %s\n",
                namesByLimit([&](std::int32_t l) { return module.manufacturerName(l); }).c_str());
    std::printf("plug-in: \"%s\" version %d\n", module.plugInName(255).c_str(),
                module.plugInVersion());
    std::printf("  names by limit: %s\n",
                namesByLimit([&](std::int32_t l) { return module.plugInName(l); }).c_str());
    const std::int32_t types = module.typeCount();
    std::printf("types: %d\n", types);
    for (std::int32_t t = 1; t <= types; ++t)
    {
        const Module::TypeIDs ids = module.typeIDs(t);
        const Module::Stems s = module.stems(t);
        std::printf("type %d \"%s\": type %s product %s relation %s\n", t,
                    module.typeName(t, 255).c_str(), fourCharText(ids.type).c_str(),
                    fourCharText(ids.product).c_str(), fourCharText(ids.relation).c_str());
        std::printf("  names by limit: %s\n",
                    namesByLimit([&](std::int32_t l) { return module.typeName(t, l); }).c_str());
        std::printf("  stems %s %s %s, %d in %d out, bypassable by categories 0x%x\n",
                    stemName(s.input), stemName(s.output), stemName(s.third), s.inputs, s.outputs,
                    static_cast<unsigned>(module.bypassableCategories(t)));
        std::string gestalts;
        for (std::int32_t g = 0; g <= kMaxGestaltSelector; ++g)
        {
            const std::int32_t answer = module.gestalt(t, g);
            // Zero answers are left out, so a selector missing from the line answered 0. If 2
            // answers 1 and the others 0, the line reads "gestalts: 2=1".
            if (answer != 0)
                gestalts += " " + std::to_string(g) + "=" + std::to_string(answer);
        }
        std::printf("  gestalts:%s\n", gestalts.c_str());
    }
    // Types count from 1, so a module with none offers nothing to make a process of. The first
    // type stands in for the whole module here; controls and chunks of further types are not
    // listed.
    if (types > 0)
    {
        const Process process(module, 1, {});
        printControls(process);
        printChunks(process);
    }
    return 0;
}

/** Makes the process of the wanted type; a failure message in `error`, or an empty one. */
std::unique_ptr<Process> makeProcess(const Module& module, int channels, bool variable,
                                     std::string& error)
{
    std::int32_t type = 1;
    // runRender() passes 1 or 2, so 0 arrives from the chunk command without --type and selects
    // type 1.
    if (channels != 0)
    {
        type = module.typeWithChannels(channels);
        // Type numbers start at 1, which leaves 0 free to mean that no type has this many
        // channels.
        if (type == 0)
        {
            error =
                std::string("the module has no ") + (channels == 1 ? "mono" : "stereo") + " type";
            return nullptr;
        }
    }
    else if (module.typeCount() < 1)
    {
        error = "the module has no effect type";
        return nullptr;
    }
    Process::Options options;
    // This is a request. runRender() asks the finished process through variableBlocks() what it
    // actually got.
    options.variableBlocks = variable;
    return std::make_unique<Process>(module, type, options);
}

/** Restores the chunk file (when given) and then the control settings. Returns 0, a usage exit
 * for a setting the process cannot take, and sets `restoreFailed` for a refused chunk. */
int applySettings(Process& process, const Options& opt, const std::vector<std::uint8_t>& chunk,
                  bool& restoreFailed)
{
    // The chunk goes first so that the --control settings adjust the restored state; in the other
    // order the restore could undo them.
    if (!opt.chunkFile.empty())
    {
        const std::vector<std::uint32_t> ids = process.chunkIDs();
        // The first listed chunk is also the one runChunk() saves, so a file written by the chunk
        // command goes back to the same place. A process without chunks gets the error status here
        // without being called.
        const std::int32_t status =
            ids.empty() ? QFB_RTAS_ERR_CHUNK : process.restoreChunk(ids.front(), chunk);
        std::printf("restore: %d\n", status);
        // A refused chunk does not stop the run: the controls are still applied and the output
        // still written, and the caller turns this flag into exit code 1 at the end.
        restoreFailed = status != QFB_RTAS_OK;
    }
    const std::int32_t count = process.controlCount();
    const std::int32_t bypass = process.masterBypassControl();
    for (const ControlSetting& s : opt.controls)
    {
        const std::string name = "--control " + std::to_string(s.index);
        // Only the upper end needs a test, as parseControl() has already refused anything below 1.
        if (s.index > count)
        {
            return usageError(name + ": the process has " + std::to_string(count) + " controls");
        }
        const QfbRtasControlInfo info = process.controlInfo(s.index);
        std::int32_t value = 0;
        // The bypass is tested before the kind, so it is accepted even when it is not a continuous
        // control. Its value is used directly, without the conversion from units below.
        if (s.index == bypass)
        {
            if (s.value != 0.0 && s.value != 1.0)
                return usageError(name + " is the master bypass: 0 or 1");
            value = static_cast<std::int32_t>(s.value);
        }
        else if (info.kind == QFB_RTAS_CONTROL_CONTINUOUS)
        {
            // Both ends are allowed: with limits -12 and 12, a value of 12 passes and 12.5 is
            // refused. The negated form also refuses every value if a limit is NaN.
            if (!(s.value >= info.minimum && s.value <= info.maximum))
            {
                char range[64];
                std::snprintf(range, sizeof range, "%g..%g", info.minimum, info.maximum);
                return usageError(name + " takes a value in " + range);
            }
            // The user gives the control's own units, while setControlValue() takes the process's
            // integer value.
            value = process.controlFromContinuous(s.index, s.value);
        }
        else
        {
            return usageError(name + " is neither continuous nor the master bypass");
        }
        const std::int32_t status = process.setControlValue(s.index, value);
        // The command line was well formed at this point, so a refusal by the process counts as a
        // failure (1) and not as a usage error (2).
        if (status != QFB_RTAS_OK)
            return failure(name + ": setControlValue answered " + std::to_string(status));
    }
    return 0;
}

// Opens the input, makes and configures a process to suit it, and then lets FileRender drive the
// loop with a callback that converts between the file's interleaved frames and the process's
// separate channels. Operand 1 is the input and operand 2 the output.
int runRender(Module& module, const Options& opt, const std::vector<std::uint8_t>& chunk)
{
    const std::string& inPath = opt.positional[1];
    const std::string& outPath = opt.positional[2];
    std::string error;
    FileRender render(kTool, kOutputRule);
    if (!render.openInput(inPath, error))
        return failure(error);
    const SoundFile& in = render.input();
    // An output that does not exist yet passes, since sameFile() needs both files to be there. The
    // comparison is by device and inode, so another spelling or a link to the input is caught too.
    if (sameFile(inPath, outPath))
        return failure("the output " + outPath + " would overwrite the input");
    // Without --chunk the second name is empty and is passed over.
    if (!qfbtools::checkOverwrite(outPath, {opt.positional[0], opt.chunkFile}, error))
        return failure(error);

    const int channels = in.channels();
    // The file's channel count picks the type unless --type overrides it. openInput() has limited
    // that count to 1 or 2, so makeProcess() does not get the 0 that means "first type".
    std::unique_ptr<Process> process =
        makeProcess(module, opt.channels != 0 ? opt.channels : channels, !opt.fixedBlocks, error);
    if (!process)
        return failure(error);
    // Nothing is resampled: the rate is told to the process and written to the output's header. A
    // file of 44100 frames at 44100 Hz run with --rate 88200 keeps its 44100 frames and lasts half
    // a second.
    const int rate = opt.rate > 0 ? opt.rate : in.rate();
    if (const std::int32_t status = process->setSampleRate(rate); status != QFB_RTAS_OK)
        return failure("setSampleRate answered " + std::to_string(status));
    bool restoreFailed = false;
    if (const int status = applySettings(*process, opt, chunk, restoreFailed); status != 0)
        return status;
    // The process renders the host's blocks only when it took the host's yes to 'vqta'.
    const bool variable = process->variableBlocks();
    // With fixed blocks a --block value has no effect, and the file is read 32 frames at a time.
    const int block = variable ? opt.block : kFixedBlock;

    // The output is created after the process has accepted its rate and settings, so a refusal
    // above does not even create a temporary file.
    if (!render.openOutput(outPath, rate, error))
        return failure(error);
    // The process's channel c reads file channel c (the last one where the file has fewer), and
    // file channel c gets the process's output c (likewise).
    const auto blockFrames = static_cast<std::size_t>(block);
    const auto width = static_cast<std::size_t>(channels);
    // Allocated once at the full block length and refilled by each call of the callback.
    std::vector<std::vector<float>> inputs(static_cast<std::size_t>(process->inputs()),
                                           std::vector<float>(blockFrames));
    std::vector<std::vector<float>> outputs;
    const bool rendered = render.run(
        block, false,
        [&](float* interleaved, std::size_t frames, sf_count_t first, std::string& why)
        {
            for (std::size_t c = 0; c < inputs.size(); ++c)
            {
                // Clamping to the last file channel feeds a mono file to both inputs of a stereo
                // process: for c = 1 and width = 1 the source is channel 0. A stereo file sent to
                // a mono process gives it channel 0 alone.
                const std::size_t source = std::min(c, width - 1);
                // The loop runs over the whole block, not just `frames`, so a short last block has
                // zeros at its end and not samples left from the block before.
                for (std::size_t f = 0; f < blockFrames; ++f)
                    inputs[c][f] = f < frames ? interleaved[f * width + source] : 0.0f;
            }
            // Without variable blocks the last block is padded with zeros and its output cut.
            const auto length = static_cast<std::int32_t>(variable ? frames : blockFrames);
            // For a file of 100 frames in fixed blocks, the callback gets 32, 32, 32 and 4 frames.
            // The last call still renders 32, while a process with variable blocks would be asked
            // for 4.
            const std::int32_t status = process->render(inputs, outputs, length);
            if (status != QFB_RTAS_OK)
            {
                why = "render answered " + std::to_string(status) + " at frame " +
                      std::to_string(static_cast<long long>(first));
                return false;
            }
            // Copies back the `frames` that came from the file and drops the output of any
            // padding, so the output has as many frames as the input. The input samples were
            // copied to `inputs` above, so they can be overwritten here.
            for (std::size_t f = 0; f < frames; ++f)
            {
                for (std::size_t c = 0; c < width; ++c)
                    interleaved[f * width + c] = outputs[std::min(c, outputs.size() - 1)][f];
            }
            return true;
        },
        error);
    if (!rendered)
        return failure(error);
    if (const int status = render.finish("the module"); status != 0)
        return status;
    // The rendered file is already in place here; the exit code alone tells a script that the
    // chunk was refused.
    return restoreFailed ? kExitFailure : 0;
}

// Makes a process, applies the chunk file and control settings, and saves its first chunk to
// operand 1. With both --chunk and --control this edits an existing chunk file into a new one.
int runChunk(Module& module, const Options& opt, const std::vector<std::uint8_t>& chunk)
{
    const std::string& outPath = opt.positional[1];
    std::string error;
    std::unique_ptr<Process> process = makeProcess(module, opt.channels, true, error);
    if (!process)
        return failure(error);
    bool restoreFailed = false;
    if (const int status = applySettings(*process, opt, chunk, restoreFailed); status != 0)
        return status;
    const std::vector<std::uint32_t> ids = process->chunkIDs();
    if (ids.empty())
        return failure("the process lists no chunk");
    const std::vector<std::uint8_t> bytes = process->saveChunk(ids.front());
    // The chunk file was read at the start, yet writing over it is still refused, so an edited
    // chunk needs a new name.
    if (!qfbtools::checkOverwrite(outPath, {opt.positional[0], opt.chunkFile}, error))
        return failure(error);
    PendingOutput pending(kOutputRule);
    if (!pending.create(outPath, error))
        return failure(error);
    {
        // The inner scope closes the stream before commit() renames the file. Returning from it on
        // an error leaves `pending` uncommitted, and its destructor removes the temporary file.
        std::ofstream out(pending.temporaryPath(), std::ios::binary | std::ios::trunc);
        // The flush brings out write errors that buffering would hide until the stream's
        // destructor, which does not report them.
        if (!out ||
            !out.write(reinterpret_cast<const char*>(bytes.data()),
                       static_cast<std::streamsize>(bytes.size())) ||
            !out.flush())
        {
            return failure("cannot write " + outPath);
        }
    }
    if (!pending.commit(error))
        return failure(error);
    std::printf("wrote chunk %s of %zu bytes -> %s\n", fourCharText(ids.front()).c_str(),
                bytes.size(), outPath.c_str());
    return restoreFailed ? kExitFailure : 0;
}

} // namespace

// Checks the command line and loads the chunk file before touching the module, so mistakes there
// are reported without loading it. Each path returns the exit code of the function that printed
// the message.
int main(int argc, char** argv)
{
    Options opt;
    if (const int status = parseOptions(argc, argv, opt); status != 0)
        return status;
    std::vector<std::uint8_t> chunk;
    std::string error;
    if (!opt.chunkFile.empty() && !readChunkFile(opt.chunkFile, chunk, error))
        return failure(error);
    try
    {
        // Operand 0 exists because parseOptions() has matched the count and each command names
        // MODULE first. The module is declared outside the run functions, so it outlives the
        // processes they make.
        Module module(opt.positional[0]);
        if (const std::int32_t status = module.open(); status != QFB_RTAS_OK)
            return failure("NewMachOPlugIn answered " + std::to_string(status));
        if (opt.command == "info")
            return runInfo(module);
        if (opt.command == "render")
            return runRender(module, opt, chunk);
        // readCommand() admits three commands, so what is left here is "chunk". A new entry in
        // kCommands needs its own branch above, or it would land here.
        return runChunk(module, opt, chunk);
    }
    catch (const HostError& e)
    {
        // Host errors are printed with their own text, without the prefix used below. Catching
        // here also unwinds the run functions, so an uncommitted output's temporary file is
        // removed.
        return failure(e.what());
    }
    catch (const std::exception& e)
    {
        return failure(std::string("unexpected failure: ") + e.what());
    }
}
